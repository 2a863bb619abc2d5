/*
 * Percent-encodes bytes with a safe set chosen per variant, and decodes percent-escapes and '+';
 * both directions stage output in a 50-byte stack block so the string and data buffers are
 * appended in chunks rather than byte by byte.
 */
#include "text/UrlEncoding.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

bool isAlnum(uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

void percentEncode(const uint8_t* bytes, uint32_t count, const char* safe, StringBuffer& out) {
    if (!bytes || count == 0) return;
    static constexpr char kHex[] = "0123456789ABCDEF";
    char block[50];
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // One input byte can add three characters, so the block is flushed whenever fewer than
        // three slots remain.
        if (used + 3 > sizeof block) {
            out.appendN(block, used);
            used = 0;
        }
        const uint8_t b = bytes[i];
        // The b test keeps NUL away from strchr, which would match the terminator, so byte 0
        // becomes %00.
        if (isAlnum(b) || (b && std::strchr(safe, b))) {
            block[used++] = char(b);
        } else {
            block[used++] = '%';
            block[used++] = kHex[b >> 4];
            block[used++] = kHex[b & 15];
        }
    }
    out.appendN(block, used);
}

// Letters are folded to upper case: 'a' is 0x61, & 0x4F gives 0x41, less 55 is 10; digits just
// lose 48.
int hexValue(char c) { return c < 'A' ? c - 48 : (c & 0x4F) - 55; }

}  // namespace

void urlEncodeRfc3986(const uint8_t* bytes, uint32_t count, StringBuffer& out) {
    percentEncode(bytes, count, "-._~,", out);
}

void urlEncodeRfc1738(const uint8_t* bytes, uint32_t count, StringBuffer& out) {
    percentEncode(bytes, count, "$-_.+!*'(),", out);
}

void urlEncodeRfc2396(const uint8_t* bytes, uint32_t count, StringBuffer& out) {
    percentEncode(bytes, count, "-_.!~*'()", out);
}

void urlEncodeBuffer(const DataBuffer& in, StringBuffer& out) {
    urlEncodeRfc3986(in.getData(), in.getSize(), out);
}

void urlDecode(const StringBuffer& in, DataBuffer& out) {
    const char* p = in.getString();
    if (!p) return;
    uint8_t block[50];
    uint32_t used = 0;
    for (; *p; ++p) {
        if (used == sizeof block) {
            out.append(block, used);
            used = 0;
        }
        if (*p == '+') {
            block[used++] = ' ';
        } else if (*p == '%') {
            // Testing p[1] before p[2] keeps both reads inside the string.
            if (!p[1] || !p[2]) break;
            block[used++] = uint8_t(16 * hexValue(p[1]) + hexValue(p[2]));
            p += 2;
        } else {
            block[used++] = uint8_t(*p);
        }
    }
    out.append(block, used);
}

void urlDecodeInPlace(StringBuffer& text) {
    DataBuffer decoded;
    urlDecode(text, decoded);
    // The zero byte ends the decoded bytes as a C string before they are handed to text.
    decoded.appendChar(0);
    text.takeFromDb(decoded);
}
