#pragma once
// The callback object a ProgressMonitor uses when the application gives none: it
// remembers the last percentage and answers every abort question from a flag that
// another thread may set at any time to stop the operation.
#include <atomic>
#include <cstdint>
#include "foundation/ProgressEvent.h"

class AsyncProgressEvent : public ProgressEvent {
public:
    AsyncProgressEvent() = default;
    ~AsyncProgressEvent() override = default;

    void percentDone(int32_t percent, bool& abort) override;
    void abortCheck(bool& abort) override;
    void progressInfo(const char*, const char*) override {}

    void requestAbort(bool on = true) { m_abortRequested.store(on, std::memory_order_relaxed); }
    bool abortRequested() const { return m_abortRequested.load(std::memory_order_relaxed); }
    int32_t lastPercent() const { return m_lastPercent.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_abortRequested{false};
    std::atomic<int32_t> m_lastPercent{0};
};
