#pragma once
// A pull reader. readSourcePM reads one chunk through the subclass's readSourceChunk,
// counts it, feeds the optional CRC-32 and observer, and reports it to the monitor
// (its amount when progress-by-bytes is set, else only an abort poll). An abort fails
// the read with "Source read aborted by application callback.".
#include <cstdint>
#include "foundation/ZipCRC.h"

class DataTransform;
class LogBase;
class ProgressMonitor;

class DataSource {
public:
    DataSource() = default;
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;
    virtual ~DataSource();

    bool readSourcePM(void* buffer, uint32_t maximum, uint32_t& bytesRead, bool& endOfStream,
                      ProgressMonitor* monitor, LogBase& log);
    bool readSource(void* buffer, uint32_t maximum, uint32_t& bytesRead, ProgressMonitor* monitor, LogBase& log);
    bool atEndOfStream() { return endOfStream(); }
    void closeDataSource() { closeSource(); }

    virtual void closeSource() {}
    virtual bool readSourceChunk(void* buffer, uint32_t maximum, uint32_t& bytesRead, bool& endOfStream,
                                 ProgressMonitor* monitor, LogBase& log);
    virtual bool endOfStream() { return true; }
    virtual bool setSourcePosition(int64_t) { return false; }
    virtual bool skipSourceBytes(int64_t) { return false; }
    virtual int64_t getSourcePosition() { return 0; }
    virtual void rewindSource() {}
    virtual bool scanForSignature(uint32_t) { return false; }
    // Reads and drops count bytes (not counted in the total); reaching the end of the
    // stream early is success, a failed read is not.
    virtual bool discardBytes(int64_t count, ProgressMonitor* monitor, LogBase& log);

    void setObserver(DataTransform* observer);   // owned from now on
    void setComputeCrc(bool on) { m_computeCrc = on; }
    uint32_t getCrc32() const { return m_crc.getCrc32(); }
    void setProgressByBytes(bool on) { m_progressByBytes = on; }
    uint64_t getTotalRead() const { return m_totalRead; }

private:
    ZipCRC m_crc;
    DataTransform* m_observer = nullptr;
    uint64_t m_totalRead = 0;
    bool m_computeCrc = false;
    bool m_progressByBytes = false;
};
