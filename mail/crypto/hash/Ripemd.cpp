#include "crypto/hash/Ripemd.h"

#include <utility>

#include "crypto/hash/DigestBytes.h"
#include "crypto/hash/DigestConstants.h"

using digest_bytes::rotl32;
using namespace digest_constants;

namespace {

// Initial chaining words of the first line, and of the second line of the wide forms.
constexpr uint32_t kFirstLineInit[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
constexpr uint32_t kSecondLineInit[5] = {0x76543210, 0xfedcba98, 0x89abcdef, 0x01234567, 0x3c2d1e0f};

// Rotation amounts by round and message word (not by step).
constexpr uint8_t kShiftByWord[5][16] = {
    {11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8},
    {12, 13, 11, 15, 6, 9, 9, 7, 12, 15, 11, 13, 7, 8, 7, 7},
    {13, 15, 14, 11, 7, 7, 6, 8, 13, 14, 13, 12, 5, 5, 6, 9},
    {14, 11, 12, 14, 8, 6, 5, 5, 15, 12, 15, 14, 9, 9, 8, 6},
    {15, 12, 13, 13, 9, 5, 8, 6, 14, 11, 12, 11, 8, 6, 5, 5},
};

inline uint32_t boolean(int function, uint32_t x, uint32_t y, uint32_t z) {
    switch (function) {
        case 1: return x ^ y ^ z;
        case 2: return (x & y) | (~x & z);
        case 3: return (x | ~y) ^ z;
        case 4: return (x & z) | (y & ~z);
        default: return x ^ (y | ~z);
    }
}

// One line of 16 x rounds steps, on the Lanes variables v (named a, b, c, ... as in
// the published description; their roles rotate from step to step). Round r of the
// left line uses boolean function r + 1, of the right line function rounds - r.
template <int Lanes>
void runRound(uint32_t (&v)[Lanes], const uint32_t (&x)[16], int round, bool right) {
    constexpr int rounds = Lanes;   // 4 lanes: four rounds; 5 lanes: five
    const int function = right ? rounds - round : round + 1;
    uint32_t k = right ? kRipemdRightK[round] : kRipemdLeftK[round];
    if (right && rounds == 4 && round == 3) k = 0;
    const uint8_t* order = (right ? kRipemdRightWord : kRipemdLeftWord) + 16 * round;
    for (int i = 0; i < 16; ++i) {
        const int stepNo = 16 * round + i;
        const int a = ((0 - stepNo) % Lanes + Lanes) % Lanes;
        const int b = (a + 1) % Lanes, c = (a + 2) % Lanes, d = (a + 3) % Lanes;
        const uint32_t word = x[order[i]];
        const uint32_t sum = v[a] + boolean(function, v[b], v[c], v[d]) + word + k;
        if constexpr (Lanes == 5) {
            const int e = (a + 4) % Lanes;
            v[a] = rotl32(sum, kShiftByWord[round][order[i]]) + v[e];
            v[c] = rotl32(v[c], 10);
        } else {
            v[a] = rotl32(sum, kShiftByWord[round][order[i]]);
        }
    }
}

}  // namespace

template <int Words>
void Ripemd<Words>::initialize() {
    constexpr int lanes = Words >= 8 ? Words / 2 : Words;
    uint32_t initial[Words];
    for (int i = 0; i < lanes; ++i) initial[i] = kFirstLineInit[i];
    for (int i = lanes; i < Words; ++i) initial[i] = kSecondLineInit[i - lanes];
    this->start(initial);
}

template <int Words>
void Ripemd<Words>::compress(const uint8_t* blocks, size_t blockCount) {
    constexpr bool wide = Words >= 8;
    constexpr int lanes = wide ? Words / 2 : Words;
    uint32_t x[16];
    for (; blockCount > 0; --blockCount, blocks += 64) {
        for (int i = 0; i < 16; ++i) x[i] = digest_bytes::loadLe32(blocks + 4 * i);
        uint32_t left[lanes], right[lanes];
        for (int i = 0; i < lanes; ++i) {
            left[i] = this->m_state[i];
            right[i] = this->m_state[wide ? lanes + i : i];
        }
        for (int round = 0; round < lanes; ++round) {
            runRound<lanes>(left, x, round, false);
            runRound<lanes>(right, x, round, true);
            // The wide forms exchange one variable between the lines after each round:
            // after round r the one named r (a, b, c, ...).
            if constexpr (wide) std::swap(left[round], right[round]);
        }
        if constexpr (wide) {
            for (int i = 0; i < lanes; ++i) {
                this->m_state[i] += left[i];
                this->m_state[lanes + i] += right[i];
            }
        } else {
            const uint32_t first = this->m_state[1] + left[2] + right[3 % lanes];
            for (int i = 1; i < lanes; ++i)
                this->m_state[i] = this->m_state[(i + 1) % lanes] + left[(i + 2) % lanes] + right[(i + 3) % lanes];
            this->m_state[0] = first;
        }
    }
}

template class Ripemd<4>;
template class Ripemd<5>;
template class Ripemd<8>;
template class Ripemd<10>;
