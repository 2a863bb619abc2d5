/*
 * Checks the word-array big number type against hex forms. bigNumFromHex builds a number from
 * octets, and the tests read it back through word access, the unsigned, signed and MPI writers,
 * the MPI reader, the mask, shift and bit helpers, and comparison. The helpers written and mpiOf
 * run a writer into a DataBuffer and return its hex, so each table row is one input paired with
 * its expected outputs. The last tests cover null arguments, a forced allocation failure through
 * AllocSeam, and the bridge to LibTomMath's mp_int and back.
 */
#include <gtest/gtest.h>

#include <string>

#include "BigNumHex.h"
#include "foundation/AllocSeam.h"
#include "pki/asn1/BigNumBridge.h"

namespace {

// Works with any writer of this signature. A false return is recorded as a failure, but the hex of
// whatever was appended is still returned, so the caller's comparison also shows the partial
// output.
std::string written(bool (*write)(const WordBigNum*, DataBuffer&), const std::string& hex) {
    BigNum x = bigNumFromHex(hex);
    DataBuffer out;
    EXPECT_TRUE(write(x.get(), out)) << hex;
    return toHex(out.getData(), out.getSize());
}

// Besides returning the MPI form, checks that the length bnWriteMpi returns equals both the octets
// it appended and what bnMpiLength predicts. This keeps the size predictor and the writer in step.
std::string mpiOf(const std::string& hex) {
    BigNum x = bigNumFromHex(hex);
    DataBuffer out;
    const uint32_t length = bnWriteMpi(x.get(), out);
    EXPECT_EQ(length, out.getSize()) << hex;
    EXPECT_EQ(length, bnMpiLength(x.get())) << hex;
    return toHex(out.getData(), out.getSize());
}

}  // namespace

// Each row gives the input octets, the expected word count, and words 0 and 1. For example,
// 0102030405 splits into low word 02030405 and a second word holding the leftover top octet 01.
struct FromBytesCase { const char* bytes; uint32_t count; uint32_t low; uint32_t high; };
constexpr FromBytesCase kFromBytes[] = {
    {"0000000001", 1, 1, 0},             // leading zero words are dropped
    {"80000000", 1, 0x80000000, 0},
    {"", 0, 0, 0},                       // no octets: count 0
    {"0102030405", 2, 0x02030405, 1},    // least significant word first
    {"0000000000", 1, 0, 0},             // zero keeps one word
};
TEST(WordBigNum, FromBytesFillsWordsFromTheEnd) {
    for (const auto& c : kFromBytes) {
        BigNum x = bigNumFromHex(c.bytes);
        ASSERT_NE(x, nullptr) << c.bytes;
        EXPECT_EQ(bnWordCount(x.get()), c.count) << c.bytes;
        EXPECT_EQ(bnWord(x.get(), 0), c.low) << c.bytes;
        EXPECT_EQ(bnWord(x.get(), 1), c.high) << c.bytes;
    }
    // A null byte pointer gives no number even when the count is nonzero.
    EXPECT_EQ(bnFromBytes(nullptr, 4), nullptr);
}

// The MPI form is a two-octet bit count followed by the magnitude. For 80 the count is 0008, and
// 80 also gains a 00 octet in the signed form because its top bit is set. For 1234 the count is
// 000d, since 0x1234 has 13 bits.
struct ByteFormCase { const char* value; const char* unsignedForm; const char* signedForm; const char* mpi; };
constexpr ByteFormCase kByteForms[] = {
    {"80", "80", "0080", "000880"},
    {"7f", "7f", "7f", "00077f"},
    {"1234", "1234", "1234", "000d1234"},
    {"01ff", "01ff", "01ff", "000901ff"},
    {"000000ff00", "ff00", "00ff00", "0010ff00"},   // no leading zero octets go out
    {"", "", "", "0000"},                            // zero: no magnitude at all
};
TEST(WordBigNum, ByteFormsAreMinimal) {
    for (const auto& c : kByteForms) {
        EXPECT_EQ(written(bnToBytes, c.value), c.unsignedForm) << c.value;
        EXPECT_EQ(written(bnToSignedBytes, c.value), c.signedForm) << c.value;
        EXPECT_EQ(mpiOf(c.value), c.mpi) << c.value;
    }
}

TEST(WordBigNum, LongNumbersGoOutWhole) {
    // 9f followed by 1000 hex digits is 501 octets with a nonzero top octet, so the unsigned form
    // must equal the input unchanged.
    std::string hex = "9f";
    for (int i = 0; i < 1000; ++i) hex += "0123456789abcdef"[i % 16];
    EXPECT_EQ(written(bnToBytes, hex), hex);   // past the 400-octet staging block
}

// length is the number of octets the reader consumed, or -1 when the form is cut short, in which
// case no number is produced.
struct ReadMpiCase { const char* form; int32_t length; const char* value; };
constexpr ReadMpiCase kReadMpi[] = {
    {"000901ff", 4, "01ff"},
    {"000901ffee", 4, "01ff"},   // octets past the magnitude are not taken
    {"000901", -1, nullptr},     // magnitude cut short
    {"0000", 2, ""},
    {"00", -1, nullptr},
};
TEST(WordBigNum, ReadMpiTakesTheCountedOctets) {
    for (const auto& c : kReadMpi) {
        const std::string form = fromHex(c.form);
        EXPECT_EQ(bnReadMpi(form.data(), uint32_t(form.size()), nullptr), c.length) << c.form;
        WordBigNum* x = nullptr;
        // The first call passes a null out-pointer and must still report the length. This second
        // call receives the number; x stays null on failure, and bnFree is reached on both
        // outcomes.
        EXPECT_EQ(bnReadMpi(form.data(), uint32_t(form.size()), &x), c.length) << c.form;
        if (c.value == nullptr) {
            EXPECT_EQ(x, nullptr) << c.form;
        } else {
            EXPECT_EQ(hexOf(x), c.value) << c.form;
        }
        bnFree(x);
    }
}

TEST(WordBigNum, MaskShiftAndPowersOfTwo) {
    // bnMaskBelowTop gives all ones up to the top set bit. 0x1200 has 13 bits, so its mask is
    // 1fff. 2^32 has 33 bits, so its mask 1ffffffff needs two words. Zero gives an empty mask.
    BigNum small = bigNumFromHex("1200"), twoTo32 = bigNumFromHex("0100000000"), zero = bigNumFromHex("");
    BigNum mask(bnMaskBelowTop(small.get())), wideMask(bnMaskBelowTop(twoTo32.get()));
    EXPECT_EQ(hexOf(mask.get()), "1fff");
    EXPECT_EQ(hexOf(wideMask.get()), "01ffffffff");
    EXPECT_EQ(bnWordCount(wideMask.get()), 2u);
    EXPECT_EQ(hexOf(BigNum(bnMaskBelowTop(zero.get())).get()), "");

    BigNum big = bigNumFromHex("010000000000000001");   // 2^64 + 1
    // Shifting 2^64+1 right by 1 drops the low 1 and leaves 2^63. Shifting by 33 leaves 2^31, by
    // 32 leaves 2^32, and by 65 leaves no words at all.
    EXPECT_EQ(hexOf(BigNum(bnShiftRight(big.get(), 1)).get()), "8000000000000000");
    EXPECT_EQ(hexOf(BigNum(bnShiftRight(big.get(), 33)).get()), "80000000");
    EXPECT_EQ(hexOf(BigNum(bnShiftRight(big.get(), 32)).get()), "0100000000");
    EXPECT_EQ(bnWordCount(BigNum(bnShiftRight(big.get(), 65)).get()), 0u);

    // bnPowerOfTwo(64) needs 65 bits and so takes three words, covering bits 0 to 95. Bit 96 and
    // byte 12 therefore lie outside the number: setting that bit does nothing and reading that
    // byte gives 0.
    BigNum power(bnPowerOfTwo(64));
    EXPECT_EQ(bnWordCount(power.get()), 3u);
    EXPECT_EQ(bnBitLength(power.get()), 65u);
    bnSetBit(power.get(), 0, true);
    bnSetBit(power.get(), 96, true);   // beyond the words: ignored
    EXPECT_EQ(hexOf(power.get()), "010000000000000001");
    bnSetBit(power.get(), 64, false);
    EXPECT_EQ(hexOf(power.get()), "01");
    EXPECT_EQ(bnGetByte(power.get(), 12), 0);
}

TEST(WordBigNum, CompareIgnoresLeadingZeroWords) {
    // padded has two words with bits 0 and 2 set, which is 5. It must compare equal to the
    // one-word 05. A null left operand compares as 0.
    BigNum padded(bnNew(2)), one = bigNumFromHex("05"), six = bigNumFromHex("06"), wide = bigNumFromHex("0100000000");
    bnSetBit(padded.get(), 0, true);
    bnSetBit(padded.get(), 2, true);
    EXPECT_EQ(bnCompare(padded.get(), one.get()), 0);
    EXPECT_EQ(bnCompare(one.get(), six.get()), -1);
    EXPECT_EQ(bnCompare(wide.get(), six.get()), 1);
    EXPECT_EQ(bnCompare(nullptr, six.get()), 0);
    BigNum copy(bnCopy(wide.get()));
    EXPECT_EQ(bnCompare(copy.get(), wide.get()), 0);
    // bnWipe clears the value but keeps the allocated words: the bit length drops to 0 while the
    // word count stays 2.
    bnWipe(copy.get());
    EXPECT_EQ(bnBitLength(copy.get()), 0u);
    EXPECT_EQ(bnWordCount(copy.get()), 2u);
}

TEST(WordBigNum, NullAndExhaustionGiveNoNumber) {
    DataBuffer out;
    EXPECT_EQ(bnWriteMpi(nullptr, out), 0u);
    EXPECT_EQ(bnBitLength(nullptr), 0u);
    EXPECT_EQ(bnGetByte(nullptr, 0), 0);
    EXPECT_EQ(hexOf(BigNum(bnCopy(nullptr)).get()), "");
    // While this failure scope is alive, allocation fails, so bnFromBytes must return null rather
    // than a partial number.
    AllocSeam::ScopedFailure failing(1);
    EXPECT_EQ(bnFromBytes("\x01", 1), nullptr);
}

TEST(BigNumBridge, NumbersCrossToLibTomMathAndBack) {
    // The leading 00 octet does not survive the trip through mp_int, so the round trip yields
    // hex.substr(2). mp_to_radix writes uppercase digits, which is why the expected text is
    // uppercase.
    const std::string hex = "00c90fdaa22168c234c4c6628b80dc1cd1290000000000000000000000000000ff";
    BigNum x = bigNumFromHex(hex);
    MpInt n;
    ASSERT_TRUE(n.ready());
    ASSERT_TRUE(bnToMpInt(x.get(), n.value()));
    char decimal[200];
    ASSERT_EQ(mp_to_radix(&n.value(), decimal, sizeof decimal, nullptr, 16), MP_OKAY);
    EXPECT_EQ(std::string(decimal), "C90FDAA22168C234C4C6628B80DC1CD1290000000000000000000000000000FF");
    EXPECT_EQ(hexOf(BigNum(bnFromMpInt(n.value())).get()), hex.substr(2));

    DataBuffer out;
    // A zeroed mp_int converts to zero octets and to a zero-word number. The buffer out is empty
    // at this point, which the later round trip of 8001 also relies on.
    mp_zero(&n.value());
    EXPECT_TRUE(mpToUnsignedBytes(n.value(), out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_EQ(bnWordCount(BigNum(bnFromMpInt(n.value())).get()), 0u);
    EXPECT_FALSE(bnToMpInt(nullptr, n.value()));
    ASSERT_TRUE(mpFromUnsignedBytes(n.value(), "\x80\x01", 2));
    EXPECT_TRUE(mpToUnsignedBytes(n.value(), out));
    EXPECT_EQ(toHex(out.getData(), out.getSize()), "8001");
}
