#pragma once
// A push writer. writeBytes counts what it writes, keeps an optional Adler-32, passes
// each block through an optional transform (in pieces of at most 2048 bytes), updates
// the transfer statistics its owner attached, and reports to the monitor (the amount
// when progress-by-bytes is set, else only an abort poll). An abort fails the write
// with "Output aborted by application callback.". A failed write sets failed for good.
#include <cstdint>

class DataBuffer;
class DataTransform;
class LogBase;
class PerformanceMon;
class ProgressMonitor;
class StringBuffer;

class Output {
public:
    enum Kind : uint8_t { kGeneric = 0, kMemory = 1, kFile = 2, kSocket = 5 };

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    virtual ~Output();

    bool writeBytes(const void* bytes, uint32_t count, ProgressMonitor* monitor, LogBase& log);
    bool writeDb(const DataBuffer& data, ProgressMonitor* monitor, LogBase& log);
    bool writeSb(const StringBuffer& text, ProgressMonitor* monitor, LogBase& log);

    virtual bool writeRaw(const void*, uint32_t, ProgressMonitor*, LogBase&) { return true; }
    virtual bool seekToEnd(LogBase&) { return true; }
    virtual bool setOutputPosition(int64_t, LogBase&) { return true; }
    virtual int64_t getOutputPosition() { return 0; }
    virtual bool resetOutput(LogBase&) { return true; }

    Kind kind() const { return m_kind; }
    bool hasFailed() const { return m_failed; }
    uint64_t getTotalWritten() const { return m_totalWritten; }
    void setTransform(DataTransform* transform);   // owned from now on
    void setComputeAdler32(bool on) { m_computeAdler32 = on; }
    uint32_t getAdler32() const { return m_adler32; }
    void setProgressByBytes(bool on) { m_progressByBytes = on; }

    // Transfer statistics of the owner: the rate in bytes per second since startTick
    // (needs the byte counter), the percentage of the counter out of expectedTotal, and
    // a rate monitor fed when a progress monitor is given. Null detaches.
    void attachRate(uint32_t startTick, uint64_t* byteCounter, int32_t* rate);
    void attachPercent(int64_t expectedTotal, int32_t* percent);
    void attachPerformanceMon(PerformanceMon* monitor) { m_performance = monitor; }

protected:
    explicit Output(Kind kind) : m_kind(kind) {}

private:
    bool writeChunk(const void* bytes, uint32_t count, ProgressMonitor* monitor, LogBase& log);
    void updateStatistics(uint32_t count, ProgressMonitor* monitor, LogBase& log);

    DataTransform* m_transform = nullptr;
    Kind m_kind = kGeneric;
    bool m_failed = false;
    uint64_t m_totalWritten = 0;
    bool m_computeAdler32 = false;
    uint32_t m_adler32 = 1;
    bool m_progressByBytes = false;
    uint32_t m_startTick = 0;
    int32_t* m_rate = nullptr;
    uint64_t* m_byteCounter = nullptr;
    PerformanceMon* m_performance = nullptr;
    int64_t m_expectedTotal = 0;
    int32_t* m_percent = nullptr;
};
