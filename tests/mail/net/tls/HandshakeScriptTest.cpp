// The client handshake against a scripted server: the test reads the ClientHello and
// answers with the records of a script, then checks the alert the client sends back.
#include <gtest/gtest.h>

#include <string>

#include "mail/net/tls/ScriptedTlsServer.h"

namespace {

// Plays scripted server records against the client handshake and checks each refusal.
// ScriptedServer::run takes a version setting and raw records built with record, handshake,
// serverHello and bytesOf, reports success through ok, and returns the hex the client wrote. Every
// case here must fail, so the test compares the end of that output with one alert record and
// searches server.log for the stated reason. versionCode goes to run unchanged and is 0 in the
// cases that are not about versions.
struct ScriptCase {
    const char* name;
    int versionCode;
    std::string script;
    const char* alert;   // the record the client answers with
    const char* logged;
};

TEST(ClientHandshakeScript, RefusesWhatAServerMustNotSend) {
    // An empty handshake message of type 14: the ServerHelloDone that ends the server's flight in
    // the scripts that reach it.
    const std::string done = handshake(14, "");
    // Two Finished cases bracket the rule at version 3.3: 13 bytes is one over TLS's 12 bytes of
    // verify data, and 36 is SSL 3.0's length; both are refused. The last hello is built by hand:
    // version, a 32-byte random, a zero-length session id, then suite 00,09 and compression 0.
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
        {"a Finished one byte over TLS's verify data", 0,
         record(22, serverHello("0303") + handshake(11, bytesOf("000000")) + handshake(20, std::string(13, 'f'))),
         "1503030002022f", "Invalid Finished message length."},
        {"a Finished of SSL 3.0's length in TLS", 0,
         record(22, serverHello("0303") + handshake(11, bytesOf("000000")) + handshake(20, std::string(36, 'f'))),
         "1503030002022f", "Invalid Finished message length."},
        {"a suite never offered", 0,
         record(22, handshake(2, bytesOf("0303") + std::string(32, '\x01') + std::string(1, '\0') + bytesOf("000900")) +
                        handshake(11, bytesOf("000000")) + done),
         "1503030002022f", "not offered"},
    };
    for (const ScriptCase& c : cases) {
        ScriptedServer server;
        // ok starts true, so a run that never sets it cannot pass.
        bool ok = true;
        const std::string answer = server.run(c.versionCode, c.script, ok);
        EXPECT_FALSE(ok) << c.name;
        // 14 hex digits are the last 7 bytes sent: one alert record with a 5-byte header and a
        // 2-byte body. The guard keeps size() - 14 from wrapping below zero on a short answer;
        // such an answer is then compared whole and fails.
        EXPECT_EQ(answer.substr(answer.size() >= 14 ? answer.size() - 14 : 0), c.alert) << c.name;
        EXPECT_NE(logOf(server.log).find(c.logged), std::string::npos) << c.name << "\n" << logOf(server.log);
    }
}

}  // namespace
