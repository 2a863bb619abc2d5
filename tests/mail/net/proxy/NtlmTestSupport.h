#pragma once
// NTLM messages for the tests: a TYPE2 challenge built from its fields, the fields of
// a TYPE3 read back, and a random source that answers a fixed byte.
#include <cstdint>
#include <cstring>
#include <string>

#include "crypto/TarnvikRand.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

inline void putLe(std::string& s, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}

inline std::string base64(const std::string& bytes) {
    StringBuffer text;
    ContentCoding::encodeBase64NoCrLf(bytes.data(), uint32_t(bytes.size()), text);
    return text.getString();
}

inline std::string unbase64(const std::string& text) {
    DataBuffer bytes;
    ContentCoding::decodeBase64(text.data(), uint32_t(text.size()), bytes);
    return std::string(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize());
}

// A TYPE2 message: target name and target info follow the 48-byte header.
inline std::string type2Message(uint32_t flags, const std::string& challenge, const std::string& targetName = "",
                                const std::string& targetInfo = "") {
    std::string m(48, '\0');
    std::memcpy(&m[0], "NTLMSSP", 8);
    putLe(m, 8, 2, 4);
    putLe(m, 12, uint32_t(targetName.size()), 2);
    putLe(m, 14, uint32_t(targetName.size()), 2);
    putLe(m, 16, 48, 4);
    putLe(m, 20, flags, 4);
    std::memcpy(&m[24], challenge.data(), 8);
    putLe(m, 40, uint32_t(targetInfo.size()), 2);
    putLe(m, 42, uint32_t(targetInfo.size()), 2);
    putLe(m, 44, uint32_t(48 + targetName.size()), 4);
    return m + targetName + targetInfo;
}

// The bytes a TYPE3 security buffer names.
inline std::string type3Field(const std::string& m, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(m.data()) + at;
    const uint32_t length = p[0] | p[1] << 8;
    const uint32_t offset = p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24;
    return offset + length <= m.size() ? m.substr(offset, length) : "<outside>";
}

// The client challenge the tests expect: every random byte is 0xaa while it lives.
class FixedRandom {
public:
    FixedRandom() { TarnvikRand::setSource(&fill); }
    ~FixedRandom() { TarnvikRand::setSource(nullptr); }

private:
    static bool fill(void* out, size_t count) {
        std::memset(out, 0xaa, count);
        return true;
    }
};
