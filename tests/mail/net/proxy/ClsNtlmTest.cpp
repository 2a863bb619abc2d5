/*
 * Drives ClsNtlm through the NTLM handshake. Login sets the credentials. type1 returns the Base64
 * TYPE1. type3 first makes a TYPE1, then answers a Base64-encoded TYPE2 built by type2Message and
 * returns the decoded TYPE3 bytes. The tests read the TYPE3 fields back through type3Field at the
 * security-buffer offsets 12 (LM), 20 (NT), 28 (domain), 36 (user) and 44 (workstation).
 * FixedRandom pins the client challenge so the responses match fixed hex, and the Psdk code-page
 * setters decide how names that are not Unicode are encoded. Refused challenges are judged by the
 * text left in the Logger.
 */
#include <gtest/gtest.h>

#include "mail/TestHex.h"
#include "foundation/Logger.h"
#include "foundation/Psdk.h"
#include "net/proxy/ClsNtlm.h"
#include "net/proxy/NtlmResponse.h"
#include "mail/net/socket/LoopbackPeer.h"
#include "mail/net/proxy/NtlmTestSupport.h"

namespace {

// Server challenge of the published example, which the responses in kResponses depend on.
const std::string kServerChallenge = fromHex("0123456789abcdef");

void setText(XString& x, const char* utf8) { x.setFromUtf8(utf8); }

// A login as in the published NTLM protocol example.
struct Login {
    ClsNtlm ntlm;
    // The defaults are the published example's User, Domain and Password, with no workstation.
    explicit Login(const char* user = "User", const char* domain = "Domain", const char* workstation = "",
                   const char* password = "Password") {
        XString x;
        setText(x, user), ntlm.put_UserName(x);
        setText(x, domain), ntlm.put_Domain(x);
        setText(x, workstation), ntlm.put_Workstation(x);
        XString secret;
        setText(secret, password);
        ntlm.put_Password(secret);
    }
    std::string type1() {
        XString out;
        Logger log;
        EXPECT_TRUE(ntlm.genType1(out, log));
        return out.getUtf8();
    }
    // The decoded TYPE3, or "" on failure.
    std::string type3(const std::string& type2Bytes, Logger& log) {
        // Each TYPE3 follows a TYPE1 from the same object, as in a real handshake; the TYPE1 text
        // is thrown away.
        type1();
        XString in, out;
        in.setFromUtf8(base64(type2Bytes).c_str());
        if (!ntlm.genType3(in, out, log)) {
            // A failed genType3 must leave the output empty; the helper then returns "", which
            // every caller treats as failure.
            EXPECT_TRUE(out.isEmpty());
            return "";
        }
        return unbase64(out.getUtf8());
    }
};

TEST(NtlmType1, LayoutForNamesGivenAndNot) {
    // The bare message is the published one.
    EXPECT_EQ(Login("u", "", "").type1(), "TlRMTVNTUAABAAAAB4IIAAAAAAAAAAAAAAAAAAAAAAA=");

    // Code page 1252 decides how the Ä in DOMÄIN is written in TYPE1: as the single byte 0xC4
    // checked below.
    Psdk::setAnsiCodePage(1252);
    Login named("u", "DOMÄIN", "WS");
    const std::string m = unbase64(named.type1());
    // Naming a domain and a workstation adds 0x1000 and 0x2000 to the base 0x88207, giving
    // 0x8B207, whose little-endian bytes 07 b2 08 00 the next line expects.
    EXPECT_EQ(named.ntlm.negotiateFlags(), 0x88207u | 0x1000 | 0x2000);
    EXPECT_EQ(toHex(m.substr(12, 4)), "07b20800");
    // Domain at 32, the workstation right after it, both in the ANSI code page.
    EXPECT_EQ(toHex(m.substr(16, 8)), "0600060020000000");
    // A security buffer holds length, maximum length and offset, little-endian; the 2 workstation
    // bytes sit at 0x26 = 38, which is 32 plus the 6 domain bytes.
    EXPECT_EQ(toHex(m.substr(24, 8)), "0200020026000000");
    EXPECT_EQ(m.substr(32), "DOM\xC4IN" "WS");

    // Clearing the names clears their flags again.
    XString empty;
    named.ntlm.put_Domain(empty);
    named.ntlm.put_Workstation(empty);
    // Once the names are empty, the message is again the bare TYPE1, with no name flags and no
    // payload.
    EXPECT_EQ(named.type1(), "TlRMTVNTUAABAAAAB4IIAAAAAAAAAAAAAAAAAAAAAAA=");
}

// The published example (User, Domain, Password; server challenge 0123456789abcdef,
// client challenge aa x 8) and the flags that choose the responses.
struct ResponseCase {
    const char* what;
    uint32_t flags;
    const char* lm;
    const char* nt;
};
// Each row sets one flag set in the TYPE2 and gives the 24-byte LM and NT responses expected under
// FixedRandom; the bits that differ from plain 0x201 are those the row's label names.
constexpr ResponseCase kResponses[] = {
    {"plain DES responses", 0x00000201, "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13",
     "67c43011f30298a2ad35ece64f16331c44bdbed927841f94"},
    {"NTLM2 session response", 0x00080201, "aaaaaaaaaaaaaaaa00000000000000000000000000000000",
     "7537f803ae367128ca458204bde7caf81e97ed2683267232"},
    {"LM key: the LM response copies the NT one", 0x00000601, "67c43011f30298a2ad35ece64f16331c44bdbed927841f94",
     "67c43011f30298a2ad35ece64f16331c44bdbed927841f94"},
};

TEST(NtlmType3, PublishedResponses) {
    FixedRandom random;
    for (const auto& c : kResponses) {
        Login login;
        Logger log;
        // Uses the Login defaults, so the same credentials meet each row's flags.
        const std::string m = login.type3(type2Message(c.flags, kServerChallenge), log);
        ASSERT_FALSE(m.empty()) << c.what << logText(log);
        EXPECT_EQ(toHex(type3Field(m, 12)), c.lm) << c.what;
        EXPECT_EQ(toHex(type3Field(m, 20)), c.nt) << c.what;
        // Bytes 52 to 59 are the session-key security buffer; all zeros means length 0 and offset
        // 0.
        EXPECT_EQ(toHex(m.substr(52, 8)), "0000000000000000") << c.what;   // no session key
        // The names in UTF-16LE, since the server and the client both offered Unicode.
        EXPECT_EQ(type3Field(m, 28), std::string("D\0o\0m\0a\0i\0n\0", 12)) << c.what;
        EXPECT_EQ(type3Field(m, 36), std::string("U\0s\0e\0r\0", 8)) << c.what;
        EXPECT_EQ(type3Field(m, 44), "") << c.what;
        // Payload order: domain, user, workstation, LM, NT.
        EXPECT_EQ(m.substr(64, 20), type3Field(m, 28) + type3Field(m, 36)) << c.what;
        // The payload starts at 64: 12 domain bytes and 8 user bytes fill 64 to 83, the empty
        // workstation takes none, and the LM and NT responses run from 84 to the end.
        EXPECT_EQ(m.substr(84), type3Field(m, 12) + type3Field(m, 20)) << c.what;
        // The responses can be attacked offline: not in the log unless verbose.
        EXPECT_EQ(logText(log).find("NtResponse"), std::string::npos);
    }
}

// FixedRandom keeps the client challenge fixed, and OEM code page 850 writes ü as the single byte
// 0x81 checked below.
TEST(NtlmType3, BareChallengeUsesOemAndPlainResponses) {
    FixedRandom random;
    Psdk::setOemCodePage(850);
    Login login("Müller", "Dom", "PC");
    Logger log;
    // Twelve bytes, just the signature and message type 2, with no flags or challenge after them;
    // the client still has to answer.
    const std::string m = login.type3(std::string("NTLMSSP\0\2\0\0\0", 12), log);
    ASSERT_FALSE(m.empty()) << logText(log);
    // Bytes 60 to 63 of the TYPE3 hold its flags.
    EXPECT_EQ(toHex(m.substr(60, 4)), "00000000");                // no flag in common
    EXPECT_EQ(type3Field(m, 36), "M\x81ller");                    // code page 850
    EXPECT_EQ(type3Field(m, 44), "PC");
    EXPECT_EQ(type3Field(m, 12).size(), 24u);
    // With no LM-key flag, the LM field is not a copy of the NT one.
    EXPECT_NE(type3Field(m, 12), type3Field(m, 20));              // LM from the LM hash
    EXPECT_NE(logText(log).find("t2_flags"), std::string::npos);
}

TEST(NtlmType3, TargetNamesReachTheLog) {
    FixedRandom random;
    std::string info;
    info += std::string("\x02\x00\x06\x00" "D\0O\0M\0", 10);
    info += std::string("\x01\x00\x04\x00" "P\0C\0", 8);
    // Each target-info entry is a 2-byte type, a 2-byte length and the value; the all-zero entry
    // of length 0 ends the list.
    info += std::string("\x07\x00\x08\x00" "12345678", 12);   // skipped
    info += std::string("\x00\x00\x00\x00", 4);
    Login login;
    Logger log;
    // Verbose logging lets the responses, not just the names, reach the log.
    log.verboseLogging = true;
    // The target name "TARGET" follows the 48-byte header, and the info follows the name.
    ASSERT_FALSE(login.type3(type2Message(0x201, kServerChallenge, "TARGET", info), log).empty());
    const std::string text = logText(log);
    for (const char* seen : {"TARGET", "DOM", "PC", "NtResponse"}) EXPECT_NE(text.find(seen), std::string::npos) << seen;
}

TEST(NtlmType2, RefusedChallenges) {
    struct Case {
        const char* what;
        std::string message;
        const char* error;
    };
    // A valid 49-byte challenge: the 48-byte header plus the one-byte target name "T"; each
    // variant below breaks one field of it.
    std::string good = type2Message(0x201, kServerChallenge, "T", "");
    std::string lower = good, type3 = good, farName = good, farInfo = good, longName = good;
    lower.replace(0, 7, "ntlmssp");
    // Overwrites the message type at offset 8 with 3.
    putLe(type3, 8, 3, 4);
    putLe(farName, 16, 1000, 4);
    // A 200-byte name at offset 48 runs far past the 49-byte message, although its offset lies
    // inside it.
    putLe(longName, 12, 200, 2);                      // within the 48 zeros only up to 48 + 1 + 48
    putLe(farInfo, 44, 0x7FFFFFFF, 4);
    // A 2-byte info buffer at offset 0x7FFFFFFF, far past the end of the message.
    putLe(farInfo, 40, 2, 2);
    // The empty string encodes to empty Base64 and decodes to no bytes, so the signature check is
    // the first to fail.
    const Case cases[] = {
        {"signature in lower case", lower, "Expected TYPE2 message to begin with NTLMSSP."},
        {"message type 3", type3, "TYPE2 message type not equal to 2"},
        {"target name past the end", farName, "Failed to get target name from TYPE2 message."},
        {"target name longer than the message", longName, "Failed to get target name from TYPE2 message."},
        {"target info past the end", farInfo, "Failed to get target info data from TYPE2 message."},
        {"not Base64 of anything", "", "Expected TYPE2 message to begin with NTLMSSP."},
    };
    for (const auto& c : cases) {
        Login login;
        Logger log;
        EXPECT_EQ(login.type3(c.message, log), "") << c.what;
        const std::string text = logText(log);
        EXPECT_NE(text.find(c.error), std::string::npos) << c.what << text;
        // Every refusal also logs the general decode failure besides its specific reason.
        EXPECT_NE(text.find("Failed to decode TYPE2 input message."), std::string::npos) << c.what;
    }
}

TEST(NtlmResponses, LmHashSeesFourteenOemBytesNtHashTheWholePassword) {
    const uint8_t client[8] = {};
    auto responses = [&](const char* password) {
        XString x;
        x.setFromUtf8(password);
        DataBuffer nt, lm;
        Logger log;
        // Flags 0 ask for plain NTLMv1 responses, with code page 850 for the LM password; the
        // client challenge is eight zero bytes.
        computeNtlmV1Response(0, x, 850, reinterpret_cast<const uint8_t*>(kServerChallenge.data()), client, nt, lm,
                              log);
        return std::make_pair(toHex(lm.getData(), lm.getSize()), toHex(nt.getData(), nt.getSize()));
    };
    const auto a = responses("abcdefghijklmnX"), b = responses("ABCDEFGHIJKLMNY");
    // The two passwords agree only when upper-cased and cut to 14 bytes; their 15th characters
    // differ, so the NT hash, which covers the whole password, must differ.
    EXPECT_EQ(a.first, b.first);     // upper-cased and cut at 14
    EXPECT_NE(a.second, b.second);
}

}  // namespace
