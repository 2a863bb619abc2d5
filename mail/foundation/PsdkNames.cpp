/*
 * Reads the effective user's name and the host name once per process under std::call_once and
 * keeps them in a static buffer. Callers receive the cached text, or an installed computer-name
 * source that is checked on every call. It also reads environment variables.
 */
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"

namespace {

struct Names {
    char user[400];
    char computer[256];
};

// Read once; nothing here may change while the process runs.
const Names& names() {
    static Names cached{};
    static std::once_flag once;
    std::call_once(once, [] {
        passwd entry{};
        passwd* found = nullptr;
        char scratch[16384];
        // When the lookup fails, the user name stays empty from zero-initialisation. Copying at
        // most size minus 1 bytes keeps the final zero byte intact.
        if (getpwuid_r(geteuid(), &entry, scratch, sizeof scratch, &found) == 0 && found && entry.pw_name) {
            std::strncpy(cached.user, entry.pw_name, sizeof cached.user - 1);
        }
        // One byte less is offered to gethostname, so the last byte stays zero even if a truncated
        // name comes back unterminated.
        if (gethostname(cached.computer, sizeof cached.computer - 1) != 0 || !cached.computer[0]) {
            std::strcpy(cached.computer, "Win32");
        }
    });
    return cached;
}

std::atomic<Psdk::ComputerNameSource> g_computerNameSource{nullptr};

}  // namespace

namespace Psdk {

bool getUserName(StringBuffer& out) { return out.append(names().user); }

bool getComputerName(StringBuffer& out) {
    out.clear();
    const ComputerNameSource source = g_computerNameSource.load(std::memory_order_acquire);
    return out.append(source != nullptr ? source() : names().computer);
}

void setComputerNameSource(ComputerNameSource source) { g_computerNameSource.store(source, std::memory_order_release); }

bool getEnvironmentVariable(const char* name, StringBuffer& out) {
    out.clear();
    const char* value = name != nullptr ? std::getenv(name) : nullptr;
    // An unset variable or a null name leaves out empty and answers false.
    return value != nullptr && out.append(value);
}

}  // namespace Psdk
