#pragma once
// SHA-1 (FIPS 180-4). A new object is zeroed and gives the digest only after
// initialize (the one-shot forms call it); finalising leaves the padded state, so a
// further message needs initialize again. copyFrom takes over a running state.
#include <cstdint>

#include "crypto/BlockStream.h"

class DataBuffer;

class Sha1 {
public:
    static constexpr uint32_t kDigestLength = 20;

    Sha1();

    void initialize();
    void update(const void* bytes, uint32_t count);   // null or 0 bytes: no change
    void finalize(uint8_t digest[20]);                 // a null output changes nothing
    bool finalizeToBuffer(DataBuffer& out);            // appends; false when out cannot grow
    void copyFrom(const Sha1& other);

    void digestBytes(const void* bytes, uint32_t count, uint8_t digest[20]);
    // The digest appended to out, with an object of their own.
    static void digestBytes(const void* bytes, uint32_t count, DataBuffer& out);
    static void digestData(const DataBuffer& in, DataBuffer& out);

private:
    void compress(const uint8_t* blocks, size_t blockCount);

    uint32_t m_state[5];
    BlockStream<64> m_stream;
};
