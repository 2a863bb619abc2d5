// The codings' own rules, pinned as golden values: line breaks, padding, what the
// decoders skip or copy, and where quoted-printable breaks its lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/AllocSeam.h"
#include "foundation/ArrayAlloc.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

using Coding = std::function<std::string(const std::string&)>;

// Both helpers take the size from the buffer, so zero bytes inside the result survive the compare.
std::string text(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string bytes(const DataBuffer& db) { return std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()); }
uint32_t len(const std::string& s) { return static_cast<uint32_t>(s.size()); }

// Encoders that use the line length run on a fresh ContentCoding, so they use its default length.
// The other codings are static.
const Coding kBase64 = [](const std::string& in) {
    StringBuffer out;
    ContentCoding().encodeBase64(in.data(), len(in), out);
    return text(out);
};
const Coding kBase64Unbroken = [](const std::string& in) {
    StringBuffer out;
    ContentCoding::encodeBase64NoCrLf(in.data(), len(in), out);
    return text(out);
};
const Coding kModBase64 = [](const std::string& in) {
    StringBuffer out;
    ContentCoding::encodeModBase64(in.data(), len(in), out);
    return text(out);
};
const Coding kUnBase64 = [](const std::string& in) {
    DataBuffer out;
    ContentCoding::decodeBase64(in.data(), len(in), out);
    return bytes(out);
};
const Coding kUnModBase64 = [](const std::string& in) {
    DataBuffer out;
    ContentCoding::decodeModBase64(in.data(), len(in), out);
    return bytes(out);
};
const Coding kBase32 = [](const std::string& in) {
    StringBuffer out;
    ContentCoding::encodeBase32(in.data(), len(in), out);
    return text(out);
};
const Coding kUnBase32 = [](const std::string& in) {
    DataBuffer out;
    ContentCoding::decodeBase32(in.data(), len(in), out);
    return bytes(out);
};
const Coding kQp = [](const std::string& in) {
    StringBuffer out;
    ContentCoding().encodeQuotedPrintable(in.data(), len(in), out);
    return text(out);
};
const Coding kUnQp = [](const std::string& in) {
    DataBuffer out;
    ContentCoding::decodeQuotedPrintable(in.data(), len(in), out);
    return bytes(out);
};
// Runs a heap-block coding and takes its text over.
template <typename Block>
std::string heapText(Block* (*coding)(const char*, uint32_t, uint32_t*), const std::string& in) {
    uint32_t n = 0;
    Block* block = coding(in.data(), len(in), &n);
    // A null block becomes the text "(null)", so a failed call still shows up in the golden value.
    // The block is freed either way.
    std::string s = block != nullptr ? std::string(reinterpret_cast<const char*>(block), n) : "(null)";
    freeByteArray(block);
    return s;
}
// These wrap the two Q encoders as plain functions of the exact type heapText takes.
char* qEncodeText(const char* in, uint32_t n, uint32_t* out) { return ContentCoding::qEncode(in, n, out); }
char* qEncodeCommas(const char* in, uint32_t n, uint32_t* out) { return ContentCoding::qEncodeEscapingCommas(in, n, out); }
const Coding kQ = [](const std::string& in) { return heapText(qEncodeText, in); };
const Coding kQCommas = [](const std::string& in) { return heapText(qEncodeCommas, in); };
const Coding kUnQ = [](const std::string& in) { return heapText(ContentCoding::qDecode, in); };

struct Case {
    const char* name;
    const Coding* coding;
    std::string in;
    std::string out;
};

std::string aTimes(size_t n) { return std::string(n, 'a'); }
std::string line76Of57Zeros() { return std::string(76, 'A'); }   // 57 zero bytes encode to 76 'A'

// 57 bytes fill one 76-character base64 line. The encoder still adds an empty line after an exact
// fill, and 58 bytes spill the last byte onto a new line. The base64 decoders stop at the first
// '=' or NUL. They skip blanks, line ends and bytes above 127, and the URL-safe form also skips
// '+', '/' and ']'. A lone leftover character yields nothing. In quoted-printable, a 100-character
// line breaks after 75 with '=' as the 76th. Q encoding turns a blank into '_' and escapes '?',
// '=' and '_', escaping a comma only in its comma form.
const Case kCases[] = {
    {"57 bytes fill a line, then an empty line", &kBase64, std::string(57, '\0'), line76Of57Zeros() + "\r\n\r\n"},
    {"58 bytes spill one byte", &kBase64, std::string(58, '\0'), line76Of57Zeros() + "\r\nAA==\r\n"},
    {"one byte", &kBase64, "M", "TQ==\r\n"},
    {"nothing", &kBase64, "", ""},
    {"unbroken", &kBase64Unbroken, "Man Ma", "TWFuIE1h"},
    {"URL-safe alphabet", &kModBase64, "\xFB\xFF", "-_8="},
    {"URL-safe back", &kUnModBase64, "-_8=", "\xFB\xFF"},
    {"URL-safe skips + / and ]", &kUnModBase64, "-+/]_8=", "\xFB\xFF"},
    {"decoding ends at the first =", &kUnBase64, "QQ==QQ==", "A"},
    {"blanks and line ends are skipped", &kUnBase64, "Q Q\r\n==", "A"},
    {"unpadded tail", &kUnBase64, "QQ", "A"},
    {"a lone character gives nothing", &kUnBase64, "QUJDR", "ABC"},
    {"bytes above 127 are skipped", &kUnBase64, "Q\xC3\xA9Q", "A"},
    {"NUL ends decoding", &kUnBase64, std::string("QUJD\0QUJD", 9), "ABC"},
    {"base32 padding", &kBase32, "f", "MY======"},
    {"base32 of five bytes", &kBase32, "fooba", "MZXW6YTB"},
    {"base32 back", &kUnBase32, "MY======", "f"},
    {"base32 ignores a short tail", &kUnBase32, "MY", ""},
    {"base32 lower case", &kUnBase32, "my======", "f"},
    {"blank before a line end", &kQp, "a b \r\nc", "a b=20\r\nc"},
    {"blank at the end", &kQp, "end ", "end=20"},
    {"full stop at a line start", &kQp, ".x", "=2Ex"},
    {"From at a line start", &kQp, "From me", "=46rom me"},
    {"From after a line end", &kQp, "x\r\nFrom me", "x\r\n=46rom me"},
    {"lone LF and equals sign", &kQp, "a\nb=c", "a=0Ab=3Dc"},
    {"a long line breaks softly", &kQp, aTimes(100), aTimes(75) + "=\r\n" + aTimes(25)},
    {"soft break", &kUnQp, "a=\r\nb\n", "ab\r\n"},
    {"incomplete escape", &kUnQp, "x=4", "x=4"},
    {"escapes of either case", &kUnQp, "=3d=3D", "=="},
    {"padded escape", &kUnQp, "=FFFFFFE9", "\xE9"},
    {"a line of blanks keeps them", &kUnQp, "   \n", "   \r\n"},
    {"trailing blanks dropped", &kUnQp, "ab  \t\r\ncd", "ab\r\ncd"},
    {"Q", &kQ, "a b?=_,", "a_b=3F=3D=5F,"},
    {"Q escaping commas", &kQCommas, "a b?=_,", "a_b=3F=3D=5F=2C"},
    {"Q back", &kUnQ, "a_b=3f=zz", "a b?=zz"},
    {"Q incomplete escape", &kUnQ, "x=4", "x=4"},
    {"Q drops what it cannot carry", &kUnQ, "a?\x01\x7F" "b", "ab"},
};

TEST(ContentCoding, GoldenValues) {
    // Each mismatch prints the case name, so one failing row doesn't hide the others.
    for (const Case& c : kCases) EXPECT_EQ((*c.coding)(c.in), c.out) << c.name;
}

TEST(ContentCoding, ShortLineLengthIsRaisedToTen) {
    ContentCoding coding;
    coding.setLineLength(4);
    // Asking for 4 gives 10.
    EXPECT_EQ(coding.lineLength(), 10u);
    StringBuffer out;
    coding.encodeBase64(std::string(12, 'x').data(), 12, out);
    // With the length raised to 10, 12 input bytes give 16 characters: a line of 12 and a line of
    // 4, each ended by CRLF.
    EXPECT_EQ(text(out), "eHh4eHh4eHh4\r\neHh4\r\n");
}

TEST(ContentCoding, Base64DecodingReplacesAndQuotedPrintableAppends) {
    DataBuffer out;
    out.append("old", 3);
    // decodeBase64 replaces what the buffer held, as "old" is gone.
    ASSERT_TRUE(ContentCoding::decodeBase64("QQ==", 4, out));
    EXPECT_EQ(bytes(out), "A");
    // A null, empty input still succeeds, and it clears the buffer.
    ASSERT_TRUE(ContentCoding::decodeBase64(nullptr, 0, out));
    EXPECT_EQ(out.getSize(), 0u);
    out.append("old", 3);
    // decodeQuotedPrintable appends to what is there, and it returns false on empty input.
    ASSERT_TRUE(ContentCoding::decodeQuotedPrintable("x", 1, out));
    EXPECT_EQ(bytes(out), "oldx");
    EXPECT_FALSE(ContentCoding::decodeQuotedPrintable("", 0, out));
}

TEST(ContentCoding, AFailedWorkBlockLeavesTheBufferAsItWas) {
    DataBuffer out;
    out.append("old", 3);
    {
        AllocSeam::ScopedFailure failure(1);
        // The failed allocation makes the decode fail, and the buffer keeps "old".
        EXPECT_FALSE(ContentCoding::decodeBase64("QUJD", 4, out));
    }
    EXPECT_EQ(bytes(out), "old");
    // n starts at 7, so the reset to 0 on failure is visible.
    uint32_t n = 7;
    AllocSeam::ScopedFailure failure(1);
    EXPECT_EQ(ContentCoding::decodeBase64ToBytes("QUJD", 4, n), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST(ContentCoding, HeapFormsAreTerminatedAndOwnedByTheCaller) {
    uint32_t n = 0;
    char* encoded = ContentCoding::encodeBase64ToHeap("ABC", 3, n);
    ASSERT_NE(encoded, nullptr);
    EXPECT_STREQ(encoded, "QUJD");
    // The same n serves as input length and output count. It goes in as 4, the encoded length, and
    // comes out as 3.
    unsigned char* decoded = ContentCoding::decodeBase64ToBytes(encoded, n, n);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(n, 3u);
    // Both heap results end with a zero byte, so they read as C strings.
    EXPECT_STREQ(reinterpret_cast<char*>(decoded), "ABC");
    freeByteArray(encoded);
    freeByteArray(decoded);
    // Empty input gives null, and so does a null count pointer.
    EXPECT_EQ(ContentCoding::encodeBase64ToHeap("", 0, n), nullptr);
    EXPECT_EQ(ContentCoding::qEncode("x", 1, nullptr), nullptr);
}

}  // namespace
