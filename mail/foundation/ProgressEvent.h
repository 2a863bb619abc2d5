#pragma once
// The application's side of a long operation: callbacks that a ProgressMonitor makes
// as the operation advances. An abort flag is a byte the callee sets to non-zero to
// ask the operation to stop. A destroyed or foreign object (wrong marker) is skipped
// by the monitor without a report.
#include <cstdint>

class ProgressEvent {
public:
    ProgressEvent() = default;
    ProgressEvent(const ProgressEvent&) = delete;
    ProgressEvent& operator=(const ProgressEvent&) = delete;
    virtual ~ProgressEvent();

    bool isValid() const { return m_marker == kMagic; }

    virtual void percentDone(int32_t percent, bool& abort);
    virtual void abortCheck(bool& abort);
    virtual void progressInfo(const char* name, const char* value);
    virtual void sendRate(uint64_t bytesSoFar, uint32_t bytesPerSecond);
    virtual void receiveRate(uint64_t bytesSoFar, uint32_t bytesPerSecond);
    // The one further event the mail manager's public adaptor forwards.
    virtual void sixTextEvent(const char* t1, const char* t2, const char* t3, const char* t4,
                              const char* t5, const char* t6, int32_t value);

private:
    static constexpr uint32_t kMagic = 0x77109ACD;
    volatile uint32_t m_marker = kMagic;
};
