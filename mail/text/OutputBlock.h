#pragma once
// Output gathered in a small block on the stack and appended to a DataBuffer whenever
// the block is full and once at the end, so that the buffer grows in steps rather than
// unit by unit. Units are appended in the machine's byte order.
#include <cstdint>

#include "foundation/DataBuffer.h"

template <typename Unit, uint32_t N>
class OutputBlock {
public:
    explicit OutputBlock(DataBuffer& out) : m_out(out) {}
    ~OutputBlock() { flush(); }
    OutputBlock(const OutputBlock&) = delete;
    OutputBlock& operator=(const OutputBlock&) = delete;

    void put(Unit u) {
        if (m_used == N) flush();
        m_units[m_used++] = u;
    }
    void put2(Unit a, Unit b) {
        put(a);
        put(b);
    }
    void flush() {
        if (m_used) m_out.append(m_units, m_used * uint32_t(sizeof(Unit)));
        m_used = 0;
    }

private:
    DataBuffer& m_out;
    Unit m_units[N];
    uint32_t m_used = 0;
};
