#pragma once
// Writes straight into the free room at the end of a DataBuffer: the room for the most
// bytes a conversion can produce is reserved first, the bytes written are kept when the
// writer goes out of scope. Saves the copying of staged blocks on the hot paths.
#include <algorithm>
#include <cstdint>

#include "foundation/DataBuffer.h"

class TailWriter {
public:
    TailWriter(DataBuffer& out, uint64_t maxBytes) : m_out(out) {
        const uint64_t wanted = uint64_t(out.getSize()) + maxBytes;
        if (wanted > UINT32_MAX) return;
        // Growing by half at least keeps repeated writes into one buffer linear.
        uint64_t capacity = out.getCapacity();
        if (capacity < wanted) capacity = std::min<uint64_t>(std::max(wanted, capacity + capacity / 2), UINT32_MAX);
        // A borrowed block is never written: reallocating makes the buffer own a copy.
        const bool room = out.isBorrowed() ? out.reallocate(uint32_t(capacity))
                                           : out.ensureBuffer(uint32_t(capacity));
        if (room && out.getData())
            m_next = out.getData() + out.getSize();
    }
    ~TailWriter() {
        if (m_next) m_out.setSize(uint32_t(m_next - m_out.getData()));
    }
    TailWriter(const TailWriter&) = delete;
    TailWriter& operator=(const TailWriter&) = delete;

    bool ready() const { return m_next != nullptr; }   // false when memory ran out
    void put(uint8_t b) { *m_next++ = b; }
    void putUnitLe(uint32_t unit) {
        m_next[0] = uint8_t(unit);
        m_next[1] = uint8_t(unit >> 8);
        m_next += 2;
    }
    uint8_t* cursor() { return m_next; }
    void advance(uint32_t n) { m_next += n; }

private:
    DataBuffer& m_out;
    uint8_t* m_next = nullptr;
};
