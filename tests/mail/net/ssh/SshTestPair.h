#pragma once
// Two transports joined by a socket pair, for tests that need no real server: the
// "server" end writes packets with the keys the client reads with, and the other way
// round, so each side's writer meets the other side's reader.
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "net/ssh/SshTransport.h"
#include "mail/TestText.h"

struct SshTestPair {
    SshTransport client;
    SshTransport server;
    Logger log;

    SshTestPair() {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        client.socket.adoptConnected(fds[0], log);
        server.socket.adoptConnected(fds[1], log);
        client.idleTimeoutMs = server.idleTimeoutMs = 2000;
    }

    // Puts the same algorithms and keys in force from the server to the client.
    void keyServerToClient(uint32_t cipher, uint32_t mac, uint32_t compression, const std::string& seed) {
        server.nextOutCipher = client.nextInCipher = cipher;
        server.nextOutMac = client.nextInMac = mac;
        server.nextOutCompression = client.nextInCompression = compression;
        fill(server.encKeyClientToServer, client.encKeyServerToClient, seed + "key", ssh_alg::cipherKeyBytes(cipher));
        fill(server.ivClientToServer, client.ivServerToClient, seed + "iv", ssh_alg::cipherIvBytes(cipher));
        fill(server.macKeyClientToServer, client.macKeyServerToClient, seed + "mac", ssh_alg::macLength(mac));
        server.serverStartedRekey = client.serverStartedRekey = true;
        server.activateNewKeys(log);
        client.activateNewKeys(log);
    }

    // The keys a server-started exchange ends with, when the scripted server ends it with
    // NEWKEYS alone: both ends get the same bytes for the algorithms the client has
    // negotiated, and the server takes them at once (the client at the server's NEWKEYS).
    void agreeOnNextKeys(const std::string& seed) {
        using namespace ssh_alg;
        server.nextInCipher = client.nextOutCipher;
        server.nextInMac = client.nextOutMac;
        server.nextOutCipher = client.nextInCipher;
        server.nextOutMac = client.nextInMac;
        fill(client.encKeyClientToServer, server.encKeyServerToClient, seed + "ck", cipherKeyBytes(client.nextOutCipher));
        fill(client.ivClientToServer, server.ivServerToClient, seed + "ci", cipherIvBytes(client.nextOutCipher));
        fill(client.macKeyClientToServer, server.macKeyServerToClient, seed + "cm", macLength(client.nextOutMac));
        fill(client.encKeyServerToClient, server.encKeyClientToServer, seed + "sk", cipherKeyBytes(client.nextInCipher));
        fill(client.ivServerToClient, server.ivClientToServer, seed + "si", cipherIvBytes(client.nextInCipher));
        fill(client.macKeyServerToClient, server.macKeyClientToServer, seed + "sm", macLength(client.nextInMac));
        server.activateNewKeys(log);
    }

    bool serverSends(const DataBuffer& payload) {
        SocketParams params;
        return server.sendMessageInOnePacket("TEST", payload, params, log);
    }

    static void fill(DataBuffer& a, DataBuffer& b, const std::string& seed, uint32_t n) {
        a.clear();
        b.clear();
        for (uint32_t i = 0; i < n; ++i) {
            const unsigned char byte = static_cast<unsigned char>(seed[i % seed.size()] + i * 7);
            a.appendChar(byte);
            b.appendChar(byte);
        }
    }
};

