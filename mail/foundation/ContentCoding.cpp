/*
 * Encodes and decodes Base64 (standard and URL-safe alphabets), Base32, quoted-printable and the Q
 * form of header words. The line-broken encoders are templates over a sink: StringSink for a
 * StringBuffer, or OutputSink for an Output with its monitor and log. They fill a fixed local area
 * and take their line length from m_lineLength. The unbroken and heap Base64 encoders share
 * encodeGroups and encodeTail. Decoding runs on tables built at compile time. The Q functions
 * return a NUL-terminated heap block built by HeapText, which the caller then holds.
 */
#include "foundation/ContentCoding.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/DataBuffer.h"
#include "foundation/Output.h"
#include "foundation/StringBuffer.h"

namespace {

// ---------------------------------------------------------------- Base64 tables

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Every 12-bit value as its two characters, so one lookup writes two characters.
struct CharPair {
    char c[2];
};
constexpr std::array<CharPair, 4096> makePairs(const char* alphabet) {
    std::array<CharPair, 4096> pairs{};
    // The high six bits pick the first character and the low six the second: 65 (0x041) gives
    // "BB".
    for (int i = 0; i < 4096; ++i) pairs[i] = {{alphabet[i >> 6], alphabet[i & 63]}};
    return pairs;
}
constexpr auto kStandardPairs = makePairs(kStandardAlphabet);
constexpr auto kUrlSafePairs = makePairs(kUrlSafeAlphabet);

// Decoding: four tables holding each character's six bits already in place for its
// position in a group of four, so a group is four lookups and three ORs. Bit 24 marks
// a character to skip, bit 25 one that ends decoding ("=" and NUL).
constexpr uint32_t kSkip = 1u << 24;
constexpr uint32_t kStop = 1u << 25;
using DecodeTables = std::array<std::array<uint32_t, 256>, 4>;
constexpr DecodeTables makeDecodeTables(const char* alphabet) {
    DecodeTables t{};
    // Every byte starts as skip, so line breaks, blanks and characters outside the alphabet are
    // passed over when decoding.
    for (int c = 0; c < 256; ++c)
        for (int p = 0; p < 4; ++p) t[p][c] = kSkip;
    for (int v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(alphabet[v]);
        // Position p puts the value at bit 18 - 6p, so ORing four lookups forms the 24-bit group;
        // 'B' (value 1) in position 0 becomes 1 << 18.
        for (int p = 0; p < 4; ++p) t[p][c] = static_cast<uint32_t>(v) << (18 - 6 * p);
    }
    // Set last, so '=' and NUL stop decoding whatever their position in the group.
    for (int p = 0; p < 4; ++p) t[p]['='] = t[p][0] = kStop;
    return t;
}
constexpr DecodeTables kStandardDecode = makeDecodeTables(kStandardAlphabet);
constexpr DecodeTables kUrlSafeDecode = makeDecodeTables(kUrlSafeAlphabet);

// ---------------------------------------------------------------- Base64 encoding

// Full groups of three bytes into four characters each; returns the characters written.
size_t encodeGroups(const uint8_t* in, size_t groups, char* out, const std::array<CharPair, 4096>& pairs) {
    for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
        // Three bytes form a 24-bit value, and each 12-bit half indexes the pair table.
        const uint32_t v = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
        std::memcpy(out, pairs[v >> 12].c, 2);
        std::memcpy(out + 2, pairs[v & 0xFFF].c, 2);
    }
    return groups * 4;
}

// The one or two bytes after the full groups, "=" padded.
size_t encodeTail(const uint8_t* in, size_t count, char* out, const char* alphabet) {
    if (count == 0) return 0;
    // Missing bytes count as zero: one byte gives two characters and "==", two bytes give three
    // characters and "=".
    const uint32_t v = (uint32_t(in[0]) << 16) | (count == 2 ? uint32_t(in[1]) << 8 : 0);
    out[0] = alphabet[v >> 18];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = count == 2 ? alphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
    return 4;
}

// Base64 without line breaks, through a local area appended piece by piece.
bool encodeUnbroken(const void* bytes, uint32_t length, StringBuffer& out, const char* alphabet,
                    const std::array<CharPair, 4096>& pairs) {
    if (bytes == nullptr || length == 0) return true;
    // Reserves the exact encoded size, 4 characters for every started group of 3 bytes.
    if (!out.ensureCapacity(static_cast<uint32_t>((uint64_t(length) + 2) / 3 * 4))) return false;
    const auto* in = static_cast<const uint8_t*>(bytes);
    char area[4096];
    // The 4096-character area holds 1024 groups per piece.
    constexpr size_t kGroupsPerPiece = sizeof area / 4;
    size_t groups = length / 3;
    while (groups > 0) {
        const size_t n = std::min(groups, kGroupsPerPiece);
        if (!out.appendN(area, static_cast<uint32_t>(encodeGroups(in, n, area, pairs)))) return false;
        in += 3 * n;
        groups -= n;
    }
    // The tail is written at the start of the area, after the last full piece has already been
    // appended.
    return out.appendN(area, static_cast<uint32_t>(encodeTail(in, length % 3, area, alphabet)));
}

// ---------------------------------------------------------------- Base64 decoding

// Decodes into out (room for length * 3 / 4 + 4 bytes); returns the bytes written.
uint32_t decodeInto(const char* text, uint32_t length, uint8_t* out, const DecodeTables& t) {
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    uint8_t* o = out;
    uint32_t i = 0;
    uint32_t bits = 0;
    int filled = 0;   // characters of the current group taken so far
    while (i < length) {
        if (filled == 0) {
            // Whole groups of four alphabet characters at a time.
            while (i + 4 <= length) {
                const uint32_t v = t[0][s[i]] | t[1][s[i + 1]] | t[2][s[i + 2]] | t[3][s[i + 3]];
                // A skip or stop bit in any of the four lookups leaves the fast path for the
                // character-by-character one.
                if (v >> 24) break;
                o[0] = static_cast<uint8_t>(v >> 16);
                o[1] = static_cast<uint8_t>(v >> 8);
                o[2] = static_cast<uint8_t>(v);
                o += 3;
                i += 4;
            }
            if (i >= length) break;
        }
        // On the slow path, table 3 holds each value in its low six bits, so bits shifts left by 6
        // for every character taken.
        const uint32_t v = t[3][s[i++]];
        if (v & kStop) break;
        // A skipped character does not count toward the group.
        if (v & kSkip) continue;
        bits = (bits << 6) | v;
        if (++filled == 4) {
            o[0] = static_cast<uint8_t>(bits >> 16);
            o[1] = static_cast<uint8_t>(bits >> 8);
            o[2] = static_cast<uint8_t>(bits);
            o += 3;
            bits = 0;
            filled = 0;
        }
    }
    // An incomplete group: two characters give one byte, three give two, one gives none.
    if (filled >= 2) *o++ = static_cast<uint8_t>(bits >> (6 * filled - 8));
    // Worked example: "QQ" ends with filled 2 and bits 16 << 6 | 16 = 1040, and 1040 >> 4 gives
    // 65, 'A'. Three characters hold 18 bits: the line above takes bits >> 10 and this one the low
    // eight bits of bits >> 2.
    if (filled == 3) *o++ = static_cast<uint8_t>(bits >> 2);
    return static_cast<uint32_t>(o - out);
}

unsigned char* decodeToBlock(const char* text, uint32_t length, uint32_t extra, uint32_t& outLength,
                             const DecodeTables& tables) {
    // For null or empty text the result is null and outLength stays 0.
    outLength = 0;
    if (text == nullptr || length == 0) return nullptr;
    // Four characters give at most three bytes; the 4 spare bytes plus extra leave room for a
    // terminator the caller may add.
    unsigned char* block = newUcharArray(static_cast<uint32_t>(uint64_t(length) * 3 / 4 + 4 + extra));
    if (block == nullptr) return nullptr;
    outLength = decodeInto(text, length, block, tables);
    return block;
}

bool decodeReplacing(const char* text, uint32_t length, DataBuffer& out, const DecodeTables& tables) {
    if (text == nullptr || length == 0) {
        out.clear();
        return true;
    }
    uint32_t n = 0;
    unsigned char* block = decodeToBlock(text, length, 0, n, tables);
    if (block == nullptr) return false;
    // The block is handed to out, whose size is then set to the decoded count rather than the
    // allocated length.
    out.takeData(reinterpret_cast<char*>(block), n);
    out.setSize(n);
    return true;
}

// ---------------------------------------------------------------- shared helpers

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(unsigned char c) {
    // The top bit is dropped first, so the byte 0xB0 reads as the digit 0.
    c &= 0x7F;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A fixed local area appended to a StringBuffer or DataBuffer whenever it fills.
template <typename Out, size_t Size>
class OutputArea {
public:
    explicit OutputArea(Out& out) : m_out(out) {}
    void put(char c) {
        // The area is appended only when full, so put needs no size check; a failed append is
        // recorded in m_ok.
        if (m_used == Size) flush();
        m_area[m_used++] = c;
    }
    void put(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) put(s[i]);
    }
    void putHex(unsigned char b) {
        put('=');
        put(kHexDigits[b >> 4]);
        put(kHexDigits[b & 15]);
    }
    bool flush() {
        // A failed append clears m_ok for good. The area is still emptied, so writing can go on
        // and the failure shows at the end.
        if (m_used > 0 && !append()) m_ok = false;
        m_used = 0;
        return m_ok;
    }
    bool ok() const { return m_ok; }

private:
    bool append() {
        if constexpr (std::is_same_v<Out, StringBuffer>) return m_out.appendN(m_area, static_cast<uint32_t>(m_used));
        else return m_out.append(m_area, static_cast<uint32_t>(m_used));
    }

    Out& m_out;
    char m_area[Size];
    size_t m_used = 0;
    bool m_ok = true;
};

// Where the line-broken encoders write: a string, or an Output with its monitor and log.
struct StringSink {
    StringBuffer& out;
    bool append(const char* bytes, uint32_t n) { return out.appendN(bytes, n); }
};

struct OutputSink {
    Output& out;
    ProgressMonitor* monitor;
    LogBase& log;
    bool append(const char* bytes, uint32_t n) { return out.writeBytes(bytes, n, monitor, log); }
};

// A growing heap block for the Q coding, NUL-terminated when handed over.
class HeapText {
public:
    ~HeapText() { freeByteArray(m_block); }
    bool put(char c) {
        // One byte is always kept free for the NUL that release writes.
        if (m_used + 1 >= m_capacity && !grow()) return false;
        m_block[m_used++] = c;
        return true;
    }
    char* release(uint32_t* length) {
        // When nothing was put, a block is still allocated, so an empty text comes back as ""
        // rather than null.
        if (m_block == nullptr && !grow()) return nullptr;
        m_block[m_used] = '\0';
        if (length != nullptr) *length = m_used;
        char* block = m_block;
        // The block now belongs to the caller; the destructor frees only a block that was not
        // released.
        m_block = nullptr;
        return block;
    }

private:
    bool grow() {
        // Grows in steps of 2000 bytes, copying over what was already written.
        const uint32_t capacity = m_capacity + 2000;
        char* block = newCharArray(capacity);
        if (block == nullptr) return false;
        if (m_used > 0) std::memcpy(block, m_block, m_used);
        freeByteArray(m_block);
        m_block = block;
        m_capacity = capacity;
        return true;
    }

    char* m_block = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
};

char* qEncodeWith(const void* text, uint32_t length, uint32_t* outLength, bool escapeCommas) {
    if (text == nullptr || length == 0 || outLength == nullptr) return nullptr;
    const auto* in = static_cast<const uint8_t*>(text);
    HeapText out;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t b = in[i];
        // Plain bytes are printable ASCII except '=' (61), '?' (63) and '_' (95), so "a b?"
        // encodes as "a_b=3F".
        const bool plain = (b >= 33 && b <= 60) || b == 62 || (b >= 64 && b <= 94) || (b >= 96 && b <= 126);
        bool ok;
        // A space becomes '_'. With escapeCommas, ',' takes the hex form "=2C" like any byte that
        // is not plain.
        if (b == ' ') ok = out.put('_');
        else if (plain && !(escapeCommas && b == ',')) ok = out.put(static_cast<char>(b));
        else ok = out.put('=') && out.put(kHexDigits[b >> 4]) && out.put(kHexDigits[b & 15]);
        // On a failed allocation the result is null, and HeapText frees what it had built.
        if (!ok) return nullptr;
    }
    return out.release(outLength);
}

}  // namespace

// ---------------------------------------------------------------- Base64

bool ContentCoding::encodeBase64(const void* bytes, uint32_t length, StringBuffer& out) const {
    if (bytes == nullptr || length == 0) return true;
    // An estimate above the exact 4/3 size, plus two bytes per line for CR LF and three spare.
    const uint64_t chars = (5 * uint64_t(length) + 10) / 3;
    if (!out.ensureCapacity(static_cast<uint32_t>(chars + 2 * chars / m_lineLength + 3))) return false;
    StringSink sink{out};
    return encodeBase64Lines(bytes, length, sink);
}

bool ContentCoding::encodeBase64ToOutput(const void* bytes, uint32_t length, Output& out, ProgressMonitor* monitor,
                                         LogBase& log) const {
    if (bytes == nullptr || length == 0) return true;
    OutputSink sink{out, monitor, log};
    return encodeBase64Lines(bytes, length, sink);
}

template <typename Sink>
bool ContentCoding::encodeBase64Lines(const void* bytes, uint32_t length, Sink& sink) const {
    // Lines hold whole groups: a line length of 76 gives 19 groups, 76 characters.
    const size_t groupsPerLine = (m_lineLength + 3) / 4;
    const auto* in = static_cast<const uint8_t*>(bytes);
    char area[4096];
    size_t used = 0;
    auto makeRoom = [&](size_t need) {
        if (used + need <= sizeof area) return true;
        const bool written = sink.append(area, static_cast<uint32_t>(used));
        used = 0;
        return written;
    };
    size_t groups = length / 3;
    size_t onLine = 0;
    while (groups > 0) {
        // Makes room for at least one group and a CR LF.
        if (!makeRoom(8)) return false;
        // Each step stops at the data's end, the line's end or the area's end, keeping two bytes
        // free for a CR LF.
        const size_t n = std::min({groups, groupsPerLine - onLine, (sizeof area - used - 2) / 4});
        used += encodeGroups(in, n, area + used, kStandardPairs);
        in += 3 * n;
        groups -= n;
        onLine += n;
        if (onLine == groupsPerLine) {
            area[used++] = '\r';
            area[used++] = '\n';
            onLine = 0;
        }
    }
    if (!makeRoom(6)) return false;
    used += encodeTail(in, length % 3, area + used, kStandardAlphabet);
    // The output always ends in CR LF; when the data end exactly at a full line, an empty line
    // follows.
    area[used++] = '\r';
    area[used++] = '\n';
    return sink.append(area, static_cast<uint32_t>(used));
}

bool ContentCoding::encodeBase64NoCrLf(const void* bytes, uint32_t length, StringBuffer& out) {
    return encodeUnbroken(bytes, length, out, kStandardAlphabet, kStandardPairs);
}

bool ContentCoding::encodeModBase64(const void* bytes, uint32_t length, StringBuffer& out) {
    return encodeUnbroken(bytes, length, out, kUrlSafeAlphabet, kUrlSafePairs);
}

char* ContentCoding::encodeBase64ToHeap(const void* bytes, uint32_t length, uint32_t& outLength) {
    outLength = 0;
    if (bytes == nullptr || length == 0) return nullptr;
    const uint64_t chars = (uint64_t(length) + 2) / 3 * 4;
    // Keeps chars + 1, which includes the NUL, within 32 bits.
    if (chars >= 0xFFFFFFFFu) return nullptr;
    char* block = newCharArray(static_cast<uint32_t>(chars + 1));
    if (block == nullptr) return nullptr;
    const auto* in = static_cast<const uint8_t*>(bytes);
    size_t n = encodeGroups(in, length / 3, block, kStandardPairs);
    // For length 5, the one full group gives 4 characters and the 2 bytes left give 3 characters
    // and "=", 8 in all.
    n += encodeTail(in + length / 3 * 3, length % 3, block + n, kStandardAlphabet);
    block[n] = '\0';
    outLength = static_cast<uint32_t>(n);
    return block;
}

bool ContentCoding::decodeBase64(const char* text, uint32_t length, DataBuffer& out) {
    return decodeReplacing(text, length, out, kStandardDecode);
}

bool ContentCoding::decodeModBase64(const char* text, uint32_t length, DataBuffer& out) {
    return decodeReplacing(text, length, out, kUrlSafeDecode);
}

unsigned char* ContentCoding::decodeBase64ToBytes(const char* text, uint32_t length, uint32_t& outLength) {
    unsigned char* block = decodeToBlock(text, length, 8, outLength, kStandardDecode);
    // The 8 extra bytes asked of decodeToBlock leave room for this terminator; outLength does not
    // count it.
    if (block != nullptr) block[outLength] = 0;
    return block;
}

bool ContentCoding::decodeBase64ToSb(StringBuffer& out, const char* text) {
    const uint32_t length = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    if (length == 0) return true;
    uint32_t n = 0;
    unsigned char* block = decodeToBlock(text, length, 0, n, kStandardDecode);
    if (block == nullptr) return false;
    const bool ok = out.appendN(reinterpret_cast<const char*>(block), n);
    // The block is freed once its bytes are copied.
    freeByteArray(block);
    return ok;
}

// ---------------------------------------------------------------- Base32

bool ContentCoding::encodeBase32(const void* bytes, uint32_t length, StringBuffer& out) {
    if (bytes == nullptr || length == 0) return true;
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // Symbols carrying data when 1 to 4 bytes are left; the rest of the eight are '='.
    static constexpr int kSymbols[5] = {0, 2, 4, 5, 7};   // symbols for 0..4 bytes left
    const auto* in = static_cast<const uint8_t*>(bytes);
    OutputArea<StringBuffer, 400> area(out);
    for (uint32_t i = 0; i < length; i += 5) {
        const uint32_t n = std::min<uint32_t>(5, length - i);
        uint64_t v = 0;
        // The group is read as 40 bits with the first byte highest and missing bytes as zero.
        for (uint32_t k = 0; k < 5; ++k) v = (v << 8) | (k < n ? in[i + k] : 0);
        const int symbols = n == 5 ? 8 : kSymbols[n];
        // Worked example: one byte 'f' (0x66) makes v = 0x66 << 32. Symbol 0 is v >> 35 = 12, 'M';
        // symbol 1 is (v >> 30) & 31 = 24, 'Y'; then six '=' follow, giving "MY======".
        for (int s = 0; s < 8; ++s) area.put(s < symbols ? kAlphabet[(v >> (35 - 5 * s)) & 31] : '=');
    }
    return area.flush();
}

bool ContentCoding::decodeBase32(const char* text, uint32_t length, DataBuffer& out) {
    if (text == nullptr || length == 0) return true;
    // Built once: 0xFF for characters outside the alphabet, 32 for '=', and lowercase letters
    // share the uppercase values.
    static constexpr auto kValues = [] {
        std::array<uint8_t, 128> t{};
        for (auto& v : t) v = 0xFF;
        for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<uint8_t>(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 'a');
        for (int c = '2'; c <= '7'; ++c) t[c] = static_cast<uint8_t>(c - '2' + 26);
        t['='] = 32;
        return t;
    }();
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    OutputArea<DataBuffer, 400> area(out);
    // Only whole groups of eight are read; a shorter remainder at the end is ignored.
    for (uint32_t i = 0; i + 8 <= length; i += 8) {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) {
            const uint8_t symbol = kValues[s[i + k] & 0x7F];
            // '=' counts as 0; a character outside the alphabet gives 0xFF and so 31.
            v = (v << 5) | (symbol == 32 ? 0 : (symbol & 31));
        }
        int bytes = 5;
        // Where the padding starts gives the byte count: '=' from position 7 means 4 bytes, from 5
        // means 3, from 4 means 2 and from 2 means 1.
        if (s[i + 7] == '=') {
            bytes = 4;
            if (s[i + 5] == '=') {
                bytes = 3;
                if (s[i + 4] == '=') {
                    bytes = 2;
                    if (s[i + 2] == '=') bytes = 1;
                }
            }
        }
        // Byte b is bits 32 - 8b and up of the 40, so byte 0 is the top byte.
        for (int b = 0; b < bytes; ++b) area.put(static_cast<char>(v >> (32 - 8 * b)));
    }
    return area.flush();
}

// ---------------------------------------------------------------- quoted-printable

bool ContentCoding::encodeQuotedPrintable(const void* bytes, uint32_t length, StringBuffer& out) const {
    if (bytes == nullptr || length == 0) return true;
    // Reserves at least the input length, which is the output size when no byte needs escaping.
    if (!out.ensureCapacity(length)) return false;
    StringSink sink{out};
    return encodeQuotedPrintableLines(bytes, length, sink);
}

bool ContentCoding::encodeQuotedPrintableToOutput(const void* bytes, uint32_t length, Output& out,
                                                  ProgressMonitor* monitor, LogBase& log) const {
    if (bytes == nullptr || length == 0) return true;
    OutputSink sink{out, monitor, log};
    return encodeQuotedPrintableLines(bytes, length, sink);
}

template <typename Sink>
bool ContentCoding::encodeQuotedPrintableLines(const void* bytes, uint32_t length, Sink& sink) const {
    const auto* in = static_cast<const uint8_t*>(bytes);
    // One column is left for the "=" of a soft break: a line length of 76 gives lines of 75
    // characters plus "=".
    const uint32_t limit = m_lineLength - 1;
    OutputArea<Sink, 2000> area(sink);
    uint32_t column = 0;
    auto softBreak = [&] {
        area.put("=\r\n", 3);
        column = 0;
    };
    auto crlfFollows = [&](uint32_t i) { return i + 2 < length && in[i + 1] == '\r' && in[i + 2] == '\n'; };
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t b = in[i];
        const bool fromAtLineStart = b == 'F' && length - i > 4 && std::memcmp(in + i + 1, "rom ", 4) == 0;
        // A '.' or "From " at the start of a line is escaped as "=2E" or "=46", so neither appears
        // literally there.
        if (column == 0 && (b == '.' || fromAtLineStart)) {
            area.putHex(b);
            column += 3;
        } else if ((b >= 33 && b <= 60) || (b >= 62 && b <= 126) ||
                   ((b == ' ' || b == '\t') && i + 1 < length && !crlfFollows(i))) {
            // Printable bytes other than '=' stay literal, as do a space or tab that is neither
            // the last byte nor right before CR LF.
            area.put(static_cast<char>(b));
            ++column;
        } else if (b == '\r' && i + 1 < length && in[i + 1] == '\n') {
            // Only a CR LF pair passes through as a line end; a lone CR or LF is escaped by the
            // last branch.
            area.put("\r\n", 2);
            ++i;
            column = 0;
        } else {
            // Breaks the line first when the three characters of "=XX" would not fit before the
            // limit.
            if (column >= limit - 2) softBreak();
            area.putHex(b);
            column += 3;
        }
        // No soft break is made right before a CR LF, since the hard line end follows anyway.
        if (column >= limit && !crlfFollows(i)) softBreak();
        // Checks the area after every byte, so the first failed write stops encoding.
        if (!area.ok()) return false;
    }
    return area.flush();
}

bool ContentCoding::decodeQuotedPrintable(const char* text, uint32_t length, DataBuffer& out) {
    // Unlike the other decoders, null or empty input answers false.
    if (text == nullptr || length == 0) return false;
    const void* nul = std::memchr(text, 0, length);
    // The text is taken to end at the first NUL within length.
    if (nul != nullptr) length = static_cast<uint32_t>(static_cast<const char*>(nul) - text);
    if (length == 0) return false;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    OutputArea<DataBuffer, 2000> area(out);
    auto isLineEndOrBlank = [](uint8_t c) {
        c &= 0x7F;
        return c == '\r' || c == '\n' || c == ' ' || c == '\t';
    };
    auto isLineEnd = [](uint8_t c) { return (c & 0x7F) == '\r' || (c & 0x7F) == '\n'; };
    for (uint32_t start = 0; start < length;) {
        uint32_t end = start;
        while (end < length && s[end] != '\n') ++end;
        const bool endedWithLf = end < length;
        const uint32_t next = endedWithLf ? end + 1 : end;
        // Blanks and line-end characters are trimmed from the end of each line before it is
        // decoded.
        uint32_t contentEnd = next;
        while (contentEnd > start && isLineEndOrBlank(s[contentEnd - 1])) --contentEnd;
        // A line made only of blanks keeps its blanks; only CR and LF are removed from it.
        if (contentEnd == start) {
            contentEnd = next;
            while (contentEnd > start && isLineEnd(s[contentEnd - 1])) --contentEnd;
        }
        bool softBreak = false;
        for (uint32_t i = start; i < contentEnd; ++i) {
            if (s[i] != '=') {
                area.put(static_cast<char>(s[i]));
                continue;
            }
            // An '=' at the end of the content is a soft break, and the line joins the next
            // without a line end: "a=\r\nb\r\n" decodes to "ab\r\n".
            if (i + 1 == contentEnd) {
                softBreak = true;
                break;
            }
            const uint32_t left = contentEnd - i - 1;
            const auto hexAt = [&](uint32_t k) { return k < left ? hexValue(s[i + 1 + k]) : -1; };
            // "=FFFFFF" and two characters: one byte from the last two, non-digits as 0.
            if (left >= 8 && (s[i + 1] == 'F' || s[i + 1] == 'f') && (s[i + 2] == 'F' || s[i + 2] == 'f') &&
                std::memcmp(s + i + 3, "FFFF", 4) == 0) {
                // For "=FFFFFFE9" the byte is 0xE9, taken from the seventh and eighth characters
                // after the '='.
                const int high = hexAt(6), low = hexAt(7);
                area.put(static_cast<char>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low)));
                // Skips those eight characters; the loop's ++i then moves past the last one.
                i += 8;
            } else if (hexAt(0) >= 0 && hexAt(1) >= 0) {
                area.put(static_cast<char>((hexAt(0) << 4) | hexAt(1)));
                i += 2;
            } else {
                // An '=' not followed by two hex digits is kept, and the characters after it are
                // copied as they are: "=G1" stays "=G1".
                area.put('=');
            }
        }
        // Each line that ended in LF gets CR LF, so LF-only text comes out with CR LF line ends.
        if (endedWithLf && !softBreak) area.put("\r\n", 2);
        start = next;
    }
    area.flush();
    return true;
}

// ---------------------------------------------------------------- Q

char* ContentCoding::qEncode(const void* text, uint32_t length, uint32_t* outLength) {
    return qEncodeWith(text, length, outLength, false);
}

char* ContentCoding::qEncodeEscapingCommas(const void* text, uint32_t length, uint32_t* outLength) {
    return qEncodeWith(text, length, outLength, true);
}

unsigned char* ContentCoding::qDecode(const char* text, uint32_t length, uint32_t* outLength) {
    if (outLength != nullptr) *outLength = 0;
    if (text == nullptr) return nullptr;
    // A length of 0 means the text runs up to its NUL.
    if (length == 0) length = static_cast<uint32_t>(std::strlen(text));
    if (length == 0) return nullptr;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    HeapText out;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t b = s[i];
        bool ok = true;
        // Worked example: "a_b=3F" decodes to "a b?".
        if (b == '_' || b == ' ') {
            ok = out.put(' ');
        } else if (b == '=') {
            // Both digits must be there and be hex digits; else "=" stands for itself.
            const int high = i + 2 < length && s[i + 1] < 0x80 ? hexValue(s[i + 1]) : -1;
            const int low = i + 2 < length && s[i + 2] < 0x80 ? hexValue(s[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                ok = out.put(static_cast<char>((high << 4) | low));
                i += 2;
            } else {
                ok = out.put('=');
            }
        } else if ((b >= 33 && b <= 60) || b == 62 || (b >= 64 && b <= 94) || (b >= 96 && b <= 126) || b >= 160) {
            // Bytes outside this set are dropped, among them control bytes, a literal '?' and
            // bytes 127 to 159.
            ok = out.put(static_cast<char>(b));
        }
        if (!ok) return nullptr;
    }
    // The result is NUL-terminated and belongs to the caller; outLength does not count the NUL.
    return reinterpret_cast<unsigned char*>(out.release(outLength));
}
