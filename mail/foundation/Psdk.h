#pragma once
// The library's thin layer over the operating system: the tick clock, the system
// clock, sleeping, the process code pages and the one integrity-failure routine.
// The clocks and sleep are test seams: inert until a test installs its own.
#include <cstdint>

namespace Psdk {

// Ends the process at once: one line naming an internal integrity failure on
// standard error, then abort. Allocates nothing, takes no lock, writes no log.
[[noreturn]] void corruptObjectFound();

uint32_t getTickCount();          // monotonic milliseconds; 32 bits, wraps after ~49.7 days
int64_t getSystemTimeMs();        // milliseconds since 1970-01-01 00:00:00 UTC
void sleepMs(uint32_t ms);

// The process's ANSI and OEM code pages: library settings (default 1252 and 850),
// never taken from the locale.
int getAnsiCodePage();
int getOemCodePage();
void setAnsiCodePage(int codePage);
void setOemCodePage(int codePage);

// Test seams. A null function restores the system's own.
using TickSource = uint32_t (*)();
using SystemClock = int64_t (*)();
using SleepHook = void (*)(uint32_t ms);
void setTickSource(TickSource source);
void setSystemClock(SystemClock clock);
void setSleepHook(SleepHook hook);

}  // namespace Psdk
