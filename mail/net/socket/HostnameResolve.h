#pragma once
// Host-name lookups that never hold the caller past its time-out. A lookup runs on a
// detached thread of its own while the caller polls (2 ms at a time for the first 200
// polls, 10 ms after that) for its end, for the monitor's abort (once per heartbeat of
// time slept) and for the time-out (at every poll). A caller that gives up drops its
// reference to the shared resolver object; the worker finishes on its own and the
// last reference frees the object.
#include <cstdint>

#include "net/socket/AddressInfo.h"

class LogBase;
class ProgressMonitor;
class SocketParams;
class StringBuffer;

// The IPv4 lookup with the cache and a second attempt with a cleaned copy of the name
// (timed from what is left of the time-out). A time-out of 0 waits for ever.
// addressNetOrder is the first address in network order.
bool domainLookup_ipv4(const char* host, uint32_t timeoutMs, ProgressMonitor* monitor, StringBuffer& addressText,
                       uint32_t& addressNetOrder, bool& aborted, bool& timedOut, LogBase& log);

// The dual-stack lookup; out gets the answers. With a time-out or a monitor with a
// heartbeat it runs on a worker, otherwise in the calling thread.
bool resolveHostname6(const char* host, uint32_t port, uint32_t timeoutMs, ProgressMonitor* monitor,
                      const AddressHints& hints, AddressInfoList& out, bool& aborted, bool& timedOut, LogBase& log);

// Name to dotted IPv4 text: "localhost" answers "127.0.0.1"; an address is refused;
// aborted and timed out go into params.
bool dnsLookup(const char* host, uint32_t timeoutMs, SocketParams& params, StringBuffer& addressText, LogBase& log);
// The same, but a dotted IPv4 address answers itself.
bool dnsLookupOrIpAddress(const char* host, uint32_t timeoutMs, SocketParams& params, StringBuffer& addressText,
                          LogBase& log);

// Lookup threads that have not finished yet (abandoned ones included).
int resolverThreadsRunning();
