// The server-certificate policy of the channel, with s_server presenting each chain and
// the ROOT and CA stores in scratch folders: only a chain that ends in a ROOT-store
// certificate, through CA issuers, within its dates and for the host connected to,
// passes; each refusal has its code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/Psdk.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "mail/net/tls/peer/TlsPeerServer.h"
#include "net/socket/Socket2.h"
#include "net/tls/SChannelTarnvik.h"
#include "pki/store/StorePlaces.h"

namespace {

// Copies the logger's error text into a string, for the checks and for the failure messages.
std::string logOf(Logger& log) {
    StringBuffer text;
    log.getErrorText(text);
    return text.getString();
}

// Scratch system stores: files copied into the current user's ROOT and CA folders.
class ScratchStores {
public:
    // One shell command creates both folders and copies each file into ROOT or CA. The && chain
    // stops at the first failed step. The data dirs and the CA bundle point at paths this code
    // never creates, so only the scratch folders supply certificates.
    ScratchStores(const std::vector<std::string>& roots, const std::vector<std::string>& intermediates) {
        const TlsTestPki& pki = TlsTestPki::get();
        std::string command = "mkdir -p '" + m_home.path() + "/plandora/certs/ROOT' '" + m_home.path() +
                              "/plandora/certs/CA'";
        for (const std::string& name : roots)
            command += " && cp '" + pki.file(name) + "' '" + m_home.path() + "/plandora/certs/ROOT/'";
        for (const std::string& name : intermediates)
            command += " && cp '" + pki.file(name) + "' '" + m_home.path() + "/plandora/certs/CA/'";
        runPeer(command);
        StorePlaces::setDataHome(m_home.path());
        StorePlaces::setDataDirs(m_home.path() + "/none");
        StorePlaces::setCaBundle(m_home.path() + "/none.crt");
    }
    // The body clears the three settings before m_home is destroyed, so the next case does not see
    // this case's folders.
    ~ScratchStores() {
        StorePlaces::setDataHome("");
        StorePlaces::setDataDirs("");
        StorePlaces::setCaBundle("");
    }

private:
    ScratchFolder m_home;
};

struct PolicyCase {
    const char* name;
    const char* cert;    // what s_server presents
    const char* chain;   // extra certificates it sends, or ""
    const char* key;
    std::vector<std::string> roots;
    std::vector<std::string> intermediates;
    const char* host;    // name the client connects to (upgrading a plain connection)
    // The expected value of getTlsFailReason. 0 means the upgrade must succeed.
    int failReason;      // 0: passes
    const char* logged;
};

// Returns milliseconds: (now + 365 × 86400) × 1000, that is now plus 31,536,000 seconds, in
// milliseconds. The script signs every certificate for 30 days, so this time lies past their end.
int64_t aYearFromNow() { return (static_cast<int64_t>(time(nullptr)) + 365 * 86400) * 1000; }

void runPolicyCase(const PolicyCase& c, bool clockAYearAhead) {
    const TlsTestPki& pki = TlsTestPki::get();
    // The stores are set up before the server starts and stay in place until the function returns.
    ScratchStores stores(c.roots, c.intermediates);
    PeerServer server;
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-rev",
                                     "-cert", pki.file(c.cert), "-key", pki.file(c.key)};
    // An empty chain string means that s_server sends the leaf alone.
    if (*c.chain) {
        argv.push_back("-cert_chain");
        argv.push_back(pki.file(c.chain));
    }
    ASSERT_TRUE(server.start(argv)) << c.name;
    Socket2 socket;
    // Verification is switched on, so a failed server-certificate check makes the upgrade fail.
    socket.setRequireSslCertVerify(true);
    Logger log;
    SocketParams params;
    bool nameNotResolved = false;
    int failReason = 0;
    ASSERT_TRUE(socket.socket2Connect("127.0.0.1", uint32_t(server.port()), false, false, 0, 20000, params,
                                      nameNotResolved, failReason, nullptr, nullptr, log));
    // The clock is moved only around the upgrade and cleared straight after, so that no later code
    // sees the shifted time.
    if (clockAYearAhead) Psdk::setSystemClock(aYearFromNow);
    const bool ok = socket.convertToTls(c.host, 0, 20000, params, log);
    Psdk::setSystemClock(nullptr);
    EXPECT_EQ(ok, c.failReason == 0) << c.name << "\n" << logOf(log);
    EXPECT_EQ(socket.getTlsFailReason(), c.failReason) << c.name << "\n" << logOf(log);
    EXPECT_NE(logOf(log).find(c.logged), std::string::npos) << c.name << "\n" << logOf(log);
}

TEST(PolicyPeer, OnlyAChainToARootStoreCertificateForTheHostPasses) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    // In the CA-store case s_server sends only the leaf, so the intermediate must be found in the
    // CA folder. A root that sits only in CA still fails with 107, the same code as an unknown
    // root. notca.pem is signed by the leaf, and chain.pem is the leaf plus the intermediate.
    const PolicyCase cases[] = {
        {"root in ROOT", "leaf.pem", "inter.pem", "leaf.key", {"root.pem"}, {}, "localhost", 0,
         "Server certificate is verified."},
        {"intermediate from the CA store", "leaf.pem", "", "leaf.key", {"root.pem"}, {"inter.pem"}, "localhost", 0,
         "Found issuer in a CA store."},
        {"IP address in subjectAltName", "leaf.pem", "inter.pem", "leaf.key", {"root.pem"}, {}, "127.0.0.1", 0,
         "Server certificate is verified."},
        {"self-signed leaf", "self.pem", "", "self.key", {"root.pem"}, {}, "localhost", 107,
         "does not end in a trusted root"},
        {"unknown root", "leaf.pem", "inter.pem", "leaf.key", {}, {}, "localhost", 107,
         "Unable to build certificate chain to root.."},
        {"root only in a CA folder", "leaf.pem", "inter.pem", "leaf.key", {}, {"root.pem"}, "localhost", 107,
         "does not end in a trusted root"},
        {"issuer without cA", "notca.pem", "chain.pem", "notca.key", {"root.pem"}, {}, "localhost", 106,
         "notCaCert"},
        {"wrong host", "leaf.pem", "inter.pem", "leaf.key", {"root.pem"}, {}, "mail.example.org", 106,
         "not for the host connected to"},
    };
    for (const PolicyCase& c : cases) runPolicyCase(c, false);
}

TEST(PolicyPeer, AnExpiredLeafFailsWithItsOwnCode) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    // The same chain as the passing case. Only the clock, a year ahead, makes it fail with 105.
    const PolicyCase expired = {"expired leaf", "leaf.pem", "inter.pem", "leaf.key", {"root.pem"}, {}, "localhost",
                                105, "expiredCert"};
    runPolicyCase(expired, true);
}

struct RequirementCase {
    const char* name;
    const char* value;
    int failReason;
};

TEST(PolicyPeer, TheServerCertificateRequirementComparesExactly) {
    const TlsTestPki& pki = TlsTestPki::get();
    ASSERT_TRUE(pki.ok);
    // Only the value is compared exactly: "subjectcn" with "LOCALHOST" fails with 108. A
    // nonmatching IssuerCN fails the same way.
    const RequirementCase cases[] = {
        {"SubjectCN", "localhost", 0},
        {"subjectcn", "LOCALHOST", 108},   // the name's case does not matter, the value's does
        {"IssuerCN", "Plandora Test Intermediate", 0},
        {"IssuerCN", "Plandora Test Root", 108},
        {"SerialNumber", "anything", 0},   // not a name the rule knows: nothing to compare
        {"SubjectCN", "", 0},              // no value: no requirement
    };
    for (const RequirementCase& c : cases) {
        PeerServer server;
        ASSERT_TRUE(server.start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-rev", "-cert",
                                  pki.file("leaf.pem"), "-key", pki.file("leaf.key"), "-cert_chain",
                                  pki.file("inter.pem")}));
        Socket2 socket;
        // The requirement is set before the connect, because the implicit-TLS connect below checks
        // it during the handshake.
        socket.setServerCertRequirement(c.name, c.value);
        Logger log;
        SocketParams params;
        bool nameNotResolved = false;
        int failReason = 0;
        const bool ok = socket.socket2Connect("127.0.0.1", uint32_t(server.port()), false, true, 0, 20000, params,
                                              nameNotResolved, failReason, nullptr, nullptr, log);
        EXPECT_EQ(ok, c.failReason == 0) << c.name << " " << c.value << "\n" << logOf(log);
        // Here the code comes from socket2Connect's own failReason output, not from
        // getTlsFailReason.
        EXPECT_EQ(failReason, c.failReason) << c.name << " " << c.value;
    }
}

}  // namespace
