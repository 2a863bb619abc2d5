#pragma once
// Crypt objects set up the way the tests use them, and the chunk calls as TLS and SSH
// make them.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mail/crypto/cipher/CipherHarness.h"
#include "pki/crypt/ClsCrypt2.h"
#include "mail/TestText.h"

namespace crypt_test {

using cipher_harness::Bytes;
using cipher_harness::take;
using cipher_harness::TextLog;

// Random bytes for the peer tests; the seed is printed so that a failure can be repeated.
inline std::mt19937& rng() {
    static std::mt19937 generator([] {
        const unsigned seed = std::random_device{}();
        std::printf("crypt test seed %u\n", seed);
        return seed;
    }());
    return generator;
}

inline std::string randomBytes(size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = char(rng()() & 255);
    return s;
}

// Algorithm by name, key length from the key, mode, padding, key and IV.
inline void setUp(ClsCrypt2& c, const char* algorithm, int32_t mode, int32_t padding, const std::string& key,
                  const std::string& iv, int32_t keyBits = 0) {
    c.setCryptAlgorithm(algorithm);
    c.put_KeyLength(keyBits ? keyBits : int32_t(key.size() * 8));
    c.setCipherModeId(mode);
    c.put_PaddingScheme(padding);
    c.setSecretKeyBytes(key.data(), uint32_t(key.size()));
    if (!iv.empty()) c.setIvBytes(iv.data(), uint32_t(iv.size()));
}

// One call with the chunk flags given; "<null>" when it failed.
inline std::string chunk(ClsCrypt2& c, bool encrypt, bool first, bool last, const std::string& data, LogBase& log) {
    c.put_FirstChunk(first);
    c.put_LastChunk(last);
    Bytes in(data);
    DataBuffer out;
    const bool ok = encrypt ? c.encryptBytes(in, out, nullptr, log) : c.decryptBytes(in, out, log);
    EXPECT_EQ(bytesOf(in), data) << "the caller's input changed";
    return ok ? bytesOf(out) : "<null>";
}

// The message in pieces: first, middles, last; the results concatenated.
inline std::string inPieces(ClsCrypt2& c, bool encrypt, const std::string& m, const std::vector<size_t>& cuts,
                            LogBase& log) {
    std::string out;
    size_t at = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t end = i < cuts.size() ? cuts[i] : m.size();
        out += chunk(c, encrypt, i == 0, i == cuts.size(), m.substr(at, end - at), log);
        at = end;
    }
    return out;
}

}  // namespace crypt_test
