#pragma once
// MD4 (RFC 1320), the digest under the NTLM password hash. Same life as Md5: ready
// after construction, padded state left behind by finalize.
#include <cstdint>

#include "crypto/BlockStream.h"

class Md4 {
public:
    static constexpr uint32_t kDigestLength = 16;

    Md4() { initialize(); }

    void initialize();
    void update(const void* bytes, uint32_t count);   // null or 0 bytes: no change
    void finalize(uint8_t digest[16]);

    void digestBytes(const void* bytes, uint32_t count, uint8_t digest[16]);

private:
    void compress(const uint8_t* blocks, size_t blockCount);

    uint32_t m_state[4];
    BlockStream<64> m_stream;
};
