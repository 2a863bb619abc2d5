// openssl s_server with -Verify 1 is the judge of the client certificate: it refuses a
// handshake without one and prints the subject it verified. The SMTP side of the send is
// played through s_server's standard input, one reply per command it shows.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "email/api/ClsMailMan.h"
#include "email/api/TvMail.h"
#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/XString.h"
#include "mail/net/tls/peer/TlsPeerServer.h"
#include "pki/x509/Certificate.h"
#include "mail/TestText.h"

namespace {

// Builds a Certificate from the test PKI's DER client certificate, then attaches the matching DER
// private key. It returns null if either step fails, so the test's ASSERT_NE stops on a broken
// fixture instead of a confusing handshake failure.
Certificate* clientCertificate() {
    const TlsTestPki& pki = TlsTestPki::get();
    Logger log;
    const std::string der = fileBytes(pki.file("client.cer"));
    Certificate* cert =
        certCreateFromDer(reinterpret_cast<const unsigned char*>(der.data()), uint32_t(der.size()), nullptr, log);
    if (cert == nullptr) return nullptr;
    const std::string key = fileBytes(pki.file("client.der"));
    DataBuffer keyDer;
    keyDer.append(key.data(), uint32_t(key.size()));
    if (!cert->setPrivateKeyDer(keyDer, log)) return nullptr;
    return cert;
}

// s_server requires a client certificate. SendEmail runs on its own thread because it blocks for
// the whole SMTP dialogue, while this thread plays the server side by feeding replies to
// s_server's input.
TEST(ClientCertPeer, TheMailManagerShowsItsCertificateToAServerThatAsks) {
    const TlsTestPki& pki = TlsTestPki::get();
    ASSERT_TRUE(pki.ok);
    PeerServer server;
    ASSERT_TRUE(server.start(sServer({"-Verify", "1", "-CAfile", pki.file("root.pem"), "-crlf", "-tls1_2"})))
        << server.output();
    TvMailManW mailman;
    TvEmailW email;
    mailman.put_SmtpHost(u"127.0.0.1");
    mailman.put_SmtpPort(server.port());
    mailman.put_SmtpSsl(true);
    Certificate* cert = clientCertificate();
    ASSERT_NE(cert, nullptr);
    mailman.implementation()->put_ClientCert(cert);
    email.put_FromAddress(u"ana@example.com");
    email.put_Subject(u"Certificado");
    email.put_Body(u"Hola");
    email.AddTo(nullptr, u"to@example.com");

    bool sent = false;
    std::thread sender([&] { sent = mailman.SendEmail(email); });
    // The first step waits for s_server's verify line before sending the greeting. The last step
    // waits for the CRLF dot CRLF that ends the message data.
    const struct {
        const char* seen;
        const char* reply;
    } script[] = {
        {"verify return:1", "220 s_server ready\n"}, {"EHLO", "250 s_server\n"},
        {"MAIL FROM:<ana@example.com>", "250 ok\n"}, {"RCPT TO:<to@example.com>", "250 ok\n"},
        {"DATA", "354 go on\n"},                     {"\r\n.\r\n", "250 queued\n"},
    };
    bool played = true;
    for (const auto& step : script) {
        if (!server.waitFor(step.seen, 30000)) {
            played = false;
            ADD_FAILURE() << "s_server never saw " << step.seen << "\n" << server.output();
            break;
        }
        server.markSeen();
        server.send(step.reply);
    }
    // After a timed-out step, stopping the server ends the connection so the sending thread can
    // return and join does not wait forever.
    if (!played) server.stop();
    sender.join();
    XString log;
    mailman.implementation()->getLastErrorText(log);
    EXPECT_TRUE(sent) << log.getUtf8() << server.output();
    // The verified subject printed by s_server shows that the certificate was presented and
    // accepted.
    EXPECT_NE(server.output().find("subject=CN = Plandora Client"), std::string::npos) << server.output();
}

}  // namespace
