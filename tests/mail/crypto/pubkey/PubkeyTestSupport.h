#pragma once
// What the public-key tests share: keys from hexadecimal numbers, a seeded random
// source for the encoders, and a reader of the RSA vector files' "# Field:" layout.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "crypto/TarnvikRand.h"
#include "crypto/pubkey/RsaKey.h"
#include "foundation/DataBuffer.h"
#include "mail/TestHex.h"
#include "mail/pki/asn1/Asn1TestSupport.h"
#include "pki/asn1/BigNumBridge.h"

inline void setFromHex(mp_int& n, const std::string& hex) {
    const std::string bytes = fromHex(hex.size() % 2 ? "0" + hex : hex);
    ASSERT_TRUE(mpFromUnsignedBytes(n, bytes.data(), static_cast<uint32_t>(bytes.size())));
}

inline std::string hexOfNumber(const mp_int& n) {
    DataBuffer out;
    mpToUnsignedBytes(n, out);
    return hexOf(out);
}

// A private key from its eight numbers (hex); public only when p is empty.
struct HexKey {
    std::string n, e, d, p, q, dp, dq, qinv;
};

inline HexKey publicHexKey(const std::string& n, const std::string& e) {
    HexKey key;
    key.n = n;
    key.e = e;
    return key;
}

inline void fillKey(const HexKey& hex, rsa_key& key) {
    setFromHex(key.N, hex.n);
    setFromHex(key.e, hex.e);
    if (hex.p.empty()) return;
    setFromHex(key.d, hex.d);
    setFromHex(key.p, hex.p);
    setFromHex(key.q, hex.q);
    setFromHex(key.DP, hex.dp);
    setFromHex(key.DQ, hex.dq);
    setFromHex(key.InverseQ, hex.qinv);
    key.keyType = 1;
}

// The random source hands out these bytes, then fails.
class SeededRandom {
public:
    explicit SeededRandom(const std::string& bytes) {
        s_bytes = bytes;
        s_at = 0;
        TarnvikRand::initialize();   // its one-time seeding must not take the seed's bytes
        TarnvikRand::setSource(&draw);
    }
    ~SeededRandom() { TarnvikRand::setSource(nullptr); }

private:
    static bool draw(void* out, size_t count) {
        if (s_at + count > s_bytes.size()) return false;
        memcpy(out, s_bytes.data() + s_at, count);
        s_at += count;
        return true;
    }
    static inline std::string s_bytes;
    static inline size_t s_at = 0;
};

const std::string kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors";

// Calls field(name, bytes) for each "# Name:" followed by hex lines, in file order.
inline bool readHashFields(const std::string& path,
                           const std::function<void(const std::string&, const std::string&)>& field) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line, name, hex;
    bool open = false;
    auto flush = [&] {
        if (open) field(name, fromHex(hex.size() % 2 ? "0" + hex : hex));
        open = false;
        hex.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("#", 0) == 0) {
            flush();
            const size_t colon = line.find(':');
            if (colon != std::string::npos && colon + 1 >= line.find_last_not_of(' ') + 1) {
                name = line.substr(2, colon - 2);
                open = true;
            }
            continue;
        }
        if (!open) continue;
        bool isHex = !line.empty();
        for (char c : line) isHex = isHex && (isxdigit(static_cast<unsigned char>(c)) || c == ' ');
        if (!isHex) continue;
        for (char c : line)
            if (c != ' ') hex += c;
    }
    flush();
    return true;
}

// Builds keys from the vector files' key fields as they pass, "Exponent" being e before
// "Public exponent" and d after it.
class VectorKeys {
public:
    // True when the field was part of a key; key() is then the latest complete key.
    bool take(const std::string& name, const std::string& bytes) {
        const std::string hex = toHex(bytes);
        if (name == "Modulus") {
            m_hex = {};
            m_hex.n = hex;
            m_afterPublic = false;
        } else if (name == "Public exponent") {
            m_hex.e = hex;
            m_afterPublic = true;
        } else if (name == "Exponent") {
            (m_afterPublic ? m_hex.d : m_hex.e) = hex;
        } else if (name == "Prime 1") {
            m_hex.p = hex;
        } else if (name == "Prime 2") {
            m_hex.q = hex;
        } else if (name == "Prime exponent 1") {
            m_hex.dp = hex;
        } else if (name == "Prime exponent 2") {
            m_hex.dq = hex;
        } else if (name == "Coefficient") {
            m_hex.qinv = hex;
            m_key = std::make_unique<rsa_key>();
            fillKey(m_hex, *m_key);
        } else {
            return false;
        }
        return true;
    }
    rsa_key* key() { return m_key.get(); }

private:
    HexKey m_hex;
    bool m_afterPublic = false;
    std::unique_ptr<rsa_key> m_key;
};
