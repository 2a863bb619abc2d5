#pragma once
// Growable list of signed 32-bit integers. Capacities run 50, 100, 200, 400 ... until
// the step reaches 500,000 values. Out-of-range indexes give 0 or no action.

#include <cstdint>

class ExtIntArray {
public:
    ExtIntArray() = default;
    virtual ~ExtIntArray();
    ExtIntArray(const ExtIntArray&) = delete;
    ExtIntArray& operator=(const ExtIntArray&) = delete;

    static ExtIntArray* createNewObject();   // null when memory runs out

    bool initialize(int32_t capacity, int32_t growBy);   // allocates only on first use
    int32_t getSize() const { return m_count; }
    int32_t getCapacity() const { return m_capacity; }
    int32_t elementAt(int32_t i) const { return i >= 0 && i < m_count ? m_values[i] : 0; }
    bool append(int32_t value);   // false when the array cannot grow
    void removeAt(int32_t i);
    void clear() { m_count = 0; }

private:
    bool incrementSize();

    int32_t m_growBy = 50;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t* m_values = nullptr;
};
