/*
 * Verifies a DSA signature over a hash the caller computed. dsaVerifyHash decodes the DER pair
 * into r and s and hands them to dsaVerifyHashRaw. That function range-checks r and s, turns the
 * hash into a number and evaluates the FIPS 186-4 equation with LibTomMath. Every failure is
 * logged through fail.
 */
#include "crypto/pubkey/DsaVerify.h"

#include <memory>

#include "crypto/pubkey/DsaKey.h"
#include "foundation/LogBase.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/asn1/BigNumBridge.h"

namespace {

// Logs the reason and returns false, so each error path is a single return.
bool fail(const char* reason, LogBase& log) {
    log.logError(reason);
    return false;
}

// True only for 0 < v < q.
bool inRange(const mp_int& v, const mp_int& q) { return mp_cmp_d(&v, 0) == MP_GT && mp_cmp(&v, &q) == MP_LT; }

// z = the leftmost min(N, outlen) bits of the hash, N the bit length of q.
bool hashAsNumber(const uint8_t* hash, uint32_t hashLength, const mp_int& q, mp_int& z) {
    // With a 160-bit q and a 32-byte hash, the first 20 bytes are used unshifted. A 161-bit q
    // takes 21 bytes and shifts them right by 7.
    const uint32_t qBits = static_cast<uint32_t>(mp_count_bits(&q));
    if (uint64_t(hashLength) * 8 <= qBits) return mpFromUnsignedBytes(z, hash, hashLength);
    const uint32_t used = (qBits + 7) / 8;
    return mpFromUnsignedBytes(z, hash, used) &&
           (used * 8 == qBits || mp_div_2d(&z, static_cast<int>(used * 8 - qBits), &z, nullptr) == MP_OKAY);
}

}  // namespace

bool dsaVerifyHashRaw(const mp_int& r, const mp_int& s, const void* hash, uint32_t hashLength, const dsa_key& key,
                      bool& valid, LogBase& log) {
    valid = false;
    if (hash == nullptr || hashLength == 0) return fail("null hash input in DSA verify", log);
    if (!inRange(r, key.q) || !inRange(s, key.q)) return fail("Invalid r/s in DSA signature validation", log);
    MpInt w, z, u1, u2, v1, v2;
    if (!w.ready() || !z.ready() || !u1.ready() || !u2.ready() || !v1.ready() || !v2.ready())
        return fail("Memory error", log);
    // Computes w = s^-1 mod q. MP_VAL is told apart from other errors so that a non-invertible s
    // gets its own message.
    const mp_err inverse = mp_invmod(&s, &key.q, &w.value());
    if (inverse == MP_VAL) return fail("DSA s has no inverse modulo q", log);
    // Computes u1 = z·w mod q and u2 = r·w mod q, then v = (g^u1 · y^u2 mod p) mod q, left in v1.
    // The first failing step ends the chain.
    const bool ok = inverse == MP_OKAY && hashAsNumber(static_cast<const uint8_t*>(hash), hashLength, key.q, z.value()) &&
                    mp_mulmod(&z.value(), &w.value(), &key.q, &u1.value()) == MP_OKAY &&
                    mp_mulmod(&r, &w.value(), &key.q, &u2.value()) == MP_OKAY &&
                    mp_exptmod(&key.g, &u1.value(), &key.p, &v1.value()) == MP_OKAY &&
                    mp_exptmod(&key.y, &u2.value(), &key.p, &v2.value()) == MP_OKAY &&
                    mp_mulmod(&v1.value(), &v2.value(), &key.p, &v1.value()) == MP_OKAY &&
                    mp_mod(&v1.value(), &key.q, &v1.value()) == MP_OKAY;
    if (!ok) return fail("DSA verification arithmetic failed", log);
    // A completed check returns true; only valid says whether v equals r.
    valid = mp_cmp(&v1.value(), &r) == MP_EQ;
    return true;
}

bool dsaVerifyHash(const void* signature, uint32_t signatureLength, const void* hash, uint32_t hashLength,
                   const dsa_key& key, bool& valid, LogBase& log) {
    valid = false;
    if (signature == nullptr || signatureLength == 0 || hash == nullptr || hashLength == 0)
        return fail("null input to DSA verify", log);
    uint32_t consumed = 0;
    std::unique_ptr<Asn1> sequence(DecodeToAsn(signature, signatureLength, consumed, log));
    if (!sequence) return fail("Failed to ASN.1 decode DSA signature", log);
    // Both children must be INTEGERs (tag 2), and each check logs its own numbered message.
    const Asn1* first = sequence->getChild(0);
    if (first == nullptr) return fail("ASN.1 structure is invalid (1)", log);
    if (first->getTag() != 2) return fail("ASN.1 structure is invalid (2)", log);
    const Asn1* second = sequence->getChild(1);
    if (second == nullptr) return fail("ASN.1 structure is invalid (3)", log);
    if (second->getTag() != 2) return fail("ASN.1 structure is invalid (4)", log);
    MpInt r, s;
    if (!r.ready() || !s.ready()) return fail("Memory error", log);
    if (!first->getMpInt(r.value()) || !second->getMpInt(s.value()))
        return fail("Invalid r/s in DSA signature validation", log);
    return dsaVerifyHashRaw(r.value(), s.value(), hash, hashLength, key, valid, log);
}
