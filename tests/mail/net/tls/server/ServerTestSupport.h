#pragma once
// The project's TLS server for tests: the test PKI's "localhost" chain with its key in
// a chain holder, and a server running in its own thread on a connection the test
// accepted (or one end of a socketpair), ready for data once its handshake is done.
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "mail/net/tls/peer/TlsPeerServer.h"
#include "net/socket/Socket2.h"
#include "net/tls/SChannelTarnvik.h"
#include "pki/crypt/CertChainHolder.h"
#include "pki/store/KeyFile.h"
#include "pki/store/Pem.h"
#include "pki/x509/Certificate.h"

inline std::string serverLogOf(Logger& log) {
    StringBuffer text;
    log.getErrorText(text);
    return text.getString();
}

inline bool readWholeFile(const std::string& path, DataBuffer& out) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, static_cast<uint32_t>(n));
    fclose(file);
    return true;
}

// The certificates of the PEM file, the first with the key of keyFile; null on failure.
inline CertChainHolder* loadCertChain(const std::string& pemFile, const std::string& keyFile, LogBase& log) {
    DataBuffer pem, keyBytes, keyDer;
    if (!readWholeFile(pemFile, pem) || !readWholeFile(keyFile, keyBytes) || !keyFileBytesToDer(keyBytes, keyDer, log))
        return nullptr;
    ClsCertChain* chain = new ClsCertChain;
    uint32_t offset = 0;
    DataBuffer der;
    while (Pem::next(pem, "CERTIFICATE", offset, der) == Pem::Block::Decoded) {
        Certificate* cert = certCreateFromDer(der.getData(), der.getSize(), nullptr, log);
        if (cert == nullptr) break;
        if (chain->getNumCerts() == 0) cert->setPrivateKeyDer(keyDer, log);
        chain->appendCert(cert, log);
    }
    CertChainHolder* holder = new CertChainHolder(chain);
    holder->incRefCount();
    return holder;
}

// The "localhost" chain (leaf and intermediate) with the leaf's key.
inline CertChainHolder* localhostChain(LogBase& log) {
    const TlsTestPki& pki = TlsTestPki::get();
    return loadCertChain(pki.file("chain.pem"), pki.file("leaf.key"), log);
}

struct ChainRef {
    explicit ChainRef(CertChainHolder* holder) : chain(holder) {}
    ~ChainRef() {
        if (chain != nullptr) chain->decRefCount();
    }
    CertChainHolder* chain;
};

// One server connection in its own thread: handshake, then whatever `after` does with
// the secured connection. join() waits for it.
struct ServerThread {
    Socket2 socket;
    Logger log;
    SocketParams params;
    bool handshakeOk = false;
    // What the handshake agreed, kept before `after` may close the connection.
    uint16_t suite = 0;
    uint32_t minor = 0;
    int clientCerts = 0;
    std::thread thread;

    void start(int fd, CertChainHolder* chain, int policy, const std::vector<std::string>& caNames = {},
               std::function<void(ServerThread&)> after = nullptr, const std::vector<uint16_t>& suites = {}) {
        socket.adoptAccepted(fd, log);
        socket.setServerCertChain(chain, log);
        for (const std::string& name : caNames) socket.addSslAcceptableClientCaDn(name.c_str(), log);
        if (!suites.empty()) socket.getTlsChannel()->engine().limitServerSuites(suites);
        thread = std::thread([this, policy, after] {
            handshakeOk = socket.convertToTls("", policy, 20000, params, log);
            if (handshakeOk) {
                TlsProtocol& tls = engine();
                suite = tls.chosenSuite();
                minor = tls.m_minorVersion;
                clientCerts = tls.getNumClientCerts();
            }
            if (handshakeOk && after) after(*this);
        });
    }
    void join() {
        if (thread.joinable()) thread.join();
    }
    ~ServerThread() { join(); }

    // Reads one line and answers it with "echo: " in front.
    static void echoLine(ServerThread& server) {
        StringBuffer line;
        if (!server.socket.receiveUntilMatch("\n", line, 20000, server.params, server.log)) return;
        std::string answer = "echo: " + std::string(line.getString());
        server.socket.sendBytes2(answer.data(), static_cast<uint32_t>(answer.size()), 0, 20000, server.params,
                                 server.log);
    }
    TlsProtocol& engine() { return socket.getTlsChannel()->engine(); }
};
