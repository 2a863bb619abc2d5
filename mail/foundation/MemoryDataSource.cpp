/*
 * Keeps a read cursor over one memory block for the DataSource interface. Each method that
 * installs or drops a block goes through replace, which frees an owned old block and sets the
 * cursor back to 0. Reads, skips and seeks keep the cursor within 0 to the block's size.
 */
#include "foundation/MemoryDataSource.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/StringBuffer.h"

void MemoryDataSource::replace(const unsigned char* bytes, uint64_t size, bool owned) {
    // The address check matters when the same owned block is handed in again: it stays alive
    // instead of being freed and then stored.
    if (m_owned && m_data != bytes) freeByteArray(const_cast<unsigned char*>(m_data));
    m_data = bytes;
    // A null block gets size 0 whatever size was passed, so reads see an empty source.
    m_size = bytes != nullptr ? size : 0;
    // A null block is never marked owned, so a later replace never tries to free it.
    m_owned = owned && bytes != nullptr;
    m_position = 0;
}

void MemoryDataSource::setSource(const void* bytes, uint64_t size) {
    replace(static_cast<const unsigned char*>(bytes), size, false);
}

void MemoryDataSource::takeSource(void* bytes, uint64_t size) {
    replace(static_cast<const unsigned char*>(bytes), size, true);
}

void MemoryDataSource::setFromSb(StringBuffer& sb) {
    if (sb.getSize() == 0) {
        release();
        return;
    }
    uint32_t length = 0;
    char* text = sb.releaseString(length);
    // When the text cannot be taken, the current block and position stay as they were.
    if (text == nullptr) return;
    replace(reinterpret_cast<unsigned char*>(text), length, true);
}

void MemoryDataSource::release() { replace(nullptr, 0, false); }

bool MemoryDataSource::readSourceChunk(void* buffer, uint32_t maximum, uint32_t& bytesRead, bool& endOfStream,
                                       ProgressMonitor*, LogBase&) {
    bytesRead = 0;
    endOfStream = false;
    if (buffer == nullptr || maximum == 0) return false;
    if (m_data == nullptr || m_size == 0) {
        endOfStream = true;
        return true;
    }
    // The bytes are already in the caller's buffer, so only the cursor moves. From any other
    // position the call fails, because the caller expects the whole block.
    if (buffer == m_data && maximum == m_size) {
        if (m_position != 0) return false;
        m_position = m_size;
        bytesRead = maximum;
        endOfStream = true;
        return true;
    }
    // Guarded so that a position past the size gives 0 instead of wrapping. Example: size 10,
    // position 7, maximum 8 gives n 3 and end of stream.
    const uint64_t left = m_position < m_size ? m_size - m_position : 0;
    const uint32_t n = left < maximum ? static_cast<uint32_t>(left) : maximum;
    if (n > 0) std::memmove(buffer, m_data + m_position, n);
    m_position += n;
    bytesRead = n;
    endOfStream = m_position >= m_size;
    return true;
}

bool MemoryDataSource::setSourcePosition(int64_t position) {
    if (position < 0) position = 0;
    m_position = static_cast<uint64_t>(position) > m_size ? m_size : static_cast<uint64_t>(position);
    return true;
}

bool MemoryDataSource::skipSourceBytes(int64_t count) {
    // Clamped in unsigned steps, so no count can overflow the position.
    if (m_position > m_size) m_position = m_size;
    if (count >= 0) {
        const uint64_t forward = static_cast<uint64_t>(count);
        m_position = forward >= m_size - m_position ? m_size : m_position + forward;
    } else {
        // Negates in unsigned arithmetic, so INT64_MIN gives 2^63 without signed overflow.
        // Example: -3 gives 3.
        const uint64_t back = ~static_cast<uint64_t>(count) + 1;
        m_position = back >= m_position ? 0 : m_position - back;
    }
    return true;
}

bool MemoryDataSource::scanForSignature(uint32_t value) {
    if (m_data == nullptr) return false;
    // Steps one byte at a time, so a match at an unaligned offset is found; memcpy avoids an
    // unaligned load.
    while (m_position + 4 <= m_size) {
        uint32_t word;
        std::memcpy(&word, m_data + m_position, 4);
        if (word == value) {
            m_position += 4;
            return true;
        }
        ++m_position;
    }
    // With no match the cursor goes to the end, so the next read reports end of stream.
    m_position = m_size;
    return false;
}
