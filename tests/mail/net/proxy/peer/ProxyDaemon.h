#pragma once
// A proxy server started by a test: in the foreground, in its own process group, with
// its configuration and logs in the test's scratch folder, on a loopback port chosen
// at run time (a new one when the server could not take it). Ready once it, or a
// process it started, listens on its port; stopped by its process id (with the helpers
// it started) at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mail/net/socket/LoopbackPeer.h"
#include "peers/PeerProcess.h"
#include "peers/ServerPort.h"

inline bool programInstalled(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

class ProxyDaemon {
public:
    // arguments(port) writes the configuration for that port and answers the command line.
    using Arguments = std::function<std::vector<std::string>(uint16_t port)>;

    ProxyDaemon(const ScratchFolder& scratch, Arguments arguments) {
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
            const uint16_t port = reservedServerPort();
            if (spawn(scratch.path() + "/daemon.log", arguments(port)) && waitUntilReady(port)) m_port = port;
            else stop();
        }
    }
    ~ProxyDaemon() { stop(); }
    ProxyDaemon(const ProxyDaemon&) = delete;
    ProxyDaemon& operator=(const ProxyDaemon&) = delete;

    uint16_t port() const { return m_port; }   // 0: it never became ready

private:
    bool spawn(const std::string& logPath, const std::vector<std::string>& command) {
        m_pid = ::fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            ::setpgid(0, 0);
            const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            std::vector<char*> argv;
            for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::setpgid(m_pid, m_pid);
        return true;
    }

    // Generous: a loaded machine may take seconds to start a server.
    bool waitUntilReady(uint16_t port) {
        for (int i = 0; i < 600; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            if (listensIn(m_pid, port)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The server first, then whatever it started and left behind in its group.
    void stop() {
        if (m_pid <= 0) return;
        const pid_t group = m_pid;
        ::kill(-group, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = ::waitpid(m_pid, nullptr, WNOHANG) == m_pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(-group, SIGKILL);
        if (!ended) ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
    uint16_t m_port = 0;
};

// Echoes every connection on a loopback port until it goes.
class EchoServer {
public:
    EchoServer()
        : m_thread([this] {
              while (!m_stop) {
                  const int fd = m_listener.acceptOne(100);
                  if (fd < 0) continue;
                  m_workers.emplace_back([fd] {
                      char chunk[4096];
                      ssize_t n;
                      while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) sendAll(fd, std::string(chunk, size_t(n)));
                      ::close(fd);
                  });
              }
          }) {}
    ~EchoServer() {
        m_stop = true;
        m_thread.join();
        for (auto& worker : m_workers) worker.join();
    }
    uint16_t port() const { return m_listener.port(); }

private:
    LoopbackListener m_listener;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_workers;
    std::thread m_thread;
};
