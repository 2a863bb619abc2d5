/*
 * Resolves host names to addresses without blocking past a time-out. Each lookup that needs
 * bounding is handed to a detached thread through a reference-counted LookupJob, and the caller
 * polls its inProgress flag. The IPv4 path consults the DNS cache first, stores fresh answers
 * there, and retries once with a cleaned copy of the name. The dual-stack path returns every
 * answer and skips the thread when there is neither a time-out nor a heartbeat. A global counter
 * tracks worker threads from start to finish.
 */
#include "net/socket/HostnameResolve.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/Psdk.h"
#include "foundation/RefCountedObject.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "net/socket/DnsCache.h"
#include "net/socket/HostnameText.h"
#include "net/socket/IpAddressText.h"

namespace {

// Raised before a thread is started, and lowered either by the worker as its last step or by
// startWorker when the thread cannot be made.
std::atomic<int> g_threadsRunning{0};

// What the caller and its worker share. The worker writes the answer, then clears
// inProgress with release order; the caller reads the answer only after seeing it
// cleared with acquire order.
class LookupJob : public RefCountedObject {
public:
    StringBuffer name;
    uint32_t port = 0;
    AddressHints hints;
    AddressInfoList answer;
    bool found = false;
    std::atomic<bool> inProgress{false};

    static void run(LookupJob* job) {
        LogNull quiet;
        // Failure reasons go to a LogNull, so the worker never writes to the caller's log, which
        // an abandoned worker could outlive.
        job->found = getAddressInfo(job->name.getString(), job->port, job->hints, job->answer, quiet);
        job->inProgress.store(false, std::memory_order_release);
        // The worker drops its own reference after clearing the flag; if the caller has already
        // given up, this frees the job.
        job->decRefCount();
        g_threadsRunning.fetch_sub(1, std::memory_order_acq_rel);
    }
};

bool startWorker(LookupJob& job);

// A job holding the caller's reference, its worker started; null (logged) on failure.
LookupJob* startLookup(const StringBuffer& name, uint32_t port, const AddressHints& hints,
                       const char* threadFailure, LogBase& log) {
    LookupJob* job = new (std::nothrow) LookupJob;
    if (job == nullptr) {
        log.logError("Memory allocation failure.");
        return nullptr;
    }
    // This is the caller's reference; startWorker adds a second one for the worker, so the job
    // lives until both have let go.
    job->incRefCount();
    job->name.setSb(name);
    job->port = port;
    job->hints = hints;
    if (!startWorker(*job)) {
        log.logError(threadFailure);
        job->decRefCount();
        return nullptr;
    }
    return job;
}

bool startWorker(LookupJob& job) {
    // Set before the thread exists, so the caller's first poll cannot see false before the worker
    // has run.
    job.inProgress.store(true, std::memory_order_relaxed);
    job.incRefCount();
    g_threadsRunning.fetch_add(1, std::memory_order_acq_rel);
    try {
        std::thread(LookupJob::run, &job).detach();
        return true;
    } catch (const std::system_error&) {
        g_threadsRunning.fetch_sub(1, std::memory_order_acq_rel);
        job.inProgress.store(false, std::memory_order_relaxed);
        job.decRefCount();
        return false;
    }
}

// Polls until the worker is done (true), the application aborts or the time-out
// passes (false, with the flag set).
bool waitForWorker(LookupJob& job, uint32_t timeoutMs, ProgressMonitor* monitor, const char* timeoutMessage,
                   bool& aborted, bool& timedOut, LogBase& log) {
    const uint32_t start = Psdk::getTickCount();
    const uint32_t heartbeat = monitor != nullptr ? monitor->getHeartbeatMs() : 0;
    uint32_t polls = 0;
    uint32_t sleptSinceCheck = 0;
    while (job.inProgress.load(std::memory_order_acquire)) {
        // Example: the first 200 polls sleep 2 ms each, about 400 ms in all, and every later poll
        // sleeps 10 ms.
        const uint32_t sleep = polls < 200 ? 2 : 10;
        ++polls;
        Psdk::sleepMs(sleep);
        sleptSinceCheck += sleep;
        // With a monitor whose heartbeat is 0, sleptSinceCheck is always at least 0, so the abort
        // check runs on every poll.
        if (monitor != nullptr && sleptSinceCheck >= heartbeat) {
            sleptSinceCheck = 0;
            if (monitor->abortCheck()) {
                aborted = true;
                log.logError("DNS lookup aborted by application callback");
                return false;
            }
        }
        const uint32_t now = Psdk::getTickCount();
        // now > start skips the check when the tick has not moved or has wrapped. inProgress is
        // read again so that a worker which finished during the sleep still counts as done.
        if (timeoutMs != 0 && now > start && now - start > timeoutMs && job.inProgress.load(std::memory_order_acquire)) {
            timedOut = true;
            if (timeoutMessage != nullptr) log.logError(timeoutMessage);
            return false;
        }
    }
    return true;
}

// The normalised name, announced to the monitor; false (logged) when nothing is left.
bool nameToResolve(const char* host, ProgressMonitor* monitor, StringBuffer& name, LogBase& log) {
    name.setString(host);
    if (!normalizeResolveHostname(name)) {
        log.logError("Invalid hostname for resolving hostname to IP address.");
        log.logData("hostname", host);
        return false;
    }
    if (monitor != nullptr) monitor->progressInfo("HostnameResolve", name.getString());
    return true;
}

// One IPv4 attempt: the cache, else a worker.
bool resolveHostnameIpv4(const char* host, uint32_t timeoutMs, ProgressMonitor* monitor, StringBuffer& addressText,
                         uint32_t& addressNetOrder, bool& aborted, bool& timedOut, LogBase& log) {
    aborted = false;
    timedOut = false;
    addressText.clear();
    addressNetOrder = 0;
    StringBuffer name;
    if (!nameToResolve(host, monitor, name, log)) return false;
    log.logData("dnsCacheLookup", name.getString());
    StringBuffer cached;
    unsigned char bytes[4];
    // A cached entry counts only when it parses as four dotted decimal parts; otherwise a worker
    // resolves the name afresh.
    if (dnsCacheLookup(name.getString(), cached) && parseIpv4Address(cached.getString(), bytes)) {
        std::memcpy(&addressNetOrder, bytes, 4);
        addressText.setSb(cached);
        if (monitor != nullptr) monitor->progressInfo("ResolvedToIp", cached.getString());
        log.logData("dnsCacheHit", cached.getString());
        return true;
    }
    AddressHints hints;
    hints.family = AF_INET;
    hints.socktype = SOCK_STREAM;
    // The port is 0 and only the address is used; the hints ask for IPv4 stream entries.
    LookupJob* job = startLookup(name, 0, hints, "Failed to start background thread for resolving IPV4 domain name.", log);
    if (job == nullptr) return false;
    log.logInfo("Resolving domain name (IPV4)");
    const bool done = waitForWorker(*job, timeoutMs, monitor, nullptr, aborted, timedOut, log);
    if (done && job->found && job->answer.count > 0) {
        // After dropOtherFamilies every entry is AF_INET, so the first one reads as a sockaddr_in.
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&job->answer.entries[0].address);
        std::memcpy(&addressNetOrder, &v4->sin_addr, 4);
        formatIpv4Address(reinterpret_cast<const unsigned char*>(&v4->sin_addr), addressText);
        dnsCacheInsert(name.getString(), addressText.getString());
        if (monitor != nullptr) monitor->progressInfo("ResolvedToIp", addressText.getString());
        log.logData("resolvedToIp", addressText.getString());
    }
    // Dropping the caller's reference here also covers a time-out or abort; the worker's own
    // reference keeps the job alive until the worker ends.
    job->decRefCount();
    return addressText.getSize() != 0;
}

// False, with timedOut set, when the time-out has run out since start; otherwise the
// time-out shrinks by the time spent.
bool timeLeft(uint32_t start, uint32_t& timeoutMs, bool& timedOut, LogBase& log) {
    const uint32_t now = Psdk::getTickCount();
    // A time-out of 0 never expires, and a tick that has not moved or has wrapped leaves the
    // time-out unchanged.
    if (timeoutMs == 0 || now <= start) return true;
    if (now - start >= timeoutMs) {
        timedOut = true;
        log.logError("DNS timed out.");
        return false;
    }
    // Example: a 5000 ms time-out with 3000 ms already spent leaves 2000 ms for the next attempt.
    timeoutMs -= now - start;
    return true;
}

}  // namespace

int resolverThreadsRunning() { return g_threadsRunning.load(std::memory_order_acquire); }

bool domainLookup_ipv4(const char* host, uint32_t timeoutMs, ProgressMonitor* monitor, StringBuffer& addressText,
                       uint32_t& addressNetOrder, bool& aborted, bool& timedOut, LogBase& log) {
    LogContextExitor context(log, "domainLookup_ipv4");
    aborted = false;
    timedOut = false;
    addressText.clear();
    addressNetOrder = 0;
    uint32_t start = Psdk::getTickCount();
    {
        LogContextExitor attempt(log, "resolveHostname1");
        if (resolveHostnameIpv4(host, timeoutMs, monitor, addressText, addressNetOrder, aborted, timedOut, log))
            return true;
    }
    // An abort or an exhausted time-out ends the lookup without a second attempt.
    if (aborted || !timeLeft(start, timeoutMs, timedOut, log)) return false;
    // A copy without stray quotes, spaces or URL pieces; a host the caller never named
    // (such as "www." + name) is not tried.
    StringBuffer cleaned(host);
    // The cleaned copy is tried only when it is shorter than the caller's text, so a name that
    // differs only in case is not tried again.
    if (!cleanHostnameForRetry(cleaned) || cleaned.getSize() >= StringBuffer(host).getSize()) return false;
    start = Psdk::getTickCount();
    LogContextExitor attempt(log, "resolveHostname2");
    if (resolveHostnameIpv4(cleaned.getString(), timeoutMs, monitor, addressText, addressNetOrder, aborted,
                            timedOut, log))
        return true;
    // This only sets timedOut when the second attempt used up what remained; the result stays
    // false either way.
    if (!aborted && !timedOut) timeLeft(start, timeoutMs, timedOut, log);
    return false;
}

bool resolveHostname6(const char* host, uint32_t port, uint32_t timeoutMs, ProgressMonitor* monitor,
                      const AddressHints& hints, AddressInfoList& out, bool& aborted, bool& timedOut, LogBase& log) {
    LogContextExitor context(log, "resolveHostname6");
    aborted = false;
    timedOut = false;
    out.clear();
    StringBuffer name;
    if (!nameToResolve(host, monitor, name, log)) return false;
    const bool heartbeat = monitor != nullptr && monitor->getHeartbeatMs() != 0;
    // With no time-out and no heartbeat there is nothing to poll for, so the lookup runs in this
    // thread and logs its own failure.
    if (!heartbeat && timeoutMs == 0) return getAddressInfo(name.getString(), port, hints, out, log);

    LookupJob* job = startLookup(name, port, hints, "Failed to start background thread for resolving domain name.", log);
    if (job == nullptr) return false;
    if (log.verboseLogging) log.logInfo("Resolving domain name (IPV4/IPV6)...");
    bool ok = waitForWorker(*job, timeoutMs, monitor, "Timeout in resolving domain name.", aborted, timedOut, log);
    if (ok) {
        ok = job->found;
        // The answers are copied out before the reference is dropped, since the job may be freed
        // right after that.
        if (ok) out = job->answer;
    }
    job->decRefCount();
    return ok;
}

bool dnsLookup(const char* host, uint32_t timeoutMs, SocketParams& params, StringBuffer& addressText, LogBase& log) {
    LogContextExitor context(log, "dnsLookup");
    params.initFlags();
    addressText.clear();
    if (host == nullptr) {
        log.logError("DNS lookup failed; domain name is NULL");
        return false;
    }
    if (log.verboseLogging) log.logData("domain", host);
    StringBuffer trimmed(host);
    trimmed.trimWhitespace();
    if (trimmed.getSize() == 0) {
        log.logError("DNS lookup failed; domain name is empty");
        return false;
    }
    // The trimmed name is compared here, but the dotted check below looks at the untrimmed host.
    if (trimmed.equalsIgnoreCase("localhost")) return addressText.append("127.0.0.1");
    if (isDottedIpv4(host)) {
        if (log.verboseLogging) log.logError("IP address passed to DNS lookup");
        return false;
    }
    uint32_t address = 0;
    const bool ok = domainLookup_ipv4(host, timeoutMs, params.progressMonitor, addressText, address, params.aborted,
                                      params.timedOut, log);
    if (ok && addressText.getSize() != 0) return true;
    log.logError("DNS lookup failed.");
    log.logData("domain", host);
    return false;
}

bool dnsLookupOrIpAddress(const char* host, uint32_t timeoutMs, SocketParams& params, StringBuffer& addressText,
                          LogBase& log) {
    params.initFlags();
    addressText.clear();
    StringBuffer trimmed(host);
    trimmed.trimWhitespace();
    // A trimmed dotted address is answered with the trimmed text, and no lookup is made.
    if (isDottedIpv4(trimmed.getString())) return addressText.setSb(trimmed);
    return dnsLookup(host, timeoutMs, params, addressText, log);
}
