// Record encryption as TLS drives the crypt object: 16 KiB records through encryptBytes
// with LastChunk off and FirstChunk on for the first record only, so every timed record
// continues the chain (or counter) of the one before. The same records go through the
// AES engine called directly (CBC chunks keeping the last cipher block; counter mode in
// place) and through an EVP context kept open across records. After the runs the
// program prints the crypt object's speed as a fraction of both; the goal against the
// direct engine is 0.9. On a shared machine run it with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <vector>

#include "../RatioReporter.h"
#include "crypto/cipher/Rijndael2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "pki/crypt/ClsCrypt2.h"

namespace {

constexpr uint32_t kRecord = 16384;
const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

void fill(DataBuffer& b) {
    for (uint32_t i = 0; i < kRecord; ++i) b.appendChar(static_cast<unsigned char>(i * 131 + 7));
}

void crypt(benchmark::State& state, int32_t mode) {
    LogNull log;
    ClsCrypt2 c;
    c.setCryptAlgorithm("aes");
    c.put_KeyLength(128);
    c.setCipherModeId(mode);
    c.put_PaddingScheme(0);
    c.setSecretKeyBytes(kKey, 16);
    c.setIvBytes(kIv, 16);
    c.put_LastChunk(false);
    DataBuffer record, out;
    fill(record);
    c.put_FirstChunk(true);
    c.encryptBytes(record, out, nullptr, log);
    c.put_FirstChunk(false);
    for (auto _ : state) {
        c.encryptBytes(record, out, nullptr, log);
        benchmark::DoNotOptimize(out.getData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecord);
}

void directCbc(benchmark::State& state) {
    LogNull log;
    Rijndael2 e;
    DataBuffer key, iv, record, chain;
    key.append(kKey, 16);
    iv.append(kIv, 16);
    fill(record);
    e.setKeyLength(128);
    e.setKey(key);
    e.setIV(iv);
    e.mode = Rijndael2::kCbc;
    DataBuffer* first = e.encryptFirstChunk(record, log);
    chain.append(first->getData() + first->getSize() - 16, 16);
    delete first;
    for (auto _ : state) {
        DataBuffer* out = e.encryptMiddleChunk(record, chain, log);
        chain.clear();
        chain.append(out->getData() + out->getSize() - 16, 16);
        benchmark::DoNotOptimize(out->getData());
        delete out;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecord);
}

void directCtr(benchmark::State& state) {
    LogNull log;
    Rijndael2 e;
    DataBuffer key;
    key.append(kKey, 16);
    e.setKeyLength(128);
    e.setKey(key);
    e.makeEncryptKey(Rijndael2::kCounter, log);
    uint8_t counter[16], keystream[16];
    std::copy(kIv, kIv + 16, counter);
    int32_t position = 0;
    std::vector<uint8_t> data(kRecord, 0x5a);
    for (auto _ : state) {
        e.ctrCrypt(data.data(), kRecord, counter, 16, keystream, position);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecord);
}

void evp(benchmark::State& state, const char* name) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, kIv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> record(kRecord), out(kRecord + 32);
    for (uint32_t i = 0; i < kRecord; ++i) record[i] = static_cast<uint8_t>(i * 131 + 7);
    int n = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, out.data(), &n, record.data(), int(kRecord));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecord);
}

void printRatios(const RatioReporter& times) {
    std::printf("\nThe crypt object's record speed as a fraction of (higher is better; goal 0.9 of the engine):\n");
    for (const char* mode : {"cbc", "ctr"}) {
        const double ours = times.timeOf(std::string("crypt/aes-128-") + mode);
        const double direct = times.timeOf(std::string("engine/aes-128-") + mode);
        const double peer = times.timeOf(std::string("evp/aes-128-") + mode);
        if (ours == 0 || direct == 0 || peer == 0) continue;
        std::printf("  AES-128-%s  the engine called directly %.2f, OpenSSL EVP %.2f  (%.0f / %.0f / %.0f MB/s)\n",
                    mode, direct / ours, peer / ours, kRecord / ours * 1e3, kRecord / direct * 1e3,
                    kRecord / peer * 1e3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("crypt/aes-128-cbc", [](benchmark::State& s) { crypt(s, 0); });
    RegisterBenchmark("engine/aes-128-cbc", directCbc);
    RegisterBenchmark("evp/aes-128-cbc", [](benchmark::State& s) { evp(s, "AES-128-CBC"); });
    RegisterBenchmark("crypt/aes-128-ctr", [](benchmark::State& s) { crypt(s, 3); });
    RegisterBenchmark("engine/aes-128-ctr", directCtr);
    RegisterBenchmark("evp/aes-128-ctr", [](benchmark::State& s) { evp(s, "AES-128-CTR"); });
    benchmark::Initialize(&argc, argv);
    RatioReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    printRatios(times);
    benchmark::Shutdown();
    return 0;
}
