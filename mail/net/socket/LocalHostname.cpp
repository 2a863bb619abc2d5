/*
 * Resolves a host name to its canonical form with getAddressInfo and AI_CANONNAME, and works out
 * this machine's name: first gethostname followed by that lookup, then the Psdk computer name, and
 * last the fixed name "localhost". The cached variant keeps the first successful answer in a
 * static buffer behind a mutex, so later calls copy it and do not resolve again.
 */
#include "net/socket/LocalHostname.h"

#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "net/socket/AddressInfo.h"
#include "net/socket/HostnameText.h"

namespace {

// Puts the resolver's canonical name in out, or host itself when the resolver answers but gives no
// canonical name. When the lookup fails, out is left as it was and false is returned.
bool canonicalNameOf(const char* host, StringBuffer& out, LogBase& log) {
    AddressHints hints;
    hints.flags = AI_CANONNAME;
    hints.socktype = SOCK_STREAM;
    AddressInfoList list;
    if (!getAddressInfo(host, 0, hints, list, log)) {
        log.logData("gethostbyname_arg", host);
        return false;
    }
    out.clear();
    return out.append(list.canonicalName[0] != '\0' ? list.canonicalName : host);
}

}  // namespace

bool tv_gethostbyname(const char* host, StringBuffer& canonicalName, LogBase& log) {
    LogContextExitor context(log, "tv_gethostbyname");
    canonicalName.clear();
    if (host == nullptr) return false;
    if (canonicalNameOf(host, canonicalName, log)) return true;
    StringBuffer cleaned(host);
    // The retry runs only when cleaning succeeds and leaves a strictly shorter name. An unchanged
    // copy would only repeat the lookup that just failed.
    if (!cleanHostnameForRetry(cleaned) || cleaned.getSize() >= std::strlen(host)) return false;
    return canonicalNameOf(cleaned.getString(), canonicalName, log);
}

bool getLocalHostname(StringBuffer& out, LogBase& log) {
    LogContextExitor context(log, "getLocalHostname", log.verboseLogging);
    out.clear();
    char name[500] = {};
    // Passing one byte less than the buffer, into a zero-filled array, keeps a terminator even
    // when gethostname truncates the name without writing one.
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
        StringBuffer canonical;
        if (tv_gethostbyname(name, canonical, log) && canonical.getSize() <= 500) return out.setSb(canonical);
    }
    if (Psdk::getComputerName(out) && out.getSize() != 0) return true;
    // Returns false even though out holds a usable placeholder, so a caller can tell a real name
    // from the fallback.
    out.setString("localhost");
    return false;
}

bool getLocalHostnameCached(StringBuffer& out, LogBase& log) {
    static std::mutex lock;
    static bool filled = false;
    static char cached[200];
    std::lock_guard<std::mutex> guard(lock);
    if (filled) {
        out.clear();
        return out.append(cached);
    }
    // A failed lookup is not cached, so the next call tries again. An answer of 200 bytes or more
    // is returned but never cached, so each call for it resolves again.
    if (!getLocalHostname(out, log)) return false;
    if (out.getSize() < sizeof cached) {
        // Copies size plus one bytes to include the terminator. The size check above keeps that
        // copy inside cached.
        std::memcpy(cached, out.getString(), out.getSize() + 1);
        filled = true;
    }
    return true;
}
