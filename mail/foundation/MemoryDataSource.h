#pragma once
// A DataSource over one block of memory, borrowed from the caller or owned (owned
// blocks come from newCharArray/newUcharArray or StringBuffer::releaseString). A new
// block replaces the old one, which is freed when owned; the position returns to 0.
#include <cstdint>
#include "foundation/DataSource.h"

class StringBuffer;

class MemoryDataSource : public DataSource {
public:
    MemoryDataSource() = default;
    ~MemoryDataSource() override { release(); }

    void setSource(const void* bytes, uint64_t size);   // borrowed
    void takeSource(void* bytes, uint64_t size);        // owned from now on
    void setFromSb(StringBuffer& sb);                   // takes the string's text; empty: none
    void release();

    void closeSource() override { release(); }
    // Handed the source's own block with the whole size as maximum, it answers the
    // block without copying (at position 0 only).
    bool readSourceChunk(void* buffer, uint32_t maximum, uint32_t& bytesRead, bool& endOfStream,
                         ProgressMonitor* monitor, LogBase& log) override;
    bool endOfStream() override { return m_position >= m_size; }
    bool setSourcePosition(int64_t position) override;
    bool skipSourceBytes(int64_t count) override;
    int64_t getSourcePosition() override { return static_cast<int64_t>(m_position); }
    void rewindSource() override { m_position = 0; }
    // Finds four bytes equal to value in the processor's byte order, from the position
    // on; found: the position follows them.
    bool scanForSignature(uint32_t value) override;
    bool discardBytes(int64_t count, ProgressMonitor*, LogBase&) override { return skipSourceBytes(count); }

private:
    void replace(const unsigned char* bytes, uint64_t size, bool owned);

    bool m_owned = false;
    const unsigned char* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};
