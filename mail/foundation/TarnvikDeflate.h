#pragma once
// An endless compressed stream in each direction, as SSH "zlib" compression uses.
// Compressing: beginCompress writes the zlib header 0x78 0x9C, then every payload is
// deflated by zlib (raw, no header of its own) and ended with a partial flush, so the
// peer can decompress each payload at once; the Adler-32 of everything fed is kept.
// Decompressing: the library's own InflateState, with or without a zlib header.
// The owner sets the level and the work buffer before compressing. An inflate limit
// makes one decompress call fail once it would add more than that many bytes.
#include <cstdint>
#include <zlib.h>

class DataBuffer;
class InflateState;
class LogBase;
class ProgressMonitor;

class TarnvikDeflate {
public:
    TarnvikDeflate() = default;
    ~TarnvikDeflate();
    TarnvikDeflate(const TarnvikDeflate&) = delete;
    TarnvikDeflate& operator=(const TarnvikDeflate&) = delete;

    void setLevel(int level) { m_level = level; }
    bool setWorkBufferSize(uint32_t size);   // false when memory runs out

    bool beginCompress(DataBuffer& out, LogBase& log);
    bool moreCompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    uint32_t getAdler32() const { return m_adler32; }   // of every payload fed since beginCompress

    bool beginDecompress(bool expectZlibHeader, const DataBuffer& in, DataBuffer& out, LogBase& log,
                         ProgressMonitor* monitor);
    bool moreDecompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    void setInflateLimit(uint32_t bytes) { m_inflateLimit = bytes; }   // 0: none

private:
    void endDeflate();
    bool inflateInto(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);

    int m_level = Z_DEFAULT_COMPRESSION;
    z_stream* m_deflate = nullptr;
    InflateState* m_inflate = nullptr;
    unsigned char* m_work = nullptr;
    uint32_t m_workSize = 0;
    uint32_t m_adler32 = 1;
    uint32_t m_inflateLimit = 0;
};
