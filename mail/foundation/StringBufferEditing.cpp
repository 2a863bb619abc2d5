// In-place editing, replacing, case changes, entities and splitting of StringBuffer.
#include <cstring>

#include "foundation/CStrings.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/Windows1252High.h"

namespace {

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* findBytes(const char* text, uint32_t length, const char* needle, uint32_t needleLength) {
    if (needleLength == 0 || needleLength > length) return nullptr;
    return static_cast<const char*>(memmem(text, length, needle, needleLength));
}

bool isAsciiLetterOrDigit(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// ---- Trimming and whitespace ----

uint32_t StringBuffer::trimBytes(const char* set) {
    checkValid();
    const uint32_t before = length_;
    uint32_t head = 0;
    while (head < length_ && data_[head] && std::strchr(set, data_[head])) ++head;
    if (head) {
        std::memmove(data_, data_ + head, length_ - head + 1);
        length_ -= head;
    }
    uint32_t end = length_;
    while (end > 0 && data_[end - 1] && std::strchr(set, data_[end - 1])) data_[--end] = '\0';
    length_ = end;
    return before - length_;
}

uint32_t StringBuffer::trimWhitespace() { return trimBytes(" \t\r\n"); }

uint32_t StringBuffer::trimSpacesAndTabs() { return trimBytes(" \t"); }

uint32_t StringBuffer::collapseWhitespace() {
    checkValid();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < length_; ++i) {
        const char c = isWhitespace(data_[i]) ? ' ' : data_[i];
        if (c == ' ' && kept > 0 && data_[kept - 1] == ' ') continue;
        data_[kept++] = c;
    }
    const uint32_t removed = length_ - kept;
    setLength(kept);
    return removed;
}

// ---- Removing and truncating ----

uint32_t StringBuffer::removeCharOccurrences(char ch) {
    checkValid();
    const uint32_t before = length_;
    removeCharFromIndex(ch, 0);
    return before - length_;
}

void StringBuffer::removeCharFromIndex(char ch, uint32_t start) {
    checkValid();
    if (start >= length_) return;
    uint32_t kept = start;
    for (uint32_t i = start; i < length_; ++i) {
        if (data_[i] != ch) data_[kept++] = data_[i];
    }
    setLength(kept);
}

bool StringBuffer::truncateAtFirstChar(char ch) {
    checkValid();
    const char* hit = static_cast<const char*>(std::memchr(data_, ch, length_));
    if (!hit) return false;
    setLength(uint32_t(hit - data_));
    return true;
}

void StringBuffer::truncateAfterLastChar(char ch, bool dropIt) {
    checkValid();
    const char* hit = findLastChar(ch);
    if (hit) setLength(uint32_t(hit - data_) + (dropIt ? 0 : 1));
}

void StringBuffer::removeBeforeFirstChar(char ch, bool dropIt) {
    checkValid();
    const char* hit = static_cast<const char*>(std::memchr(data_, ch, length_));
    if (hit) removeChunk(0, uint32_t(hit - data_) + (dropIt ? 1 : 0));
}

bool StringBuffer::truncateAtSubstring(const char* str, bool keepIt) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    const char* hit = findBytes(data_, length_, str, n);
    if (!hit) return false;
    setLength(uint32_t(hit - data_) + (keepIt ? n : 0));
    return true;
}

void StringBuffer::shorten(uint32_t n) {
    checkValid();
    if (n > length_) n = length_;
    std::memset(data_ + length_ - n, 0, n);
    length_ -= n;
}

void StringBuffer::removeChunk(uint32_t offset, uint32_t n) {
    checkValid();
    if (offset >= length_ || uint64_t(offset) + n > length_) return;
    std::memmove(data_ + offset, data_ + offset + n, length_ - offset - n + 1);
    length_ -= n;
}

// ---- Replacing ----

uint32_t StringBuffer::replaceChar(char from, char to) {
    checkValid();
    uint32_t count = 0;
    for (uint32_t i = 0; i < length_; ++i) {
        if (data_[i] == from) {
            data_[i] = to;
            ++count;
        }
    }
    return count;
}

uint32_t StringBuffer::replaceAnyOf5(const char set5[5], char to) {
    checkValid();
    for (uint32_t i = 0; i < length_; ++i) {
        if (std::memchr(set5, data_[i], 5)) data_[i] = to;
    }
    return length_;
}

uint32_t StringBuffer::replaceSubstringWithChar(const char* str, char ch) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    if (n == 0) return 0;
    if (n == 1) return replaceChar(str[0], ch);
    uint32_t count = 0;
    uint32_t kept = 0;
    uint32_t i = 0;
    while (i < length_) {
        if (i + n <= length_ && std::memcmp(data_ + i, str, n) == 0) {
            data_[kept++] = ch;
            i += n;
            ++count;
        } else {
            data_[kept++] = data_[i++];
        }
    }
    setLength(kept);
    return count;
}

// Replaces oldLength bytes at offset by withLength bytes; unchanged when it cannot grow.
bool StringBuffer::replaceSpan(uint32_t offset, uint32_t oldLength, const char* with, uint32_t withLength) {
    StringBuffer own;   // the replacement may be part of this text, which moves
    if (with >= data_ && with <= data_ + length_) {
        if (!own.appendN(with, withLength)) return false;
        with = own.data_;
    }
    if (withLength > oldLength && !ensureCapacity(withLength - oldLength)) return false;
    std::memmove(data_ + offset + withLength, data_ + offset + oldLength, length_ - offset - oldLength + 1);
    std::memcpy(data_ + offset, with, withLength);
    length_ = length_ - oldLength + withLength;
    return true;
}

bool StringBuffer::replaceFirst(const char* str, const char* with) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    const char* hit = findBytes(data_, length_, str, n);
    if (!hit) return false;
    if (with) replaceSpan(uint32_t(hit - data_), n, with, strLenSafe(with));
    return true;
}

bool StringBuffer::replaceLast(const char* str, const char* with) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    const char* last = nullptr;
    for (const char* hit = findBytes(data_, length_, str, n); hit;
         hit = findBytes(hit + n, uint32_t(data_ + length_ - hit - n), str, n)) {
        last = hit;
    }
    if (!last) return false;
    if (with) replaceSpan(uint32_t(last - data_), n, with, strLenSafe(with));
    return true;
}

// Counts first, so the result is built in one block of its final size.
uint32_t StringBuffer::replaceAll(const char* str, const char* with) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    if (n == 0) return 0;
    const uint32_t withLength = strLenSafe(with);
    const char* end = data_ + length_;
    uint32_t count = 0;
    for (const char* hit = findBytes(data_, length_, str, n); hit;
         hit = findBytes(hit + n, uint32_t(end - hit - n), str, n)) {
        ++count;
    }
    if (count == 0) return 0;
    const uint64_t resultLength = uint64_t(length_) - uint64_t(count) * n + uint64_t(count) * withLength;
    if (resultLength > 0xFFFFFFFEull) return 0;
    StringBuffer result;
    result.growBy_ = 0;
    if (!result.ensureCapacity(uint32_t(resultLength))) return 0;
    const char* from = data_;
    for (uint32_t i = 0; i < count; ++i) {
        const char* hit = findBytes(from, uint32_t(end - from), str, n);
        result.appendRaw(from, uint32_t(hit - from));
        result.appendRaw(with, withLength);
        from = hit + n;
    }
    result.appendRaw(from, uint32_t(end - from));
    result.growBy_ = growBy_;
    takeFrom(result);
    return count;
}

bool StringBuffer::replaceCharUtf8(char from, char to) {
    checkValid();
    if (!std::memchr(data_, from, length_)) return true;
    if (static_cast<unsigned char>(to) >= 0x80) return false;
    for (uint32_t i = 0; i < length_; ++i) {
        if (static_cast<unsigned char>(data_[i]) >= 0x80) return false;
    }
    replaceChar(from, to);
    return true;
}

// ---- Case and character filters ----
// Latin-1 capitals 0xC0-0xDE pair with 0xE0-0xFE, except the signs x (0xD7) and
// ÷ (0xF7); ß (0xDF) and ÿ (0xFF) have no single-byte partner.

void StringBuffer::toLowerCase() {
    checkValid();
    for (char* p = data_; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) *p = char(c + 0x20);
    }
}

void StringBuffer::toUpperCase() {
    checkValid();
    for (char* p = data_; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) *p = char(c - 0x20);
    }
}

void StringBuffer::toAlphanumeric() {
    checkValid();
    for (uint32_t i = 0; i < length_; ++i) {
        const unsigned char c = static_cast<unsigned char>(data_[i]);
        if (isAsciiLetterOrDigit(c)) continue;
        const bool foldsDown = (c >= 0xC1 && c <= 0xDA) || (c >= 0xE1 && c <= 0xFA) || (c >= 0xB0 && c <= 0xB9);
        data_[i] = foldsDown ? char(c - 0x80) : '0';
    }
}

void StringBuffer::toXmlTagName() {
    checkValid();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < length_; ++i) {
        const unsigned char c = static_cast<unsigned char>(data_[i]);
        if (isAsciiLetterOrDigit(c) || c >= 0x80 || (c && std::strchr("!-.:_", c))) data_[kept++] = char(c);
    }
    setLength(kept);
}

// ---- Line ends and entities ----

uint32_t StringBuffer::toCrlf() {
    checkValid();
    const uint32_t crs = removeCharOccurrences('\r');
    const uint32_t lfs = countChar('\n');
    if (lfs == 0) return crs;
    if (!ensureCapacity(lfs)) return 0;
    // Widen from the end so every byte moves once.
    uint32_t from = length_;
    uint32_t to = length_ + lfs;
    data_[to] = '\0';
    while (from > 0) {
        const char c = data_[--from];
        data_[--to] = c;
        if (c == '\n') data_[--to] = '\r';
    }
    length_ += lfs;
    return crs + lfs;
}

uint32_t StringBuffer::toLf() { return replaceSubstringWithChar("\r\n", '\n'); }

uint32_t StringBuffer::encodeXmlEntities() {
    checkValid();
    struct Entity { char ch; const char* text; uint32_t length; };
    static constexpr Entity kEntities[] = {{'&', "&amp;", 5}, {'<', "&lt;", 4}, {'>', "&gt;", 4}, {'"', "&quot;", 6}};
    uint64_t extra = 0;
    for (uint32_t i = 0; i < length_; ++i) {
        for (const Entity& e : kEntities) extra += data_[i] == e.ch ? e.length - 1 : 0;
    }
    if (extra == 0) return 0;
    if (uint64_t(length_) + extra > 0xFFFFFFFEull || !ensureCapacity(uint32_t(extra))) return 0;
    uint32_t quotes = 0;
    uint32_t from = length_;
    uint32_t to = length_ + uint32_t(extra);
    data_[to] = '\0';
    while (from > 0) {
        const char c = data_[--from];
        const Entity* entity = nullptr;
        for (const Entity& e : kEntities) entity = c == e.ch ? &e : entity;
        if (!entity) {
            data_[--to] = c;
            continue;
        }
        to -= entity->length;
        std::memcpy(data_ + to, entity->text, entity->length);
        quotes += c == '"';
    }
    length_ += uint32_t(extra);
    return quotes;
}

uint32_t StringBuffer::decodeXmlEntities(uint32_t start) {
    checkValid();
    if (start >= length_) return 0;
    struct Entity { const char* text; uint32_t length; char ch; };
    static constexpr Entity kEntities[] = {
        {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
    uint32_t count = 0;
    uint32_t kept = start;
    uint32_t i = start;
    while (i < length_) {
        const Entity* entity = nullptr;
        if (data_[i] == '&') {
            for (const Entity& e : kEntities) {
                if (i + e.length <= length_ && std::memcmp(data_ + i, e.text, e.length) == 0) entity = &e;
            }
        }
        if (entity) {
            data_[kept++] = entity->ch;
            i += entity->length;
            ++count;
        } else {
            data_[kept++] = data_[i++];
        }
    }
    setLength(kept);
    return count;
}

namespace {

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
    const unsigned cp = value < 0xA0 ? kWindows1252High[value - 0x80] : value;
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
        const bool opens = i + prefix < n && text[i + 1] == '#' && (!form.hex || text[i + 2] == 'x' || text[i + 2] == 'X');
        if (!opens) {
            ++i;
            continue;
        }
        uint32_t j = i + prefix;
        unsigned value = 0;
        while (j < n && j - (i + prefix) < kMaxDigits && digitValue(text[j], form.hex) >= 0) {
            value = value * (form.hex ? 16 : 10) + unsigned(digitValue(text[j], form.hex));
            ++j;
        }
        const bool digitsEnd = j == n || digitValue(text[j], form.hex) < 0;
        if (j == i + prefix || !digitsEnd || value < 1 || value > maxValue) {
            ++i;
            continue;
        }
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
bool StringBuffer::splitOn(ExtPtrArray& array, char delim, const char* delimSet, bool quotes, bool escapes,
                           bool minimizePieces) const {
    checkValid();
    const uint32_t end = uint32_t(strnlen(data_, length_));
    if (end == 0) return true;
    bool escaped = false;
    bool quoted = false;
    uint32_t pieceStart = 0;
    for (uint32_t i = 0; i <= end; ++i) {
        bool splitsHere = i == end;
        if (!splitsHere) {
            const char c = data_[i];
            if (escapes && escaped) {
                escaped = false;
            } else if (escapes && c == '\\') {
                escaped = true;
            } else if (quotes && c == '"') {
                quoted = !quoted;
            } else if (!(quotes && quoted)) {
                splitsHere = delimSet ? (c && std::strchr(delimSet, c)) : c == delim;
            }
        }
        if (!splitsHere) continue;
        StringBuffer* piece = createNew();
        if (!piece) return false;
        if (!piece->appendN(data_ + pieceStart, i - pieceStart) || !array.appendPtr(piece)) {
            delete piece;
            return false;
        }
        if (minimizePieces) piece->minimizeMemory();
        pieceStart = i + 1;
    }
    return true;
}

bool StringBuffer::split(ExtPtrArray& array, char delim, bool quotes, bool escapes) const {
    return splitOn(array, delim, nullptr, quotes, escapes, true);
}

bool StringBuffer::splitByChars(ExtPtrArray& array, const char* delimSet, bool quotes, bool escapes) const {
    return splitOn(array, 0, delimSet ? delimSet : "", quotes, escapes, false);
}

bool StringBuffer::splitIntoLines(const StringBuffer& sb, ExtPtrArray& array) {
    StringBuffer copy;
    copy.growBy_ = 0;
    if (!copy.appendN(sb.data_, sb.length_)) return false;
    copy.toLf();
    return copy.splitByChars(array, "\r\n", false, false);
}

bool StringBuffer::copyUpToSubstring(const char* str, uint32_t start, uint32_t& distance, StringBuffer& out) const {
    checkValid();
    distance = 0;
    if (!str || start >= length_) return false;
    const char* hit = findBytes(data_ + start, length_ - start, str, strLenSafe(str));
    if (!hit) return false;
    distance = uint32_t(hit - data_ - start);
    return out.appendN(data_ + start, distance);
}

bool StringBuffer::splitNameValue(StringBuffer& name, StringBuffer& value, bool stripQuotes) const {
    name.clear();
    value.clear();
    const char* p = data_;
    const char* end = data_ + strnlen(data_, length_);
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
    const char* hit = findBytes(data_, length_, key.data_, key.length_);
    if (!hit) return false;
    const char* valueStart = hit + key.length_;
    const char* end = data_ + length_;
    const char* semicolon = static_cast<const char*>(std::memchr(valueStart, ';', size_t(end - valueStart)));
    return out.appendN(valueStart, uint32_t((semicolon ? semicolon : end) - valueStart));
}
