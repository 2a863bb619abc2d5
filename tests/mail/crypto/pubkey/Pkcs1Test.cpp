/*
 * Exercises the PKCS #1 building blocks: v1.5 padding in both block types, MGF1 masks, OAEP
 * encoding and decoding, and PSS verification. Each call reports through a bool return, an output
 * buffer, and for decode and verify a validity flag. A RecordingLog is checked both for the
 * expected error text and for what must not appear, namely bytes of a refused block. PSS blocks
 * come from the test helper pssEncode, which can plant a bad separator.
 */
#include <gtest/gtest.h>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/Pkcs1.h"
#include "mail/crypto/pubkey/PssEncoding.h"
#include "mail/crypto/pubkey/PubkeyTestSupport.h"

namespace {

std::string blockFor(const char* hex) { return fromHex(hex); }

// A 1024-bit modulus gives k = 128. The layout 00 02 PS 00 M needs at least 8 PS bytes, so 128 -
// 11 = 117 is the longest message.
TEST(Pkcs1v15Encode, OverheadIsElevenBytes) {
    const std::string message(117, 'm');
    DataBuffer out;
    RecordingLog log;
    ASSERT_TRUE(Pkcs1_5_encode(message.data(), 117, 2, 1024, out, log));
    ASSERT_EQ(out.getSize(), 128u);
    EXPECT_EQ(out.byteAt(0), 0);
    EXPECT_EQ(out.byteAt(1), 2);
    // With a 117-byte message, PS fills exactly bytes 2 through 9 and the separator lands at byte
    // 10.
    for (uint32_t i = 2; i < 10; ++i) EXPECT_NE(out.byteAt(i), 0) << i;
    EXPECT_EQ(out.byteAt(10), 0);

    std::string longer(118, 'm');
    // 118 bytes leave only 7 PS bytes. The call fails, and the buffer is left empty rather than
    // holding the previous block.
    EXPECT_FALSE(Pkcs1_5_encode(longer.data(), 118, 2, 1024, out, log));
    EXPECT_TRUE(log.has("error: PKCS v1.5 message length too large"));
    EXPECT_EQ(out.getSize(), 0u);
    ASSERT_TRUE(Pkcs1_5_encode("abc", 3, 1, 1024, out, log));
    // Type 1 pads with 0xff: 128 - 3 - 3 = 122 bytes of padding before 00 and "abc".
    EXPECT_EQ(hexOf(out), "0001" + std::string(2 * 122, 'f') + "00616263");
}

// block and message hold hex. On success message is the expected output; on failure it is the
// expected error text.
struct DecodeCase {
    const char* name;
    int type;
    std::string block;   // hex
    bool ok;
    const char* message;   // hex, or the error
};

// ff(n) is n bytes of 0xff as hex. nz(n) is n bytes of 0x55, a nonzero padding byte for type 2.
std::string ff(int n) { return std::string(2 * n, 'f'); }
std::string nz(int n) { return std::string(2 * n, '5'); }

TEST(Pkcs1v15Decode, BlocksOfBothTypes) {
    // k = 16 (128-bit modulus): room for 13 padding bytes at most.
    const DecodeCase cases[] = {
        {"type 2 with leading zero", 2, "0002" + nz(8) + "00" + "aabbccddee", true, "aabbccddee"},
        {"type 2 without leading zero", 2, "02" + nz(8) + "00" + "aabbccddee", true, "aabbccddee"},
        {"type 2 with 7 padding bytes", 2, "0002" + nz(7) + "00" + "aabbccddeeff", false,
         "Invalid PKCS v1.5 PS length"},
        {"type 2 without separator", 2, "0002" + nz(14), false, "Invalid PKCS v1.5 PS length"},
        {"type 2 separator in last place", 2, "0002" + nz(13) + "00", false, "Invalid PKCS v1.5 PS length"},
        {"type 1 with 7 FF", 1, "0001" + ff(7) + "00" + "aabbccddeeff", true, "aabbccddeeff"},
        {"type 2 block read as type 1", 1, "0002" + ff(7) + "00" + "aabbccddeeff", false,
         "Invalid PKCS v1.5 block type."},
        {"type 1 block read as type 2", 2, "0001" + nz(8) + "00" + "aabbccddee", false, "Invalid PKCS v1.5 PS length"},
        {"type 2 block one byte short", 2, "02" + nz(8) + "00" + "aabbccdd", false, "Invalid PKCS v1.5 PS length"},
        {"type 1 with 6 FF", 1, "0001" + ff(6) + "00" + "aabbccddeeff11", false,
         "ps_len is too short for PKCS1.5 padding."},
        {"type 1 with a stray byte", 1, "0001" + ff(8) + "01" + "aabbccddee", false, "Invalid PKCS v1.5 PS separator"},
        {"type 1 all padding", 1, "0001" + ff(13) + "00", true, ""},
        {"unknown type", 3, "0003" + ff(8) + "00" + "aabbccddee", false, "Invalid PKCS v1.5 block type."},
        {"longer than k", 2, "0002" + nz(9) + "00" + "aabbccddeeff", false, "Invalid PKCS v1.5 decode length"},
    };
    // The validity flag starts true, so each failure must actively clear it.
    for (const auto& c : cases) {
        const std::string block = blockFor(c.block.c_str());
        DataBuffer out;
        bool valid = true;
        RecordingLog log;
        EXPECT_EQ(Pkcs1_5_decode(block.data(), static_cast<uint32_t>(block.size()), c.type, 128, out, valid, log), c.ok)
            << c.name;
        EXPECT_EQ(valid, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(hexOf(out), c.message) << c.name;
        } else {
            EXPECT_TRUE(log.has(std::string("error: ") + c.message)) << c.name << "\n" << log.lines;
            // A refused block yields no output bytes.
            EXPECT_EQ(out.getSize(), 0u) << c.name;
            // No part of a refused block reaches the log.
            EXPECT_EQ(log.lines.find("AABB"), std::string::npos) << c.name;
            EXPECT_EQ(log.lines.find("5555"), std::string::npos) << c.name;
        }
    }
    RecordingLog log;
    DataBuffer out;
    bool valid = false;
    const std::string empty = blockFor(("0001" + ff(13) + "00").c_str());
    // A type-1 block that is all padding succeeds with no data and logs an info line.
    Pkcs1_5_decode(empty.data(), 16, 1, 128, out, valid, log);
    EXPECT_TRUE(log.has("info: PKCS1.5 contains no data."));
    // A modulus of 80 bits gives k = 10. Any k below 11 cannot hold the 3 framing bytes plus 8
    // padding bytes.
    EXPECT_FALSE(Pkcs1_5_decode(empty.data(), 10, 2, 80, out, valid, log));   // k < 11
    EXPECT_TRUE(log.has("error: Invalid PKCS v1.5 decode length"));
}

// The three blocks fail at different checks: PS too short, no separator, and separator in the last
// place. The log text must be identical for all of them, so it cannot tell which check failed.
TEST(Pkcs1v15Decode, EveryType2FaultReadsTheSame) {
    // The log must not tell the attacker which check failed, nor where the scan stopped.
    const std::string faults[] = {"0002" + nz(7) + "00" + nz(6), "0002" + nz(14), "0002" + nz(13) + "00"};
    std::string first;
    for (const auto& hex : faults) {
        const std::string block = fromHex(hex);
        DataBuffer out;
        bool valid = false;
        RecordingLog log;
        EXPECT_FALSE(Pkcs1_5_decode(block.data(), 16, 2, 128, out, valid, log));
        if (first.empty()) first = log.lines;
        EXPECT_EQ(log.lines, first);
        EXPECT_EQ(log.lines.find("ps_len"), std::string::npos);
    }
}

TEST(Pkcs1Mgf1, ReturnsExactlyTheMaskLength) {
    DataBuffer mask37, mask40;
    RecordingLog log;
    // The mask length need not be a multiple of the 20-byte SHA-1 output.
    ASSERT_TRUE(Pkcs1_mgf1(100, hash_id::kSha1, "seed", 4, 37, mask37, log));
    ASSERT_TRUE(Pkcs1_mgf1(100, hash_id::kSha1, "seed", 4, 40, mask40, log));
    EXPECT_EQ(mask37.getSize(), 37u);
    // 37 bytes are 74 hex digits. The shorter mask is the prefix of the longer one, so only the
    // last block is truncated.
    EXPECT_EQ(hexOf(mask40).substr(0, 74), hexOf(mask37));
    // The first block is SHA-1(seed || 00000000).
    uint8_t digest[kMaxDigestLength];
    // The 32-bit counter is appended big-endian starting at zero, so the first block hashes the
    // seed plus four zero bytes.
    hashBytes("seed\0\0\0\0", 8, hash_id::kSha1, digest);
    EXPECT_EQ(hexOf(mask40).substr(0, 40), toHex(digest, 20));
    // With 107 as the first argument and a zero length the call fails, and the log carries that
    // argument's value.
    EXPECT_FALSE(Pkcs1_mgf1(107, hash_id::kSha1, "seed", 4, 0, mask40, log));
    EXPECT_TRUE(log.has("MgfError=107"));
}

TEST(Pkcs1Oaep, LimitsAndRoundTrip) {
    RecordingLog log;
    DataBuffer block, message;
    const std::string longest(86, 'x');
    // With SHA-1 and k = 128, the largest message is 128 - 2*20 - 2 = 86 bytes.
    ASSERT_TRUE(Pkcs1_oaep_encode(longest.data(), 86, nullptr, 0, 1024, hash_id::kSha1, block, log));
    ASSERT_EQ(block.getSize(), 128u);
    ASSERT_TRUE(Pkcs1_oaep_decode(block.getData(), 128, nullptr, 0, 1024, hash_id::kSha1, message, log));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.getData()), message.getSize()), longest);

    EXPECT_FALSE(Pkcs1_oaep_encode(longest.data(), 87, nullptr, 0, 1024, hash_id::kSha1, block, log));
    EXPECT_TRUE(log.has("error: Message length too large for OAEP"));
    // A 336-bit modulus gives k = 42, exactly 2*20 + 2. The encoder refuses it even for an empty
    // message.
    EXPECT_FALSE(Pkcs1_oaep_encode("", 0, nullptr, 0, 336, hash_id::kSha1, block, log));   // k = 42
    EXPECT_TRUE(log.has("error: Encoded message size too small given hash size in OAEP"));
    ASSERT_TRUE(Pkcs1_oaep_encode("", 0, "label", 5, 1024, hash_id::kSha256, block, log));
    message.clear();
    ASSERT_TRUE(Pkcs1_oaep_decode(block.getData(), 128, "label", 5, 1024, hash_id::kSha256, message, log));
    EXPECT_EQ(message.getSize(), 0u);
    // A block one byte short of k is refused before any unmasking.
    EXPECT_FALSE(Pkcs1_oaep_decode(block.getData() + 1, 127, "label", 5, 1024, hash_id::kSha256, message, log));
    EXPECT_TRUE(log.has("error: Invalid OAEP hash / message size"));
}

TEST(Pkcs1Oaep, MalformedBlocksFailWithoutTheBlockInTheLog) {
    DataBuffer good;
    RecordingLog log;
    ASSERT_TRUE(Pkcs1_oaep_encode("secret", 6, nullptr, 0, 1024, hash_id::kSha1, good, log));
    struct Fault {
        const char* name;
        // -1 leaves the block untouched, for the label case.
        int at;        // byte changed
        const char* label;
        const char* error;
    };
    const Fault faults[] = {
        {"leading byte", 0, nullptr, "No leading zero byte for OAEP decoding."},
        {"another label", -1, "x", "OAEP padding hash mismatch"},
        {"masked seed", 5, nullptr, "OAEP padding hash mismatch"},
        {"masked padding", 127, nullptr, "OAEP padding hash mismatch"},
    };
    for (const auto& f : faults) {
        std::string block(reinterpret_cast<const char*>(good.getData()), 128);
        // Flipping 0x40 in byte 0 breaks the leading zero. In byte 5 it alters the masked seed,
        // and in byte 127 the masked data block; both surface as a hash mismatch after unmasking.
        if (f.at >= 0) block[f.at] ^= 0x40;
        DataBuffer out;
        RecordingLog failing;
        // When a label is given, only its first byte is passed, so "x" differs from the empty
        // label used at encoding.
        EXPECT_FALSE(Pkcs1_oaep_decode(block.data(), 128, f.label, f.label ? 1 : 0, 1024, hash_id::kSha1, out, failing))
            << f.name;
        EXPECT_TRUE(failing.has(std::string("error: ") + f.error)) << f.name << failing.lines;
        EXPECT_EQ(out.getSize(), 0u);
        // No dump and no run of block bytes: hex digits 2 to 17 cover bytes 1 through 8.
        EXPECT_EQ(failing.lines.find("Dump"), std::string::npos);
        EXPECT_EQ(failing.lines.find(toHex(block).substr(2, 16)), std::string::npos);
    }
}

TEST(Pkcs1Pss, SaltsOfAnyLengthVerify) {
    const std::string mHash = fromHex("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    for (uint32_t bits : {1024u, 1025u, 2047u}) {
        // emLen is ceil((bits - 1) / 8): 1024 and 1025 bits give 128 bytes, and 2047 gives 256.
        // The largest salt is emLen - 32 - 2, which is 94 for 128.
        const uint32_t emLen = (bits + 6) / 8;
        for (size_t saltLength : {size_t(0), size_t(20), size_t(emLen - 32 - 2)}) {
            const std::string salt(saltLength, 's');
            std::string em = pssEncode(mHash, salt, emLen, bits, hash_id::kSha256);
            bool valid = false;
            RecordingLog log;
            ASSERT_TRUE(Pkcs1_pss_verify(mHash.data(), 32, em.data(), emLen, hash_id::kSha256, bits, valid, log));
            EXPECT_TRUE(valid) << bits << " " << saltLength;
            // The verifier finds the salt length on its own and logs it.
            EXPECT_TRUE(log.has("autoRecoveredSaltLen=" + std::to_string(saltLength)));
            // A changed salt byte is well formed but no longer matches.
            if (saltLength) em[emLen - 32 - 2] ^= 1;
            else em[emLen - 32 - 3] ^= 1;
            RecordingLog changed;
            bool stillValid = true;
            const bool examined =
                Pkcs1_pss_verify(mHash.data(), 32, em.data(), emLen, hash_id::kSha256, bits, stillValid, changed);
            EXPECT_FALSE(stillValid);
            // Only a salt change leaves the encoding well formed; the padding change is checked
            // just for the validity flag.
            if (saltLength) {
                EXPECT_TRUE(examined);
                EXPECT_TRUE(changed.has("error: PSS encoding is OK, but hashes do not match"));
            }
        }
    }
}

TEST(Pkcs1Pss, MalformedBlocks) {
    const std::string mHash(32, 'h');
    const std::string good = pssEncode(mHash, "salt", 128, 1024, hash_id::kSha256);
    struct Fault {
        const char* name;
        std::string block;
        const char* error;
        const char* dump = nullptr;   // the value logged beside the error, if any
    };
    // For 1024 bits the top bit of the first byte must be clear, and the last byte must be the
    // trailer, so each copy breaks one rule.
    std::string noTrailer = good, topBit = good;
    noTrailer.back() = '\x00';
    topBit[0] |= '\x80';
    const Fault faults[] = {
        {"no trailer", noTrailer, "Invalid PSS encoded message content (1)"},
        {"top bit set", topBit, "Invalid PSS encoded message content (2)"},
        {"too short", good.substr(good.size() - 33), "Inconsistent PSS verify params."},
        {"separator 0x02", pssEncode(mHash, "salt", 128, 1024, hash_id::kSha256, '\x02'),
         "Invalid PSS encoded message content (4)", "DB"},
    };
    for (const auto& f : faults) {
        bool valid = true;
        RecordingLog log;
        EXPECT_FALSE(Pkcs1_pss_verify(mHash.data(), 32, f.block.data(), static_cast<uint32_t>(f.block.size()),
                                      hash_id::kSha256, 1024, valid, log))
            << f.name;
        EXPECT_FALSE(valid);
        EXPECT_TRUE(log.has(std::string("error: ") + f.error)) << f.name << log.lines;
        if (f.dump) {
            // The dump must appear on its own line as "DB=".
            EXPECT_NE(log.lines.find(std::string("\n") + f.dump + "="), std::string::npos) << f.name;
        }
    }
    bool valid = true;
    RecordingLog log;
    // A 20-byte hash does not match SHA-256's 32 bytes, so it is refused.
    EXPECT_FALSE(Pkcs1_pss_verify(mHash.data(), 20, good.data(), 128, hash_id::kSha256, 1024, valid, log));
    EXPECT_TRUE(log.has("error: Incorrect hash algorithm for PSS verify."));
}

}  // namespace
