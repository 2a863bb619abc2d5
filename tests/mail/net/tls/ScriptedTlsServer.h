#pragma once
// A scripted TLS server for the client tests: the test reads the client's ClientHello
// over a socketpair and answers with the records of a script, then collects whatever
// the client sends back (its alert, usually).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "foundation/SocketParams.h"
#include "mail/net/tls/TlsTestSupport.h"
#include "net/socket/TarnvikSocket.h"
#include "net/tls/TlsEndpoint.h"
#include "net/tls/TlsProtocol.h"

inline std::string record(uint8_t type, const std::string& body, uint8_t minor = 3) {
    std::string r;
    r += char(type);
    r += char(3);
    r += char(minor);
    r += char(body.size() >> 8);
    r += char(body.size() & 0xFF);
    return r + body;
}

inline std::string handshake(uint8_t type, const std::string& body) {
    std::string m;
    m += char(type);
    m += char(body.size() >> 16);
    m += char((body.size() >> 8) & 0xFF);
    m += char(body.size() & 0xFF);
    return m + body;
}

// The server random is 32 bytes of 01; no session id; no compression.
inline std::string serverHello(const char* version, const std::string& extensions = "", const char* suite = "002f") {
    std::string body = bytesOf(version) + std::string(32, '\x01') + std::string(1, '\0') + bytesOf(suite) + '\0';
    if (!extensions.empty()) {
        body += char(extensions.size() >> 8);
        body += char(extensions.size() & 0xFF);
        body += extensions;
    }
    return handshake(2, body);
}

// Runs clientHandshake against the script and answers everything the client wrote back.
struct ScriptedServer {
    TlsEndpoint endpoint;
    TlsProtocol engine;
    Logger log;
    int server = -1;

    ScriptedServer() {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        server = fds[1];
        endpoint.getSocketRef()->adoptConnected(fds[0], log);
        endpoint.releaseSocketRef();
    }
    ~ScriptedServer() { close(server); }

    std::string readAll(int timeoutMs) {
        std::string bytes;
        pollfd p{server, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0) {
            char chunk[4096];
            const ssize_t n = read(server, chunk, sizeof chunk);
            if (n <= 0) break;
            bytes.append(chunk, size_t(n));
        }
        return bytes;
    }

    // The client's answer to the script: everything after its ClientHello record.
    std::string run(int versionCode, const std::string& script, bool& handshakeOk) {
        return run(versionCode, [&script](const std::string&) { return script; }, handshakeOk);
    }
    // The same with a script made from the ClientHello record the client sent.
    std::string run(int versionCode, const std::function<std::string(const std::string&)>& scriptFor,
                    bool& handshakeOk) {
        std::thread client([&] {
            SocketParams params;
            handshakeOk = engine.clientHandshake("mail.example", versionCode, endpoint, 5000, params, nullptr, log);
        });
        std::string hello;
        pollfd p{server, POLLIN, 0};
        while (hello.size() < 5 || hello.size() < 5 + size_t(uint8_t(hello[3]) << 8 | uint8_t(hello[4]))) {
            if (poll(&p, 1, 5000) <= 0) break;
            char chunk[4096];
            const ssize_t n = read(server, chunk, sizeof chunk);
            if (n <= 0) break;
            hello.append(chunk, size_t(n));
        }
        const std::string script = scriptFor(hello);
        (void)!write(server, script.data(), script.size());
        shutdown(server, SHUT_WR);
        const std::string answer = readAll(5000);
        client.join();
        return hexOf(answer.data(), answer.size());
    }
};
