// In-place editing, replacing, case changes, entities and splitting of StringBuffer.
#include <cstring>

#include "foundation/CStrings.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/Windows1252High.h"

namespace {

// Only space, tab, CR and LF count; form feed and vertical tab do not.
bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first byte found by memchr, then the rest compared: fastest for the short
// needles of protocol text.
const char* findBytes(const char* text, uint32_t length, const char* needle, uint32_t needleLength) {
    // An empty needle, or one longer than the text, never matches.
    if (needleLength == 0 || needleLength > length) return nullptr;
    // last is the final position where the needle still fits. For example, text of 10 bytes and a
    // needle of 3 puts last at offset 7.
    const char* last = text + (length - needleLength);
    for (const char* p = text; p <= last; ++p) {
        // memchr moves p to the next first-byte match within the remaining start positions. If the
        // rest of the needle differs, the loop's ++p resumes one byte later.
        p = static_cast<const char*>(std::memchr(p, needle[0], size_t(last - p) + 1));
        if (!p) return nullptr;
        if (std::memcmp(p + 1, needle + 1, needleLength - 1) == 0) return p;
    }
    return nullptr;
}

bool isAsciiLetterOrDigit(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// ---- Trimming and whitespace ----

uint32_t StringBuffer::trimBytes(const char* set) {
    // Strips leading bytes, then trailing bytes, that appear in set, and returns how many were
    // removed. Example: "  ab \n" with the whitespace set loses 2 bytes at the head and 2 at the
    // tail, and 4 is returned.
    checkValid();
    const uint32_t before = m_length;
    uint32_t head = 0;
    while (head < m_length && m_data[head] && std::strchr(set, m_data[head])) ++head;
    if (head) {
        // The +1 also moves the terminating NUL.
        std::memmove(m_data, m_data + head, m_length - head + 1);
        m_length -= head;
    }
    uint32_t end = m_length;
    while (end > 0 && m_data[end - 1] && std::strchr(set, m_data[end - 1])) m_data[--end] = '\0';
    m_length = end;
    return before - m_length;
}

uint32_t StringBuffer::trimWhitespace() { return trimBytes(" \t\r\n"); }

uint32_t StringBuffer::trimSpacesAndTabs() { return trimBytes(" \t"); }

uint32_t StringBuffer::collapseWhitespace() {
    checkValid();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        // Every whitespace byte becomes a space, and a space after an already kept space is
        // dropped. Example: "a \t\nb" becomes "a b" and 2 is returned. A leading or trailing run
        // becomes a single space, not nothing.
        const char c = isWhitespace(m_data[i]) ? ' ' : m_data[i];
        // The comparison reads the output already written, which is valid because kept never
        // exceeds i.
        if (c == ' ' && kept > 0 && m_data[kept - 1] == ' ') continue;
        m_data[kept++] = c;
    }
    const uint32_t removed = m_length - kept;
    setLength(kept);
    return removed;
}

// ---- Removing and truncating ----

uint32_t StringBuffer::removeCharOccurrences(char ch) {
    checkValid();
    const uint32_t before = m_length;
    removeCharFromIndex(ch, 0);
    return before - m_length;
}

void StringBuffer::removeCharFromIndex(char ch, uint32_t start) {
    checkValid();
    // A start at or past the end leaves the text unchanged.
    if (start >= m_length) return;
    uint32_t kept = start;
    for (uint32_t i = start; i < m_length; ++i) {
        // Compacts in place, keeping the order of the bytes that remain.
        if (m_data[i] != ch) m_data[kept++] = m_data[i];
    }
    setLength(kept);
}

bool StringBuffer::truncateAtFirstChar(char ch) {
    checkValid();
    const char* hit = static_cast<const char*>(std::memchr(m_data, ch, m_length));
    if (!hit) return false;
    setLength(uint32_t(hit - m_data));
    return true;
}

void StringBuffer::truncateAfterLastChar(char ch, bool dropIt) {
    checkValid();
    const char* hit = findLastChar(ch);
    // Example: "a/b/c" with '/' becomes "a/b/" when dropIt is false, and "a/b" when it is true.
    // Without the character, the text is unchanged.
    if (hit) setLength(uint32_t(hit - m_data) + (dropIt ? 0 : 1));
}

void StringBuffer::removeBeforeFirstChar(char ch, bool dropIt) {
    checkValid();
    const char* hit = static_cast<const char*>(std::memchr(m_data, ch, m_length));
    // Example: "key=val" with '=' becomes "val" when dropIt is true, and "=val" when it is false.
    if (hit) removeChunk(0, uint32_t(hit - m_data) + (dropIt ? 1 : 0));
}

bool StringBuffer::truncateAtSubstring(const char* str, bool keepIt) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    const char* hit = findBytes(m_data, m_length, str, n);
    if (!hit) return false;
    // keepIt keeps the matched substring itself. A null or empty str never matches, so false is
    // returned.
    setLength(uint32_t(hit - m_data) + (keepIt ? n : 0));
    return true;
}

void StringBuffer::shorten(uint32_t n) {
    checkValid();
    // Asking for more than the length empties the text.
    if (n > m_length) n = m_length;
    // The dropped bytes are zeroed, so the new end is terminated.
    std::memset(m_data + m_length - n, 0, n);
    m_length -= n;
}

void StringBuffer::removeChunk(uint32_t offset, uint32_t n) {
    checkValid();
    // A chunk that does not lie wholly inside the text is ignored. The 64-bit sum keeps a large n
    // from wrapping past the check.
    if (offset >= m_length || uint64_t(offset) + n > m_length) return;
    std::memmove(m_data + offset, m_data + offset + n, m_length - offset - n + 1);
    m_length -= n;
}

// ---- Replacing ----

uint32_t StringBuffer::replaceChar(char from, char to) {
    checkValid();
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        if (m_data[i] == from) {
            m_data[i] = to;
            ++count;
        }
    }
    return count;
}

uint32_t StringBuffer::replaceAnyOf5(const char set5[5], char to) {
    checkValid();
    for (uint32_t i = 0; i < m_length; ++i) {
        // set5 is read as exactly five bytes rather than as a string, so a NUL inside it is a
        // member too.
        if (std::memchr(set5, m_data[i], 5)) m_data[i] = to;
    }
    return m_length;
}

uint32_t StringBuffer::replaceSubstringWithChar(const char* str, char ch) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    if (n == 0) return 0;
    // A one-byte needle becomes a plain byte replacement.
    if (n == 1) return replaceChar(str[0], ch);
    const char* end = m_data + m_length;
    const char* from = m_data;
    char* out = m_data;
    uint32_t count = 0;
    // Matches are taken left to right without overlap and written back over the same buffer. out
    // never overtakes from, because each match of n ≥ 2 bytes shrinks to one byte. Example:
    // "a\r\nb" with "\r\n" and '\n' gives "a\nb", with a count of 1.
    for (const char* hit = findBytes(from, m_length, str, n); hit;
         hit = findBytes(from, uint32_t(end - from), str, n)) {
        std::memmove(out, from, size_t(hit - from));
        out += hit - from;
        *out++ = ch;
        from = hit + n;
        ++count;
    }
    // With no match the text is left untouched.
    if (count == 0) return 0;
    // Moves the tail after the last match down to its new position.
    std::memmove(out, from, size_t(end - from));
    setLength(uint32_t(out + (end - from) - m_data));
    return count;
}

// Replaces oldLength bytes at offset by withLength bytes; unchanged when it cannot grow.
bool StringBuffer::replaceSpan(uint32_t offset, uint32_t oldLength, const char* with, uint32_t withLength) {
    StringBuffer own;   // the replacement may be part of this text, which moves
    // A pointer into this text, or at its end, is copied first, because the shift or a
    // reallocation would move the bytes it points to.
    if (with >= m_data && with <= m_data + m_length) {
        if (!own.appendN(with, withLength)) return false;
        with = own.m_data;
    }
    if (withLength > oldLength && !ensureCapacity(withLength - oldLength)) return false;
    // The tail, including its NUL, moves to its new offset before the replacement is copied in.
    std::memmove(m_data + offset + withLength, m_data + offset + oldLength, m_length - offset - oldLength + 1);
    std::memcpy(m_data + offset, with, withLength);
    m_length = m_length - oldLength + withLength;
    return true;
}

bool StringBuffer::replaceChunk(uint32_t offset, uint32_t n, const char* with, uint32_t withLength) {
    checkValid();
    // offset equal to the length is allowed, which makes the call an append.
    if (offset > m_length) return false;
    if (n > m_length - offset) n = m_length - offset;
    // A null replacement deletes the span.
    if (!with) withLength = 0;
    return replaceSpan(offset, n, with ? with : "", withLength);
}

bool StringBuffer::replaceFirst(const char* str, const char* with) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    const char* hit = findBytes(m_data, m_length, str, n);
    if (!hit) return false;
    // A null with still reports the match as found, but leaves the text unchanged.
    if (with) replaceSpan(uint32_t(hit - m_data), n, with, strLenSafe(with));
    return true;
}

bool StringBuffer::replaceLast(const char* str, const char* with) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    const char* last = nullptr;
    for (const char* hit = findBytes(m_data, m_length, str, n); hit;
         hit = findBytes(hit + n, uint32_t(m_data + m_length - hit - n), str, n)) {
        last = hit;
    }
    if (!last) return false;
    if (with) replaceSpan(uint32_t(last - m_data), n, with, strLenSafe(with));
    return true;
}

// One pass into a new block at least as large as the text; the block grows in place.
uint32_t StringBuffer::replaceAll(const char* str, const char* with) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    const uint32_t withLength = strLenSafe(with);
    const char* end = m_data + m_length;
    const char* hit = findBytes(m_data, m_length, str, n);
    if (!hit) return 0;
    StringBuffer result;
    result.m_growBy = m_length / 4 + kInitialGrowBy;
    if (!result.ensureCapacity(m_length)) return 0;
    const char* from = m_data;
    uint32_t count = 0;
    for (; hit; hit = findBytes(from, uint32_t(end - from), str, n)) {
        // Any failed append returns 0 and leaves this text as it was.
        if (!result.appendRaw(from, uint32_t(hit - from)) || !result.appendRaw(with, withLength)) return 0;
        from = hit + n;
        ++count;
    }
    if (!result.appendRaw(from, uint32_t(end - from))) return 0;
    result.m_growBy = m_growBy;
    // The built result becomes this text.
    takeFrom(result);
    return count;
}

// ---- Case and character filters ----
// Latin-1 capitals 0xC0-0xDE pair with 0xE0-0xFE, except the signs x (0xD7) and
// ÷ (0xF7); ß (0xDF) and ÿ (0xFF) have no single-byte partner.

void StringBuffer::toLowerCase() {
    checkValid();
    // Both case loops stop at the first NUL rather than at m_length.
    for (char* p = m_data; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Each Latin-1 pair differs by 0x20. Example: 0xC9 (É) becomes 0xE9 (é).
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) *p = char(c + 0x20);
    }
}

void StringBuffer::toUpperCase() {
    checkValid();
    for (char* p = m_data; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) *p = char(c - 0x20);
    }
}

void StringBuffer::toAlphanumeric() {
    checkValid();
    for (uint32_t i = 0; i < m_length; ++i) {
        const unsigned char c = static_cast<unsigned char>(m_data[i]);
        if (isAsciiLetterOrDigit(c)) continue;
        // These ranges drop 0x80 to land on 'A'-'Z', 'a'-'z' and '0'-'9'. For example, 0xC1
        // becomes 'A' and 0xB5 becomes '5'. Every other byte becomes '0'.
        const bool foldsDown = (c >= 0xC1 && c <= 0xDA) || (c >= 0xE1 && c <= 0xFA) || (c >= 0xB0 && c <= 0xB9);
        m_data[i] = foldsDown ? char(c - 0x80) : '0';
    }
}

void StringBuffer::toXmlTagName() {
    checkValid();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        const unsigned char c = static_cast<unsigned char>(m_data[i]);
        // Bytes outside the kept set are removed rather than replaced. The c test keeps a NUL from
        // matching strchr's terminator.
        if (isAsciiLetterOrDigit(c) || c >= 0x80 || (c && std::strchr("!-.:_", c))) m_data[kept++] = char(c);
    }
    setLength(kept);
}

// ---- Line ends and entities ----

uint32_t StringBuffer::toCrlf() {
    checkValid();
    // Existing CRs are removed first, so each LF ends up with exactly one CR before it. Example:
    // "a\r\nb\n" becomes "a\r\nb\r\n", and 3 is returned.
    const uint32_t crs = removeCharOccurrences('\r');
    const uint32_t lfs = countChar('\n');
    if (lfs == 0) return crs;
    if (!ensureCapacity(lfs)) return 0;
    // Widen from the end so every byte moves once.
    uint32_t from = m_length;
    uint32_t to = m_length + lfs;
    // Terminates the widened text before the copy fills it from the back.
    m_data[to] = '\0';
    while (from > 0) {
        const char c = m_data[--from];
        m_data[--to] = c;
        if (c == '\n') m_data[--to] = '\r';
    }
    m_length += lfs;
    return crs + lfs;
}

// Only CRLF pairs shrink; a lone CR stays.
uint32_t StringBuffer::toLf() { return replaceSubstringWithChar("\r\n", '\n'); }

uint32_t StringBuffer::encodeXmlEntities() {
    checkValid();
    struct Entity { char ch; const char* text; uint32_t length; };
    static constexpr Entity kEntities[] = {{'&', "&amp;", 5}, {'<', "&lt;", 4}, {'>', "&gt;", 4}, {'"', "&quot;", 6}};
    // The first pass totals the growth: each entity adds its length minus the byte it replaces, so
    // '&' adds 4.
    uint64_t extra = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        for (const Entity& e : kEntities) extra += m_data[i] == e.ch ? e.length - 1 : 0;
    }
    if (extra == 0) return 0;
    // The total is checked in 64 bits against the 32-bit length limit. If it is too large, or
    // growing fails, the text is unchanged and 0 is returned.
    if (uint64_t(m_length) + extra > 0xFFFFFFFEull || !ensureCapacity(uint32_t(extra))) return 0;
    uint32_t quotes = 0;
    uint32_t from = m_length;
    uint32_t to = m_length + uint32_t(extra);
    m_data[to] = '\0';
    // The text is rewritten from the back; because to stays at or above from, no byte is
    // overwritten before it is read.
    while (from > 0) {
        const char c = m_data[--from];
        const Entity* entity = nullptr;
        for (const Entity& e : kEntities) entity = c == e.ch ? &e : entity;
        if (!entity) {
            m_data[--to] = c;
            continue;
        }
        to -= entity->length;
        std::memcpy(m_data + to, entity->text, entity->length);
        quotes += c == '"';
    }
    m_length += uint32_t(extra);
    // The return value counts only encoded quotes, not every entity.
    return quotes;
}

uint32_t StringBuffer::decodeXmlEntities(uint32_t start) {
    checkValid();
    if (start >= m_length) return 0;
    struct Entity { const char* text; uint32_t length; char ch; };
    static constexpr Entity kEntities[] = {
        {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
    uint32_t count = 0;
    uint32_t kept = start;
    uint32_t i = start;
    while (i < m_length) {
        const Entity* entity = nullptr;
        if (m_data[i] == '&') {
            for (const Entity& e : kEntities) {
                // All five entities are distinct and start with '&', so at most one can match at a
                // given position.
                if (i + e.length <= m_length && std::memcmp(m_data + i, e.text, e.length) == 0) entity = &e;
            }
        }
        if (entity) {
            m_data[kept++] = entity->ch;
            i += entity->length;
            ++count;
        } else {
            m_data[kept++] = m_data[i++];
        }
    }
    setLength(kept);
    return count;
}

namespace {

// hex selects the "&#x" form with hex digits; utf8 selects UTF-8 output for values of 0x80 and
// above.
struct EntityForm { bool hex; bool utf8; };

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendEntityValue(StringBuffer& out, unsigned value, bool utf8) {
    if (!utf8 || value < 0x80) {
        out.appendChar(char(value));
        return;
    }
    // Values 0x80-0x9F are mapped through kWindows1252High; any other value is used directly as
    // the code point.
    const unsigned cp = value < 0xA0 ? kWindows1252High[value - 0x80] : value;
    // Code points below 0x800 take two UTF-8 bytes and larger ones take three. Example: 0xE9
    // becomes C3 A9.
    if (cp < 0x800) {
        out.appendChar2(char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F)));
    } else {
        out.appendChar3(char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F)));
    }
}

// "&#x" + hex digits or "&#" + decimal digits, an optional ";" closing it. The whole
// run of digits makes the value, so leading zeros do not change it; anything that does
// not decode to 1-255 (1-254 decimal) is copied unchanged.
uint32_t decodeNumericEntities(const char* text, uint32_t n, StringBuffer& out, EntityForm form) {
    if (!text) return 0;
    // n is cut at the first NUL.
    n = uint32_t(strnlen(text, n));
    const uint32_t prefix = form.hex ? 3 : 2;
    const unsigned maxValue = form.hex ? 255 : 254;
    constexpr uint32_t kMaxDigits = 8;
    uint32_t count = 0;
    uint32_t copied = 0;   // text before this offset is already in out
    uint32_t i = 0;
    while (i < n) {
        const char* hit = static_cast<const char*>(std::memchr(text + i, '&', n - i));
        if (!hit) break;
        i = uint32_t(hit - text);
        // At least one character must follow the prefix for it to count as an entity opening.
        const bool opens = i + prefix < n && text[i + 1] == '#' && (!form.hex || text[i + 2] == 'x' || text[i + 2] == 'X');
        if (!opens) {
            ++i;
            continue;
        }
        uint32_t j = i + prefix;
        unsigned value = 0;
        // At most eight digits are read, which keeps even a hex value within 32 bits.
        while (j < n && j - (i + prefix) < kMaxDigits && digitValue(text[j], form.hex) >= 0) {
            value = value * (form.hex ? 16 : 10) + unsigned(digitValue(text[j], form.hex));
            ++j;
        }
        const bool digitsEnd = j == n || digitValue(text[j], form.hex) < 0;
        // Examples: "&#233;" decodes to 233. "&#0;", "&#x100;" (256) and "&#;" are copied
        // unchanged, as is any run of nine or more digits.
        if (j == i + prefix || !digitsEnd || value < 1 || value > maxValue) {
            ++i;
            continue;
        }
        // Text since the last decoded entity is flushed before the decoded value is written.
        out.appendN(text + copied, i - copied);
        appendEntityValue(out, value, form.utf8);
        if (j < n && text[j] == ';') ++j;
        i = copied = j;
        ++count;
    }
    out.appendN(text + copied, n - copied);
    return count;
}

}  // namespace

// Each of these four wrappers appends the decoded text to out and returns the number of entities
// decoded.
uint32_t StringBuffer::decodeHexEntities(const char* text, uint32_t n, StringBuffer& out) {
    return decodeNumericEntities(text, n, out, {true, false});
}

uint32_t StringBuffer::decodeDecimalEntities(const char* text, uint32_t n, StringBuffer& out) {
    return decodeNumericEntities(text, n, out, {false, false});
}

uint32_t StringBuffer::decodeHexEntitiesUtf8(const char* text, uint32_t n, StringBuffer& out) {
    return decodeNumericEntities(text, n, out, {true, true});
}

uint32_t StringBuffer::decodeDecimalEntitiesUtf8(const char* text, uint32_t n, StringBuffer& out) {
    return decodeNumericEntities(text, n, out, {false, true});
}

// ---- Splitting and extracting ----

// Pieces are runs of this text between delimiters (quotes and backslashes stay in
// them), so each is copied in one go.
bool StringBuffer::splitOn(ExtPtrArray& array, const char* delims, bool quotes, bool escapes,
                           bool minimizePieces) const {
    checkValid();
    // Splitting stops at the first NUL.
    const uint32_t end = uint32_t(strnlen(m_data, m_length));
    if (end == 0) return true;
    bool isDelim[256] = {};
    for (const char* d = delims; *d; ++d) isDelim[static_cast<unsigned char>(*d)] = true;
    const auto* text = reinterpret_cast<const unsigned char*>(m_data);
    bool escaped = false;
    bool quoted = false;
    uint32_t pieceStart = 0;
    // i runs up to end inclusive so that the last piece is emitted. Empty pieces are kept: "a,,b"
    // split on ',' gives "a", "", "b".
    for (uint32_t i = 0; i <= end; ++i) {
        if (i < end) {
            const unsigned char c = text[i];
            // The byte after a backslash is skipped, so an escaped delimiter does not split. The
            // backslash itself stays in the piece.
            if (escapes && escaped) {
                escaped = false;
                continue;
            }
            if (escapes && c == '\\') {
                escaped = true;
                continue;
            }
            if (quotes && c == '"') {
                quoted = !quoted;
                continue;
            }
            // A quote toggles quoting, and delimiters inside quotes do not split.
            if ((quotes && quoted) || !isDelim[c]) continue;
        }
        StringBuffer* piece = createExactCopy(m_data + pieceStart, i - pieceStart);
        if (!piece) return false;
        if (!array.appendPtr(piece)) {
            // A piece the array refuses is deleted; pieces already added stay in the array.
            delete piece;
            return false;
        }
        if (minimizePieces) piece->minimizeMemory();
        pieceStart = i + 1;
    }
    return true;
}

bool StringBuffer::split(ExtPtrArray& array, char delim, bool quotes, bool escapes) const {
    const char delims[2] = {delim, '\0'};
    // split trims each piece's memory, while splitByChars does not.
    return splitOn(array, delims, quotes, escapes, true);
}

bool StringBuffer::splitByChars(ExtPtrArray& array, const char* delimSet, bool quotes, bool escapes) const {
    return splitOn(array, delimSet ? delimSet : "", quotes, escapes, false);
}

bool StringBuffer::splitIntoLines(const StringBuffer& sb, ExtPtrArray& array) {
    StringBuffer copy;
    copy.m_growBy = 0;
    if (!copy.appendN(sb.m_data, sb.m_length)) return false;
    // CRLF becomes LF first, so a CRLF ends one line instead of producing an extra empty piece. A
    // lone CR still splits.
    copy.toLf();
    return copy.splitByChars(array, "\r\n", false, false);
}

bool StringBuffer::copyUpToSubstring(const char* str, uint32_t start, uint32_t& distance, StringBuffer& out) const {
    checkValid();
    distance = 0;
    if (!str || start >= m_length) return false;
    const char* hit = findBytes(m_data + start, m_length - start, str, strLenSafe(str));
    if (!hit) return false;
    // distance is measured from start, not from the beginning of the text.
    distance = uint32_t(hit - m_data - start);
    return out.appendN(m_data + start, distance);
}

// Example: ` a = "b c" ` gives the name "a" and, with stripQuotes, the value "b c". A line without
// '=' gives a name and an empty value. Only the first '=' splits.
bool StringBuffer::splitNameValue(StringBuffer& name, StringBuffer& value, bool stripQuotes) const {
    name.clear();
    value.clear();
    const char* p = m_data;
    const char* end = m_data + strnlen(m_data, m_length);
    while (p < end && isWhitespace(*p)) ++p;
    if (p == end) return true;
    const char* equals = static_cast<const char*>(std::memchr(p, '=', size_t(end - p)));
    if (!name.appendN(p, uint32_t((equals ? equals : end) - p))) return false;
    name.trimWhitespace();
    if (!equals) return true;
    p = equals + 1;
    while (p < end && isWhitespace(*p)) ++p;
    if (stripQuotes && p < end && *p == '"') ++p;
    if (!value.appendN(p, uint32_t(end - p))) return false;
    value.trimWhitespace();
    if (stripQuotes && value.lastChar() == '"') value.shorten(1);
    return true;
}

bool StringBuffer::getParamValue(const char* name, StringBuffer& out) const {
    out.clear();
    StringBuffer key(name);
    key.trimWhitespace();
    if (!key.appendChar('=')) return false;
    const char* hit = findBytes(m_data, m_length, key.m_data, key.m_length);
    if (!hit) return false;
    const char* valueStart = hit + key.m_length;
    const char* end = m_data + m_length;
    // The value runs up to the next ';' or the end. Example: "a=1; b=2" with the name "b" gives
    // "2".
    const char* semicolon = static_cast<const char*>(std::memchr(valueStart, ';', size_t(end - valueStart)));
    return out.appendN(valueStart, uint32_t((semicolon ? semicolon : end) - valueStart));
}
