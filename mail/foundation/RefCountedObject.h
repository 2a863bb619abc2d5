#pragma once
// Shared ownership by explicit counting, used as a further base of shared classes.
// A new object has count 0. Each holder calls incRefCount when it keeps a pointer
// and decRefCount when it lets go; the release that brings the count from 1 to 0
// deletes the object. A release at count 0 deletes nothing. After disableRefCount
// both calls do nothing and the holder deletes the object itself. The count is
// atomic: holders on different threads may take and release concurrently.
#include <atomic>
#include <cstdint>

struct MarkerTestAccess;

class RefCountedObject {
public:
    RefCountedObject();
    RefCountedObject(const RefCountedObject&) = delete;
    RefCountedObject& operator=(const RefCountedObject&) = delete;

    virtual int32_t decRefCount();   // answers the new count (0 when disabled or deleted)
    virtual ~RefCountedObject();

    void incRefCount();
    void disableRefCount();
    int32_t getRefCount() const { return m_refCount.load(std::memory_order_acquire); }

private:
    friend struct MarkerTestAccess;
    static constexpr uint32_t kMarker = 0xC64D29EA;

    std::atomic<int32_t> m_refCount;
    std::atomic<bool> m_noRefCount;
    uint32_t m_marker;
};
