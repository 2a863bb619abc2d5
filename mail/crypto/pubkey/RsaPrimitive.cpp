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

// A blinding pair for N: r drawn uniformly below N, unblind = r^-1, blind = r^e.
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
            mp_copy(&key.N, &key.blindingModulus) != MP_OKAY) {
            mp_zero(&key.blindingModulus);
            return fail("Memory error", log);
        }
        return true;
    }
    return fail("Failed to generate RSA blinding value", log);
}

// Hands out the key's pair and squares it for the next caller, so each pair is used once.
bool takeBlindingPair(rsa_key& key, mp_int& blind, mp_int& unblind, LogBase& log) {
    std::lock_guard<std::mutex> hold(key.blindingLock);
    if (mp_iszero(&key.blindingModulus) || mp_cmp(&key.blindingModulus, &key.N) != MP_EQ) {
        if (!makeBlindingPair(key, log)) return false;
    }
    if (mp_copy(&key.blind, &blind) != MP_OKAY || mp_copy(&key.unblind, &unblind) != MP_OKAY ||
        mp_sqrmod(&key.blind, &key.N, &key.blind) != MP_OKAY ||
        mp_sqrmod(&key.unblind, &key.N, &key.unblind) != MP_OKAY) {
        mp_zero(&key.blindingModulus);   // a half-renewed pair must not be used again
        return fail("Memory error", log);
    }
    return true;
}

bool privateOperation(const mp_int& x, rsa_key& key, mp_int& y, LogBase& log) {
    MpInt blind, unblind, blinded;
    if (!blind.ready() || !unblind.ready() || !blinded.ready()) return fail("Memory error", log);
    if (!takeBlindingPair(key, blind.value(), unblind.value(), log)) return false;
    return mpOk(mp_mulmod(&x, &blind.value(), &key.N, &blinded.value()), "RSA blinding failed", log) &&
           rsaCrtExptMod(blinded.value(), key, y, log) &&
           mpOk(mp_mulmod(&y, &unblind.value(), &key.N, &y), "RSA unblinding failed", log);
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
        if (!mpOk(mp_exptmod(&x.value(), &key.e, &key.N, &y.value()), "Modular exponentiation (A) failed", log))
            return false;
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
