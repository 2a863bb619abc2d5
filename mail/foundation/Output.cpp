/*
 * Sends every write through writeBytes. Without a transform a block goes straight to writeChunk;
 * with one, each piece is copied, transformed and then sent. writeChunk updates the attached
 * statistics and the Adler-32, calls the subclass's writeRaw, counts the bytes and checks the
 * monitor. The base versions of writeRaw and the positioning calls accept and do nothing.
 */
#include "foundation/Output.h"

#include <zlib.h>

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/DataTransform.h"
#include "foundation/LogBase.h"
#include "foundation/PerformanceMon.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"

Output::~Output() { delete m_transform; }

void Output::setTransform(DataTransform* transform) {
    // Skips the same pointer so the kept transform is not deleted.
    if (transform == m_transform) return;
    delete m_transform;
    m_transform = transform;
}

void Output::attachRate(uint32_t startTick, uint64_t* byteCounter, int32_t* rate) {
    m_startTick = startTick;
    m_byteCounter = byteCounter;
    m_rate = rate;
}

void Output::attachPercent(int64_t expectedTotal, int32_t* percent) {
    m_expectedTotal = expectedTotal;
    m_percent = percent;
}

bool Output::writeDb(const DataBuffer& data, ProgressMonitor* monitor, LogBase& log) {
    return writeBytes(data.getData(), data.getSize(), monitor, log);
}

bool Output::writeSb(const StringBuffer& text, ProgressMonitor* monitor, LogBase& log) {
    return writeBytes(text.getString(), text.getSize(), monitor, log);
}

bool Output::writeBytes(const void* bytes, uint32_t count, ProgressMonitor* monitor, LogBase& log) {
    // Nothing to write counts as success and touches no statistics or checksum.
    if (bytes == nullptr || count == 0) return true;
    if (m_transform == nullptr) return writeChunk(bytes, count, monitor, log);
    constexpr uint32_t kPiece = 2048;
    unsigned char work[kPiece];
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const uint32_t n = count < kPiece ? count : kPiece;
        // The transform works on a copy, so the caller's const bytes are never changed; n bytes
        // are written after it.
        std::memcpy(work, next, n);
        if (!m_transform->transform(work, n, log) || !writeChunk(work, n, monitor, log)) {
            m_failed = true;
            return false;
        }
        if (monitor != nullptr && monitor->wasAborted()) {
            m_failed = true;
            return false;
        }
        next += n;
        count -= n;
    }
    return true;
}

void Output::updateStatistics(uint32_t count, ProgressMonitor* monitor, LogBase& log) {
    // This runs before writeRaw, so the counter and percentage include a block whose write then
    // fails.
    if (m_byteCounter != nullptr) *m_byteCounter += count;
    if (m_performance != nullptr && monitor != nullptr) m_performance->updatePerformance32(count, monitor, log);
    if (m_byteCounter != nullptr && m_rate != nullptr) {
        const uint32_t now = Psdk::getTickCount();
        // The tick difference is treated as milliseconds: 50,000 bytes over 2,000 ticks gives
        // 25,000. The comparison avoids dividing by zero.
        if (now > m_startTick) *m_rate = static_cast<int32_t>(*m_byteCounter * 1000 / (now - m_startTick));
    }
    if (m_percent != nullptr) {
        // m_totalWritten is raised only after writeRaw, hence the added count.
        const uint64_t counted = m_byteCounter != nullptr ? *m_byteCounter : m_totalWritten + count;
        *m_percent = m_expectedTotal > 0 ? ProgressMonitor::percentOf(static_cast<int64_t>(counted), m_expectedTotal)
                                         : 0;
    }
}

bool Output::writeChunk(const void* bytes, uint32_t count, ProgressMonitor* monitor, LogBase& log) {
    updateStatistics(count, monitor, log);
    // The checksum covers the bytes after the transform, starting from zlib's initial value 1.
    if (m_computeAdler32)
        m_adler32 = static_cast<uint32_t>(adler32(m_adler32, static_cast<const Bytef*>(bytes), count));
    if (!writeRaw(bytes, count, monitor, log)) {
        m_failed = true;
        return false;
    }
    m_totalWritten += count;
    if (monitor != nullptr) {
        // A true answer from either call means abort.
        const bool aborted = m_progressByBytes ? monitor->consumeProgress(count, log) : monitor->abortCheck();
        if (aborted) {
            log.logError("Output aborted by application callback.");
            m_failed = true;
            return false;
        }
    }
    return true;
}
