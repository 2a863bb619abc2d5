#include "crypto/pubkey/RsaPrimitive.h"

#include <cstring>

#include <vector>

#include "crypto/TarnvikRand.h"
#include "crypto/pubkey/RsaKey.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pki/asn1/BigNumBridge.h"

namespace {

bool fail(const char* reason, LogBase& log) {
    log.logError(reason);
    return false;
}

bool mpOk(mp_err err, const char* reason, LogBase& log) { return err == MP_OKAY || fail(reason, log); }

// R^2 mod N and rho for the key's modulus, made at first use; the caller holds the lock.
bool prepareMontgomery(rsa_key& key) {
    if (!mp_iszero(&key.montgomeryModulus) && mp_cmp(&key.montgomeryModulus, &key.N) == MP_EQ) return true;
    if (mp_montgomery_setup(&key.N, &key.montgomeryRho) != MP_OKAY ||
        mp_montgomery_calc_normalization(&key.montgomeryR2, &key.N) != MP_OKAY ||
        mp_sqrmod(&key.montgomeryR2, &key.N, &key.montgomeryR2) != MP_OKAY ||
        mp_copy(&key.N, &key.montgomeryModulus) != MP_OKAY) {
        mp_zero(&key.montgomeryModulus);
        return false;
    }
    return true;
}

// a = a * b * R^-1 mod N: with one factor kept times R, a product mod N without division.
bool montgomeryMultiply(mp_int& a, const mp_int& b, const rsa_key& key, mp_digit rho) {
    return mp_mul(&a, &b, &a) == MP_OKAY && mp_montgomery_reduce(&a, &key.N, rho) == MP_OKAY;
}

// A blinding pair for N, both kept times R: r drawn uniformly below N, blind = r^e R,
// unblind = r^-1 R. The caller holds the lock and has prepared R^2.
bool makeBlindingPair(rsa_key& key, LogBase& log) {
    const int bytes = static_cast<int>(mp_ubin_size(&key.N));
    std::vector<uint8_t> drawn(static_cast<size_t>(bytes) + 8);
    MpInt r;
    if (!r.ready()) return fail("Memory error", log);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Eight spare bytes make the remainder's bias negligible.
        if (!TarnvikRand::randomBytes(static_cast<int32_t>(drawn.size()), drawn.data())) break;
        bool ok = mp_from_ubin(&r.value(), drawn.data(), drawn.size()) == MP_OKAY &&
                  mp_mod(&r.value(), &key.N, &r.value()) == MP_OKAY;
        explicit_bzero(drawn.data(), drawn.size());
        if (!ok) return fail("Memory error", log);
        if (mp_cmp_d(&r.value(), 1) != MP_GT) continue;
        const mp_err inverse = mp_invmod(&r.value(), &key.N, &key.unblind);
        if (inverse == MP_VAL) continue;   // r shares a factor with N
        if (inverse != MP_OKAY || mp_exptmod(&r.value(), &key.e, &key.N, &key.blind) != MP_OKAY ||
            !montgomeryMultiply(key.blind, key.montgomeryR2, key, key.montgomeryRho) ||
            !montgomeryMultiply(key.unblind, key.montgomeryR2, key, key.montgomeryRho) ||
            mp_copy(&key.N, &key.blindingModulus) != MP_OKAY) {
            mp_zero(&key.blindingModulus);
            return fail("Memory error", log);
        }
        return true;
    }
    return fail("Failed to generate RSA blinding value", log);
}

// Hands out the key's pair and squares it for the next caller, so each pair is used once
// (squaring keeps the factor R: (aR)^2 R^-1 = a^2 R).
bool takeBlindingPair(rsa_key& key, mp_int& blind, mp_int& unblind, mp_digit& rho, LogBase& log) {
    std::lock_guard<std::mutex> hold(key.cacheLock);
    if (!prepareMontgomery(key)) return fail("Invalid RSA modulus", log);
    if (mp_iszero(&key.blindingModulus) || mp_cmp(&key.blindingModulus, &key.N) != MP_EQ) {
        if (!makeBlindingPair(key, log)) return false;
    }
    rho = key.montgomeryRho;
    if (mp_copy(&key.blind, &blind) != MP_OKAY || mp_copy(&key.unblind, &unblind) != MP_OKAY ||
        !montgomeryMultiply(key.blind, blind, key, rho) || !montgomeryMultiply(key.unblind, unblind, key, rho)) {
        mp_zero(&key.blindingModulus);   // a half-renewed pair must not be used again
        return fail("Memory error", log);
    }
    return true;
}

bool publicOperation(const mp_int& x, rsa_key& key, mp_int& y);

bool privateOperation(const mp_int& x, rsa_key& key, mp_int& y, LogBase& log) {
    MpInt blind, unblind, blinded;
    mp_digit rho = 0;
    if (!blind.ready() || !unblind.ready() || !blinded.ready()) return fail("Memory error", log);
    if (!takeBlindingPair(key, blind.value(), unblind.value(), rho, log)) return false;
    if (mp_copy(&x, &blinded.value()) != MP_OKAY || !montgomeryMultiply(blinded.value(), blind.value(), key, rho))
        return fail("RSA blinding failed", log);
    if (!rsaCrtExptMod(blinded.value(), key, y, log)) return false;
    if (!montgomeryMultiply(y, unblind.value(), key, rho)) return fail("RSA unblinding failed", log);
    // A damaged key (or a fault while computing) gives a result that is right modulo one
    // prime only, and such a signature reveals the other prime: it must not leave.
    MpInt back;
    const bool xIsN = mp_cmp(&x, &key.N) == MP_EQ;   // taken as 0
    if (!back.ready() || !publicOperation(y, key, back.value()) ||
        (xIsN ? !mp_iszero(&back.value()) : mp_cmp(&back.value(), &x) != MP_EQ)) {
        mp_zero(&y);
        return fail("RSA private operation failed its check", log);
    }
    return true;
}

// R^2 mod N and rho for the key's modulus.
bool takeMontgomery(rsa_key& key, mp_int& r2, mp_digit& rho) {
    std::lock_guard<std::mutex> hold(key.cacheLock);
    if (!prepareMontgomery(key)) return false;
    rho = key.montgomeryRho;
    return mp_copy(&key.montgomeryR2, &r2) == MP_OKAY;
}

// y = x^e mod N for an odd N and an exponent of at most 64 bits (65537 in practice):
// square-and-multiply in Montgomery form on the kept R^2, which spares LibTomMath's
// per-call normalisation, the larger part of a short exponentiation.
bool publicOperation(const mp_int& x, rsa_key& key, mp_int& y) {
    const int bits = mp_count_bits(&key.e);
    if (bits == 0 || bits > 64 || mp_iseven(&key.N) || mp_cmp_d(&key.N, 1) != MP_GT)
        return mp_exptmod(&x, &key.e, &key.N, &y) == MP_OKAY;
    const uint64_t e = mp_get_u64(&key.e);
    MpInt r2, base;
    mp_digit rho = 0;
    if (!r2.ready() || !base.ready() || !takeMontgomery(key, r2.value(), rho)) return false;
    bool ok = mp_mul(&x, &r2.value(), &base.value()) == MP_OKAY &&
              mp_montgomery_reduce(&base.value(), &key.N, rho) == MP_OKAY && mp_copy(&base.value(), &y) == MP_OKAY;
    for (int i = bits - 2; ok && i >= 0; --i) {
        ok = mp_sqr(&y, &y) == MP_OKAY && mp_montgomery_reduce(&y, &key.N, rho) == MP_OKAY;
        if (ok && ((e >> i) & 1))
            ok = mp_mul(&y, &base.value(), &y) == MP_OKAY && mp_montgomery_reduce(&y, &key.N, rho) == MP_OKAY;
    }
    return ok && mp_montgomery_reduce(&y, &key.N, rho) == MP_OKAY;
}

}  // namespace

bool rsaCrtExptMod(const mp_int& x, const rsa_key& key, mp_int& y, LogBase& log) {
    MpInt m1, m2, h;
    if (!m1.ready() || !m2.ready() || !h.ready()) return fail("Memory error", log);
    return mpOk(mp_exptmod(&x, &key.DP, &key.p, &m1.value()), "Modular exponentiation (1) failed", log) &&
           mpOk(mp_exptmod(&x, &key.DQ, &key.q, &m2.value()), "Modular exponentiation (2) failed", log) &&
           mpOk(mp_sub(&m1.value(), &m2.value(), &h.value()), "Modular exponentiation (3) failed", log) &&
           mpOk(mp_mulmod(&h.value(), &key.InverseQ, &key.p, &h.value()), "Modular exponentiation (4) failed", log) &&
           mpOk(mp_mul(&h.value(), &key.q, &h.value()), "Modular exponentiation (5) failed", log) &&
           mpOk(mp_add(&h.value(), &m2.value(), &y), "Modular exponentiation (6) failed", log);
}

bool rsaExptMod(const void* input, uint32_t length, int keyChoice, rsa_key& key, bool zeroExtend, DataBuffer& out,
                LogBase& log) {
    if (keyChoice == 1 && key.keyType != 1) return fail("Private key required, but not provided", log);
    if (keyChoice != 0 && keyChoice != 1) return fail("Invalid public/private key choice", log);
    MpInt x, y;
    if (!x.ready() || !y.ready()) return fail("Memory error", log);
    if (!mpFromUnsignedBytes(x.value(), input, input ? length : 0)) return fail("Memory error", log);
    if (mp_cmp(&key.N, &x.value()) == MP_LT) return fail("Invalid RSA input value", log);
    if (keyChoice == 0) {
        if (!publicOperation(x.value(), key, y.value())) return fail("Modular exponentiation (A) failed", log);
    } else if (!privateOperation(x.value(), key, y.value(), log)) {
        return false;
    }
    const size_t count = mp_ubin_size(&y.value());
    const size_t n = mp_ubin_size(&key.N);
    if (count > n) return fail("Modular exponentiation output size is invalid", log);
    if (zeroExtend && count != 0 && length == n && count < length) {
        if (log.verboseLogging) log.logInfo("Zero-extending to match modulus byte length");
        if (!out.appendCharN(0, static_cast<uint32_t>(length - count))) return fail("Memory error", log);
    }
    return mpToUnsignedBytes(y.value(), out) || fail("Memory error", log);
}

bool rsaExptModWithReversal(const void* input, uint32_t length, rsa_key& key, int keyChoice, bool zeroExtend,
                            DataBuffer& out, LogBase& log, bool& reversed) {
    reversed = false;
    out.clear();
    if (rsaExptMod(input, length, keyChoice, key, zeroExtend, out, log)) return true;
    DataBuffer flipped;
    if (length != 0 && !flipped.append(input, length)) return fail("Memory error", log);
    flipped.reverseBytes();
    out.clear();
    if (!rsaExptMod(flipped.getData(), flipped.getSize(), keyChoice, key, zeroExtend, out, log))
        return fail("Modular exponentiation failed.", log);
    reversed = true;
    return true;
}
