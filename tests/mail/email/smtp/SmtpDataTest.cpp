// Dot-stuffing, the sent-mail log, the NTLM login with the protocol document's
// example values, the token rounds and implicit TLS, each against the fake server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "email/smtp/DotStuffing.h"
#include "email/smtp/SmtpConnImpl.h"
#include "foundation/ClsStringArray.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "peers/FakeSmtpServer.h"
#include "peers/PeerProcess.h"
#include "mail/email/smtp/SmtpTestSupport.h"
#include "mail/net/proxy/NtlmTestSupport.h"

namespace {

struct StuffCase {
    const char* in;
    const char* out;
};
constexpr StuffCase kStuffing[] = {
    {"", ""},
    {".", ".."},                               // the first line too
    {"a\r\n.b\r\n..c", "a\r\n..b\r\n...c"},
    {"a\n.\n", "a\n..\n"},                     // after a bare line feed as well
    {"a.\r\nb .", "a.\r\nb ."},                // dots inside a line stay
};

// Each case goes through dotStuffData, and the output bytes are compared as a whole; streaming
// c.in names the failing input.
TEST(DotStuffing, EveryLineBeginningWithADotGetsOneMore) {
    for (const auto& c : kStuffing) {
        DataBuffer out;
        // A false return stops the case before any comparison, so an unstuffed buffer is never
        // checked.
        ASSERT_TRUE(dotStuffData(reinterpret_cast<const unsigned char*>(c.in), uint32_t(strlen(c.in)), out));
        // The string is built from pointer and size, so no terminating zero is needed in the
        // DataBuffer.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), c.out) << c.in;
    }
}

// A session that logged in without AUTH (no name given), ready for a transaction.
bool connect(SmtpConnImpl& smtp, uint16_t port, Logger& log) {
    // All five strings stay empty, so the connect has no name to log in with.
    XString user, password, token, domain, method;
    SocketParams sp;
    // The name must match the "C EHLO client.test" line of every script, or the fake server
    // records a problem.
    smtp.setEhloName("client.test");
    return smtp.SmtpConnect("127.0.0.1", port, user, password, token, domain, method, false, 20000, 20000,
                            nullptr, systemCerts(), SmtpProxies(), sp, log);
}

// Sends one message from a fixed sender to a single fixed recipient; the bad and good lists, both
// counts and the reconnect flag are outputs this helper drops.
bool sendOne(SmtpConnImpl& smtp, const std::string& mime, const std::string& sentLog, Logger& log) {
    ExtPtrArray recipients;
    // With ownsItems set, the array deletes the StringBuffer created below when it goes out of
    // scope.
    recipients.ownsItems = true;
    recipients.appendPtr(StringBuffer::createNewFromStr("to@example.com"));
    StringBuffer sender("me@example.com"), text(mime.c_str());
    ClsStringArray bad, good;
    int accepted, tried;
    bool reconnect;
    SocketParams sp;
    return smtp.smtpSendMime(sender, recipients, text, sp, log, sentLog.c_str(), bad, good, accepted, tried,
                             reconnect);
}

// A one-message session, so a single script serves every send; the closing QUIT pair is only met
// once the SmtpConnImpl is destroyed.
const char kTransaction[] =
    "S 220 fake\nC EHLO client.test\nS 250 fake\nC MAIL FROM:<me@example.com>\nS 250 ok\n"
    "C RCPT TO:<to@example.com>\nS 250 ok\nC DATA\nS 354 go\nD\nS 250 queued\nC QUIT\nS 221 bye\n";

// Every body line starts with a dot, so the expected copy holds one extra dot per line, 5000 in
// all; the last line, "end", has no CR LF.
TEST(SentMailLog, FiveThousandDotLinesArriveAndAreLoggedStuffed) {
    std::string mime = "Subject: dots\r\n\r\n", stuffed = mime;
    for (int i = 0; i < 5000; ++i) {
        mime += ".line " + std::to_string(i) + "\r\n";
        stuffed += "..line " + std::to_string(i) + "\r\n";
    }
    mime += "end";
    stuffed += "end";
    FakeSmtpServer server(kTransaction);
    ScratchFolder folder;
    const std::string path = folder.path() + "/sent.log";
    {
        // The inner scope destroys the session before finish(), so its QUIT reaches the server
        // while the script still expects it.
        SmtpConnImpl smtp;
        Logger log;
        ASSERT_TRUE(connect(smtp, server.port(), log)) << logText(log);
        ASSERT_TRUE(sendOne(smtp, mime, path, log)) << logText(log);
    }
    server.finish();
    EXPECT_EQ(server.problems(), "");
    ASSERT_EQ(server.messages().size(), 1u);
    // EXPECT_TRUE on == keeps a failure from printing two messages of about 5000 lines each.
    EXPECT_TRUE(server.messages()[0] == stuffed);
    // The log gets the stuffed form, not the original, wrapped in one begin marker line and one
    // end marker line.
    EXPECT_TRUE(readFile(path) == "--BEGIN SENT TARNVIK EMAIL--\n" + stuffed + "\n--END SENT TARNVIK EMAIL--\n");
}

// Three paths: an empty one, one inside folders that do not exist, and the scratch folder itself,
// which is a directory rather than a file.
TEST(SentMailLog, EmptyOrUnopenablePathNeverStopsTheSend) {
    ScratchFolder folder;
    for (const std::string& path : {std::string(), folder.path() + "/missing/folder/sent.log", folder.path()}) {
        FakeSmtpServer server(kTransaction);
        {
            SmtpConnImpl smtp;
            Logger log;
            ASSERT_TRUE(connect(smtp, server.port(), log)) << logText(log);
            // Each send must still succeed; the log path only decides whether a record is written.
            EXPECT_TRUE(sendOne(smtp, "Subject: x\r\n\r\nbody", path, log)) << path << logText(log);
        }
        server.finish();
        EXPECT_EQ(server.problems(), "") << path;
    }
    // Empty output from the listing shows that none of the three attempts created a file or the
    // missing folders.
    EXPECT_EQ(runPeer("ls -A '" + folder.path() + "'"), "");
}

// Two lowercase digits per byte, high nibble first; for example the byte 0x0f gives "0f" and 0xa0
// gives "a0".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) out += std::string{digits[b >> 4], digits[b & 15]};
    return out;
}

// flags go into the server's challenge message; lm and nt are the expected response fields in hex.
struct NtlmCase {
    uint32_t flags;
    const char* lm;
    const char* nt;
};
// MS-NLMP 4.2.2 (NTLMv1) and 4.2.3 (the NTLM2 session response).
constexpr NtlmCase kNtlm[] = {
    {0x00000201, "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13", "67c43011f30298a2ad35ece64f16331c44bdbed927841f94"},
    {0x00080201, "aaaaaaaaaaaaaaaa00000000000000000000000000000000", "7537f803ae367128ca458204bde7caf81e97ed2683267232"},
};

TEST(NtlmLogin, AnswersTheChallengeWithThePublishedResponses) {
    // The client's random challenge must stay fixed for as long as this object lives, or the
    // responses could not match the table.
    FixedRandom clientChallenge;
    for (const auto& c : kNtlm) {
        const std::string type2 = base64(type2Message(c.flags, "\x01\x23\x45\x67\x89\xab\xcd\xef"));
        // The 334 line with nothing after it is the empty first challenge; each "C *" line takes
        // any client line, one for each of the two NTLM messages.
        FakeSmtpServer server("S 220 fake\nC EHLO client.test\nS 250 AUTH NTLM\nC AUTH NTLM\nS 334 \nC *\nS 334 " +
                              type2 + "\nC *\nS 235 ok\nC QUIT\nS 221 bye\n");
        {
            SmtpConnImpl smtp;
            smtp.setEhloName("client.test");
            Logger log;
            XString user, password, token, domain, method;
            user.setFromUtf8("User");
            password.setFromUtf8("Password");
            domain.setFromUtf8("Domain");
            SocketParams sp;
            EXPECT_TRUE(smtp.SmtpConnect("127.0.0.1", server.port(), user, password, token, domain, method, false,
                                         20000, 20000, nullptr, systemCerts(), SmtpProxies(), sp, log))
                << logText(log);
        }
        server.finish();
        EXPECT_EQ(server.problems(), "");
        const std::vector<std::string> lines = server.linesReceived();
        // Five lines: EHLO, AUTH NTLM, the first NTLM message, the answer to the challenge and
        // QUIT, so index 3 is the answer.
        ASSERT_EQ(lines.size(), 5u);
        const std::string type3 = unbase64(lines[3]);
        // The answer is decoded from base64, and the fields named by the descriptors at offsets 12
        // and 20 are the LM and NT responses.
        EXPECT_EQ(hex(type3Field(type3, 12)), c.lm);
        EXPECT_EQ(hex(type3Field(type3, 20)), c.nt);
    }
}

// A session without a login first; the token rounds are then driven by hand over the open
// connection.
TEST(TokenRounds, SendTokensAndReadTheServersUntilTheFinalOne) {
    FakeSmtpServer server(
        "S 220 fake\nC EHLO client.test\nS 250 fake\nC AQID\nS 334 BAUG\nC Bwg=\nS 535 no\nC QUIT\nS 221 bye\n");
    SmtpConnImpl smtp;
    Logger log;
    ASSERT_TRUE(connect(smtp, server.port(), log)) << logText(log);
    DataBuffer token, answer;
    token.append("\x01\x02\x03", 3);
    SocketParams sp;
    // exchangePackage writes the token in base64 and hands back the server's 334 payload decoded,
    // checked here as the three bytes 4, 5, 6.
    ASSERT_TRUE(smtp.exchangePackage(answer, token, sp, log)) << logText(log);
    EXPECT_TRUE(answer.equalsBytes("\x04\x05\x06", 3));
    token.clear();
    token.append("\x07\x08", 2);
    // The final token meets a 535, so sendFinal fails and logs the denial text checked on the next
    // line.
    EXPECT_FALSE(smtp.sendFinal(token, sp, log));
    EXPECT_NE(logText(log).find("Logon denied.  Check username, password, and domain"), std::string::npos);
}

// A server that answers implicit TLS in plain text ends the connect; nothing is sent
// in the clear.
TEST(ImplicitTls, FailsCleanlyAgainstAPlainTextServer) {
    FakeSmtpServer listening("S 220 plain text only\nX\n", 2000);
    SmtpConnImpl smtp;
    // With implicit TLS, the handshake comes right after the TCP connect, before any greeting is
    // read.
    smtp.setImplicitTls(true);
    Logger log;
    EXPECT_FALSE(connect(smtp, listening.port(), log));
    // Both messages must appear: the handshake error and the connect failure that follows from it.
    EXPECT_NE(logText(log).find("Client handshake failed. (3)"), std::string::npos) << logText(log);
    EXPECT_NE(logText(log).find("Failed to connect to SMTP server. (5)"), std::string::npos);
    listening.finish();
}

TEST(SystemCertificates, MissingOnesMeanNoConnectAtAll) {
    FakeSmtpServer listening("W\n", 2000);
    SmtpConnImpl smtp;
    Logger log;
    XString user, password, token, domain, method;
    SocketParams sp;
    // A null system certificate store takes the place of systemCerts(), and the connect must fail
    // before any socket is opened.
    EXPECT_FALSE(smtp.SmtpConnect("127.0.0.1", listening.port(), user, password, token, domain, method, false, 20000,
                                  20000, nullptr, nullptr, SmtpProxies(), sp, log));
    EXPECT_NE(logText(log).find("No system certs!"), std::string::npos) << logText(log);
    listening.finish();
    // The server's only problem is that nobody connected, which shows that no connection was made.
    EXPECT_EQ(listening.problems(), "no client connected\n");
}

}  // namespace
