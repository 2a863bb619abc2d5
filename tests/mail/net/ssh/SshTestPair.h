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

