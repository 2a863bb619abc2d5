/*
 * Wraps getaddrinfo. getAddressInfo formats the port as decimal text, picks the installed resolver
 * or the system one, logs any failure, and filters the answers down to the hints' family. The
 * system resolver copies every answer into the caller's AddressInfoList and frees the library's
 * list, so out holds its own copies. The resolver pointer and the availability flag are
 * process-wide atomics.
 */
#include "net/socket/AddressInfo.h"

#include <netdb.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "net/socket/SocketErrors.h"

namespace {

// Stored with release and loaded with acquire, so a thread that sees a newly installed resolver
// also sees what was written before it was installed.
std::atomic<NameResolver> g_resolver{nullptr};
std::atomic<bool> g_addressInfoAvailable{true};

int systemResolver(const char* host, const char* service, const AddressHints& hints, AddressInfoList& out) {
    addrinfo request{};
    request.ai_flags = hints.flags;
    request.ai_family = hints.family;
    request.ai_socktype = hints.socktype;
    request.ai_protocol = hints.protocol;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host, service, &request, &list);
    if (rc != 0) return rc;
    // Only the first entry's canonical name is kept, cut to 255 bytes and always ending in a zero
    // byte.
    if (list != nullptr && list->ai_canonname != nullptr) {
        std::strncpy(out.canonicalName, list->ai_canonname, sizeof out.canonicalName - 1);
        out.canonicalName[sizeof out.canonicalName - 1] = '\0';
    }
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next)
        out.add(entry->ai_family, entry->ai_socktype, entry->ai_protocol, entry->ai_addr, entry->ai_addrlen);
    freeaddrinfo(list);
    return 0;
}

void dropOtherFamilies(int family, AddressInfoList& list) {
    if (family == AF_UNSPEC) return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.entries[i].family == family) list.entries[kept++] = list.entries[i];
    list.count = kept;
}

}  // namespace

bool AddressInfoList::add(int family, int socktype, int protocol, const sockaddr* address, socklen_t length) {
    if (count >= kMaxEntries || address == nullptr || length > sizeof(sockaddr_storage)) return false;
    AddressEntry& entry = entries[count++];
    entry.family = family;
    entry.socktype = socktype;
    entry.protocol = protocol;
    entry.length = length;
    // Bytes past length stay zero, so a short address never carries bytes left over from an
    // earlier entry.
    std::memset(&entry.address, 0, sizeof entry.address);
    std::memcpy(&entry.address, address, length);
    return true;
}

void setNameResolver(NameResolver resolver) { g_resolver.store(resolver, std::memory_order_release); }

void setAddressInfoAvailable(bool available) { g_addressInfoAvailable.store(available, std::memory_order_relaxed); }
bool addressInfoAvailable() { return g_addressInfoAvailable.load(std::memory_order_relaxed); }

bool getAddressInfo(const char* host, uint32_t port, const AddressHints& hints, AddressInfoList& out,
                    LogBase& log) {
    LogContextExitor context(log, "getAddressInfo");
    out.clear();
    char service[16];
    // Example: port 993 becomes the service text "993"; port 0 becomes "0".
    std::snprintf(service, sizeof service, "%u", port);
    NameResolver resolver = g_resolver.load(std::memory_order_acquire);
    if (resolver == nullptr || (hints.flags & AI_NUMERICHOST) != 0) resolver = systemResolver;
    const int rc = resolver(host, service, hints, out);
    if (rc != 0) {
        log.logError("Failed to get host address info. (3)");
        reportSocketError(socketErrorFromAddrInfo(rc), nullptr, log);
        log.logData("hostOrIpAddr", host);
        log.logDataUint32("port", port);
        return false;
    }
    dropOtherFamilies(hints.family, out);
    return true;
}
