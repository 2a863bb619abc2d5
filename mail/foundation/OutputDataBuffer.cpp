/*
 * Writes into a borrowed DataBuffer at its own 32-bit position. It grows the buffer itself and
 * raises the buffer's size only when a write ends past it. m_failedToGrow stays set after a failed
 * growth and refuses later writes and seeks.
 */
#include "foundation/OutputDataBuffer.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

OutputDataBuffer::OutputDataBuffer(DataBuffer* target)
    : Output(kMemory), m_target(target), m_position(target != nullptr ? target->getSize() : 0) {}

bool OutputDataBuffer::writeRaw(const void* bytes, uint32_t count, ProgressMonitor*, LogBase& log) {
    if (count == 0) return true;
    if (m_failedToGrow || m_target == nullptr) return false;
    // 64-bit sums: near 4 GiB the 32-bit ones would wrap into a small, wrong capacity.
    const uint64_t needed = uint64_t(m_position) + count + 8;
    // Example: position 1000 and count 200 give needed 1208 and wanted 1812; the extra half avoids
    // growing again on every write.
    const uint64_t wanted = needed + needed / 2;
    if (m_target->getCapacity() < needed) {
        // A wanted size above 32 bits falls back to the exact need; a need above 32 bits fails.
        const uint64_t capacity = wanted <= UINT32_MAX ? wanted : needed;
        if (capacity > UINT32_MAX || !m_target->ensureBuffer(static_cast<uint32_t>(capacity))) {
            log.logError("Failed to allocate memory for output data buffer.");
            log.logDataInt64("ensureSz0", static_cast<int64_t>(needed));
            log.logDataInt64("ensureSz", static_cast<int64_t>(wanted));
            log.logDataInt64("m_idx", m_position);
            log.logDataInt64("size", count);
            m_failedToGrow = true;
            return false;
        }
    }
    const uint32_t size = m_target->getSize();
    unsigned char* data = m_target->getData();
    // A gap left by setOutputPosition past the end is zero-filled, so no stale bytes appear.
    if (m_position > size) std::memset(data + size, 0, m_position - size);
    std::memcpy(data + m_position, bytes, count);
    m_position += count;
    // An overwrite inside the existing data keeps the size.
    if (m_position > size) m_target->setSize(m_position);
    return true;
}

bool OutputDataBuffer::seekToEnd(LogBase&) {
    if (m_target == nullptr) return false;
    m_position = m_target->getSize();
    return true;
}

bool OutputDataBuffer::setOutputPosition(int64_t position, LogBase&) {
    if (m_failedToGrow || position < 0 || position >= (int64_t(1) << 32) || m_target == nullptr) return false;
    m_position = static_cast<uint32_t>(position);
    // A position at or past the end reserves room through that byte; UINT32_MAX is refused because
    // adding 1 would wrap.
    if (m_position >= m_target->getSize()) return m_position < UINT32_MAX && m_target->ensureBuffer(m_position + 1);
    return true;
}

int64_t OutputDataBuffer::getOutputPosition() { return m_target != nullptr ? m_position : 0; }

bool OutputDataBuffer::resetOutput(LogBase&) {
    m_position = 0;
    // The failed-growth flag is not cleared here.
    if (m_target != nullptr) m_target->clear();
    return true;
}
