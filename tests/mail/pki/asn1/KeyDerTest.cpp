/*
 * Checks the DER readers for RSA and DSA keys against small hand-built inputs. The helpers tlv,
 * seq, integer and bitString build short-form DER as hex, and privateKey assembles an RSA private
 * key from fixed small numbers. Each case turns the hex into bytes, feeds them to
 * RsaPubKeyDerToKey, RsaDerToKey or DsaPubDerToKey with a RecordingLog, and then checks the
 * result, the extracted numbers and the error text. errorsOf cuts the log down to its error lines,
 * so a test can match exact messages, including the trailing dots and numbers that tell the
 * failure points apart.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "Asn1TestSupport.h"
#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/RsaKey.h"
#include "foundation/DataBuffer.h"
#include "mail/TestHex.h"
#include "pki/asn1/BigNumBridge.h"
#include "pki/asn1/KeyDer.h"

namespace {

// DER in hex, built from short-form items.
std::string tlv(const char* tag, const std::string& content) {
    // n is the content size in octets, and n >> 4 and n & 15 give two hex digits, so content "05"
    // (n = 1) gets length "01". Only contents up to 127 octets make a valid short-form length.
    const size_t n = content.size() / 2;
    const char length[3] = {"0123456789abcdef"[n >> 4], "0123456789abcdef"[n & 15], 0};
    return tag + std::string(length) + content;
}
std::string seq(std::initializer_list<std::string> items) {
    std::string content;
    for (const auto& item : items) content += item;
    return tlv("30", content);
}
std::string integer(const std::string& hex) { return tlv("02", hex); }
// Prepends the unused-bits octet 00 to the content.
std::string bitString(const std::string& hex) { return tlv("03", "00" + hex); }

const std::string kRsaEncryption = seq({"06092a864886f70d010101", "0500"});
const std::string kDsaAlgorithm = "06072a8648ce380401";
// A PKCS#1 public key with modulus 5 and exponent 3. The success checks below expect exactly these
// values.
const std::string kPkcs1Public = seq({integer("05"), integer("03")});

void fill(DataBuffer& out, const std::string& hex) {
    const std::string bytes = fromHex(hex);
    out.append(bytes.data(), uint32_t(bytes.size()));
}

// The error lines alone, each ending in a line feed.
std::string errorsOf(const RecordingLog& log) {
    std::string errors;
    // Each match skips the 7 characters of "error: " and takes the rest of its line. If the last
    // line has no line feed, substr takes the remainder, and setting at to npos ends the loop.
    for (size_t at = 0; (at = log.lines.find("error: ", at)) != std::string::npos;) {
        const size_t end = log.lines.find('\n', at);
        errors += log.lines.substr(at + 7, end - at - 7) + "\n";
        at = end;
    }
    return errors;
}

// The magnitude as unsigned big-endian hex. An unset or zero number gives "", as the DSA check on
// x expects.
std::string hexOf(const mp_int& n) {
    DataBuffer out;
    EXPECT_TRUE(mpToUnsignedBytes(n, out));
    return toHex(out.getData(), out.getSize());
}

// An RSAPrivateKey sequence: version 0, N 0x0d, e 3, the given d, p 7, q 0x0b, DP 1, DQ 2,
// InverseQ 4. elements truncates the list so that short keys can be built.
std::string privateKey(const std::string& d, int elements = 9) {
    const std::string items[] = {integer("00"), integer("0d"), integer("03"), d, integer("07"),
                                 integer("0b"), integer("01"), integer("02"), integer("04")};
    std::string content;
    for (int i = 0; i < elements; ++i) content += items[i];
    return tlv("30", content);
}

}  // namespace

// notPkcs1 holds the value the call is expected to leave in its out flag.
struct RsaPublicCase { std::string der; bool result; bool notPkcs1; const char* error; };
TEST(KeyDer, RsaPublicKeyLayouts) {
    const RsaPublicCase cases[] = {
        {kPkcs1Public, true, false, ""},
        {kPkcs1Public + "ffff", true, false, ""},                               // what follows is not read
        {seq({kRsaEncryption, bitString(kPkcs1Public)}), true, false, ""},      // openssl rsa -pubout
        {seq({seq({kDsaAlgorithm, seq({integer("17"), integer("0b"), integer("05")})}), bitString("020107")}),
         false, true, ""},                                                      // a DSA key: flagged, no message
        {seq({kRsaEncryption, tlv("04", kPkcs1Public)}), false, false, "(expected bitstring)"},
        {seq({kRsaEncryption, tlv("03", "01" + kPkcs1Public)}), false, false, "(expected bitstring)"},
        {seq({kRsaEncryption, bitString(seq({kRsaEncryption, bitString(kPkcs1Public)}))}), false, true, ""},
        {"3003020105", false, false, "Invalid ASN.1 for RSA Public Key..\n"},
        {"3000", false, false, "Invalid ASN.1 for RSA Public Key.\n"},
        {"0500", false, false, "Invalid ASN.1 for RSA Public Key\n"},
        {"30", false, false, "Failed to decode ASN.1 for public key."},
        {seq({integer(""), integer("03")}), false, false, "Failed to get RSA modulus from ASN.1"},
    };
    for (const auto& c : cases) {
        rsa_key key;
        RecordingLog log;
        // The flag starts at the opposite of the expected value, so the check below proves that
        // the call wrote it.
        bool notPkcs1 = !c.notPkcs1;
        DataBuffer bytes;
        fill(bytes, c.der);
        EXPECT_EQ(RsaPubKeyDerToKey(bytes, key, notPkcs1, log), c.result) << c.der << "\n" << errorsOf(log);
        EXPECT_EQ(notPkcs1, c.notPkcs1) << c.der;
        EXPECT_TRUE(bytes.isSecure());
        // A failing case with no expected message must log no error at all, like the DSA key that
        // is only flagged.
        if (*c.error == 0 && !c.result) {
            EXPECT_EQ(errorsOf(log), "") << c.der;
        }
        // The expected text must appear somewhere in the error lines. Since find("") returns 0,
        // rows with no message pass this check.
        EXPECT_NE(errorsOf(log).find(c.error), std::string::npos) << c.der << "\n" << errorsOf(log);
        if (c.result) {
            EXPECT_EQ(hexOf(key.N), "05");
            EXPECT_EQ(hexOf(key.e), "03");
            EXPECT_EQ(key.keyType, 0);
        }
    }
}

TEST(KeyDer, RsaPrivateKeyNeedsEveryNumber) {
    {
        rsa_key key;
        RecordingLog log;
        DataBuffer bytes;
        fill(bytes, privateKey(integer("05")));
        ASSERT_TRUE(RsaDerToKey(bytes, key, log)) << errorsOf(log);
        EXPECT_EQ(key.keyType, 1);
        EXPECT_TRUE(bytes.isSecure());
        const struct { const mp_int& n; const char* hex; } numbers[] = {
            {key.N, "0d"}, {key.e, "03"}, {key.d, "05"}, {key.p, "07"},
            {key.q, "0b"}, {key.DP, "01"}, {key.DQ, "02"}, {key.InverseQ, "04"}};
        for (const auto& n : numbers) EXPECT_EQ(hexOf(n.n), n.hex);
    }
    // Each broken key must log exactly one error line, and the number in parentheses tells which
    // check failed. Eight elements (no InverseQ) give (2), an empty SEQUENCE (6), and a bare
    // integer (5).
    const struct { std::string der; const char* error; } broken[] = {
        {privateKey(integer("")), "Failed to get RSA D from ASN.1\n"},   // once taken as a usable key
        {privateKey(seq({})), "Failed to get RSA D from ASN.1\n"},
        {privateKey(integer("05"), 8), "Invalid ASN.1 for RSA Private Key (2)\n"},
        {"3000", "Invalid ASN.1 for RSA Private Key (6)\n"},
        {"020105", "Invalid ASN.1 for RSA Private Key (5)\n"},
    };
    for (const auto& c : broken) {
        rsa_key key;
        RecordingLog log;
        DataBuffer bytes;
        fill(bytes, c.der);
        EXPECT_FALSE(RsaDerToKey(bytes, key, log)) << c.der;
        EXPECT_EQ(errorsOf(log), c.error) << c.der;
    }
}

// With verboseLogging on, the reader logs each number's length in octets, so a d of 0x0102 gives
// DLen=2.
TEST(KeyDer, RsaPrivateKeyLengthsInVerboseLog) {
    RecordingLog log;
    log.verboseLogging = true;
    rsa_key key;
    DataBuffer bytes;
        fill(bytes, privateKey(integer("0102")));
    ASSERT_TRUE(RsaDerToKey(bytes, key, log));
    for (const char* line : {"ModulusLen=1", "DLen=2", "PLen=1", "QLen=1", "DPLen=1", "DQLen=1", "InvQLen=1"}) {
        EXPECT_TRUE(log.has(line)) << line << "\n" << log.lines;
    }
}

TEST(KeyDer, DsaPublicKeyLayouts) {
    // DSA parameters p = 0x17, q = 0x0b, g = 5. spki wraps the parameters with the DSA OID and
    // appends the public key item.
    const std::string group = seq({integer("17"), integer("0b"), integer("05")});
    const auto spki = [](const std::string& parameters, const std::string& publicKey) {
        return seq({seq({kDsaAlgorithm, parameters}), publicKey});
    };
    // A fourth parameter is tolerated. The public key must be a BIT STRING with no unused bits
    // that holds an INTEGER. The dots in the messages tell which structural check failed.
    const struct { std::string der; bool result; const char* error; } cases[] = {
        {spki(group, bitString("020107")), true, ""},
        {spki(seq({integer("17"), integer("0b"), integer("05"), integer("01")}), bitString("020107")), true, ""},
        {spki(group, tlv("04", "020107")), false, "Invalid ASN.1 for DSA Public Key (expected bitstring)\n"},
        {spki(group, "0300"), false, "ASN.1 is empty.\nFailed to restore y from DER.\n"},
        {spki(group, bitString("0400")), false, "Failed to restore y from DER.\n"},
        {spki(group, tlv("03", "04020107")), false, "(unused bits in bitstring)\n"},
        {spki(integer("05"), bitString("020107")), false, "Invalid ASN.1 for DSA public key\n"},
        {spki(seq({integer("17"), integer("0b")}), bitString("020107")), false, "Invalid ASN.1 for DSA public key..\n"},
        {spki(seq({integer(""), integer("0b"), integer("05")}), bitString("020107")), false,
         "Failed to get DSA P from ASN.1\n"},
        {seq({seq({kDsaAlgorithm}), bitString("020107")}), false, "Invalid ASN.1 for DSA Public Key.....\n"},
        {seq({integer("01"), bitString("020107")}), false, "Invalid ASN.1 for DSA Public Key...\n"},
        {seq({seq({kDsaAlgorithm, group})}), false, "Invalid ASN.1 for DSA Public Key.\n"},
        {"0500", false, "Invalid ASN.1 for DSA Public Key\n"},
    };
    for (const auto& c : cases) {
        dsa_key key;
        RecordingLog log;
        DataBuffer bytes;
        fill(bytes, c.der);
        EXPECT_EQ(DsaPubDerToKey(bytes, key, log), c.result) << c.der << "\n" << errorsOf(log);
        EXPECT_NE(errorsOf(log).find(c.error), std::string::npos) << c.der << "\n" << errorsOf(log);
        if (c.result) {
            EXPECT_EQ(errorsOf(log), "");
            EXPECT_EQ(hexOf(key.p), "17");
            EXPECT_EQ(hexOf(key.q), "0b");
            EXPECT_EQ(hexOf(key.g), "05");
            EXPECT_EQ(hexOf(key.y), "07");
            // x stays empty for a public key, and qSize is 20 even with this 4-bit q.
            EXPECT_EQ(hexOf(key.x), "");
            EXPECT_EQ(key.qSize, 20);
        }
    }
}
