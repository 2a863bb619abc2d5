#pragma once
// Loopback peers for the socket tests: a listener on a port the kernel picks, a
// thread that plays a script on the accepted connection, and a resolver seam that
// answers a few made-up names without asking a name server.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "net/socket/AddressInfo.h"
#include "net/socket/HostnameResolve.h"
#include "mail/TestText.h"

// Listens on 127.0.0.1 (or ::1) at a port chosen by the kernel.
class LoopbackListener {
public:
    explicit LoopbackListener(int family = AF_INET, int backlog = 16) {
        m_fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return;
        sockaddr_storage address{};
        socklen_t length;
        if (family == AF_INET6) {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_addr = in6addr_loopback;
            length = sizeof in6;
        } else {
            auto& in4 = reinterpret_cast<sockaddr_in&>(address);
            in4.sin_family = AF_INET;
            in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof in4;
        }
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_fd, backlog) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                          : reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    ~LoopbackListener() {
        if (m_fd >= 0) ::close(m_fd);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool ok() const { return m_fd >= 0; }
    uint16_t port() const { return m_port; }
    int fd() const { return m_fd; }

    // The accepted connection, or -1 when none came within the wait. peer gets the
    // address the connecting side used, as text.
    int acceptOne(int waitMs = 20000, std::string* peer = nullptr) {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, waitMs) <= 0) return -1;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd >= 0 && peer != nullptr) {
            char text[INET6_ADDRSTRLEN] = {};
            if (address.ss_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(address).sin6_addr, text, sizeof text);
            else
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(address).sin_addr, text, sizeof text);
            *peer = text;
        }
        return fd;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A listener whose accept queue is full: further connects stay pending on loopback.
// Answers the port, or 0 when the kernel completed every connect anyway.
class FullListener {
public:
    FullListener() : m_listener(AF_INET, 0) {
        for (int i = 0; i < 16 && m_listener.ok(); ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(m_listener.port());
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(fd);
            pollfd entry{fd, POLLOUT, 0};
            if (::poll(&entry, 1, 1000) == 0) {   // a second without an answer: the queue is full
                m_full = true;
                return;
            }
        }
    }
    ~FullListener() {
        for (int fd : m_fillers) ::close(fd);
    }
    uint16_t port() const { return m_full ? m_listener.port() : 0; }

private:
    LoopbackListener m_listener;
    std::vector<int> m_fillers;
    bool m_full = false;
};

// Accepts one connection on its own thread and plays script on it; the destructor
// waits for the script and closes the connection.
class ScriptedPeer {
public:
    ScriptedPeer(LoopbackListener& listener, std::function<void(int fd)> script)
        : m_thread([this, &listener, script] {
              std::string peer;
              const int fd = listener.acceptOne(20000, &peer);
              {
                  std::lock_guard<std::mutex> guard(m_lock);
                  m_peerAddress = peer;
              }
              if (fd < 0) return;
              script(fd);
              ::close(fd);
          }) {}
    ~ScriptedPeer() { join(); }
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }
    std::string peerAddress() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_peerAddress;
    }

private:
    std::mutex m_lock;
    std::string m_peerAddress;
    std::thread m_thread;
};

// Reads until the peer closes (or an error), answering everything read.
inline std::string readAll(int fd) {
    std::string all;
    char chunk[65536];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) all.append(chunk, size_t(n));
    return all;
}

inline bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Names the seam answers: "v4.test" (127.0.0.1), "v6.test" (::1), "dual.test" (both,
// IPv4 first), "slow.test" (waits until released), anything else: not found. The
// ports of the answers are the ones set here, so a test can tell the families apart
// by the listener that accepts.
struct SeamNames {
    static SeamNames& get() {
        static SeamNames names;
        return names;
    }
    std::mutex lock;
    std::condition_variable released;
    bool gateOpen = false;
    std::atomic<int> calls{0};
    std::atomic<uint16_t> v4Port{0};
    std::atomic<uint16_t> v6Port{0};
    std::string asked;   // every name asked, each followed by ";"

    static void addV4(AddressInfoList& out, uint16_t port) {
        sockaddr_in in4{};
        in4.sin_family = AF_INET;
        in4.sin_port = htons(port);
        in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        out.add(AF_INET, SOCK_STREAM, IPPROTO_TCP, reinterpret_cast<sockaddr*>(&in4), sizeof in4);
    }
    static void addV6(AddressInfoList& out, uint16_t port) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        in6.sin6_addr = in6addr_loopback;
        out.add(AF_INET6, SOCK_STREAM, IPPROTO_TCP, reinterpret_cast<sockaddr*>(&in6), sizeof in6);
    }
    static int resolve(const char* host, const char*, const AddressHints&, AddressInfoList& out) {
        SeamNames& n = get();
        ++n.calls;
        const std::string name(host);
        {
            std::lock_guard<std::mutex> guard(n.lock);
            n.asked += name + ";";
        }
        if (name == "slow.test") {
            std::unique_lock<std::mutex> guard(n.lock);
            n.released.wait(guard, [&n] { return n.gateOpen; });
            return EAI_NONAME;
        }
        if (name == "v4.test" || name == "dual.test") addV4(out, n.v4Port);
        if (name == "v6.test" || name == "dual.test") addV6(out, n.v6Port);
        if (out.count == 0) return EAI_NONAME;
        std::strncpy(out.canonicalName, host, sizeof out.canonicalName - 1);
        return 0;
    }
};

// Installs the seam for one test; at the end opens the gate and waits until every
// abandoned lookup thread has finished, so nothing outlives the test.
class SeamResolverScope {
public:
    SeamResolverScope() {
        SeamNames& n = SeamNames::get();
        std::lock_guard<std::mutex> guard(n.lock);
        n.gateOpen = false;
        n.asked.clear();
        setNameResolver(&SeamNames::resolve);
    }
    ~SeamResolverScope() {
        openGate();
        for (int i = 0; i < 2000 && resolverThreadsRunning() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        setNameResolver(nullptr);
        setAddressInfoAvailable(true);
    }
    void openGate() {
        SeamNames& n = SeamNames::get();
        {
            std::lock_guard<std::mutex> guard(n.lock);
            n.gateOpen = true;
        }
        n.released.notify_all();
    }
    std::string asked() {
        SeamNames& n = SeamNames::get();
        std::lock_guard<std::mutex> guard(n.lock);
        return n.asked;
    }
};
