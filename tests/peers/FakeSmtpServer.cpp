/*
 * A scripted SMTP peer for tests that listens on a loopback port chosen by the system. One thread
 * plays the script against one client connection at a time. Each script line is a kind letter with
 * its text starting at the third character: S sends a line, C reads a line and checks it, D reads
 * message data, X closes, A or N closes and accepts the next client, W drains input, and L reads
 * slowly. Problems, received lines and messages are gathered under m_lock and returned as copies.
 * finish joins the thread.
 */
#include "peers/FakeSmtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

// m_waitMs bounds every poll, so a missing client or a silent one ends a step rather than hanging.
FakeSmtpServer::FakeSmtpServer(const std::string& script, int waitMs) : m_waitMs(waitMs) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A slow line is slow from the first byte: a small window, inherited by the connection,
    // keeps the client from parking megabytes in flight.
    if (script.rfind("L", 0) == 0 || script.find("\nL") != std::string::npos) {
        const int small = 4096;
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so the system picks a free port and getsockname reads it
    // back. On any failure only a problem is recorded and no thread starts.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 8) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        problem("cannot listen");
        return;
    }
    m_port = ntohs(address.sin_port);
    // The thread uses this, so the destructor must join it before any member goes away.
    m_thread = std::thread([this, script] { play(script); });
}

FakeSmtpServer::~FakeSmtpServer() {
    finish();
    if (m_listener >= 0) ::close(m_listener);
}

void FakeSmtpServer::finish() {
    if (m_thread.joinable()) m_thread.join();
}

std::string FakeSmtpServer::problems() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_problems;
}

std::vector<std::string> FakeSmtpServer::messages() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

std::vector<std::string> FakeSmtpServer::linesReceived() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

void FakeSmtpServer::problem(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_problems += text + "\n";
}

void FakeSmtpServer::play(const std::string& script) {
    if (!acceptNext()) return;
    std::istringstream steps(script);
    std::string step;
    while (std::getline(steps, step)) {
        if (step.empty()) continue;
        const char kind = step[0];
        const std::string text = step.size() > 2 ? step.substr(2) : "";
        if (kind == 'S') {
            const std::string line = text + "\r\n";
            // MSG_NOSIGNAL turns a closed client into an error instead of SIGPIPE. A short send
            // counts as failure.
            if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
                return problem("cannot send: " + text);
        } else if (kind == 'C') {
            // Only the part before " => " is compared, so "C QUIT => bye" expects "QUIT". An
            // expected "*" accepts any line.
            const std::string expected = text.substr(0, text.find(" => "));
            std::string line;
            if (!readLine(line)) return problem("no line where the script expects: " + expected);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // Lines are recorded even when they fail to match.
                m_lines.push_back(line);
            }
            if (expected != "*" && line != expected) return problem("expected: " + expected + "\n     got: " + line);
        } else if (kind == 'D') {
            std::string data;
            if (!readData(data)) return problem("the message data did not end");
            std::lock_guard<std::mutex> guard(m_lock);
            m_messages.push_back(data);
        } else if (kind == 'X') {
            closeConnection();
        } else if (kind == 'A' || kind == 'N') {
            closeConnection();
            if (!acceptNext()) return;
        } else if (kind == 'W') {
            while (fill()) m_pending.clear();
        } else if (kind == 'L') {
            readSlowly();
        }
    }
    // Once the script ends, input keeps being gathered until the client closes or goes quiet. Any
    // bytes left over are reported as unexpected.
    if (m_fd < 0) return;
    while (fill()) {
    }
    if (!m_pending.empty()) problem("after the script: " + m_pending);
    closeConnection();
}

bool FakeSmtpServer::acceptNext() {
    pollfd entry{m_listener, POLLIN, 0};
    if (::poll(&entry, 1, m_waitMs) <= 0) {
        problem("no client connected");
        return false;
    }
    m_fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    // Bytes still pending belonged to the previous connection.
    m_pending.clear();
    return m_fd >= 0;
}

void FakeSmtpServer::closeConnection() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// More bytes into m_pending; false when the client closed or nothing came in time.
bool FakeSmtpServer::fill() {
    if (m_fd < 0) return false;
    pollfd entry{m_fd, POLLIN, 0};
    if (::poll(&entry, 1, m_waitMs) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    m_pending.append(chunk, size_t(n));
    return true;
}

// Reads 16 KB at a time with a 10 ms pause and discards the bytes. Together with the small receive
// window this holds the client back, until it closes or goes quiet.
void FakeSmtpServer::readSlowly() {
    m_pending.clear();
    char piece[16384];
    for (;;) {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, m_waitMs) <= 0 || ::recv(m_fd, piece, sizeof piece, 0) <= 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Returns the line without its CRLF. Any bytes after it stay in m_pending for the next read.
bool FakeSmtpServer::readLine(std::string& line) {
    size_t end;
    while ((end = m_pending.find("\r\n")) == std::string::npos)
        if (!fill()) return false;
    line = m_pending.substr(0, end);
    m_pending.erase(0, end + 2);
    return true;
}

bool FakeSmtpServer::readData(std::string& data) {
    size_t end;
    while ((end = m_pending.find("\r\n.\r\n")) == std::string::npos)
        if (!fill()) return false;
    data = m_pending.substr(0, end);
    // Skips the five-byte "\r\n.\r\n" terminator. The data keeps no final CRLF, and dot-stuffed
    // lines stay as received.
    m_pending.erase(0, end + 5);
    return true;
}
