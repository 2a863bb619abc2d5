/*
 * Stores, compares, masks, shifts and serialises non-negative big numbers, each one heap block of
 * 32-bit words whose first word is the value-word count. allocate zero-fills every block, so the
 * makers set only the words they need. Readers go through bnWord, which answers 0 past the count,
 * so numbers of different counts mix. All octet output goes through appendMagnitude.
 */
#include "pki/asn1/WordBigNum.h"

#include <string.h>

#include <new>

#include "foundation/AllocSeam.h"
#include "foundation/DataBuffer.h"

namespace {

// Word 0 of the block is the count; value word i is block[i + 1].
uint32_t* block(WordBigNum* x) { return reinterpret_cast<uint32_t*>(x); }
const uint32_t* block(const WordBigNum* x) { return reinterpret_cast<const uint32_t*>(x); }

WordBigNum* allocate(uint32_t wordCount) {
    // The limit keeps wordCount + 1, and the block's (wordCount + 1) * 4 bytes, within 32 bits;
    // AllocSeam::allocationFails() can also force the null answer.
    if (wordCount > 0x3FFFFFFE || AllocSeam::allocationFails()) return nullptr;
    uint32_t* words = new (std::nothrow) uint32_t[wordCount + 1]();
    if (words == nullptr) return nullptr;
    words[0] = wordCount;
    return reinterpret_cast<WordBigNum*>(words);
}

uint32_t byteLength(const WordBigNum* x) { return (bnBitLength(x) + 7) / 8; }

// The magnitude's octets go out through a small stack block rather than one at a time.
bool appendMagnitude(const WordBigNum* x, uint32_t count, DataBuffer& out) {
    // Octets are taken from the top down and flushed when the stage fills or after octet 0, each
    // flush wiped: 1,000 octets go out as 400, 400 and 200. A count of 0 appends nothing and
    // answers true.
    uint8_t stage[400];
    uint32_t staged = 0;
    for (uint32_t i = count; i-- > 0;) {
        stage[staged++] = bnGetByte(x, i);
        if (staged == sizeof stage || i == 0) {
            const bool appended = out.append(stage, staged);
            explicit_bzero(stage, staged);
            if (!appended) return false;
            staged = 0;
        }
    }
    return true;
}

}  // namespace

WordBigNum* bnNew(uint32_t wordCount) { return allocate(wordCount); }

WordBigNum* bnCopy(const WordBigNum* x) {
    const uint32_t count = bnWordCount(x);
    WordBigNum* copy = allocate(count);
    if (copy != nullptr && count > 0) memcpy(block(copy) + 1, block(x) + 1, count * 4);
    return copy;
}

WordBigNum* bnFromBytes(const void* bytes, uint32_t length) {
    if (bytes == nullptr) return nullptr;
    WordBigNum* x = allocate(length / 4 + (length % 4 != 0));
    if (x == nullptr) return nullptr;
    uint32_t* words = block(x);
    const auto* octets = static_cast<const uint8_t*>(bytes);
    // Octet k from the end lands in word k / 4 at bit 8 * (k % 4): for 01 02 03 04 05, 05 ends at
    // the bottom of word 0 and 01 at the bottom of word 1.
    for (uint32_t k = 0; k < length; ++k) words[k / 4 + 1] |= uint32_t(octets[length - 1 - k]) << (8 * (k % 4));
    while (words[0] > 1 && words[words[0]] == 0) --words[0];
    // The trimming above lowers only the count, never below 1, so all-zero octets give a zero of
    // count 1 while no octets give count 0.
    return x;
}

WordBigNum* bnPowerOfTwo(uint32_t n) {
    WordBigNum* x = allocate(n / 32 + 1);
    if (x != nullptr) block(x)[n / 32 + 1] = 1u << (n % 32);
    return x;
}

WordBigNum* bnMaskBelowTop(const WordBigNum* x) {
    WordBigNum* mask = allocate(bnWordCount(x));
    if (mask == nullptr) return nullptr;
    // Bit length 37 gives word 0 = 0xFFFFFFFF and word 1 = 0x1F; a zero x gives an all-zero mask.
    const uint32_t bits = bnBitLength(x);
    uint32_t* words = block(mask);
    for (uint32_t i = 0; i < bits / 32; ++i) words[i + 1] = 0xFFFFFFFF;
    if (bits % 32 != 0) words[bits / 32 + 1] = (1u << (bits % 32)) - 1;
    return mask;
}

WordBigNum* bnShiftRight(const WordBigNum* x, uint32_t n) {
    if (x == nullptr) return nullptr;
    const uint32_t bits = bnBitLength(x);
    // 1,024 bits shifted by 1 leave 1,023, so 32 words; shifting by the bit length or more gives
    // count 0.
    const uint32_t count = bits > n ? (bits - n + 31) / 32 : 0;
    WordBigNum* shifted = allocate(count);
    if (shifted == nullptr) return nullptr;
    const uint32_t s = n / 32, r = n % 32;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = bnWord(x, i + s) >> r;
        // The next word's low bits fill the top r bits; r == 0 is skipped because shifting a
        // 32-bit word by 32 is undefined.
        if (r != 0) word |= bnWord(x, i + s + 1) << (32 - r);
        block(shifted)[i + 1] = word;
    }
    return shifted;
}

void bnWipe(WordBigNum* x) {
    if (x != nullptr) explicit_bzero(block(x) + 1, size_t(bnWordCount(x)) * 4);
}

void bnFree(WordBigNum* x) { delete[] block(x); }

uint32_t bnWordCount(const WordBigNum* x) { return x ? block(x)[0] : 0; }

uint32_t bnWord(const WordBigNum* x, uint32_t i) { return i < bnWordCount(x) ? block(x)[i + 1] : 0; }

uint8_t bnGetByte(const WordBigNum* x, uint32_t i) { return uint8_t(bnWord(x, i / 4) >> (8 * (i % 4))); }

uint32_t bnBitLength(const WordBigNum* x) {
    for (uint32_t i = bnWordCount(x); i-- > 0;) {
        const uint32_t word = block(x)[i + 1];
        // Value 1 in word 1 gives 32 * 1 + 32 - 31 = 33; leading zero words are skipped, so they
        // never add to the length.
        if (word != 0) return 32 * i + 32 - uint32_t(__builtin_clz(word));
    }
    return 0;
}

int bnCompare(const WordBigNum* a, const WordBigNum* b) {
    if (a == nullptr || b == nullptr) return 0;
    // Missing words read as 0, so a number with leading zero words compares equal to the same
    // number without them.
    const uint32_t count = bnWordCount(a) > bnWordCount(b) ? bnWordCount(a) : bnWordCount(b);
    for (uint32_t i = count; i-- > 0;) {
        const uint32_t wa = bnWord(a, i), wb = bnWord(b, i);
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    return 0;
}

void bnSetBit(WordBigNum* x, uint32_t n, bool value) {
    if (n / 32 >= bnWordCount(x)) return;
    uint32_t& word = block(x)[n / 32 + 1];
    if (value) {
        word |= 1u << (n % 32);
    } else {
        word &= ~(1u << (n % 32));
    }
}

bool bnToBytes(const WordBigNum* x, DataBuffer& out) { return appendMagnitude(x, byteLength(x), out); }

bool bnToSignedBytes(const WordBigNum* x, DataBuffer& out) {
    const uint32_t count = byteLength(x);
    // 0x80 becomes 00 80; zero appends nothing, not even the 00.
    if (count > 0 && bnGetByte(x, count - 1) >= 0x80 && !out.appendChar(0)) return false;
    return appendMagnitude(x, count, out);
}

uint32_t bnMpiLength(const WordBigNum* x) { return byteLength(x) + 2; }

uint32_t bnWriteMpi(const WordBigNum* x, DataBuffer& out) {
    if (x == nullptr) return 0;
    const uint32_t bits = bnBitLength(x);
    const uint32_t before = out.getSize();
    const uint8_t count[2] = {uint8_t(bits >> 8), uint8_t(bits)};
    // A failed append cuts the buffer back to its old size. 0x100 gives 00 09 01 00 and the answer
    // 4.
    if (!out.append(count, 2) || !appendMagnitude(x, byteLength(x), out)) {
        out.shorten(out.getSize() - before);
        return 0;
    }
    return out.getSize() - before;
}

int32_t bnReadMpi(const void* bytes, uint32_t length, WordBigNum** out) {
    if (out != nullptr) *out = nullptr;
    if (bytes == nullptr || length < 2) return -1;
    const auto* octets = static_cast<const uint8_t*>(bytes);
    // 00 09 rounds up to 2 octets, so 00 09 01 00 answers 4; length is at least 2 here, so length
    // - 2 cannot wrap.
    const uint32_t magnitude = ((uint32_t(octets[0]) << 8 | octets[1]) + 7) / 8;
    if (length - 2 < magnitude) return -1;
    if (out != nullptr) {
        *out = bnFromBytes(octets + 2, magnitude);
        if (*out == nullptr) return -1;
    }
    return int32_t(magnitude + 2);
}
