#pragma once
// The library's thin layer over the operating system: the tick clock, the system
// clock, sleeping, the process code pages and the one integrity-failure routine.
// The clocks and sleep are test seams: inert until a test installs its own.
#include <cstdint>

class StringBuffer;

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

// Error codes are those of Windows, which the library's logic tests: an errno becomes
// the code of the same meaning (2 not found, 3 path not found, 5 access denied, 21
// device not ready, 32 sharing violation, ...); an errno without one becomes
// kErrnoCodeBase + errno. The calling thread's last error is kept like Windows keeps it.
constexpr uint32_t kErrnoCodeBase = 0x20000000;
uint32_t windowsErrorFromErrno(int err);
uint32_t getLastError();
void setLastError(uint32_t code);
void setLastErrorFromErrno(int err);
// The system's text for a code (strerror_r of its errno); false when there is none.
bool errorText(uint32_t code, char* out, uint32_t size);

// The user and computer names, read once per process. The user name is appended; the
// computer name replaces the text ("Win32" when it cannot be read).
bool getUserName(StringBuffer& out);
bool getComputerName(StringBuffer& out);
// The process environment's value of a variable, replacing out; false when it is unset.
bool getEnvironmentVariable(const char* name, StringBuffer& out);

// There is no registry: every key answers "not found" (2), and no key is handed out.
int32_t regOpenKeyExA(uintptr_t rootKey, const char* subKey, uint32_t options, uint32_t access, uintptr_t* key);

// Test seams. A null function restores the system's own.
using TickSource = uint32_t (*)();
using SystemClock = int64_t (*)();
using SleepHook = void (*)(uint32_t ms);
using ComputerNameSource = const char* (*)();
void setTickSource(TickSource source);
void setSystemClock(SystemClock clock);
void setSleepHook(SleepHook hook);
void setComputerNameSource(ComputerNameSource source);

}  // namespace Psdk
