/*
 * Wraps a subclass's chunk reader so that each successful read is counted and passed to the
 * optional CRC-32, the owned observer and the progress monitor. discardBytes calls readSourceChunk
 * directly instead, so the bytes it drops reach none of these.
 */
#include "foundation/DataSource.h"

#include "foundation/ArrayAlloc.h"
#include "foundation/DataTransform.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"

// The observer is owned, so it is deleted with the source.
DataSource::~DataSource() { delete m_observer; }

void DataSource::setObserver(DataTransform* observer) {
    // Setting the observer already held must not delete it.
    if (observer == m_observer) return;
    delete m_observer;
    m_observer = observer;
}

// The base source is empty: each call reports the end of the stream with no bytes.
bool DataSource::readSourceChunk(void*, uint32_t, uint32_t& bytesRead, bool& endOfStream, ProgressMonitor*,
                                 LogBase&) {
    bytesRead = 0;
    endOfStream = true;
    return true;
}

bool DataSource::readSourcePM(void* buffer, uint32_t maximum, uint32_t& bytesRead, bool& endOfStream,
                              ProgressMonitor* monitor, LogBase& log) {
    bytesRead = 0;
    endOfStream = false;
    const bool ok = readSourceChunk(buffer, maximum, bytesRead, endOfStream, monitor, log);
    // A failed or empty read leaves the total, CRC and observer untouched and skips the abort
    // poll.
    if (!ok || bytesRead == 0) return ok;
    m_totalRead += bytesRead;
    if (m_computeCrc) m_crc.update(buffer, bytesRead);
    if (m_observer != nullptr) m_observer->observe(static_cast<const unsigned char*>(buffer), bytesRead, log);
    if (monitor != nullptr) {
        const bool aborted = m_progressByBytes ? monitor->consumeProgress(bytesRead, log) : monitor->abortCheck();
        if (aborted) {
            log.logError("Source read aborted by application callback.");
            return false;
        }
    }
    return true;
}

bool DataSource::readSource(void* buffer, uint32_t maximum, uint32_t& bytesRead, ProgressMonitor* monitor,
                            LogBase& log) {
    bool endOfStream = false;
    return readSourcePM(buffer, maximum, bytesRead, endOfStream, monitor, log);
}

bool DataSource::discardBytes(int64_t count, ProgressMonitor* monitor, LogBase& log) {
    constexpr uint32_t kScratch = 20000;
    unsigned char* scratch = newUcharArray(kScratch + 8);
    if (scratch == nullptr) return false;
    bool ok = true;
    while (count > 0 && !endOfStream()) {
        // Chunks are at most 20,000 bytes: discarding 50,000 reads 20,000, then 20,000, then
        // 10,000.
        const uint32_t want = count < kScratch ? static_cast<uint32_t>(count) : kScratch;
        uint32_t got = 0;
        bool atEnd = false;
        if (!readSourceChunk(scratch, want, got, atEnd, monitor, log)) {
            ok = false;
            break;
        }
        count -= got;
        // A short read ends the loop, and it counts as success only if the chunk reader set its
        // end flag.
        if (got < want) {
            ok = atEnd;
            break;
        }
    }
    freeByteArray(scratch);
    return ok;
}
