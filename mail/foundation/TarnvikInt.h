#pragma once
// A signed 32-bit value as a library object, for containers that hold objects.
#include <cstdint>

#include "foundation/TarnvikObject.h"

class TarnvikInt : public NonRefCountedObj {
public:
    explicit TarnvikInt(int32_t value) : m_value(value) {}
    static TarnvikInt* createNewObject(int32_t value);   // null when memory runs out

    int32_t value() const { return m_value; }

private:
    int32_t m_value;
};
