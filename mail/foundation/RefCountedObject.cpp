/*
 * Implements the counting with atomic operations; each entry first checks the validity marker
 * against kMarker, and the destructor clears the marker after checking it.
 */
#include "foundation/RefCountedObject.h"

#include "foundation/ValidityMarker.h"

RefCountedObject::RefCountedObject() : m_refCount(0), m_noRefCount(false), m_marker(kMarker) {}

RefCountedObject::~RefCountedObject() {
    checkMarker(m_marker, kMarker);
    clearMarker(m_marker);
}

void RefCountedObject::incRefCount() {
    checkMarker(m_marker, kMarker);
    if (m_noRefCount.load(std::memory_order_acquire)) return;
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

int32_t RefCountedObject::decRefCount() {
    checkMarker(m_marker, kMarker);
    if (m_noRefCount.load(std::memory_order_acquire)) return 0;
    int32_t count = m_refCount.load(std::memory_order_relaxed);
    for (;;) {
        // An object never taken (or over-released) is not deleted by a release.
        int32_t next = count > 0 ? count - 1 : 0;
        // compare_exchange_weak reloads count when it fails, even spuriously, so next is
        // recomputed each time round. Only the thread whose exchange took the count from 1 to 0
        // deletes. Example: 2 gives 1; 1 gives 0 and deletes; 0 stays 0.
        if (m_refCount.compare_exchange_weak(count, next, std::memory_order_acq_rel)) {
            if (count == 1) delete this;
            return next;
        }
    }
}

void RefCountedObject::disableRefCount() { m_noRefCount.store(true, std::memory_order_release); }
