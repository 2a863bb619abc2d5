/*
 * Checks EncodingConvert::EncConvert and its wrappers that take a charset name or the ANSI page. A
 * table of hexadecimal cases runs through EncConvert, and both the output bytes and the boolean
 * result are compared. A false result can still leave partly converted output, and output is
 * appended to whatever the DataBuffer already holds. Further tests cover round trips through each
 * Unicode form, long inputs split across slice boundaries, what gets logged, and one-pass routes
 * that must equal the two legs through UTF-16.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "text/CodePageTables.h"
#include "text/EncodingConvert.h"
#include "TextTestSupport.h"
#include "mail/RecordingLog.h"

namespace {

// One conversion. what labels the failure message, from and to are the code pages, and result is
// the expected return value of EncConvert.
struct ConvertCase {
    const char* what;
    int from;
    int to;
    const char* input;   // hexadecimal
    const char* output;  // hexadecimal
    bool result;
};

// Worked examples: "B1 B2 B3" in Mac Arabic gives U+0033 U+0032 U+0031, so each byte folds to its
// ASCII digit and the run comes out in reverse order. The pair of lone halves U+DA28, U+DFBB
// around U+0000 is written as F2 9A 8E BB. U+0000 writes nothing in UTF-8, so the halves end up
// adjacent and encode as one pair: ((0x228 << 10) + 0x3BB) + 0x10000 = U+9A3BB.
const ConvertCase kCases[] = {
    {"equal pages copy, mark included", 65001, 65001, "EF BB BF 41", "EF BB BF 41", true},
    {"both pages 0 copy", 0, 0, "FF 00", "FF 00", true},
    {"page 0 stands for the other side", 1252, 0, "80", "80", true},
    {"a UTF-8 mark alone", 65001, 1252, "EF BB BF", "", true},
    {"a UTF-16 mark alone", 1200, 65001, "FF FE", "", true},
    {"a UTF-32 mark alone", 65005, 65001, "FF FE 00 00", "", true},
    {"the mark decides the order", 1201, 65001, "FF FE 41 00", "41", true},
    {"1200 to 1201 swaps", 1200, 1201, "41 00 42 00", "00 41 00 42", true},
    {"an odd byte is dropped by the swap", 1200, 1201, "41 00 42", "00 41", true},
    {"1200 to 1200 copies", 1200, 1200, "41 00 42", "41 00 42", true},
    {"1201 to 1200 swaps back", 1201, 1200, "00 41", "41 00", true},
    {"overlong UTF-8 is dropped", 65001, 1200, "C0 80", "", true},
    {"cut-off UTF-8 is dropped", 65001, 1200, "41 E2 82", "41 00", true},
    {"an encoded surrogate gives its unit", 65001, 1200, "ED A0 80", "00 D8", true},
    {"a 4-byte sequence gives a surrogate pair", 65001, 1200, "F0 9F 98 80", "3D D8 00 DE", true},
    {"beyond U+10FFFF is dropped", 65001, 1200, "F4 90 80 80 41", "41 00", true},
    {"a cut-off 4-byte sequence is dropped", 65001, 1200, "F0 9F 98", "", true},
    {"U+0000 writes nothing in UTF-8", 1200, 65001, "00 00 41 00", "41", true},
    {"a surrogate pair gives 4 bytes", 1200, 65001, "3D D8 00 DE", "F0 9F 98 80", true},
    {"a lone surrogate stays 3 bytes", 1200, 65001, "3D D8 41 00", "ED A0 BD 41", true},
    {"a reversed pair is two lone surrogates", 1200, 65001, "00 DE 3D D8", "ED B8 80 ED A0 BD", true},
    {"lone halves around U+0000 read as units", 65001, 1200, "ED A8 A8 00 ED BE BB", "28 DA 00 00 BB DF", true},
    {"and are written as the pair the next read would make", 1200, 65001, "28 DA 00 00 BB DF", "F2 9A 8E BB", true},
    {"an odd count into UTF-8", 1200, 65001, "41 00 42", "41", false},
    {"a single byte into UTF-8", 1200, 65001, "41", "", false},
    {"U+1F600 to UTF-32LE", 65001, 65005, "F0 9F 98 80", "00 F6 01 00", true},
    {"U+1F600 from UTF-32BE", 65006, 65001, "00 01 F6 00", "F0 9F 98 80", true},
    {"U+1F600 from UTF-32 to UTF-16", 65005, 1200, "00 F6 01 00", "3D D8 00 DE", true},
    {"U+1F600 from UTF-16BE to UTF-32BE", 1201, 65006, "D8 3D DE 00", "00 01 F6 00", true},
    {"Mac Arabic runs are reversed and folded", 10004, 1200, "B1 B2 B3", "33 00 32 00 31 00", true},
    {"a single Mac Arabic run byte stays", 10004, 1200, "B1", "31 00", true},
    {"1252 byte 0 gives U+0000", 1252, 1200, "00 41", "00 00 41 00", true},
    {"U+0000 gives byte 0 in 1252", 1200, 1252, "00 00", "00", true},
    {"an unmapped byte is dropped", 1252, 65001, "41 81 C3", "41 C3 83", false},
    {"whole units only into a table page", 1200, 1252, "41 00 42", "41", true},
    {"one byte is no unit", 1200, 1252, "41", "", false},
    {"a surrogate pair into a single-byte page", 1200, 1252, "3D D8 00 DE 41 00", "41", false},
    {"Arabic-Indic digits become ASCII on 1256", 1200, 1256, "61 06 F1 06 31 00", "31 31 31", true},
    {"and on 28596", 1200, 28596, "61 06", "31", true},
    {"a lead byte without its trail", 932, 1200, "88 41 88", "41 00", false},
    {"28600 is routed", 28600, 1200, "41", "41 00", true},
    {"unknown source page", 12345, 65001, "41", "", false},
    {"unknown target page", 65001, 12345, "41", "", false},
    {"ISO-2022-JP decodes to Shift-JIS", 50220, 932, "1B 24 42 30 21 1B 28 42", "88 9F", true},
    {"50221 encodes as 50220", 932, 50221, "88 9F", "1B 24 42 30 21 1B 28 42", true},
    {"50222 encodes as 50220", 932, 50222, "88 9F", "1B 24 42 30 21 1B 28 42", true},
    {"ISO-2022-JP to UTF-8", 50220, 65001, "1B 24 42 30 21 1B 28 42", "E4 BA 9C", true},
    {"nothing decoded is success", 50220, 65001, "1B 24", "", true},
    {"ISO-2022-KR to UTF-16", 50225, 1200, "1B 24 29 43 0E 30 21 0F 41", "00 AC 41 00", true},
    {"UTF-8 to ISO-2022-KR", 65001, 50225, "EA B0 80", "1B 24 29 43 0E 30 21", true},
    {"UTF-8 to UTF-7", 65001, 65000, "41 E2 89 A2 CE 91 2E", "41 2B 49 6D 49 44 6B 51 2D 2E", true},
    {"UTF-7 to UTF-8", 65000, 65001, "48 69 2B 41 43 45 2D 78", "48 69 21 78", true},
};

// Each case gets a fresh buffer and log. Comparing the bytes as well as the result pins down what
// a failing conversion still writes, for example "41 C3 83" when the 0x81 byte in between is
// dropped.
TEST(EncConvert, ConvertsTheCaseMatrix) {
    for (const ConvertCase& c : kCases) {
        const std::string input = fromHex(c.input);
        DataBuffer out;
        LogNull log;
        const bool result = EncodingConvert().EncConvert(c.from, c.to, bytesOf(input), uint32_t(input.size()), out, log);
        EXPECT_EQ(toHex(out), c.output) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
}

// The buffer already holds "ab". The é read as C3 A9 must arrive as E9 after it, with nothing
// cleared.
TEST(EncConvert, AppendsWithoutClearing) {
    DataBuffer out;
    out.append("ab", 2);
    LogNull log;
    const std::string input = fromHex("C3 A9");
    EXPECT_TRUE(EncodingConvert().EncConvert(65001, 1252, bytesOf(input), 2, out, log));
    EXPECT_EQ(toHex(out), "61 62 E9");
}

// U+1F600 needs a surrogate pair in UTF-16 and UTF-7 and one 4-byte unit in UTF-32. Both legs must
// succeed and give back the original four bytes.
TEST(EncConvert, RoundTripsAnEmojiThroughEveryUnicodeForm) {
    const std::string utf8 = fromHex("F0 9F 98 80");
    for (int via : {1200, 1201, 65005, 65006, 65000}) {
        LogNull log;
        DataBuffer there, back;
        EXPECT_TRUE(EncodingConvert().EncConvert(65001, via, bytesOf(utf8), 4, there, log)) << via;
        EXPECT_TRUE(EncodingConvert().EncConvert(via, 65001, there.getData(), there.getSize(), back, log)) << via;
        EXPECT_EQ(toHex(back), "F0 9F 98 80") << via;
    }
}

// The three calls append to one buffer. " ISO_8859-1 " is trimmed and normalised to 28591 and
// turns E9 into C3 A9. The ANSI page 1252 does the same to E9, and C3 A9 converted to ANSI gives
// E9 again.
TEST(EncConvert, ConvertsByCharsetNameAndFromTheAnsiPage) {
    Psdk::setAnsiCodePage(1252);
    LogNull log;
    DataBuffer out;
    const std::string e9 = fromHex("E9");
    EXPECT_TRUE(EncodingConvert().convertFromCharsetName(" ISO_8859-1 ", 65001, bytesOf(e9), 1, out, log));
    EXPECT_TRUE(EncodingConvert().convertFromAnsi(65001, bytesOf(e9), 1, out, log));
    const std::string utf8 = fromHex("C3 A9");
    EXPECT_TRUE(EncodingConvert().convertToAnsi(65001, bytesOf(utf8), 2, out, log));
    EXPECT_EQ(toHex(out), "C3 A9 C3 A9 E9");
}

}  // namespace

namespace {

// Long inputs are converted in slices: characters that straddle every possible slice
// boundary must come out whole, and a bad byte anywhere still makes the result false.
TEST(EncConvert, LongTextsConvertAcrossSliceBoundaries) {
    // Each repetition is 6 UTF-8 bytes against 3 in 1252, giving 120000 and 60000 bytes. The 2-
    // and 3-byte sequences therefore sit across every offset a slice boundary could land on.
    std::string utf8, cp1252;
    for (int i = 0; i < 20000; ++i) {
        utf8 += "a\xC3\xA9\xE2\x82\xAC";   // a, e-acute, euro sign
        cp1252 += "a\xE9\x80";
    }
    LogNull log;
    DataBuffer to1252, toUtf8;
    EXPECT_TRUE(EncodingConvert().EncConvert(65001, 1252, bytesOf(utf8), uint32_t(utf8.size()), to1252, log));
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing the whole 60000-byte
    // strings.
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(to1252.getData()), to1252.getSize()) == cp1252);
    EXPECT_TRUE(EncodingConvert().EncConvert(1252, 65001, bytesOf(cp1252), uint32_t(cp1252.size()), toUtf8, log));
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(toUtf8.getData()), toUtf8.getSize()) == utf8);

    std::string broken = cp1252;
    // 50000 = 3 × 16666 + 2, so the byte replaced is a euro sign, 0x80, which would have given 3
    // UTF-8 bytes. An output exactly 3 bytes short shows the conversion carried on past the bad
    // byte to the end.
    broken[50000] = '\x81';   // unmapped in 1252, deep in a later slice
    DataBuffer partial;
    EXPECT_FALSE(EncodingConvert().EncConvert(1252, 65001, bytesOf(broken), uint32_t(broken.size()), partial, log));
    EXPECT_EQ(partial.getSize(), utf8.size() - 3);
}

}  // namespace

namespace {

TEST(EncConvert, LogsAnUnknownCharsetAndTracesOnlyWhenVerbose) {
    RecordingLog log;
    DataBuffer out;
    StringBuffer name;
    name.append("X-No-Such");
    // An unknown name fails before any conversion. It logs the error and the name as given, writes
    // nothing, and leaves the caller's StringBuffer unchanged.
    EXPECT_FALSE(EncodingConvert().convertFromCharsetNameSb(name, 65001, bytesOf("a"), 1, out, log));
    EXPECT_EQ(log.lines, "error: Unrecognized fromCharset\ncharsetName=X-No-Such\n");
    EXPECT_TRUE(name.equals("X-No-Such"));   // the caller's name is left as it was
    EXPECT_EQ(out.getSize(), 0u);

    // Without verbose logging, a successful conversion writes no log lines at all.
    RecordingLog quiet;
    EXPECT_TRUE(EncodingConvert().EncConvert(1252, 65001, bytesOf("a"), 1, out, quiet));
    EXPECT_EQ(quiet.lines, "");

    // With verboseLogging set, the conversion traces its pages and the UTF-16 pivot inside nested
    // blocks opened by "<" and closed by ">".
    RecordingLog verbose;
    verbose.verboseLogging = true;
    EXPECT_TRUE(EncodingConvert().EncConvert(65001, 1252, bytesOf("a"), 1, out, verbose));
    EXPECT_EQ(verbose.lines,
              "<EncConvert\nfromCodePage=65001\ntoCodePage=1252\n<convert_a\n"
              "info: Converting from utf-8 using utf-16 as a pivot table...\n>\n>\n");
}

}  // namespace

namespace {

// UTF-8 to a table page and a single-byte page to UTF-8 run in one pass; they must give
// exactly what the two legs through UTF-16 give, bytes and result alike.
TEST(EncConvert, OnePassRoutesEqualThePivotThroughUtf16) {
    using namespace std::string_literals;
    // The texts cover long ASCII runs, mixed scripts with Arabic-Indic digits, and an embedded NUL
    // (kept by the s literal) together with overlong, cut-off, surrogate and 4-byte UTF-8. The
    // last text has a byte-order mark and characters that some pages treat differently.
    const std::string texts[] = {
        "plain ASCII text that is long enough for the eight-byte runs"s,
        "caf\xC3\xA9 \xE2\x82\xAC 100 \xD9\xA1\xDB\xB1 \xE6\x97\xA5\xE6\x9C\xAC \xEA\xB0\x80"s,
        "nul\0byte, bad \xC0\x80 and \xE2\x82 cut, \xED\xA0\x80 surrogate, \xF0\x9F\x98\x80 emoji"s,
        "\xEF\xBB\xBF\xC2\xA0\xC2\xA5\xE2\x84\xA2\xC2\xA9 \xEF\xBD\xB1"s,
    };
    // The pages mix single-byte, EBCDIC and double-byte tables, including the Mac Japanese patch
    // and EUC-JP.
    const int pages[] = {1252, 1256, 28596, 37, 20127, 932, 936, 949, 10001, 51932, 1361};
    for (const std::string& utf8 : texts) {
        for (int page : pages) {
            LogNull log;
            DataBuffer direct, utf16, pivot;
            // The direct route and the two-leg route through UTF-16 must agree on both bytes and
            // result. That holds even when characters are dropped and the result is false.
            const bool directOk = EncodingConvert().EncConvert(65001, page, bytesOf(utf8), uint32_t(utf8.size()), direct, log);
            EXPECT_TRUE(EncodingConvert().EncConvert(65001, 1200, bytesOf(utf8), uint32_t(utf8.size()), utf16, log));
            const bool pivotOk = EncodingConvert().EncConvert(1200, page, utf16.getData(), utf16.getSize(), pivot, log);
            EXPECT_EQ(toHex(direct), toHex(pivot)) << page << " " << utf8;
            EXPECT_EQ(directOk, pivotOk) << page << " " << utf8;
            // The way back is checked only for single-byte pages, and it starts from the bytes the
            // pivot route wrote.
            if (tablePageKind(page) != TablePageKind::SingleByte) continue;
            DataBuffer back, backUtf16, backPivot;
            const bool backOk = EncodingConvert().EncConvert(page, 65001, pivot.getData(), pivot.getSize(), back, log);
            // Both routes back start from the same pivot bytes. Only the UTF-16-to-UTF-8 leg's
            // result is compared with the direct route's.
            EncodingConvert().EncConvert(page, 1200, pivot.getData(), pivot.getSize(), backUtf16, log);
            const bool backPivotOk = EncodingConvert().EncConvert(1200, 65001, backUtf16.getData(), backUtf16.getSize(), backPivot, log);
            EXPECT_EQ(toHex(back), toHex(backPivot)) << page << " " << utf8;
            EXPECT_EQ(backOk, backPivotOk) << page << " " << utf8;
        }
    }
}

}  // namespace
