// The handshake messages to the byte: what the client builds, and how it parses what a
// server sends (every length checked against the body, nothing read past it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LogNull.h"
#include "mail/net/tls/TlsTestSupport.h"
#include "net/tls/TlsCipherSuites.h"
#include "net/tls/TlsHandshakeMessages.h"

namespace {

// Builds handshake messages with TlsMessages and compares their bytes as hex, and feeds each
// parser hand-written bodies, checking both whether it accepts them and the exact log line of
// every refusal. fillHello gives each ClientHello test the same 32 bytes of 0xAB as random, the
// single compression method 0 and whatever TlsCipherSuites offers at that minor version. The hello
// tests therefore differ only in version, server name and renegotiation data. The parsers return a
// heap object or null, and each test deletes what it got.
void fillHello(TlsClientHello& hello, uint32_t minor) {
    hello.m_minorVersion = minor;
    hello.m_random.appendCharN(0xAB, 32);
    hello.m_compressionMethods.appendChar(0);
    TlsCipherSuites::appendOffer(minor, hello.m_cipherSuites);
}

TEST(ClientHello, IsTheDocumentedBytesAtTls12) {
    Logger log;
    DataBuffer out, noRenegotiation;
    TlsClientHello hello;
    fillHello(hello, 3);
    ASSERT_TRUE(TlsMessages::buildClientHello(hello, "mail.example", noRenegotiation, out, log));
    // 2 + 32 + 1 + 2 + 22 + 2 + 2 + (4 + 17) + 9 + 5 + 10 = 108 bytes of body.
    ASSERT_EQ(out.getSize(), 4u + 108u);
    // Handshake type 1, the three-byte length 0x6c = 108, then version 3.3.
    EXPECT_EQ(hexOf(out.getData(), 6), "0100006c0303");
    // Forward-secret first, SHA-256 before SHA-1, RSA transport, triple DES, RC4 last;
    // no DSS suite, since no DSA signature algorithm is offered with it.
    const std::string suites = "006b006700390033003d003c0035002f000a00050004";
    // 0016 is 22 bytes, the eleven two-byte suites. The 0100 after it is one compression method,
    // 0.
    EXPECT_NE(hexOf(out).find("0016" + suites + "0100"), std::string::npos);
    // Extension type 0 with 17 bytes of data: a 15-byte list holding name type 0 and the 12-byte
    // name.
    const std::string sni = "0000001100" "0f00000c" + hexOf("mail.example", 12);
    // After the server name come a 9-byte extension of type 5, an empty renegotiation_info of 5
    // bytes, and 10 bytes of signature algorithms listing 0401 and 0201. These are the (4+17), 9,
    // 5 and 10 of the sum above.
    const std::string tail = sni + "000500050100000000" "ff01000100" "000d000600040401" "0201";
    // Comparing the tail fixes the extension order and proves that nothing follows the last
    // extension.
    EXPECT_EQ(hexOf(out).substr(hexOf(out).size() - tail.size()), tail);
}

TEST(ClientHello, OffersSevenSuitesAndNoSignatureAlgorithmsBelowTls12) {
    Logger log;
    DataBuffer out, noRenegotiation;
    TlsClientHello hello;
    fillHello(hello, 1);
    ASSERT_TRUE(TlsMessages::buildClientHello(hello, nullptr, noRenegotiation, out, log));
    // 000e is 14 bytes, seven suites. Compared with TLS 1.2, 006b, 0067, 003d and 003c are gone.
    EXPECT_NE(hexOf(out).find("000e003900330035002f000a000500040100"), std::string::npos);
    // The header of the signature algorithms extension as sent at TLS 1.2 must not appear.
    EXPECT_EQ(hexOf(out).find("000d0006"), std::string::npos);
}

TEST(ClientHello, RenegotiationCarriesThePreviousClientVerifyData) {
    Logger log;
    DataBuffer out, verifyData;
    verifyData.appendCharN(0x5A, 12);
    TlsClientHello hello;
    fillHello(hello, 3);
    ASSERT_TRUE(TlsMessages::buildClientHello(hello, nullptr, verifyData, out, log));
    // Extension ff01 with 13 bytes of data: the length byte 0c followed by the 12 verify bytes
    // passed in.
    EXPECT_NE(hexOf(out).find("ff01000d0c5a5a5a5a5a5a5a5a5a5a5a5a"), std::string::npos);
}

// host is what the caller passes; sent is the name that sniHostnameFor must produce, empty when
// none.
struct SniCase {
    const char* host;
    const char* sent;
};

// The name is trimmed of surrounding spaces and line ends; a dotted IPv4 address and a null host
// give an empty name.
TEST(ClientHello, ServerNameIsSentForNamesOnly) {
    const SniCase cases[] = {
        {"mail.example.com", "mail.example.com"},
        {"  smtp.example.org\r\n", "smtp.example.org"},
        {"192.0.2.7", ""},     // a dotted IPv4 address is no server name
        {nullptr, ""},
        {"2001:db8::1", "2001:db8::1"},   // the classic rule looks only for IPv4
    };
    for (const SniCase& c : cases) {
        // A fresh buffer per case keeps an earlier name from showing through an empty result.
        StringBuffer name;
        TlsMessages::sniHostnameFor(c.host, name);
        EXPECT_STREQ(name.getString(), c.sent) << (c.host ? c.host : "(null)");
    }
}

struct ParseCase {
    const char* name;
    const char* body;
    const char* error;   // null: accepted
};

// 64 hex zeros make a 32-byte random.
const char* kRandom = "0000000000000000000000000000000000000000000000000000000000000000";

// Version 3.3, the random, a session id of length 0, suite 00,2F and compression 0, then tail as
// the extension block.
std::string serverHello(const std::string& tail) { return std::string("0303") + kRandom + "00" + "002f00" + tail; }

TEST(ServerHello, ParsesItsLengthsAndExtensionsStrictly) {
    // An empty block is refused like a stray byte. A block of 2 is shorter than one 4-byte
    // extension header, and 0x10 is more than the 4 bytes that follow. An extension declaring 9
    // does not fit its 4-byte block. renegotiation_info's inner length must equal its data: 0 in
    // the good case, 5 in the lying one. A 20-byte random and a 32-byte session id with nothing
    // after it fail at different checks.
    const std::string cases[][3] = {
        {"no extension block", serverHello(""), ""},
        {"one stray byte", serverHello("00"), "ServerHello too long."},
        {"an empty extension block", serverHello("0000"), "ServerHello too long."},
        {"a block of 2", serverHello("0002ff01"), "ServerHello extensions length too short."},
        {"a block longer than the body", serverHello("0010ff010001"), "ServerHello extensions length too long."},
        {"an extension longer than its block", serverHello("0004ff010009"),
         "Specific ServerHello extension length too long."},
        {"unknown extensions are skipped", serverHello("0008aaaa0000bbbb0000"), ""},
        {"renegotiation_info", serverHello("0005ff01000100"), ""},
        {"renegotiation_info that lies about its length", serverHello("0005ff01000105"),
         "Invalid renegotiation_info extension."},
        {"truncated random", "0303" + std::string(kRandom).substr(0, 40), "ServerHello too short (1)."},
        {"session id past the end", std::string("0303") + kRandom + "20", "ServerHello too short (3)."},
    };
    for (const auto& c : cases) {
        Logger log;
        const std::string body = bytesOf(c[1]);
        TlsServerHello* hello =
            TlsMessages::parseServerHello(reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()), log);
        // An empty error column means the body must be accepted.
        if (c[2].empty()) {
            EXPECT_NE(hello, nullptr) << c[0] << "\n" << logOf(log);
        } else {
            EXPECT_EQ(hello, nullptr) << c[0];
            EXPECT_NE(logOf(log).find(c[2]), std::string::npos) << c[0] << "\n" << logOf(log);
        }
        // Deleting null does nothing, so the same delete serves both outcomes.
        delete hello;
    }
}

TEST(ServerHello, KeepsTheRenegotiationInfoItCarries) {
    Logger log;
    // Block length 0x11 = 17 is the 4-byte extension header plus 13 bytes of data: the length byte
    // 0c and 12 bytes.
    const std::string body = bytesOf(serverHello("0011ff01000d0c" "0102030405060708090a0b0c"));
    TlsServerHello* hello =
        TlsMessages::parseServerHello(reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()), log);
    ASSERT_NE(hello, nullptr) << logOf(log);
    EXPECT_TRUE(hello->m_hasRenegotiationInfo);
    EXPECT_EQ(hexOf(hello->m_renegotiationInfo), "0102030405060708090a0b0c");
    // 00,2F is the suite that the serverHello helper always writes.
    EXPECT_TRUE(hello->isCipherSuite(0x00, 0x2F));
    delete hello;
}

TEST(Certificates, EmptyListIsAcceptedAndBadLengthsAreNot) {
    // Each body starts with a three-byte list length. 0 with nothing after it is a valid empty
    // list, and 1 with nothing after it is wrong. A list of 4 holds an entry announcing 9 bytes
    // with only one present. A list of 2 cannot hold an entry's own three-byte length.
    const ParseCase cases[] = {
        {"empty list", "000000", nullptr},
        {"list length off by one", "000001", "Total certificate message length is incorrect."},
        {"entry past the end", "000004000009aa", "Certificate message too short (2)"},
        {"entry length cut short", "000002 0000", "Certificate message too short (1)"},
    };
    for (const ParseCase& c : cases) {
        Logger log;
        const std::string body = bytesOf(c.body);
        TlsCertificates* certs =
            TlsMessages::parseCertificates(reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()), log);
        EXPECT_EQ(certs != nullptr, c.error == nullptr) << c.name << "\n" << logOf(log);
        if (c.error != nullptr) {
            EXPECT_NE(logOf(log).find(c.error), std::string::npos) << c.name << "\n" << logOf(log);
        }
        delete certs;
    }
}

TEST(CertificateRequest, ReadsTheSignatureAlgorithmsAtTls12) {
    // A body is a count of certificate types, the types, at TLS 1.2 a length-prefixed list of hash
    // and signature pairs, and then the length of the names. Six types leave m_numCertTypes at 4.
    // A names length of 5 with one byte after it, and a count of 5 with only two types, are both
    // too short.
    struct Case {
        const char* name;
        uint32_t minor;
        const char* body;
        const char* error;
        int types;
    } cases[] = {
        {"TLS 1.2 with algorithms and no names", 3, "0101" "00040401 0201" "0000", nullptr, 1},
        {"TLS 1.2 without its algorithms", 3, "0101" "0000", "CertificateRequest message too short", 0},
        {"TLS 1.1 without algorithms", 2, "0101" "0000", nullptr, 1},
        {"six types keep four", 2, "06010203040506" "0000", nullptr, 4},
        {"names length not the rest", 2, "0101" "0005aa", "CertificateRequest message too short", 0},
        {"types past the end", 2, "050102", "CertificateRequest message too short", 0},
    };
    for (const auto& c : cases) {
        Logger log;
        const std::string body = bytesOf(c.body);
        TlsCertificateRequest* request = TlsMessages::parseCertificateRequest(
            reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()), c.minor, log);
        EXPECT_EQ(request != nullptr, c.error == nullptr) << c.name << "\n" << logOf(log);
        if (request != nullptr) {
            // Only an accepted request has types to compare.
            EXPECT_EQ(request->m_numCertTypes, c.types) << c.name;
        }
        if (c.error != nullptr) {
            EXPECT_NE(logOf(log).find(c.error), std::string::npos) << c.name;
        }
        delete request;
    }
}

TEST(ServerKeyExchange, TakesTheDhValuesAndAnExactSignature) {
    // Three length-prefixed DH values of one byte each, then a two-byte signature length. 2
    // matches the two bytes abcd and 3 does not. A second value of 9 runs past the body.
    const ParseCase cases[] = {
        {"TLS 1.0", "0001 17 0001 02 0001 05 0002 abcd", nullptr},
        {"signature length off", "0001 17 0001 02 0001 05 0003 abcd", "Invalid signature length."},
        {"value past the end", "0001 17 0009 02", "ServerKeyExchange message too short"},
    };
    for (const ParseCase& c : cases) {
        Logger log;
        const std::string body = bytesOf(c.body);
        TlsServerKeyExchange* exchange = TlsMessages::parseServerKeyExchange(
            reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()), 1, log);
        EXPECT_EQ(exchange != nullptr, c.error == nullptr) << c.name << "\n" << logOf(log);
        if (exchange != nullptr) {
            // m_signedParams is the three values with their prefixes, nine bytes, without the
            // signature.
            EXPECT_EQ(hexOf(exchange->m_signedParams), "000117000102000105") << c.name;
        }
        if (c.error != nullptr) {
            EXPECT_NE(logOf(log).find(c.error), std::string::npos) << c.name;
        }
        delete exchange;
    }
    Logger log;
    // At TLS 1.2 the pair 04 01 sits between the values and the signature length; it is read into
    // m_hashAlg and m_signAlg.
    const std::string tls12 = bytesOf("0001 17 0001 02 0001 05 0401 0002 abcd");
    TlsServerKeyExchange* exchange = TlsMessages::parseServerKeyExchange(
        reinterpret_cast<const uint8_t*>(tls12.data()), uint32_t(tls12.size()), 3, log);
    ASSERT_NE(exchange, nullptr) << logOf(log);
    EXPECT_EQ(exchange->m_hashAlg, 4u);
    EXPECT_EQ(exchange->m_signAlg, 1u);
    delete exchange;
}

TEST(ClientMessages, AreBuiltToTheByte) {
    DataBuffer keys;
    keys.appendCharN(0xEE, 128);
    DataBuffer ssl3, tls;
    // Minor 0 writes the 128 bytes straight after the header, so the body is 0x80 long. Minor 1
    // adds their own two-byte length, so the body is 0x82 = 130.
    TlsMessages::buildClientKeyExchange(keys, 0, ssl3);
    TlsMessages::buildClientKeyExchange(keys, 1, tls);
    EXPECT_EQ(hexOf(ssl3.getData(), 4), "10000080");
    EXPECT_EQ(hexOf(tls.getData(), 6), "100000820080");
    EXPECT_EQ(tls.getSize(), 6u + 128u);

    LogNull log;
    DataBuffer empty;
    // An empty list is type 11, length 3 and a list length of 0.
    TlsMessages::buildCertificates({}, empty, log);
    EXPECT_EQ(hexOf(empty), "0b000003000000");

    DataBuffer signature, verify12, verify10;
    signature.appendCharN(0x11, 3);
    // With algorithm 0x0401 the body is 2 + 2 + 3 = 7 bytes; with 0 the pair is left out and the
    // body is 5.
    TlsMessages::buildCertificateVerify(signature, 0x0401, verify12);
    TlsMessages::buildCertificateVerify(signature, 0, verify10);
    EXPECT_EQ(hexOf(verify12), "0f000007" "0401" "0003111111");
    EXPECT_EQ(hexOf(verify10), "0f000005" "0003111111");

    TlsFinished finished;
    // Only the header is checked: type 20 and the length 12 taken from m_verifyDataLen.
    finished.m_verifyDataLen = 12;
    DataBuffer bytes;
    TlsMessages::buildFinished(finished, bytes);
    EXPECT_EQ(hexOf(bytes.getData(), 4), "1400000c");
}

TEST(CipherSuites, NamesParametersAndExchanges) {
    StringBuffer names;
    TlsCipherSuites::logCipherSuiteName(0x00, 0x3C, names);
    TlsCipherSuites::logCipherSuiteName(0xC0, 0x11, names);
    TlsCipherSuites::logCipherSuiteName(0x00, 0x2F, names);
    TlsCipherSuites::logCipherSuiteName(0x13, 0x01, names);
    // Suites with a name in the table are written by name, others as their two bytes in hex; every
    // entry ends with CRLF.
    EXPECT_STREQ(names.getString(),
                 "00,3c\r\nECDHE_RSA_WITH_RC4_128_SHA \r\nRSA_WITH_AES_128_CBC_SHA\r\n13,01\r\n");

    // Triple DES: an 8-byte block IV and a 24-byte key.
    const TlsSuiteParams* des = TlsCipherSuites::paramsOf(0x00, 0x0A);
    ASSERT_NE(des, nullptr);
    EXPECT_EQ(des->ivLength, 8u);
    EXPECT_EQ(des->keyLength, 24u);
    const TlsSuiteParams* rc4 = TlsCipherSuites::paramsOf(0x00, 0x04);
    ASSERT_NE(rc4, nullptr);
    // RC4 is a stream cipher, which is why it has no IV.
    EXPECT_EQ(rc4->ivLength, 0u);
    EXPECT_FALSE(rc4->blockCipher);
    const TlsSuiteParams* dhe = TlsCipherSuites::paramsOf(0x00, 0x67);
    ASSERT_NE(dhe, nullptr);
    // 0x67 has a 32-byte MAC key, SHA-256's size, and a 16-byte cipher key.
    EXPECT_EQ(dhe->macKeyLength, 32u);
    EXPECT_EQ(dhe->keyLength, 16u);
    EXPECT_TRUE(TlsCipherSuites::isDheRsa(0x00, 0x67));
    EXPECT_FALSE(TlsCipherSuites::isDheRsa(0x00, 0x40));   // DSS is neither offered nor taken
    EXPECT_EQ(TlsCipherSuites::paramsOf(0x00, 0x40), nullptr);
    // Suites that paramsOf does not know give null. 00,09 is also the suite in the scripted server
    // hello that the client refuses as never offered.
    EXPECT_EQ(TlsCipherSuites::paramsOf(0x00, 0x09), nullptr);
}

}  // namespace
