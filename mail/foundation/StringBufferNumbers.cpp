// The numbers, hexadecimal and charset-test members of StringBuffer.
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/Int64Text.h"
#include "foundation/StringBuffer.h"

namespace {

// Digits come out lowest first; the sign is added last and the run reversed.
uint32_t writeDecimal(uint64_t magnitude, bool negative, char* chars) {
    uint32_t n = 0;
    // The do-while writes "0" for zero.
    do {
        chars[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) chars[n++] = '-';
    chars[n] = '\0';
    StringBuffer::reverseBytes(chars, n);
    return n;
}

// A hex digit's value; other bytes give meaningless values, as callers pass digits.
unsigned char hexValue(unsigned char c) {
    if (c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    return static_cast<unsigned char>(c - '0');
}

constexpr uint32_t kMaxHexInput = 0x55555555;   // three characters a byte must still fit 32 bits
constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

// Two digits a byte, each followed by the separator `after` names for it ('\0': none).
template <typename After>
bool appendHexDigits(StringBuffer& sb, const void* p, uint32_t n, const char* digits, After after) {
    if (!p || n == 0) return true;
    // At most three characters per byte, so n*3 is reserved up front.
    if (n > kMaxHexInput || !sb.ensureCapacity(n * 3)) return false;
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (uint32_t i = 0; i < n; ++i) {
        // The high nibble is written first.
        sb.appendChar2(digits[bytes[i] >> 4], digits[bytes[i] & 15]);
        if (const char separator = after(i)) sb.appendChar(separator);
    }
    return true;
}

bool isMarkedHighByte(unsigned char b) {
    return b == 0x81 || b == 0x83 || (b >= 0x85 && b <= 0x8C) || (b >= 0xA4 && b <= 0xA8) || (b >= 0xAA && b <= 0xAD) ||
           (b >= 0xAF && b <= 0xBF);
}

}  // namespace

uint32_t StringBuffer::intToString(int32_t value, char* chars) {
    if (!chars) return 0;
    const bool negative = value < 0;
    // Negating through 64 bits keeps -2147483648 from overflowing.
    return writeDecimal(negative ? 0 - uint64_t(int64_t(value)) : uint64_t(value), negative, chars);
}

uint32_t StringBuffer::uintToString(uint32_t value, char* chars) {
    if (!chars) return 0;
    return writeDecimal(value, false, chars);
}

void StringBuffer::int64ToString(int64_t value, char* chars) {
    if (chars) ::int64ToString(value, chars, 10);
}

bool StringBuffer::appendInt(int32_t value) {
    // 24 bytes hold the longest int32 text, "-2147483648", plus its NUL.
    char digits[24];
    intToString(value, digits);
    return append(digits);
}

bool StringBuffer::appendUint32(uint32_t value) {
    char digits[24];
    uintToString(value, digits);
    return append(digits);
}

bool StringBuffer::appendInt64(int64_t value) { return int64AppendDecimal(value, *this); }

int32_t StringBuffer::intValue() const {
    checkValid();
    const char* p = m_data;
    bool negative = false;
    // At most one sign is read, and the digits stop at the first non-digit.
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + uint32_t(*p - '0');
    // The sum is kept in uint32, so a value too large for it wraps modulo 2^32 before the cast.
    return static_cast<int32_t>(negative ? 0 - value : value);
}

void StringBuffer::reverseBytes(char* p, uint32_t n) {
    // Swaps from both ends toward the middle; an n of 0 or 1 changes nothing.
    for (uint32_t i = 0, j = n; i + 1 < j; ++i, --j) {
        const char t = p[i];
        p[i] = p[j - 1];
        p[j - 1] = t;
    }
}

bool StringBuffer::appendHex(const void* p, uint32_t n) {
    checkValid();
    return appendHexDigits(*this, p, n, kUpperDigits, [](uint32_t) { return '\0'; });
}

// A space closes every pair of bytes, a line feed every sixteenth byte.
bool StringBuffer::appendHexLines(const void* p, uint32_t n) {
    checkValid();
    return appendHexDigits(*this, p, n, kUpperDigits, [](uint32_t i) {
        // Byte index 15 gets '\n' instead of ' ', so a full line reads "0001 0203 … 0E0F\n".
        if (i % 16 == 15) return '\n';
        return i % 2 == 1 ? ' ' : '\0';
    });
}

bool StringBuffer::appendHexDump(const void* p, uint32_t n) {
    checkValid();
    // Every byte is followed by a space, including the last.
    return appendHexDigits(*this, p, n, kLowerDigits, [](uint32_t) { return ' '; });
}

bool StringBuffer::hexToBytes(const char* text, uint32_t n, DataBuffer& db) {
    if (!text || n == 0) return true;
    if (!db.ensureBuffer(db.getSize() + n / 2 + 1)) return false;
    const auto* digits = reinterpret_cast<const unsigned char*>(text);
    uint32_t i = 0;
    // With an odd count the first digit forms a byte on its own. Example: "ABC" gives 0x0A then
    // 0xBC.
    if (n % 2 == 1) db.appendChar(hexValue(digits[i++]));
    for (; i + 1 < n; i += 2) {
        db.appendChar(static_cast<unsigned char>(hexValue(digits[i]) << 4 | hexValue(digits[i + 1])));
    }
    return true;
}

bool StringBuffer::hexDecodeToDb(DataBuffer& db) const {
    checkValid();
    return hexToBytes(m_data, m_length, db);
}

bool StringBuffer::is7bit(uint32_t n) const {
    checkValid();
    // An n of 0, or one past the length, checks the whole text.
    if (n == 0 || n > m_length) n = m_length;
    for (uint32_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(m_data[i]) & 0x80) return false;
    }
    return true;
}

void StringBuffer::countHighBytes(uint32_t& high, uint32_t& marked) const {
    // high counts every byte of 0x80 or above; marked counts those that fall in isMarkedHighByte's
    // ranges.
    checkValid();
    high = 0;
    marked = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        const unsigned char b = static_cast<unsigned char>(m_data[i]);
        if (b < 0x80) continue;
        ++high;
        if (isMarkedHighByte(b)) ++marked;
    }
}
