#pragma once
// RIPEMD-128, RIPEMD-160, RIPEMD-256 and RIPEMD-320, one engine for the four widths
// (Words chaining words: 4, 5, 8, 10). initialize starts a message; finalize writes
// the digest (Words * 4 bytes) and leaves the padded state.
#include <cstdint>

#include "crypto/hash/BlockDigest.h"

class DataBuffer;
class DataSource;
class LogBase;
class ProgressMonitor;

template <int Words>
class Ripemd : public BlockDigest<Ripemd<Words>, Words, false> {
public:
    void initialize();
    // Appends the digest of everything the source still delivers (copied to copy when
    // given); an abort answers false with the digest of what was read.
    bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                          DataBuffer* copy);

private:
    friend class BlockDigest<Ripemd<Words>, Words, false>;
    void compress(const uint8_t* blocks, size_t blockCount);
};

using Ripemd128 = Ripemd<4>;
using Ripemd160 = Ripemd<5>;
using Ripemd256 = Ripemd<8>;
using Ripemd320 = Ripemd<10>;

extern template class Ripemd<4>;
extern template class Ripemd<5>;
extern template class Ripemd<8>;
extern template class Ripemd<10>;
