/*
 * Tests the SshMessage helpers that write and read the SSH wire format: multiple-precision
 * integers, big-endian scalars, length-prefixed strings, comma-separated name lists, the type and
 * channel fields of a message, and cursor-based blob fields. Each test builds bytes, either with
 * the pack helpers or from hex. It then checks what the parser returns, how far the index moves,
 * and which numbered error text reaches the Logger when a field is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "mail/TestHex.h"
#include "net/ssh/SshMessage.h"
#include "pki/asn1/WordBigNum.h"
#include "mail/TestText.h"

namespace {

// Compared against the expected wire strings, so a mismatch prints as readable hex.
std::string hexOf(const DataBuffer& b) { return toHex(b.getData(), b.getSize()); }

// Clears the buffer first because one DataBuffer is reused across cases, and leftover bytes would
// sit after the new ones.
DataBuffer& bytes(DataBuffer& b, const std::string& raw) {
    b.clear();
    b.append(raw.data(), uint32_t(raw.size()));
    return b;
}

// magnitude is the unsigned value as hex and wire is the expected packed form: a 4-byte length,
// then minimal two's-complement bytes.
struct MpintCase { const char* magnitude; const char* wire; };
constexpr MpintCase kMpints[] = {
    {"", "00000000"},                        // zero is an empty string
    {"7f", "000000017f"},
    {"80", "000000020080"},                  // a set top bit gets a zero in front
    {"0000ff", "0000000200ff"},              // leading zeros go
    {"0102030405060708", "000000080102030405060708"},
};

TEST(SshMessagePack, MpintsAreMinimalTwosComplement) {
    for (const auto& c : kMpints) {
        const std::string magnitude = fromHex(c.magnitude);
        WordBigNum* n = bnFromBytes(magnitude.data(), uint32_t(magnitude.size()));
        DataBuffer out;
        ASSERT_TRUE(SshMessage::packBignum(n, out));
        EXPECT_EQ(hexOf(out), c.wire) << c.magnitude;
        bnFree(n);
    }
    // A null bignum must pack exactly like zero: a length of 0 and no bytes.
    DataBuffer none;
    SshMessage::packBignum(nullptr, none);
    EXPECT_EQ(hexOf(none), "00000000");
}

TEST(SshMessagePack, WritesEachTypeBigEndian) {
    DataBuffer out;
    out.appendChar(20);
    SshMessage::packBool(true, out);
    SshMessage::packUint32(0x01020304, out);
    SshMessage::packString("ab", out);
    SshMessage::packString(nullptr, out);
    // Traced: 14 is the appended 20, 01 is true, 01020304 is the uint32, 00000002 6162 is "ab",
    // and a null string packs as an empty one, 00000000.
    EXPECT_EQ(hexOf(out), "14010102030400000002616200000000");
}

// Length-prefixed strings at their limits and one byte past them.
TEST(SshMessageParse, StringsStopAtTheirLimits) {
    struct Case { uint32_t length; bool text; bool ok; };
    // Text strings are accepted up to 65000 bytes and binary strings up to 99000000; each limit is
    // checked at the limit and one byte past it.
    const Case cases[] = {{65000, true, true}, {65001, true, false}, {99000000, false, true}, {99000001, false, false}};
    for (const auto& c : cases) {
        DataBuffer msg;
        SshMessage::packUint32(c.length, msg);
        // The over-limit binary case writes only 16 body bytes. This avoids a 99 MB buffer and
        // proves the refusal comes from the declared length alone (Error 3), not from running out
        // of data.
        msg.appendCharN('x', c.length > 99000000 ? 16 : c.length);
        uint32_t index = 0;
        Logger log;
        bool ok;
        if (c.text) {
            StringBuffer out;
            ok = SshMessage::parseString(msg, index, out);
            if (ok) {
                EXPECT_EQ(out.getSize(), c.length);
            }
        } else {
            DataBuffer out;
            ok = SshMessage::parseBinaryString(msg, index, out, log);
            if (ok) {
                EXPECT_EQ(out.getSize(), c.length);
            }
            if (!ok) {
                // Only the binary parser takes a Logger, so only its refusal text can be checked.
                EXPECT_NE(logText(log).find("Error 3 parsing binary string"), std::string::npos);
            }
        }
        EXPECT_EQ(ok, c.ok) << c.length;
    }
}

TEST(SshMessageParse, RefusesWhatIsNotThere) {
    DataBuffer msg;
    Logger log;
    uint32_t index = 0, value = 7;
    // A uint32 ending on the last byte reads; one byte short fails.
    bytes(msg, fromHex("0a0b0c0d"));
    EXPECT_TRUE(SshMessage::parseUint32(msg, index, value));
    EXPECT_EQ(value, 0x0a0b0c0du);
    index = 1;
    // From index 1 only 3 bytes remain; the failed read must also reset value to 0, not leave the
    // 7 or the earlier result.
    EXPECT_FALSE(SshMessage::parseUint32(msg, index, value));
    EXPECT_EQ(value, 0u);

    // An empty string at the very end reads as empty.
    bytes(msg, fromHex("1400000000"));
    index = 1;
    StringBuffer text;
    EXPECT_TRUE(SshMessage::parseString(msg, index, text));
    EXPECT_EQ(text.getSize(), 0u);
    EXPECT_EQ(index, 5u);

    struct Case { const char* hex; uint32_t index; const char* error; };
    // Each case checks one error number: no bytes left for the length (index 4 of 4), a 3-byte
    // length, and a length of 5 with only one body byte.
    const Case failures[] = {
        {"00000001", 4, "Error 1 parsing binary string"},
        {"000000", 0, "Error 2 parsing binary string"},
        {"0000000561", 0, "Error 4 parsing binary string"},
    };
    for (const auto& f : failures) {
        Logger one;
        DataBuffer out;
        uint32_t at = f.index;
        bytes(msg, fromHex(f.hex));
        EXPECT_FALSE(SshMessage::parseBinaryString(msg, at, out, one)) << f.hex;
        EXPECT_NE(logText(one).find(f.error), std::string::npos) << f.hex;
    }
}

TEST(SshMessageParse, NameListsSplitAtCommas) {
    DataBuffer msg;
    SshMessage::packString("aes128-cbc,3des-cbc", msg);
    SshMessage::packString("", msg);
    uint32_t index = 0;
    ExtPtrArray names;
    StringBuffer raw;
    // Both lists sit back to back in msg, and the shared index carries the second call past the
    // first.
    ASSERT_TRUE(SshMessage::parseNameList(msg, index, names, raw));
    ASSERT_EQ(names.getSize(), 2);
    EXPECT_STREQ(names.sbAt(1)->getString(), "3des-cbc");
    ASSERT_TRUE(SshMessage::parseNameList(msg, index, names, raw));
    // The same names array reads back empty after the second, empty list, so each call replaces
    // its contents rather than appending.
    EXPECT_EQ(names.getSize(), 0);
}

TEST(SshMessageInspect, TypeAndRecipient) {
    DataBuffer msg;
    // An empty message has no type byte and reports 999999 rather than a real type.
    EXPECT_EQ(SshMessage::msgType(msg), 999999u);
    // 0x5e (94, CHANNEL_DATA) with channel 0x65 gives recipient 101.
    bytes(msg, fromHex("5e00000065"));
    EXPECT_EQ(SshMessage::recipientChannel(msg), 101);
    bytes(msg, fromHex("1400000065"));
    EXPECT_EQ(SshMessage::recipientChannel(msg), -1);   // KEXINIT is no channel message
    bytes(msg, fromHex("5e0000"));
    // Only two of the four channel bytes are present, so no channel is reported.
    EXPECT_EQ(SshMessage::recipientChannel(msg), -1);
}

TEST(SshMessageBlob, CursorNeverReadsPastWhatRemains) {
    // Three fields: an mpint of one byte 0x80, an mpint 00 7f, and a string that declares 9 bytes
    // but holds one.
    const std::string blob = fromHex("0000000180" "00000002007f" "00000009ff");
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(blob.data());
    uint32_t remaining = uint32_t(blob.size());
    // The refused negative value still moves the cursor past its field, because the next call
    // reads the second mpint and gets 0x7f.
    EXPECT_EQ(SshMessage::parsePositiveBignumAt(cursor, remaining), nullptr);   // 0x80: negative
    WordBigNum* n = SshMessage::parseBignumAt(cursor, remaining);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(bnGetByte(n, 0), 0x7f);
    bnFree(n);
    uint32_t length = 0;
    EXPECT_EQ(SshMessage::parseStringAt(cursor, remaining, length), nullptr);   // promises 9, holds 1
    // At most 5 bytes remain here, so a request for 6 raw bytes yields null instead of reading
    // past the blob.
    EXPECT_EQ(SshMessage::parseRawBignumAt(cursor, remaining, 6), nullptr);
}

}  // namespace
