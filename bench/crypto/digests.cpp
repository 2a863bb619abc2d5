// Digest throughput of the library against OpenSSL's EVP interface, on 16 KiB blocks
// and on 64-byte messages, each message digested from start to finish. After the
// runs the program prints the library's speed as a ratio of OpenSSL's, with the
// processor extensions and without them. On a shared machine run it with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true, so both
// sides of every ratio see the same load.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../RatioReporter.h"
#include "crypto/CpuFeatures.h"
#include "crypto/hash/Md5.h"
#include "crypto/hash/Sha1.h"
#include "crypto/hash/Sha2.h"

namespace {

std::vector<uint8_t> message(size_t n) {
    std::vector<uint8_t> m(n);
    for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 131 + 7);
    return m;
}

template <typename Digest>
void ours(benchmark::State& state, Digest digest, bool extensions) {
    CpuFeatures::allowExtensions(extensions);
    const auto m = message(static_cast<size_t>(state.range(0)));
    uint8_t out[64];
    for (auto _ : state) {
        digest(m.data(), static_cast<uint32_t>(m.size()), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    CpuFeatures::allowExtensions(true);
}

void openssl(benchmark::State& state, const char* name) {
    const auto m = message(static_cast<size_t>(state.range(0)));
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t out[64];
    unsigned len = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, m.data(), m.size());
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void md5(const uint8_t* p, uint32_t n, uint8_t* out) {
    Md5 d;
    d.digestBytes(p, n, out);
}
void sha1(const uint8_t* p, uint32_t n, uint8_t* out) {
    Sha1 d;
    d.digestBytes(p, n, out);
}
void sha256(const uint8_t* p, uint32_t n, uint8_t* out) { Sha2::digestBytes(256, p, n, out); }
void sha512(const uint8_t* p, uint32_t n, uint8_t* out) { Sha2::digestBytes(512, p, n, out); }

struct Pair {
    const char* name;
    void (*digest)(const uint8_t*, uint32_t, uint8_t*);
    const char* evpName;
};
constexpr Pair kPairs[] = {{"MD5", md5, "MD5"}, {"SHA1", sha1, "SHA1"}, {"SHA256", sha256, "SHA256"}, {"SHA512", sha512, "SHA512"}};

// Every pair digests the same bytes, so the ratio of speeds is the inverse ratio of the
// (median) times.
void printRatios(const RatioReporter& times) {
    std::printf("\nLibrary speed as a fraction of OpenSSL EVP (higher is better); \"portable\" is the\n"
                "library with the processor's SHA extensions and BMI2 switched off:\n");
    for (const auto& p : kPairs) {
        for (const char* size : {"16384", "64"}) {
            for (const char* kind : {"ours", "portable"}) {
                const auto mine = times.times.find(std::string(kind) + "/" + p.name + "/" + size);
                const auto theirs = times.times.find(std::string("openssl/") + p.name + "/" + size);
                if (mine == times.times.end() || theirs == times.times.end()) continue;
                const double bytes = std::stod(size);
                std::printf("  %-8s %-7s %5s bytes: %.2f  (%.0f vs %.0f MB/s)\n", kind, p.name, size,
                            theirs->second / mine->second, bytes / mine->second * 1e3, bytes / theirs->second * 1e3);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& p : kPairs) {
        benchmark::RegisterBenchmark((std::string("ours/") + p.name).c_str(),
                                     [d = p.digest](benchmark::State& s) { ours(s, d, true); })
            ->Arg(16384)->Arg(64);
        benchmark::RegisterBenchmark((std::string("portable/") + p.name).c_str(),
                                     [d = p.digest](benchmark::State& s) { ours(s, d, false); })
            ->Arg(16384)->Arg(64);
        benchmark::RegisterBenchmark((std::string("openssl/") + p.name).c_str(),
                                     [n = p.evpName](benchmark::State& s) { openssl(s, n); })
            ->Arg(16384)->Arg(64);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    printRatios(times);
    benchmark::Shutdown();
    return 0;
}
