#pragma once
// SHA-1 (FIPS 180-4). A new object is zeroed and gives the digest only after
// initialize (the one-shot forms call it); finalising leaves the padded state, so a
// further message needs initialize again. copyFrom takes over a running state.
#include <cstdint>

#include "crypto/hash/BlockDigest.h"

class DataBuffer;
class DataSource;
class LogBase;
class ProgressMonitor;

class Sha1 : public BlockDigest<Sha1, 5, true> {
public:
    void initialize();
    void finalize(uint8_t digest[20]);        // a null output changes nothing
    bool finalizeToBuffer(DataBuffer& out);   // appends; false when out cannot grow
    void copyFrom(const Sha1& other) { *this = other; }

    using BlockDigest::digestBytes;
    // The digest appended to out, with an object of their own.
    static void digestBytes(const void* bytes, uint32_t count, DataBuffer& out);
    static void digestData(const DataBuffer& in, DataBuffer& out);
    // Replaces out with the digest of everything the source still delivers (copied to
    // copy when given); an abort answers false with the digest of what was read.
    static bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                                 DataBuffer* copy);

private:
    friend class BlockDigest<Sha1, 5, true>;
    void compress(const uint8_t* blocks, size_t blockCount);
};
