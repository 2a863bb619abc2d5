#pragma once
// Moves numbers between LibTomMath, unsigned big-endian octets and word numbers
// (WordBigNum.h). Every LibTomMath result is checked: a failure (memory runs out)
// answers false or null and appends nothing.
#include <tommath.h>

#include <cstdint>

class DataBuffer;
struct WordBigNum;

// A LibTomMath integer for the length of a scope; clearing it zeroes its digits.
class MpInt {
public:
    MpInt() : m_ready(mp_init(&m_value) == MP_OKAY) {}
    ~MpInt() {
        if (m_ready) mp_clear(&m_value);
    }
    MpInt(const MpInt&) = delete;
    MpInt& operator=(const MpInt&) = delete;

    bool ready() const { return m_ready; }   // false when memory ran out
    mp_int& value() { return m_value; }
    const mp_int& value() const { return m_value; }

private:
    mp_int m_value;
    bool m_ready;
};

// n becomes the octets read as an unsigned magnitude (no octets: zero).
bool mpFromUnsignedBytes(mp_int& n, const void* bytes, uint32_t count);
// Appends |n|, most significant octet first; zero appends nothing.
bool mpToUnsignedBytes(const mp_int& n, DataBuffer& out);

bool bnToMpInt(const WordBigNum* x, mp_int& n);   // false, and n untouched, for null
WordBigNum* bnFromMpInt(const mp_int& n);         // the magnitude; null when memory runs out
