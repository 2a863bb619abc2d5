#pragma once
// Address lookup through getaddrinfo, copied into a list the library owns, and the
// resolver seam: a test installs a function that answers, waits or fails in place of
// the system's name service, so no test asks a name server. Numeric addresses
// (AI_NUMERICHOST) never go through the seam. Entries of a family other than the
// hints' (when one is given) are dropped, whoever answered.
#include <sys/socket.h>

#include <cstdint>

class LogBase;

struct AddressHints {
    int flags = 0;
    int family = 0;   // AF_UNSPEC
    int socktype = 0;
    int protocol = 0;
};

struct AddressEntry {
    int family;
    int socktype;
    int protocol;
    socklen_t length;
    sockaddr_storage address;
};

class AddressInfoList {
public:
    static constexpr uint32_t kMaxEntries = 16;   // further answers are dropped

    bool add(int family, int socktype, int protocol, const sockaddr* address, socklen_t length);
    void clear() { count = 0; canonicalName[0] = '\0'; }

    uint32_t count = 0;
    AddressEntry entries[kMaxEntries];
    char canonicalName[256] = {};   // AI_CANONNAME's answer, empty when none
};

// Answers 0 with out filled, or a getaddrinfo error code (EAI_...).
using NameResolver = int (*)(const char* host, const char* service, const AddressHints& hints,
                             AddressInfoList& out);
void setNameResolver(NameResolver resolver);   // null restores the system's

// A library setting: false declares getaddrinfo unavailable, so connects take the
// IPv4-only road. True by default.
void setAddressInfoAvailable(bool available);
bool addressInfoAvailable();

// The getaddrinfo wrapper; the port goes as decimal text. Logs why it failed.
bool getAddressInfo(const char* host, uint32_t port, const AddressHints& hints, AddressInfoList& out,
                    LogBase& log);
