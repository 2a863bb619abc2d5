// The client handshake against a scripted server: the test reads the ClientHello and
// answers with the records of a script, then checks the alert the client sends back.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "foundation/SocketParams.h"
#include "mail/net/tls/TlsTestSupport.h"
#include "net/socket/TarnvikSocket.h"
#include "net/tls/TlsEndpoint.h"
#include "net/tls/TlsProtocol.h"

namespace {

std::string record(uint8_t type, const std::string& body, uint8_t minor = 3) {
    std::string r;
    r += char(type);
    r += char(3);
    r += char(minor);
    r += char(body.size() >> 8);
    r += char(body.size() & 0xFF);
    return r + body;
}

std::string handshake(uint8_t type, const std::string& body) {
    std::string m;
    m += char(type);
    m += char(body.size() >> 16);
    m += char((body.size() >> 8) & 0xFF);
    m += char(body.size() & 0xFF);
    return m + body;
}

std::string serverHello(const char* version, const std::string& extensions = "") {
    std::string body = bytesOf(version) + std::string(32, '\x01') + std::string(1, '\0') + bytesOf("002f00");
    if (!extensions.empty()) body += char(extensions.size() >> 8) + std::string(1, char(extensions.size() & 0xFF)) + extensions;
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
        (void)!write(server, script.data(), script.size());
        shutdown(server, SHUT_WR);
        const std::string answer = readAll(5000);
        client.join();
        return hexOf(answer.data(), answer.size());
    }
};

struct ScriptCase {
    const char* name;
    int versionCode;
    std::string script;
    const char* alert;   // the record the client answers with
    const char* logged;
};

TEST(ClientHandshakeScript, RefusesWhatAServerMustNotSend) {
    const std::string done = handshake(14, "");
    const ScriptCase cases[] = {
        {"a version above the one offered", 31, record(22, serverHello("0303"), 1), "15030300020246",
         "higher version"},
        {"below the lowest accepted", 332, record(22, serverHello("0301"), 1), "15030100020228",
         "Server did not choose a high enough version of SSL/TLS."},
        {"not the exact version", 32, record(22, serverHello("0303"), 3), "15030300020246", "higher version"},
        {"an exact version lower than required", 33, record(22, serverHello("0302"), 2), "15030200020228",
         "Server did not choose the exact version of SSL/TLS that is required."},
        {"application data before the hello", 0, record(23, "early data"), "1503030002020a",
         "before the handshake protected"},
        {"renegotiation_info not empty on a first handshake", 0,
         record(22, serverHello("0303", bytesOf("ff01000d0c") + std::string(12, '\x07'))), "15030300020228",
         "renegotiation_info does not match"},
        {"a ServerHello that lies about its length", 0, record(22, handshake(2, bytesOf("0303"))), "1503030002022f",
         "ServerHello too short (1)."},
        {"a second Certificate where ServerHelloDone belongs", 0,
         record(22, serverHello("0303") + handshake(11, bytesOf("000000")) + handshake(11, bytesOf("000000")) + done),
         "1503030002020a", "Expected ServerHelloDone, but did not receive it."},
        {"a suite never offered", 0,
         record(22, handshake(2, bytesOf("0303") + std::string(32, '\x01') + std::string(1, '\0') + bytesOf("000900")) +
                        handshake(11, bytesOf("000000")) + done),
         "1503030002022f", "not offered"},
    };
    for (const ScriptCase& c : cases) {
        ScriptedServer server;
        bool ok = true;
        const std::string answer = server.run(c.versionCode, c.script, ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(answer.substr(answer.size() >= 14 ? answer.size() - 14 : 0), c.alert) << c.name;
        EXPECT_NE(logOf(server.log).find(c.logged), std::string::npos) << c.name << "\n" << logOf(server.log);
    }
}

}  // namespace
