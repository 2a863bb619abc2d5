#include "foundation/ExtIntArray.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"

namespace {

constexpr int32_t kMinGrowBy = 4;
constexpr int32_t kMaxGrowBy = 500000;
constexpr int32_t kLargeGrowBy = 1000;
constexpr int32_t kFallbackGrowBy = 20;

int32_t* newValues(int64_t n) {
    if (n <= 0 || n > 0x7FFFFFFF || uint64_t(n) * sizeof(int32_t) > 0xFFFFFFFFull) return nullptr;
    return reinterpret_cast<int32_t*>(newCharArray(uint32_t(n * sizeof(int32_t))));
}

}  // namespace

ExtIntArray::~ExtIntArray() { freeByteArray(values_); }

ExtIntArray* ExtIntArray::createNewObject() { return newObject<ExtIntArray>(); }

bool ExtIntArray::initialize(int32_t capacity, int32_t growBy) {
    growBy_ = growBy;
    if (values_) return true;
    if (capacity <= 0) capacity = 2;
    values_ = newValues(capacity);
    if (!values_) return false;
    capacity_ = capacity;
    return true;
}

// One more value at the end; the step follows the capacity up to 500,000. A large step
// that cannot be had is retried once with a small one.
bool ExtIntArray::incrementSize() {
    if (count_ + 1 <= capacity_) {
        ++count_;
        return true;
    }
    if (growBy_ < kMinGrowBy) growBy_ = kMinGrowBy;
    int32_t* block = newValues(int64_t(capacity_) + growBy_);
    if (!block && growBy_ > kLargeGrowBy) {
        growBy_ = kFallbackGrowBy;
        block = newValues(int64_t(capacity_) + growBy_);
    }
    if (!block) return false;
    if (count_) std::memcpy(block, values_, count_ * sizeof(int32_t));
    freeByteArray(values_);
    values_ = block;
    capacity_ += growBy_;
    ++count_;
    if (growBy_ < kMaxGrowBy) growBy_ = capacity_ < kMaxGrowBy ? capacity_ : kMaxGrowBy;
    return true;
}

bool ExtIntArray::append(int32_t value) {
    if (!incrementSize()) return false;
    values_[count_ - 1] = value;
    return true;
}

void ExtIntArray::removeAt(int32_t i) {
    if (i < 0 || i >= count_) return;
    std::memmove(values_ + i, values_ + i + 1, (count_ - 1 - i) * sizeof(int32_t));
    --count_;
}
