#include "foundation/ExtPtrArray.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/StringBuffer.h"

namespace {

constexpr int32_t kInitialSlots = 5;
constexpr int32_t kMaxGrowBy = 100000;

TarnvikObject** newSlots(int32_t n) {
    if (n <= 0 || uint64_t(n) > 0xFFFFFFFFull / sizeof(TarnvikObject*)) return nullptr;
    void* block = newCharArray(uint32_t(n * sizeof(TarnvikObject*)));
    if (!block) return nullptr;
    std::memset(block, 0, n * sizeof(TarnvikObject*));
    return static_cast<TarnvikObject**>(block);
}

}  // namespace

ExtPtrArray::~ExtPtrArray() {
    if (ownsItems) removeAllObjects();
    freeByteArray(slots_);
}

ExtPtrArray* ExtPtrArray::createNewObject() { return newObject<ExtPtrArray>(); }

bool ExtPtrArray::initialize() {
    if (slots_) return true;
    slots_ = newSlots(kInitialSlots);
    if (!slots_) return false;
    capacity_ = kInitialSlots;
    return true;
}

TarnvikObject* ExtPtrArray::elementAt(int32_t i) const {
    return i >= 0 && i < count_ ? slots_[i] : nullptr;
}

StringBuffer* ExtPtrArray::sbAt(int32_t i) const { return static_cast<StringBuffer*>(elementAt(i)); }

TarnvikObject* ExtPtrArray::lastElement() const { return elementAt(count_ - 1); }

// One more slot at the end. The block grows by growBy slots, and growBy follows the
// capacity up to 100,000, so capacities double until the step is capped.
bool ExtPtrArray::incrementSize() {
    if (!initialize()) return false;
    if (count_ + 1 <= capacity_) {
        ++count_;
        return true;
    }
    int64_t capacity = int64_t(capacity_) + growBy_;
    if (capacity <= count_ + 1) capacity = int64_t(count_) + 2;
    if (capacity > 0x7FFFFFFF) return false;
    TarnvikObject** block = newSlots(int32_t(capacity));
    if (!block) return false;
    std::memcpy(block, slots_, count_ * sizeof(TarnvikObject*));
    freeByteArray(slots_);
    slots_ = block;
    capacity_ = int32_t(capacity);
    ++count_;
    if (growBy_ < kMaxGrowBy) growBy_ = capacity_ < kMaxGrowBy ? capacity_ : kMaxGrowBy;
    return true;
}

bool ExtPtrArray::appendPtr(TarnvikObject* item) {
    if (!incrementSize()) return false;
    slots_[count_ - 1] = item;
    return true;
}

void ExtPtrArray::insertAt(int32_t i, TarnvikObject* item) {
    if (i < 0) i = 0;
    if (i > count_) i = count_;
    if (!incrementSize()) return;
    std::memmove(slots_ + i + 1, slots_ + i, (count_ - 1 - i) * sizeof(TarnvikObject*));
    slots_[i] = item;
}

void ExtPtrArray::setAt(int32_t i, TarnvikObject* item) {
    if (i < 0) return;
    while (count_ <= i) {
        if (!appendPtr(nullptr)) return;
    }
    slots_[i] = item;
}

TarnvikObject* ExtPtrArray::removeAt(int32_t i) {
    if (i < 0 || i >= count_) return nullptr;
    TarnvikObject* item = slots_[i];
    std::memmove(slots_ + i, slots_ + i + 1, (count_ - 1 - i) * sizeof(TarnvikObject*));
    slots_[--count_] = nullptr;
    return item;
}

TarnvikObject* ExtPtrArray::pop() { return removeAt(count_ - 1); }

void ExtPtrArray::clearPointers() {
    if (slots_) std::memset(slots_, 0, count_ * sizeof(TarnvikObject*));
    count_ = 0;
}

void ExtPtrArray::removeAllObjects() {
    for (int32_t i = 0; i < count_; ++i) {
        delete slots_[i];
        slots_[i] = nullptr;
    }
    count_ = 0;
}

void ExtPtrArray::removeAllSbs() {
    for (int32_t i = 0; i < count_; ++i) {
        if (slots_[i]) static_cast<StringBuffer*>(slots_[i])->deleteSelf();
        slots_[i] = nullptr;
    }
    count_ = 0;
}

bool ExtPtrArray::takeAllFrom(ExtPtrArray& other) {
    if (&other == this) return true;
    const int32_t countBefore = count_;
    for (int32_t i = 0; i < other.count_; ++i) {
        if (other.slots_[i] && !appendPtr(other.slots_[i])) {
            // Items held by both arrays would be deleted twice: the other array keeps them.
            std::memset(slots_ + countBefore, 0, (count_ - countBefore) * sizeof(TarnvikObject*));
            count_ = countBefore;
            return false;
        }
    }
    other.clearPointers();
    return true;
}
