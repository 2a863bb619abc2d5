// The project's own client against its own server over a socketpair: the only pair that
// still speaks SSL 3.0, every suite at every version, and client certificates with
// their CertificateVerify.
#include <gtest/gtest.h>

#include "foundation/ExtPtrArray.h"
#include "mail/net/tls/server/ServerTestSupport.h"
#include "net/tls/TlsCipherSuites.h"

namespace {

// The client certificate issued by the test root, with the key given.
bool clientCertificate(const std::string& keyFile, ExtPtrArray& holders, LogBase& log) {
    // Returns false at the first step that fails: reading client.cer, reading keyFile, turning the
    // key file's bytes into DER, building the certificate or attaching the key. Nothing here
    // checks that the key belongs to the certificate, which lets the refusal test pair client.cer
    // with leaf.key.
    const TlsTestPki& pki = TlsTestPki::get();
    DataBuffer der, keyBytes, keyDer;
    if (!readWholeFile(pki.file("client.cer"), der) || !readWholeFile(pki.file(keyFile), keyBytes) ||
        !keyFileBytesToDer(keyBytes, keyDer, log))
        return false;
    Certificate* cert = certCreateFromDer(der.getData(), der.getSize(), nullptr, log);
    return cert != nullptr && cert->setPrivateKeyDer(keyDer, log) &&
           CertificateHolder::appendNewCertHolder(cert, holders, log);
}

struct Pair {
    Pair() {
        // Marks the array as owning its items, so the holders clientCertificate appends belong to
        // this Pair.
        holders.ownsItems = true;
        // fds[0] is the server's end and fds[1] the client's; when socketpair fails, ok stays
        // false and both descriptors stay -1, which the tests check with ASSERT_TRUE(pair.ok).
        ok = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
    }
    // Both ends are shut before the sockets close, so neither waits for the other.
    ~Pair() {
        // The server thread is joined first, so it has finished with fds[0] before either end is
        // shut.
        server.join();
        ::shutdown(fds[0], SHUT_RDWR);
        ::shutdown(fds[1], SHUT_RDWR);
    }
    // The client handshakes and sends one line; true when the server's echo came back.
    bool clientRoundTrip(int clientCode) {
        // The client takes the already connected fds[1], so no connect happens; a chain is offered
        // only when clientCertificate filled holders, otherwise the client has nothing to answer a
        // CertificateRequest with.
        client.adoptConnected(fds[1], log);
        if (holders.getSize() != 0) client.setClientCertChain(&holders);
        // False on any handshake error, including the server refusing the client's
        // CertificateVerify; the same timeout and params serve every step that follows.
        if (!client.convertToTls("localhost", clientCode, 20000, params, log)) return false;
        StringBuffer line;
        // Six bytes, the newline included; the reply must be the whole line behind "echo: ",
        // newline and all, for the round trip to count.
        return client.sendBytes2("hello\n", 6, 0, 20000, params, log) &&
               client.receiveUntilMatch("\n", line, 20000, params, log) &&
               std::string(line.getString()) == "echo: hello\n";
    }
    int fds[2] = {-1, -1};
    bool ok = false;
    ExtPtrArray holders;
    Socket2 client;
    Logger log;
    SocketParams params;
    ServerThread server;
};

struct VersionCase {
    int clientCode;
    uint32_t minor;
};
// Each client code paired with the minor version the engine must report afterwards, from 0 (SSL
// 3.0) to 3 (TLS 1.2).
constexpr VersionCase kVersions[] = {{30, 0}, {31, 1}, {32, 2}, {33, 3}};
// Each suite is tried alone: the server is started with just that one, so the handshake can only
// settle on it or fail.
constexpr uint16_t kSuites[] = {0x006B, 0x0067, 0x0039, 0x0033, 0x003D, 0x003C,
                                0x0035, 0x002F, 0x000A, 0x0005, 0x0004};

TEST(OwnClientAndServer, EverySuiteAtEveryVersionCarriesData) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    ASSERT_NE(chain.chain, nullptr) << serverLogOf(chainLog);
    for (const VersionCase& version : kVersions) {
        for (uint16_t suite : kSuites) {
            // SHA-256 suites exist only at TLS 1.2, and forward-secret suites cannot be signed at
            // SSL 3.0, so those combinations are skipped: 0x003C at minor 1 never runs, while
            // 0x002F runs at all four versions.
            const bool sha256 = suite == 0x003C || suite == 0x003D || suite == 0x0067 || suite == 0x006B;
            const bool dhe = TlsCipherSuites::isDheRsa(0x00, uint8_t(suite));
            if ((sha256 && version.minor < 3) || (dhe && version.minor == 0)) continue;
            Pair pair;
            ASSERT_TRUE(pair.ok);
            // No CA names are passed, so no client certificate is asked for here.
            pair.server.start(pair.fds[0], chain.chain, 0, {}, ServerThread::echoLine, {suite});
            const bool roundTrip = pair.clientRoundTrip(version.clientCode);
            // The server is joined before its log is read, so a failure message shows the server's
            // whole log.
            pair.server.join();
            ASSERT_TRUE(roundTrip) << version.clientCode << " " << suite << "\n"
                                   << serverLogOf(pair.log) << serverLogOf(pair.server.log);
            EXPECT_EQ(pair.client.getTlsChannel()->engine().m_minorVersion, version.minor);
            EXPECT_EQ(pair.client.getTlsChannel()->engine().chosenSuite(), suite);
        }
    }
}

// The server takes its own strongest choice for the version: a forward-secret suite
// wherever it can sign one, which SSL 3.0 leaves out.
TEST(OwnClientAndServer, ServerPrefersItsOwnOrderAndNeverResumes) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    struct Choice {
        int clientCode;
        uint32_t minor;
        uint16_t suite;
    };
    // Code 0 is left to reach TLS 1.2, where the server picks 0x006B; at minor 1 the SHA-256
    // suites drop out and 0x0039 wins; at minor 0 the forward-secret suites drop out too, leaving
    // 0x0035.
    for (const Choice& c : {Choice{0, 3, 0x006B}, Choice{31, 1, 0x0039}, Choice{30, 0, 0x0035}}) {
        Pair pair;
        pair.server.start(pair.fds[0], chain.chain, 0, {}, ServerThread::echoLine);
        ASSERT_TRUE(pair.clientRoundTrip(c.clientCode)) << serverLogOf(pair.log) << serverLogOf(pair.server.log);
        pair.server.join();
        EXPECT_EQ(pair.client.getTlsChannel()->engine().chosenSuite(), c.suite) << c.clientCode;
        EXPECT_EQ(pair.client.getTlsChannel()->engine().m_minorVersion, c.minor) << c.clientCode;
        // Each Pair is a new connection, and none of the three may report a resumed session.
        EXPECT_FALSE(pair.client.getTlsChannel()->wasSessionReused());
    }
}

// Without CA names nothing is asked for; with them the client's certificate arrives and
// its CertificateVerify is checked in the form of each version.
TEST(OwnClientAndServer, ClientCertificateIsProvedByItsCertificateVerify) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    // A non-empty list of CA names makes the server send a CertificateRequest, which the client
    // answers with its certificate and a signed CertificateVerify.
    const std::vector<std::string> caNames = {"CN=Plandora Test Root, O=Plandora"};
    for (int code : {30, 31, 32, 33}) {
        Pair pair;
        ASSERT_TRUE(clientCertificate("client.der", pair.holders, pair.log)) << serverLogOf(pair.log);
        pair.server.start(pair.fds[0], chain.chain, 0, caNames, ServerThread::echoLine);
        ASSERT_TRUE(pair.clientRoundTrip(code)) << code << serverLogOf(pair.log) << serverLogOf(pair.server.log);
        pair.server.join();
        // Exactly one client certificate reached the server, and its log shows that the signature
        // check passed for this version's form of CertificateVerify.
        EXPECT_EQ(pair.server.engine().getNumClientCerts(), 1) << code;
        EXPECT_NE(serverLogOf(pair.server.log).find("CertificateVerify signature is valid."), std::string::npos);
    }
    // The client holds the same certificate, but with an empty CA list the server asks for none,
    // so none is sent.
    Pair unasked;
    ASSERT_TRUE(clientCertificate("client.der", unasked.holders, unasked.log));
    unasked.server.start(unasked.fds[0], chain.chain, 0, {}, ServerThread::echoLine);
    ASSERT_TRUE(unasked.clientRoundTrip(0)) << serverLogOf(unasked.server.log);
    unasked.server.join();
    EXPECT_EQ(unasked.server.engine().getNumClientCerts(), 0) << "no request, no certificate";
}

// With the TLS detail option each side names every handshake message it queues and
// every one it takes off the queue for a step of its handshake, the certificate types
// asked for and each certificate received.
TEST(OwnClientAndServer, DetailLogNamesEveryQueuedAndDequeuedMessage) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    Pair pair;
    ASSERT_TRUE(clientCertificate("client.der", pair.holders, pair.log)) << serverLogOf(pair.log);
    // Both sides log in detail. A side's log lists the messages it receives from the other, so the
    // client's list names server messages and the server's list names client messages.
    pair.log.verboseTls = true;
    pair.server.log.verboseTls = true;
    pair.server.start(pair.fds[0], chain.chain, 0, {"CN=Plandora Test Root, O=Plandora"}, ServerThread::echoLine);
    ASSERT_TRUE(pair.clientRoundTrip(33)) << serverLogOf(pair.log) << serverLogOf(pair.server.log);
    pair.server.join();
    const struct {
        Logger& log;
        std::vector<std::string> lines;
    } sides[] = {
        {pair.log,
         {"Queueing ServerHello message.", "Dequeued ServerHello message.", "Queueing Certificates message...",
          "Dequeued Certificate message.", "Queueing ServerKeyExchange message.",
          "Dequeued ServerKeyExchange message.", "Queueing CertificateRequest message.",
          "Dequeued CertificateRequest message.", "Queueing ServerHelloDone message.", "Queueing Finished message.",
          "Dequeued Finished message.", "Certificate Type: RSA Sign", "Certificate Type: DSS Sign",
          "certSubjectCN", "certIssuerCN"}},
        {pair.server.log,
         {"Queueing ClientHello message.", "Dequeued ClientHello message.", "Queueing Certificates message...",
          "Dequeued Certificate message.", "Queueing ClientKeyExchange message.",
          "Dequeued ClientKeyExchange message.", "Queueing CertificateVerify message.",
          "Dequeued CertificateVerify message.", "Queueing Finished message.", "Dequeued Finished message.",
          "CertificateVerifyMsgLen"}},
    };
    for (const auto& side : sides) {
        const std::string text = serverLogOf(side.log);
        // Each expected line is looked for anywhere in that side's log; their order is not
        // checked.
        for (const std::string& line : side.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST(OwnClientAndServer, CertificateVerifyMadeWithAnotherKeyIsRefused) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    for (int code : {31, 33}) {
        Pair pair;
        // leaf.key does not belong to client.cer, so the CertificateVerify the client signs cannot
        // be checked with the certificate's public key.
        ASSERT_TRUE(clientCertificate("leaf.key", pair.holders, pair.log)) << serverLogOf(pair.log);
        // Only the handshake matters here, so no line handler is passed.
        pair.server.start(pair.fds[0], chain.chain, 0, {"CN=Plandora Test Root, O=Plandora"});
        EXPECT_FALSE(pair.clientRoundTrip(code));
        pair.server.join();
        EXPECT_FALSE(pair.server.handshakeOk);
        // The server's socket records a handshake failure reason, 103, just as the client's does,
        // and the client receives alert 42, TLS's bad_certificate.
        EXPECT_EQ(pair.server.socket.getTlsFailReason(), 103) << "a handshake error, on the server side too";
        EXPECT_NE(serverLogOf(pair.server.log).find("CertificateVerify signature is invalid."), std::string::npos)
            << serverLogOf(pair.server.log);
        EXPECT_EQ(pair.client.getTlsChannel()->engine().m_lastAlertDescrip, 42u) << code;
    }
}

}  // namespace
