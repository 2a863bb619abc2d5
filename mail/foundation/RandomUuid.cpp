/*
 * Draws four random 32-bit words and writes their 16 bytes as lower-case hexadecimal in UUID
 * grouping.
 */
#include "foundation/RandomUuid.h"

#include <cstdint>

#include "crypto/TarnvikRand.h"
#include "foundation/StringBuffer.h"

namespace {

// Four words of which none is 0: the generator answers 0 when its source fails.
bool drawFourNonZeroWords(uint32_t (&words)[4]) {
    // Three draws of all four words are made before giving up.
    for (int attempt = 0; attempt < 3; ++attempt) {
        for (uint32_t& word : words) word = TarnvikRand::randomUint32();
        if (words[0] && words[1] && words[2] && words[3]) return true;
    }
    return false;
}

}  // namespace

bool generateRandomUuid(StringBuffer& out) {
    uint32_t words[4];
    if (!drawFourNonZeroWords(words)) return false;
    static const char kHex[] = "0123456789abcdef";
    char text[37];
    uint32_t n = 0;
    for (int i = 0; i < 16; ++i) {
        // Hyphens placed before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) text[n++] = '-';
        // For example, a first word of 0x11223344 is written as "44332211".
        const uint8_t byte = uint8_t(words[i / 4] >> (8 * (i % 4)));   // each word little-endian
        text[n++] = kHex[byte >> 4];
        text[n++] = kHex[byte & 15];
    }
    text[n] = '\0';
    return out.append(text);
}
