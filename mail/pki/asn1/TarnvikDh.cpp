/*
 * Holds one Diffie-Hellman exchange: the group (prime p, generator g), the derived q = p >> 1 with
 * a mask from it, the private exponent x, the public value e = g^x mod p and the shared secret K =
 * f^x mod p. Each number is a heap WordBigNum owned by the object and swapped through replace,
 * which wipes secret values before freeing them. The order is useGroup or setPG, optionally
 * checkGroup, then generatePublicValue, then computeSharedSecret with the peer's value. useGroup
 * frees every number, x, e and K included. LibTomMath performs the modular exponentiation through
 * BigNumBridge.
 */
#include "pki/asn1/TarnvikDh.h"

#include "crypto/TarnvikRand.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pki/asn1/BigNumBridge.h"
#include "pki/asn1/DhGroups.h"
#include "pki/asn1/WordBigNum.h"

namespace {

// Upper bound on the bits a caller may request for the private exponent.
constexpr uint32_t kMaxExponentBits = 10000;
// A group with room for x finds one within a few draws; this many misses in a row
// means it has none (q of 2 or less) or the random source is broken.
constexpr int kMaxDraws = 100;
// The generator 2, held as a single octet for bnFromBytes.
constexpr uint8_t kTwo = 2;

// No-op when the slot already holds value, so a kept number is never freed. wipe clears a secret
// before it is freed; g is replaced without wiping.
void replace(WordBigNum*& slot, WordBigNum* value, bool wipe) {
    if (slot == value) return;
    if (wipe) bnWipe(slot);
    bnFree(slot);
    slot = value;
}

WordBigNum* fromBuffer(const DataBuffer& bytes) {
    static const uint8_t kNoOctets = 0;
    // An empty buffer becomes zero, read from a valid one-octet address with a count of 0.
    return bnFromBytes(bytes.getSize() ? bytes.getData() : &kNoOctets, bytes.getSize());
}

// base^exponent mod modulus, or null when LibTomMath fails (memory, modulus of zero).
WordBigNum* expMod(const WordBigNum* base, const WordBigNum* exponent, const WordBigNum* modulus) {
    // The four scoped values are cleared on every return path.
    MpInt b, x, m, r;
    if (!b.ready() || !x.ready() || !m.ready() || !r.ready()) return nullptr;
    if (!bnToMpInt(base, b.value()) || !bnToMpInt(exponent, x.value()) || !bnToMpInt(modulus, m.value())) {
        return nullptr;
    }
    if (mp_exptmod(&b.value(), &x.value(), &m.value(), &r.value()) != MP_OKAY) return nullptr;
    return bnFromMpInt(r.value());
}

}  // namespace

TarnvikDh::TarnvikDh() { useGroup(2); }

TarnvikDh::~TarnvikDh() { freeAll(); }

// Selector 14 picks MODP group 14; every other value, 2 included, gives the Oakley group 2 prime.
// The result reports whether all four group numbers were allocated.
bool TarnvikDh::useGroup(int selector) {
    freeAll();
    if (selector == 14) {
        m_p = bnFromBytes(modpGroup14Prime, sizeof modpGroup14Prime);
    } else {
        m_p = bnFromBytes(oakleyGroup2Prime, sizeof oakleyGroup2Prime);
    }
    m_g = bnFromBytes(&kTwo, 1);
    computeQ();
    return m_p != nullptr && m_g != nullptr && m_q != nullptr && m_mask != nullptr;
}

void TarnvikDh::setP(WordBigNum* p) {
    // The early return keeps the object from freeing a p it is about to hold.
    if (p == m_p) return;
    replace(m_p, p, true);
    computeQ();
}

void TarnvikDh::setG(WordBigNum* g) { replace(m_g, g, false); }

void TarnvikDh::setPG(WordBigNum* p, WordBigNum* g) {
    setP(p);
    setG(g);
    computeQ();
}

bool TarnvikDh::setPgFromBytes(const DataBuffer& p, const DataBuffer& g, LogBase& log) {
    // Both numbers are built before either is installed, so a failure leaves the old group in
    // place.
    WordBigNum* newP = fromBuffer(p);
    WordBigNum* newG = fromBuffer(g);
    if (newP == nullptr || newG == nullptr) {
        bnFree(newP);
        bnFree(newG);
        log.logError("Out of memory for the Diffie-Hellman group");
        return false;
    }
    // The object takes ownership of both new numbers.
    setPG(newP, newG);
    return true;
}

void TarnvikDh::computeQ() {
    // q is p shifted right by one bit, which is (p - 1) / 2 for an odd p; for example, p = 23
    // gives q = 11.
    replace(m_q, bnShiftRight(m_p, 1), false);
    replace(m_mask, bnMaskBelowTop(m_q), false);
}

bool TarnvikDh::checkGroup(LogBase& log) const {
    if (m_p == nullptr || m_g == nullptr) {
        log.logError("No Diffie-Hellman group");
        return false;
    }
    const uint32_t bits = bnBitLength(m_p);
    // The prime must be between 1024 and 8192 bits long.
    if (bits < 1024 || bits > 8192) {
        log.logError("Diffie-Hellman prime size out of range");
        log.logDataUint32("numBits", bits);
        return false;
    }
    // Octet 0 holds the lowest bits, so its parity is the parity of p.
    if (bnGetByte(m_p, 0) % 2 == 0) {
        log.logError("Diffie-Hellman prime is even");
        return false;
    }
    // Clearing bit 0 of an odd p gives p - 1. The bit-length test means g >= 2, so g must lie in 2
    // to p - 2; for example, p = 23 allows g from 2 to 21.
    WordBigNum* pMinusOne = bnCopy(m_p);
    bnSetBit(pMinusOne, 0, false);
    const bool inRange = pMinusOne != nullptr && bnBitLength(m_g) >= 2 && bnCompare(m_g, pMinusOne) < 0;
    bnFree(pMinusOne);
    if (!inRange) log.logError("Diffie-Hellman generator out of range");
    return inRange;
}

bool TarnvikDh::generatePublicValue(uint32_t bitCount, LogBase& log) {
    // Only 1 to 10000 bits are accepted.
    if (bitCount == 0 || bitCount > kMaxExponentBits) {
        log.logError("Invalid number of bits for the Diffie-Hellman private exponent");
        log.logDataUint32("numBits", bitCount);
        return false;
    }
    if (m_p == nullptr || m_g == nullptr || m_q == nullptr || m_mask == nullptr) {
        log.logError("No Diffie-Hellman group");
        return false;
    }
    WordBigNum* x = nullptr;
    // Up to kMaxDraws candidates are drawn, and the first one with 2 <= x < q is kept; rejected
    // candidates are wiped.
    for (int draw = 0; draw < kMaxDraws && x == nullptr; ++draw) {
        WordBigNum* candidate = drawExponent(bitCount);
        // A failed draw (random source or memory) ends the call at once, with no retry.
        if (candidate == nullptr) {
            log.logError("Failed to draw a Diffie-Hellman private exponent");
            return false;
        }
        if (bnBitLength(candidate) >= 2 && bnCompare(candidate, m_q) < 0) {
            x = candidate;
        } else {
            replace(candidate, nullptr, true);
        }
    }
    if (x == nullptr) {
        log.logError("No Diffie-Hellman private exponent between 1 and q");
        log.logDataLong("numDraws", kMaxDraws);
        return false;
    }
    WordBigNum* e = expMod(m_g, x, m_p);
    if (e == nullptr) {
        // On failure only the new x is wiped; the previous x and e stay as they were.
        replace(x, nullptr, true);
        log.logError("Diffie-Hellman modular exponentiation failed");
        return false;
    }
    // x and e are replaced only once e has been computed.
    replace(m_x, x, true);
    replace(m_e, e, true);
    return true;
}

// Below q's bit length, bit n is set and the n bits under it are random (n + 1 bits);
// from q's bit length on, every bit of the mask is random, so a candidate can be below q.
WordBigNum* TarnvikDh::drawExponent(uint32_t bitCount) const {
    DataBuffer random;
    random.setSecure(true);
    // For example, bitCount 3 sets bit 3 and fills bits 0 to 2 from the low bits of one random
    // octet, which gives a value from 8 to 15.
    if (bnBitLength(m_mask) > bitCount) {
        if (!TarnvikRand::randomBytes(int32_t((bitCount + 7) / 8), random)) return nullptr;
        WordBigNum* x = bnPowerOfTwo(bitCount);
        // Bit i comes from random octet i / 8, at bit position i % 8.
        for (uint32_t i = 0; x != nullptr && i < bitCount; ++i) bnSetBit(x, i, (random.byteAt(i / 8) >> (i % 8)) & 1);
        return x;
    }
    DataBuffer masked;
    masked.setSecure(true);
    if (!bnToBytes(m_mask, masked) || !TarnvikRand::randomBytes(int32_t(masked.getSize()), random)) return nullptr;
    // Each mask octet is ANDed with a random octet, so the candidate never has a bit outside the
    // mask; generatePublicValue then rejects any candidate not below q.
    for (uint32_t i = 0; i < masked.getSize(); ++i) masked.getData()[i] &= random.byteAt(i);
    return fromBuffer(masked);
}

bool TarnvikDh::computeSharedSecret(const WordBigNum* f, LogBase& log) {
    // The previous secret is wiped first, so no K remains after a failure.
    replace(m_K, nullptr, true);
    if (m_x == nullptr || m_p == nullptr) {
        log.logError("No Diffie-Hellman private exponent: the public value was not generated");
        return false;
    }
    // 2 <= f <= p - 2: f = 0, 1 and p - 1 force a secret anyone knows, f >= p is no element.
    WordBigNum* pMinusOne = bnCopy(m_p);
    // Parity is checked here as well, because clearing bit 0 gives p - 1 only for an odd p.
    const bool pOdd = bnGetByte(m_p, 0) & 1;
    bnSetBit(pMinusOne, 0, false);
    // For example, with p = 23 the peer value must lie in 2 to 21.
    const bool inRange = pMinusOne != nullptr && pOdd && bnBitLength(f) >= 2 && bnCompare(f, pMinusOne) < 0;
    bnFree(pMinusOne);
    if (!inRange) {
        log.logError("The peer's Diffie-Hellman public value is out of range");
        return false;
    }
    m_K = expMod(f, m_x, m_p);
    if (m_K == nullptr) {
        log.logError("Diffie-Hellman modular exponentiation failed");
        return false;
    }
    return true;
}

void TarnvikDh::freeAll() {
    // Every number except g is wiped before it is freed.
    replace(m_g, nullptr, false);
    replace(m_p, nullptr, true);
    replace(m_q, nullptr, true);
    replace(m_mask, nullptr, true);
    replace(m_x, nullptr, true);
    replace(m_e, nullptr, true);
    replace(m_K, nullptr, true);
}
