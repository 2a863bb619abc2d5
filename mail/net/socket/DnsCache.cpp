/*
 * Holds the process-wide host-to-address cache as two hash maps behind one mutex. Inserts go to
 * the current map and rotate the generations; lookups try current, then previous.
 */
#include "net/socket/DnsCache.h"

#include <mutex>

#include "foundation/HashMap.h"
#include "foundation/StringBuffer.h"
#include "net/socket/IpAddressText.h"

namespace {

constexpr int kBuckets = 1000;
constexpr int kGenerationSize = 800;

struct DnsCache {
    std::mutex lock;
    HashMap* current = HashMap::createNewObject(kBuckets);
    HashMap* previous = nullptr;
    int insertions = 0;

    ~DnsCache() {
        delete current;
        delete previous;
    }
};

DnsCache& cache() {
    static DnsCache instance;   // constructed once, whichever thread comes first
    return instance;
}

}  // namespace

bool dnsCacheLookup(const char* host, StringBuffer& out) {
    out.clear();
    if (host == nullptr) return false;
    // Dotted addresses are answered without touching the cache or its lock.
    if (isDottedIpv4(host)) return out.append(host);
    DnsCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.current != nullptr && c.current->hashLookupString(host, out)) return true;
    return c.previous != nullptr && c.previous->hashLookupString(host, out);
}

void dnsCacheInsert(const char* host, const char* addressText) {
    DnsCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    // Example: the 801st insertion finds insertions at 800, so current becomes previous, the old
    // previous is freed, and the entry lands in an empty map with the count restarting at 1.
    if (c.insertions >= kGenerationSize || host == nullptr || c.current == nullptr) {
        HashMap* fresh = HashMap::createNewObject(kBuckets);
        // If a fresh map cannot be made, nothing changes and the entry is not cached.
        if (fresh == nullptr) return;
        delete c.previous;
        c.previous = c.current;
        c.current = fresh;
        c.insertions = 0;
    }
    if (host == nullptr || addressText == nullptr) return;
    c.current->hashInsertString(host, addressText);
    ++c.insertions;
}
