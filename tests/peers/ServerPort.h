#pragma once
// Loopback ports for servers that bind them later: a program the test starts, or a socket
// made after the choice. A port taken by binding port 0 and released lies in the kernel's
// ephemeral range, where any other test's listener on port 0, or any outgoing connection,
// may be given it before the server binds it; the server then fails, and a probe that
// knocks on the port meets the other test's server and takes its connection. So the port
// is drawn at random from below that range, where the kernel hands out nothing by itself:
// only another fixture drawing the same port can take it, and listensIn() tells whether
// the server that answers is the one the fixture started.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace serverport {

struct PortRange {
    int first;
    int last;
};

inline PortRange ephemeralRange() {
    PortRange range{32768, 60999};
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> range.first >> range.last;
    return range;
}

// Below the ephemeral range when it leaves room there, else above it.
inline PortRange reservedRange() {
    const PortRange ephemeral = ephemeralRange();
    if (ephemeral.first - 1 - 20000 >= 1000) return {20000, ephemeral.first - 1};
    if (65535 - ephemeral.last >= 1000) return {ephemeral.last + 1, 65535};
    return {1024, ephemeral.first - 1};
}

inline bool bindable(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The inodes of the listening TCP sockets on that port, from the system's table.
inline std::set<std::string> listeningInodes(uint16_t port) {
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);   // the heading
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const size_t colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
                inodes.insert(inode);
        }
    }
    return inodes;
}

// The process and every process it started, and theirs.
inline std::set<pid_t> processTree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const pid_t pid = pid_t(std::atoi(entry->d_name));
            if (pid <= 0) continue;
            std::string stat;
            std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
            const size_t nameEnd = stat.rfind(')');
            if (nameEnd == std::string::npos) continue;
            std::istringstream rest(stat.substr(nameEnd + 1));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            children.emplace(parent, pid);
        }
        ::closedir(proc);
    }
    std::set<pid_t> tree{root};
    for (std::set<pid_t> next{root}; !next.empty();) {
        std::set<pid_t> found;
        for (pid_t pid : next)
            for (auto [it, end] = children.equal_range(pid); it != end; ++it)
                if (tree.insert(it->second).second) found.insert(it->second);
        next = found;
    }
    return tree;
}

// The inodes of the sockets the process holds.
inline std::set<std::string> socketInodes(pid_t pid) {
    std::set<std::string> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr) return inodes;
    while (const dirent* entry = ::readdir(fds)) {
        char target[64] = {};
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string text(target, n > 0 ? size_t(n) : 0);
        if (text.rfind("socket:[", 0) == 0) inodes.insert(text.substr(8, text.size() - 9));
    }
    ::closedir(fds);
    return inodes;
}

}  // namespace serverport

// A port for a server that binds it later: outside the ephemeral range, free right now.
// 0 when none was found free.
inline uint16_t reservedServerPort() {
    const serverport::PortRange range = serverport::reservedRange();
    static std::mt19937 draw{std::random_device{}()};
    std::uniform_int_distribution<int> pick(range.first, range.last);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto port = uint16_t(pick(draw));
        if (serverport::bindable(port)) return port;
    }
    return 0;
}

// Whether the process, or one it started, listens on the loopback port: the server a
// fixture started is up, and is the one on that port, not another test's that drew the
// same port. Looks at the system's tables only, so it takes no one's connection. A socket
// this test's own process holds is never the started server's: until it runs its program,
// a child holds every socket of the test, another server's on that port among them.
inline bool listensIn(pid_t process, uint16_t port) {
    std::set<std::string> inodes = serverport::listeningInodes(port);
    for (const std::string& own : serverport::socketInodes(::getpid())) inodes.erase(own);
    if (inodes.empty()) return false;
    for (pid_t pid : serverport::processTree(process))
        for (const std::string& held : serverport::socketInodes(pid))
            if (inodes.count(held) != 0) return true;
    return false;
}

// A socket listening on the loopback port, or -1 when it cannot: another server on a port
// a fixture drew, as a test puts it there.
inline int listeningOn(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0)
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A loopback port that refuses connections for as long as the object lives: bound, never
// listened on, so that no one else can take it. A port merely released could meet another
// test's listener by the time it is dialled.
class RefusingPort {
public:
    RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    uint16_t port() const { return m_port; }

private:
    int m_fd;
    uint16_t m_port = 0;
};
