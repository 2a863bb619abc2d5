/*
 * Stores pointers in one block that is zero-filled when allocated and grows by copying the used
 * slots into a larger block. Each removal nulls the vacated slot, so slots beyond the count stay
 * null. Items are deleted only by removeAllObjects, by removeAllSbs, and by the destructor when
 * ownsItems is set.
 */
#include "foundation/ExtPtrArray.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace {

constexpr int32_t kInitialSlots = 5;
constexpr int32_t kMaxGrowBy = 100000;

TarnvikObject** newSlots(int32_t n) {
    // Rejects counts whose byte size would not fit in 32 bits.
    if (n <= 0 || uint64_t(n) > 0xFFFFFFFFull / sizeof(TarnvikObject*)) return nullptr;
    void* block = newCharArray(uint32_t(n * sizeof(TarnvikObject*)));
    if (!block) return nullptr;
    std::memset(block, 0, n * sizeof(TarnvikObject*));
    return static_cast<TarnvikObject**>(block);
}

}  // namespace

ExtPtrArray::~ExtPtrArray() {
    if (ownsItems) removeAllObjects();
    freeByteArray(m_slots);
}

ExtPtrArray* ExtPtrArray::createNewObject() { return newObject<ExtPtrArray>(); }

bool ExtPtrArray::initialize() {
    if (m_slots) return true;
    m_slots = newSlots(kInitialSlots);
    if (!m_slots) return false;
    m_capacity = kInitialSlots;
    return true;
}

TarnvikObject* ExtPtrArray::elementAt(int32_t i) const {
    return i >= 0 && i < m_count ? m_slots[i] : nullptr;
}

StringBuffer* ExtPtrArray::sbAt(int32_t i) const { return static_cast<StringBuffer*>(elementAt(i)); }

// On an empty array the index is -1, which gives null.
TarnvikObject* ExtPtrArray::lastElement() const { return elementAt(m_count - 1); }

// One more slot at the end. The block grows by growBy slots, and growBy follows the
// capacity up to 100,000, so capacities double until the step is capped.
bool ExtPtrArray::incrementSize() {
    if (!initialize()) return false;
    if (m_count + 1 <= m_capacity) {
        ++m_count;
        return true;
    }
    // Example: capacities run 5, 10, 20, 40 because the step copies the capacity. The count + 2
    // floor keeps room for the new item.
    int64_t capacity = int64_t(m_capacity) + m_growBy;
    if (capacity <= m_count + 1) capacity = int64_t(m_count) + 2;
    // A capacity past the int32 range fails the append instead of wrapping.
    if (capacity > 0x7FFFFFFF) return false;
    TarnvikObject** block = newSlots(int32_t(capacity));
    if (!block) return false;
    std::memcpy(block, m_slots, m_count * sizeof(TarnvikObject*));
    freeByteArray(m_slots);
    m_slots = block;
    m_capacity = int32_t(capacity);
    ++m_count;
    if (m_growBy < kMaxGrowBy) m_growBy = m_capacity < kMaxGrowBy ? m_capacity : kMaxGrowBy;
    return true;
}

bool ExtPtrArray::appendPtr(TarnvikObject* item) {
    if (!incrementSize()) return false;
    m_slots[m_count - 1] = item;
    return true;
}

void ExtPtrArray::insertAt(int32_t i, TarnvikObject* item) {
    if (i < 0) i = 0;
    if (i > m_count) i = m_count;
    if (!incrementSize()) return;
    // incrementSize has already raised the count, so count - 1 - i items move. Example: inserting
    // at 1 into 3 items gives count 4 and moves the items at 1 and 2 up one slot.
    std::memmove(m_slots + i + 1, m_slots + i, (m_count - 1 - i) * sizeof(TarnvikObject*));
    m_slots[i] = item;
}

void ExtPtrArray::setAt(int32_t i, TarnvikObject* item) {
    if (i < 0) return;
    // If growth fails partway, the nulls already appended stay and the item is not stored.
    while (m_count <= i) {
        if (!appendPtr(nullptr)) return;
    }
    m_slots[i] = item;
}

TarnvikObject* ExtPtrArray::removeAt(int32_t i) {
    if (i < 0 || i >= m_count) return nullptr;
    TarnvikObject* item = m_slots[i];
    std::memmove(m_slots + i, m_slots + i + 1, (m_count - 1 - i) * sizeof(TarnvikObject*));
    m_slots[--m_count] = nullptr;
    return item;
}

TarnvikObject* ExtPtrArray::pop() { return removeAt(m_count - 1); }

void ExtPtrArray::clearPointers() {
    // Capacity is kept, and only the used slots are zeroed.
    if (m_slots) std::memset(m_slots, 0, m_count * sizeof(TarnvikObject*));
    m_count = 0;
}

void ExtPtrArray::removeAllObjects() {
    for (int32_t i = 0; i < m_count; ++i) {
        // Deleting a null item does nothing, so null slots need no check.
        delete m_slots[i];
        m_slots[i] = nullptr;
    }
    m_count = 0;
}

void ExtPtrArray::removeAllSbs() {
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_slots[i]) static_cast<StringBuffer*>(m_slots[i])->deleteSelf();
        m_slots[i] = nullptr;
    }
    m_count = 0;
}

bool ExtPtrArray::takeAllFrom(ExtPtrArray& other) {
    // Moving an array into itself does nothing.
    if (&other == this) return true;
    const int32_t countBefore = m_count;
    for (int32_t i = 0; i < other.m_count; ++i) {
        if (other.m_slots[i] && !appendPtr(other.m_slots[i])) {
            // Items held by both arrays would be deleted twice: the other array keeps them.
            std::memset(m_slots + countBefore, 0, (m_count - countBefore) * sizeof(TarnvikObject*));
            m_count = countBefore;
            return false;
        }
    }
    other.clearPointers();
    return true;
}

void ExtPtrArray::logStrings(LogBase& log, const char* tag) const {
    for (int32_t i = 0; i < m_count; ++i) {
        if (const StringBuffer* sb = sbAt(i)) log.logDataSb(tag, *sb);
    }
}
