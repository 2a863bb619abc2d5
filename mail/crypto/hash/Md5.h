#pragma once
// MD5 (RFC 1321). A new object is ready for a message; finalize leaves the padded
// state behind, so a further message needs initialize first (the one-shot forms
// do it). copyFrom takes over a running state, so a copy can be finalised while the
// original goes on absorbing.
#include <cstdint>

#include "crypto/hash/BlockDigest.h"

class DataBuffer;
class DataSource;
class LogBase;
class ProgressMonitor;
class StringBuffer;

class Md5 : public BlockDigest<Md5, 4, false> {
public:
    Md5() { initialize(); }

    void initialize();
    void copyFrom(const Md5& other) { *this = other; }

    void digestString(const StringBuffer& text, uint8_t digest[16]);   // without the terminator
    void digestData(const DataBuffer& data, uint8_t digest[16]);
    // Everything the source still delivers, read in 20,000-byte chunks (copied to copy
    // when given); an abort answers false with the digest of what was read.
    bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, uint8_t digest[16],
                          DataBuffer* copy);

private:
    friend class BlockDigest<Md5, 4, false>;
    void compress(const uint8_t* blocks, size_t blockCount);
};
