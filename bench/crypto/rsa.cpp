// RSA-2048 against OpenSSL's EVP interface in the same run: the private operation
// (signSslSig of 36 bytes, PKCS#1 v1.5 without a digest, as TLS signs) against
// EVP_PKEY_sign, and the public one (verifySslSig) against EVP_PKEY_verify_recover.
// Also measured: the private operation without blinding, and bare LibTomMath calls on
// the same numbers (two half-size exponentiations and the recombination; one
// exponentiation by e), which bound what the library can reach on LibTomMath.
// On a shared machine run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "../RatioReporter.h"
#include "crypto/pubkey/Pkcs1.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaPrimitive.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "pki/asn1/BigNumBridge.h"
#include "pki/asn1/KeyDer.h"

namespace {

// Key material made once: the OpenSSL key, the same key in the library's form, and a signature
// that every public benchmark checks or recovers.
struct Keys {
    EVP_PKEY* evp = nullptr;
    rsa_key key;
    std::string signature;   // of kData, for the public operation
};

const unsigned char kData[36] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};

void fill(Keys& made) {
    // A new 2048-bit key each time the program runs; both libraries then work on this same key.
    made.evp = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    unsigned char* der = nullptr;
    // With der null, i2d_PrivateKey allocates the DER itself; the bytes are copied into db and
    // OpenSSL's buffer freed.
    const int n = i2d_PrivateKey(made.evp, &der);
    DataBuffer db;
    db.append(der, static_cast<uint32_t>(n));
    OPENSSL_free(der);
    LogNull log;
    // A read failure is only reported on stderr; nothing stops the runs.
    if (!RsaDerToKey(db, made.key, log)) std::fprintf(stderr, "key not read\n");
    DataBuffer signature;
    // Signed here, once, so the public benchmarks time only the public operation.
    signSslSig(kData, 36, made.key, signature, log);
    made.signature.assign(reinterpret_cast<const char*>(signature.getData()), signature.getSize());
}

Keys& keys() {
    static Keys k;
    static std::once_flag once;
    // call_once fills the keys on the first call to keys(), which each benchmark makes before its
    // timed loop, so key generation is done once and never timed.
    std::call_once(once, [] { fill(k); });
    return k;
}

void BM_private_ours(benchmark::State& state) {
    Keys& k = keys();
    LogNull log;
    DataBuffer out;
    for (auto _ : state) {
        signSslSig(kData, 36, k.key, out, log);
        benchmark::DoNotOptimize(out.getData());
    }
}

// The private operation step by step, with no blinding: padding, conversion, CRT exponentiation
// and conversion back, all inside each timed iteration.
void BM_private_unblinded(benchmark::State& state) {
    Keys& k = keys();
    LogNull log;
    DataBuffer block, out;
    MpInt x, y;
    for (auto _ : state) {
        // Block type 1 pads the 36 bytes out to the 2048-bit modulus, 256 bytes.
        Pkcs1_5_encode(kData, 36, 1, 2048, block, log);
        mpFromUnsignedBytes(x.value(), block.getData(), block.getSize());
        rsaCrtExptMod(x.value(), k.key, y.value(), log);
        out.clear();
        mpToUnsignedBytes(y.value(), out);
        benchmark::DoNotOptimize(out.getData());
    }
}

void BM_private_tommath(benchmark::State& state) {
    Keys& k = keys();
    LogNull log;
    DataBuffer block;
    Pkcs1_5_encode(kData, 36, 1, 2048, block, log);
    // Padding and conversion happen once before the loop, so only the arithmetic is timed.
    MpInt x, m1, m2, h;
    mpFromUnsignedBytes(x.value(), block.getData(), block.getSize());
    for (auto _ : state) {
        // CRT: m1 = x^DP mod p, m2 = x^DQ mod q, h = (m1 - m2) * InverseQ mod p, result = m2 + h *
        // q; the && chain stops at the first step that fails.
        const bool done = mp_exptmod(&x.value(), &k.key.DP, &k.key.p, &m1.value()) == MP_OKAY &&
                          mp_exptmod(&x.value(), &k.key.DQ, &k.key.q, &m2.value()) == MP_OKAY &&
                          mp_sub(&m1.value(), &m2.value(), &h.value()) == MP_OKAY &&
                          mp_mulmod(&h.value(), &k.key.InverseQ, &k.key.p, &h.value()) == MP_OKAY &&
                          mp_mul(&h.value(), &k.key.q, &h.value()) == MP_OKAY &&
                          mp_add(&h.value(), &m2.value(), &h.value()) == MP_OKAY;
        if (!done) {
            state.SkipWithError("big-number arithmetic failed");
            // The loop must be left after SkipWithError, hence the break.
            break;
        }
        benchmark::DoNotOptimize(h.value().dp);
    }
}

// One EVP operation with PKCS#1 v1.5 padding and no digest, over and over.
using EvpInit = int (*)(EVP_PKEY_CTX*);
using EvpOperation = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);
// The context is made and initialised once, outside the timing, so each iteration times only the
// operation.
void runEvp(benchmark::State& state, EvpInit init, EvpOperation operation, const unsigned char* input, size_t length) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(keys().evp, nullptr);
    init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    unsigned char out[256];
    for (auto _ : state) {
        // Reset every time: on entry it gives the buffer's size, 256 bytes for a 2048-bit key, and
        // the call overwrites it with the length written.
        size_t outLength = sizeof out;
        operation(ctx, out, &outLength, input, length);
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
}

void BM_private_openssl(benchmark::State& state) { runEvp(state, EVP_PKEY_sign_init, EVP_PKEY_sign, kData, 36); }

void BM_public_ours(benchmark::State& state) {
    Keys& k = keys();
    LogNull log;
    bool valid = false;
    for (auto _ : state) {
        // 256 bytes is a signature for a 2048-bit modulus; valid keeps the last iteration's result
        // and is checked only after the timing.
        verifySslSig(k.signature.data(), 256, kData, 36, valid, k.key, log);
        benchmark::DoNotOptimize(valid);
    }
    if (!valid) state.SkipWithError("signature did not verify");
}

void BM_public_tommath(benchmark::State& state) {
    Keys& k = keys();
    MpInt s, m;
    mpFromUnsignedBytes(s.value(), k.signature.data(), 256);
    for (auto _ : state) {
        // The bare public exponentiation s^e mod N, with no padding check.
        if (mp_exptmod(&s.value(), &k.key.e, &k.key.N, &m.value()) != MP_OKAY) {
            state.SkipWithError("big-number arithmetic failed");
            break;
        }
        benchmark::DoNotOptimize(m.value().dp);
    }
}

void BM_public_openssl(benchmark::State& state) {
    runEvp(state, EVP_PKEY_verify_recover_init, EVP_PKEY_verify_recover,
           reinterpret_cast<const unsigned char*>(keys().signature.data()), 256);
}

BENCHMARK(BM_private_ours);
BENCHMARK(BM_private_unblinded);
BENCHMARK(BM_private_tommath);
BENCHMARK(BM_private_openssl);
BENCHMARK(BM_public_ours);
BENCHMARK(BM_public_tommath);
BENCHMARK(BM_public_openssl);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    std::printf("\nRSA-2048 speed as a fraction of OpenSSL EVP (higher is better):\n");
    // No bytes are counted in this file; each iteration is one operation on both sides, so the
    // inverse ratio of times is the ratio of speeds.
    for (const char* op : {"private", "public"}) {
        const double theirs = times.timeOf(std::string("BM_") + op + "_openssl");
        for (const char* kind : {"ours", "unblinded", "tommath"}) {
            const double mine = times.timeOf(std::string("BM_") + op + "_" + kind);
            // The check skips any name without a positive time, such as BM_public_unblinded, which
            // no BENCHMARK line registers.
            if (mine > 0 && theirs > 0) std::printf("  %-8s %-10s %.2f\n", op, kind, theirs / mine);
        }
    }
    benchmark::Shutdown();
    return 0;
}
