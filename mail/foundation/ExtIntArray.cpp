/*
 * Keeps 32-bit values in one block that is reallocated and copied each time it fills. The growth
 * step tracks the capacity, so the capacity grows geometrically.
 */
#include "foundation/ExtIntArray.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"

namespace {

constexpr int32_t kMinGrowBy = 4;
constexpr int32_t kMaxGrowBy = 500000;
constexpr int32_t kLargeGrowBy = 1000;
constexpr int32_t kFallbackGrowBy = 20;

int32_t* newValues(int64_t n) {
    // Rejects counts whose byte size needs more than 32 bits: 2^30 values would need 2^32 bytes.
    if (n <= 0 || n > 0x7FFFFFFF || uint64_t(n) * sizeof(int32_t) > 0xFFFFFFFFull) return nullptr;
    return reinterpret_cast<int32_t*>(newCharArray(uint32_t(n * sizeof(int32_t))));
}

}  // namespace

ExtIntArray::~ExtIntArray() { freeByteArray(m_values); }

ExtIntArray* ExtIntArray::createNewObject() { return newObject<ExtIntArray>(); }

bool ExtIntArray::initialize(int32_t capacity, int32_t growBy) {
    // The step is stored even when the block already exists, and a capacity of 0 or less becomes
    // 2.
    m_growBy = growBy;
    if (m_values) return true;
    if (capacity <= 0) capacity = 2;
    m_values = newValues(capacity);
    if (!m_values) return false;
    m_capacity = capacity;
    return true;
}

// One more value at the end; the step follows the capacity up to 500,000. A large step
// that cannot be had is retried once with a small one.
bool ExtIntArray::incrementSize() {
    if (m_count + 1 <= m_capacity) {
        ++m_count;
        return true;
    }
    if (m_growBy < kMinGrowBy) m_growBy = kMinGrowBy;
    int32_t* block = newValues(int64_t(m_capacity) + m_growBy);
    // Only steps above 1,000 are retried, and the retry uses 20 values. After any success the step
    // again follows the capacity.
    if (!block && m_growBy > kLargeGrowBy) {
        m_growBy = kFallbackGrowBy;
        block = newValues(int64_t(m_capacity) + m_growBy);
    }
    if (!block) return false;
    if (m_count) std::memcpy(block, m_values, m_count * sizeof(int32_t));
    freeByteArray(m_values);
    m_values = block;
    m_capacity += m_growBy;
    ++m_count;
    // Example: from the default step of 50 with no block, capacities run 50, 100, 200, 400.
    if (m_growBy < kMaxGrowBy) m_growBy = m_capacity < kMaxGrowBy ? m_capacity : kMaxGrowBy;
    return true;
}

bool ExtIntArray::append(int32_t value) {
    if (!incrementSize()) return false;
    m_values[m_count - 1] = value;
    return true;
}

void ExtIntArray::removeAt(int32_t i) {
    if (i < 0 || i >= m_count) return;
    // Later values shift down one place, so order is kept.
    std::memmove(m_values + i, m_values + i + 1, (m_count - 1 - i) * sizeof(int32_t));
    --m_count;
}
