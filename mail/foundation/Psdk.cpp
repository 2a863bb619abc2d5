/*
 * Implements the tick clock, the system clock and sleep over POSIX calls, with each one first
 * consulting an atomic test hook. Setters publish a hook with release ordering and readers load it
 * with acquire. The code pages are plain process-wide settings with relaxed atomics.
 */
#include "foundation/Psdk.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

std::atomic<Psdk::TickSource> g_tickSource{nullptr};
std::atomic<Psdk::SystemClock> g_systemClock{nullptr};
std::atomic<Psdk::SleepHook> g_sleepHook{nullptr};
std::atomic<int> g_ansiCodePage{1252};
std::atomic<int> g_oemCodePage{850};

int64_t clockMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    // For example, 2 s and 345,678,901 ns give 2000 + 345 = 2345 ms.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

namespace Psdk {

void corruptObjectFound() {
    static const char kMessage[] = "Fatal error: internal integrity failure (corrupt library object)\n";
    // write(2) directly: no buffering, no allocation, no lock.
    ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
    (void)ignored;
    std::abort();
}

uint32_t getTickCount() {
    if (TickSource source = g_tickSource.load(std::memory_order_acquire)) return source();
    // Truncating the 64-bit monotonic milliseconds to 32 bits is what makes the tick count wrap.
    return static_cast<uint32_t>(clockMs(CLOCK_MONOTONIC));
}

int64_t getSystemTimeMs() {
    if (SystemClock clock = g_systemClock.load(std::memory_order_acquire)) return clock();
    return clockMs(CLOCK_REALTIME);
}

void sleepMs(uint32_t ms) {
    if (SleepHook hook = g_sleepHook.load(std::memory_order_acquire)) {
        hook(ms);
        return;
    }
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the unslept time back into remaining, so a signal interruption resumes for
    // just the rest instead of cutting the sleep short.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

int getAnsiCodePage() { return g_ansiCodePage.load(std::memory_order_relaxed); }
int getOemCodePage() { return g_oemCodePage.load(std::memory_order_relaxed); }
void setAnsiCodePage(int codePage) { g_ansiCodePage.store(codePage, std::memory_order_relaxed); }
void setOemCodePage(int codePage) { g_oemCodePage.store(codePage, std::memory_order_relaxed); }

void setTickSource(TickSource source) { g_tickSource.store(source, std::memory_order_release); }
void setSystemClock(SystemClock clock) { g_systemClock.store(clock, std::memory_order_release); }
void setSleepHook(SleepHook hook) { g_sleepHook.store(hook, std::memory_order_release); }

}  // namespace Psdk
