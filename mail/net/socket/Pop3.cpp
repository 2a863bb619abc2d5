/*
 * Builds, resets and tears down the state of one POP3 session. The constructor makes the
 * owned-items list own its entries and takes an extra reference on the embedded connection. reset
 * closes that connection with progress counting paused and clears the per-session lists and
 * counters.
 */
#include "net/socket/Pop3.h"

#include "foundation/ProgressMonitor.h"
#include "foundation/TarnvikObject.h"

Pop3::Pop3() {
    m_ownedItems.ownsItems = true;
    m_connection.incRefCount();
}

Pop3::~Pop3() {
    delete m_cachedObject;
    m_ownedItems.removeAllObjects();
}

// Returns the previous state so restoreProgressCounting can put it back after the close. Without a
// monitor it returns false and changes nothing.
bool Pop3::suspendProgressCounting(ProgressMonitor* monitor) {
    if (monitor == nullptr) return false;
    const bool previous = monitor->countingSuspended();
    monitor->setCountingSuspended(true);
    return previous;
}

void Pop3::restoreProgressCounting(bool state, ProgressMonitor* monitor) {
    if (monitor != nullptr) monitor->setCountingSuspended(state);
}

void Pop3::reset(ProgressMonitor* monitor, LogBase& log) {
    const bool counting = suspendProgressCounting(monitor);
    m_connection.sockClose(true, true, uint32_t(m_closeTimeoutMs), monitor, log);
    restoreProgressCounting(counting, monitor);
    m_messageNumbers.clear();
    m_messageSizes.clear();
    // reset leaves the owned items alone; only the destructor removes them.
    delete m_cachedObject;
    m_cachedObject = nullptr;
    m_messageCount = 0;
    m_mailboxSize = 0;
    m_inTransaction = false;
}

void Pop3::setCachedObject(TarnvikObject* object) {
    // Setting the same pointer again must not delete it, or the object would be freed while still
    // held.
    if (object == m_cachedObject) return;
    delete m_cachedObject;
    m_cachedObject = object;
}
