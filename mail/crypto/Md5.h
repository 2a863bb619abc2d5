#pragma once
// MD5 (RFC 1321). A new object is ready for a message; finalize leaves the padded
// state behind, so a further message needs initialize first (the one-shot forms
// do it). copyFrom takes over a running state, so a copy can be finalised while the
// original goes on absorbing.
#include <cstdint>

#include "crypto/BlockStream.h"

class DataBuffer;
class StringBuffer;

class Md5 {
public:
    static constexpr uint32_t kDigestLength = 16;

    Md5() { initialize(); }

    void initialize();
    void update(const void* bytes, uint32_t count);   // null or 0 bytes: no change
    void finalize(uint8_t digest[16]);
    void copyFrom(const Md5& other);

    void digestBytes(const void* bytes, uint32_t count, uint8_t digest[16]);
    void digestString(const StringBuffer& text, uint8_t digest[16]);   // without the terminator
    void digestData(const DataBuffer& data, uint8_t digest[16]);

private:
    void compress(const uint8_t* blocks, size_t blockCount);

    uint32_t m_state[4];
    BlockStream<64> m_stream;
};
