// Cipher throughput of the library against OpenSSL's EVP interface on 16 KiB messages,
// key set-up included on both sides: our whole-buffer operation on a new engine, and
// EVP's init, update and final. After the runs the program prints the library's speed
// as a fraction of OpenSSL's; "portable" is the library with the AES instructions
// switched off. On a shared machine run it with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true, so both sides of every ratio see the
// same load.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../RatioReporter.h"
#include "crypto/CpuFeatures.h"
#include "crypto/cipher/Rijndael2.h"
#include "crypto/cipher/TarnvikDes.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"

namespace {

// One 16 KiB message per iteration, the size both sides count in SetBytesProcessed and every
// printed MB/s figure uses.
constexpr int kSize = 16384;
// Twenty-four bytes serve the three 3DES keys; the AES runs take only the first 16, and the same
// pointer goes to OpenSSL, whose AES-128 cipher reads 16 of them.
const uint8_t kKey[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
// A 16-byte IV for AES; the 3DES run of the library takes its first 8 bytes, one DES block.
const uint8_t kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// Appends n bytes of a fixed pattern, so every run encrypts identical input.
void fill(DataBuffer& b, size_t n) {
    for (size_t i = 0; i < n; ++i) b.appendChar(static_cast<unsigned char>(i * 131 + 7));
}

// Builds a new engine and sets the key on every call, so key set-up falls inside each timed
// iteration, as EVP's init does on the OpenSSL side; the caller must delete the returned buffer.
DataBuffer* aesCbc(const DataBuffer& in, bool encrypt, LogBase& log) {
    Rijndael2 e;
    DataBuffer key, iv;
    key.append(kKey, 16);
    iv.append(kIv, 16);
    e.setKeyLength(128);
    e.setKey(key);
    e.setIV(iv);
    return encrypt ? e.encryptAll(in, log) : e.decryptAll(in, log);
}

// Our side: the message (or, decrypting, its ciphertext) through a new engine per iteration.
void oursAesCbc(benchmark::State& state, bool encrypt, bool extensions) {
    // Sets the shared choice of AES instructions before any engine is made; false gives the
    // portable rows.
    CpuFeatures::allowExtensions(extensions);
    LogNull log;
    DataBuffer plain;
    fill(plain, kSize);
    // Encrypts once before timing so the decrypt runs have real ciphertext of this message; the
    // encrypt runs leave it unused.
    DataBuffer* cipher = aesCbc(plain, true, log);
    const DataBuffer& input = encrypt ? plain : *cipher;
    for (auto _ : state) {
        DataBuffer* out = aesCbc(input, encrypt, log);
        benchmark::DoNotOptimize(out->getData());
        delete out;
    }
    delete cipher;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
    // Restores the extensions, since the setting outlives this benchmark and would otherwise carry
    // into the ones run after it.
    CpuFeatures::allowExtensions(true);
}

void oursAesCtr(benchmark::State& state, bool extensions) {
    CpuFeatures::allowExtensions(extensions);
    LogNull log;
    std::vector<uint8_t> data(kSize, 0x5a);
    // Engine, key, counter and position are rebuilt every iteration, so each pass starts the
    // keystream from the IV with key set-up timed. The data is encrypted in place, so its bytes
    // change from pass to pass while the work stays the same.
    for (auto _ : state) {
        Rijndael2 e;
        DataBuffer key;
        key.append(kKey, 16);
        e.setKeyLength(128);
        e.setKey(key);
        // Counter mode only encrypts counters, so the encryption key schedule serves both
        // directions, and CTR has no separate decrypt benchmark.
        e.makeEncryptKey(Rijndael2::kCounter, log);
        uint8_t counter[16], keystream[16];
        std::copy(kIv, kIv + 16, counter);
        int32_t position = 0;
        e.ctrCrypt(data.data(), kSize, counter, 16, keystream, position);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
    CpuFeatures::allowExtensions(true);
}

void oursDes3Cbc(benchmark::State& state, bool encrypt) {
    LogNull log;
    // A new 3DES engine per call keeps key set-up in the timing; 168 bits is the 24-byte key
    // without its parity bits, and mode 0 is the one these runs pair with DES-EDE3-CBC.
    auto run = [&](const DataBuffer& in, bool enc) {
        TarnvikDes e;
        DataBuffer key, iv;
        key.append(kKey, 24);
        iv.append(kIv, 8);
        e.setKey(key, 168, log);
        e.setCipherMode(0);
        e.setIV(iv);
        return enc ? e.encryptAll(in, log) : e.decryptAll(in, log);
    };
    DataBuffer plain;
    fill(plain, kSize);
    DataBuffer* cipher = run(plain, true);
    const DataBuffer& input = encrypt ? plain : *cipher;
    for (auto _ : state) {
        DataBuffer* out = run(input, encrypt);
        benchmark::DoNotOptimize(out->getData());
        delete out;
    }
    delete cipher;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

// One context is reused but re-initialised with key and IV every iteration, so OpenSSL's key
// set-up is timed like ours. Padding stays on, so Final adds a whole padding block to a 16384-byte
// CBC message.
void openssl(benchmark::State& state, const char* name, bool encrypt) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // kSize + 32 leaves room for that block: 16 extra bytes for AES-CBC, 8 for 3DES, none for CTR.
    std::vector<uint8_t> plain(kSize), cipherText(kSize + 32), out(kSize + 32);
    for (int i = 0; i < kSize; ++i) plain[i] = static_cast<uint8_t>(i * 131 + 7);
    int n = 0, tail = 0;
    EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, kIv);
    EVP_EncryptUpdate(ctx, cipherText.data(), &n, plain.data(), kSize);
    EVP_EncryptFinal_ex(ctx, cipherText.data() + n, &tail);
    // The body plus the padding, for AES-CBC 16384 + 16 = 16400 bytes; the decrypt runs hand
    // exactly this much to DecryptUpdate.
    const int cipherLength = n + tail;
    for (auto _ : state) {
        if (encrypt) {
            EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, kIv);
            EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), kSize);
            EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
        } else {
            EVP_DecryptInit_ex(ctx, cipher, nullptr, kKey, kIv);
            EVP_DecryptUpdate(ctx, out.data(), &n, cipherText.data(), cipherLength);
            EVP_DecryptFinal_ex(ctx, out.data() + n, &tail);
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

// One printed row: our benchmark and the OpenSSL benchmark its time is divided by.
struct Pair {
    const char* name;       // as printed
    const char* ours;       // our benchmark's name
    const char* peer;       // OpenSSL's benchmark's name
};
// The portable rows reuse OpenSSL's benchmarks, so each OpenSSL run serves two ratios.
constexpr Pair kPairs[] = {
    {"AES-128-CBC encrypt", "ours/aes-128-cbc/encrypt", "openssl/aes-128-cbc/encrypt"},
    {"AES-128-CBC decrypt", "ours/aes-128-cbc/decrypt", "openssl/aes-128-cbc/decrypt"},
    {"AES-128-CTR", "ours/aes-128-ctr", "openssl/aes-128-ctr"},
    {"AES-128-CBC encrypt, portable", "portable/aes-128-cbc/encrypt", "openssl/aes-128-cbc/encrypt"},
    {"AES-128-CBC decrypt, portable", "portable/aes-128-cbc/decrypt", "openssl/aes-128-cbc/decrypt"},
    {"AES-128-CTR, portable", "portable/aes-128-ctr", "openssl/aes-128-ctr"},
    {"3DES-CBC encrypt", "ours/des-ede3-cbc/encrypt", "openssl/des-ede3-cbc/encrypt"},
    {"3DES-CBC decrypt", "ours/des-ede3-cbc/decrypt", "openssl/des-ede3-cbc/decrypt"},
};

void printRatios(const RatioReporter& times) {
    std::printf("\nLibrary speed as a fraction of OpenSSL EVP on 16 KiB, key set-up included (higher is\n"
                "better; the goal for AES-128-CBC with the AES instructions is 0.8):\n");
    for (const auto& p : kPairs) {
        // Both sides process the same bytes, so the inverse ratio of times is the ratio of speeds.
        // Times are in ns: 16384 bytes in 8192 ns is 2 bytes/ns, printed as 2000 MB/s. A zero on
        // either side skips the row and keeps the divisions finite.
        const double mine = times.timeOf(p.ours), theirs = times.timeOf(p.peer);
        if (mine == 0 || theirs == 0) continue;
        std::printf("  %-32s %.2f  (%.0f vs %.0f MB/s)\n", p.name, theirs / mine, kSize / mine * 1e3,
                    kSize / theirs * 1e3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using benchmark::RegisterBenchmark;
    // The [=] captures copy encrypt into each lambda, so they keep its value after this loop
    // variable is gone.
    for (bool encrypt : {true, false}) {
        const std::string way = encrypt ? "/encrypt" : "/decrypt";
        RegisterBenchmark(("ours/aes-128-cbc" + way).c_str(), [=](benchmark::State& s) { oursAesCbc(s, encrypt, true); });
        RegisterBenchmark(("portable/aes-128-cbc" + way).c_str(),
                          [=](benchmark::State& s) { oursAesCbc(s, encrypt, false); });
        RegisterBenchmark(("openssl/aes-128-cbc" + way).c_str(),
                          [=](benchmark::State& s) { openssl(s, "AES-128-CBC", encrypt); });
        RegisterBenchmark(("ours/des-ede3-cbc" + way).c_str(), [=](benchmark::State& s) { oursDes3Cbc(s, encrypt); });
        RegisterBenchmark(("openssl/des-ede3-cbc" + way).c_str(),
                          [=](benchmark::State& s) { openssl(s, "DES-EDE3-CBC", encrypt); });
    }
    // CTR is registered once, outside the loop, because one call covers both directions.
    RegisterBenchmark("ours/aes-128-ctr", [](benchmark::State& s) { oursAesCtr(s, true); });
    RegisterBenchmark("portable/aes-128-ctr", [](benchmark::State& s) { oursAesCtr(s, false); });
    RegisterBenchmark("openssl/aes-128-ctr", [](benchmark::State& s) { openssl(s, "AES-128-CTR", true); });
    benchmark::Initialize(&argc, argv);
    // The reporter keeps each run's time by name as it prints, and printRatios reads those times
    // only after every run has ended.
    RatioReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    printRatios(times);
    benchmark::Shutdown();
    return 0;
}
