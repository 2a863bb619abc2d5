#pragma once
// SHA-256, SHA-384 and SHA-512 (FIPS 180-4) in one object type whose bit size
// (256, 384 or 512) is fixed at creation. The heap forms createNew and clone return
// null when memory runs out. finalize writes the digest and resets the object, which
// is then ready for a new message of the same size.
#include <cstdint>

#include "crypto/hash/BlockStream.h"

class DataBuffer;
class DataSource;
class LogBase;
class ProgressMonitor;

class Sha2 {
public:
    static Sha2* createNew(int bitSize);
    static Sha2* createNewSha256() { return createNew(256); }
    static Sha2* createNewSha384() { return createNew(384); }
    static Sha2* createNewSha512() { return createNew(512); }

    // A copy of the running state, to finalise while this object goes on.
    Sha2* clone() const;

    void initialize(int bitSize);   // a size other than 256, 384 or 512 is only stored
    void reset();
    void update(const void* bytes, uint32_t count);   // null or 0 bytes: no change
    void finalize(uint8_t* digest);                    // 32, 48 or 64 bytes, then reset

    int bitSize() const { return m_bitSize; }
    uint32_t digestLength() const { return static_cast<uint32_t>(m_bitSize / 8); }

    // The digest of one byte run, written to out (bitSize / 8 bytes).
    static void digestBytes(int bitSize, const void* bytes, uint32_t count, uint8_t* out);

    // The digest appended to out; false when out cannot grow.
    static bool calcSha256Bytes(const void* bytes, uint32_t count, DataBuffer& out);
    static bool calcSha384Bytes(const void* bytes, uint32_t count, DataBuffer& out);
    static bool calcSha512Bytes(const void* bytes, uint32_t count, DataBuffer& out);
    static bool calcSha256(const DataBuffer& in, DataBuffer& out);
    static bool calcSha384(const DataBuffer& in, DataBuffer& out);
    static bool calcSha512(const DataBuffer& in, DataBuffer& out);
    // The digest of everything the source still delivers, appended to out (copied to
    // copy when given); an abort answers false and empties out.
    static bool calcSha256DataSource(DataSource& source, DataBuffer& out, ProgressMonitor* monitor, LogBase& log,
                                     DataBuffer* copy);
    static bool calcSha384DataSource(DataSource& source, DataBuffer& out, ProgressMonitor* monitor, LogBase& log,
                                     DataBuffer* copy);
    static bool calcSha512DataSource(DataSource& source, DataBuffer& out, ProgressMonitor* monitor, LogBase& log,
                                     DataBuffer* copy);

    explicit Sha2(int bitSize) { initialize(bitSize); }

private:
    int m_bitSize = 0;
    uint32_t m_state32[8] = {};
    uint64_t m_state64[8] = {};
    BlockStream<64> m_stream64;
    BlockStream<128> m_stream128;
};
