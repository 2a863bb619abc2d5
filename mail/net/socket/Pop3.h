#pragma once
// The state of a POP3 session kept by the mail manager: its own connection, its
// settings and its per-session lists. No POP3 exchange runs here; the manager builds
// the object, resets it when it releases its sessions and destroys it with itself.
// The connection holds one extra reference of its own, so releasing outside references
// never deletes it.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtIntArray.h"
#include "foundation/ExtPtrArray.h"
#include "net/socket/Socket2.h"

class LogBase;
class ProgressMonitor;
class TarnvikObject;

class Pop3 {
public:
    Pop3();
    virtual ~Pop3();   // deletes the cached object and the owned items; closes the connection
    Pop3(const Pop3&) = delete;
    Pop3& operator=(const Pop3&) = delete;

    // Closes the connection (force close, close-notify, the close time-out as its
    // wait) with the monitor's counting suspended, then clears the session state.
    void reset(ProgressMonitor* monitor, LogBase& log);

    // The monitor's previous counting state (false without a monitor).
    static bool suspendProgressCounting(ProgressMonitor* monitor);
    static void restoreProgressCounting(bool state, ProgressMonitor* monitor);

    Socket2& connection() { return m_connection; }
    int32_t getPort() const { return m_port; }
    int32_t getCloseTimeoutMs() const { return m_closeTimeoutMs; }
    int32_t getReadTimeoutMs() const { return m_readTimeoutMs; }
    void setCachedObject(TarnvikObject* object);   // owned from now on
    TarnvikObject* getCachedObject() const { return m_cachedObject; }
    ExtPtrArray& ownedItems() { return m_ownedItems; }
    ExtIntArray& messageNumbers() { return m_messageNumbers; }
    ExtIntArray& messageSizes() { return m_messageSizes; }
    bool inTransaction() const { return m_inTransaction; }
    void setInTransaction(bool on) { m_inTransaction = on; }

private:
    DataBuffer m_buffer;
    bool m_inTransaction = false;
    TarnvikObject* m_cachedObject = nullptr;
    ExtPtrArray m_ownedItems;
    ExtIntArray m_messageNumbers;
    ExtIntArray m_messageSizes;
    uint32_t m_messageCount = 0;
    uint32_t m_mailboxSize = 0;
    Socket2 m_connection;
    int32_t m_port = 110;
    int32_t m_closeTimeoutMs = 30000;
    int32_t m_readTimeoutMs = 30000;
};
