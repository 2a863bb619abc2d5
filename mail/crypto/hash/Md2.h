#pragma once
// MD2 (RFC 1319), kept for old certificate signatures. Unlike Md5 a new object holds
// no state: every digest begins with initialize (the one-shot forms do it).
#include <cstdint>

class DataBuffer;
class DataSource;
class LogBase;
class ProgressMonitor;

class Md2 {
public:
    static constexpr uint32_t kDigestLength = 16;

    void initialize();
    void update(const void* bytes, uint32_t count);   // null or 0 bytes: no change
    void finalize(uint8_t digest[16]);
    bool finalize(DataBuffer& out);   // appends the digest; false when out cannot grow

    void digestBytes(const void* bytes, uint32_t count, uint8_t digest[16]);
    bool digestBytes(const void* bytes, uint32_t count, DataBuffer& out);   // appends
    bool digestData(const DataBuffer& in, DataBuffer& out);                 // appends
    // Replaces out with the digest of everything the source still delivers (copied to
    // copy when given); an abort answers false with the digest of what was read.
    bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                          DataBuffer* copy);

private:
    void processBlock();
    void updateChecksum();

    uint8_t m_checksum[16];
    uint8_t m_state[48];
    uint8_t m_block[16];
    uint32_t m_blockCount;
};
