/*
 * Checks the header-word codings of ContentCoding against tables of inputs and expected text.
 * Decoding goes through decodeRfc2047 and its comma-marking and raw-byte variants, and the decoded
 * helper reduces one header value to the string a reader would see. Encoding covers single words,
 * long values split into folded words, and the comma escape that the escapeCommas member switches
 * on. The encoder and decoder checks meet in the folding test, which decodes its own output. A
 * final table covers charset-tagged parameter values read by decodeRfc2231Value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"

namespace {

// Decodes a copy of the value in place with a silent log, so a case shows only the resulting text
// and never any logging.
std::string decoded(const char* value) {
    StringBuffer sb(value);
    LogNull log;
    ContentCoding::decodeRfc2047(sb, log);
    return sb.getString();
}

// One row of the decode table: the raw header value and the text expected once every encoded word
// in it is decoded.
struct DecodeCase {
    const char* value;
    const char* text;
};
// The cases pin several edge rules. A CRLF fold plus a blank between two words is dropped like a
// plain blank. Bytes in a known charset come out as UTF-8, and "8bit" passes bytes through. A
// charset's case and any "*language" suffix do not matter. An unknown charset keeps the raw byte,
// as 0xE9 does here. A word with empty text gives nothing at all.
constexpr DecodeCase kDecode[] = {
    {"=?utf-8?Q?a?= =?utf-8?Q?b?=", "ab"},                     // blanks between two words go
    {"=?utf-8?Q?a?=\r\n =?utf-8?B?Yg==?=", "ab"},
    {"Hi =?iso-8859-1?Q?=E9?=", "Hi \xC3\xA9"},
    {"=?utf-8?Q?Jos=C3=A9?= Garcia", "Jos\xC3\xA9 Garcia"},   // blanks after a word stay
    {"Re: =?utf-8?Q?caf=C3=A9?= today", "Re: caf\xC3\xA9 today"},
    {"  lead =?utf-8?Q?x?=", "lead x"},                         // the value's leading blanks go
    {"x =?utf-8?Q", "x "},                                      // a malformed word ends decoding
    {"=?8bit?Q?a?=", "a"},
    {"=?UTF-8?B?w6k=?=", "\xC3\xA9"},
    {"=?windows-1252?Q?=93q=94?=", "\xE2\x80\x9Cq\xE2\x80\x9D"},
    {"=?iso-8859-2?B?sQ==?=", "\xC4\x85"},
    {"=?utf-8*es?Q?a?=", "a"},                                  // a language after the charset
    {"=?x-unknown?Q?=E9?=", "\xE9"},                            // unknown charsets keep their bytes
    {"=?utf-8?Q?" "?=", ""},
    {"plain text", "plain text"},
};

// Streams the raw value on failure, so a broken row can be told apart from the others in the loop.
TEST(DecodeRfc2047, GivesWhatAReaderSees) {
    for (const auto& c : kDecode) EXPECT_EQ(decoded(c.value), c.text) << c.value;
}

// Overrides only logData and records each call as "tag=value;". The expected string therefore also
// fixes the order of the two records and shows that each is made once.
TEST(DecodeRfc2047, UnknownCharsetIsLoggedUnderMimeDetail) {
    struct Recorder : LogBase {
        std::string seen;
        bool logData(const char* tag, const char* value) override {
            seen += std::string(tag) + "=" + value + ";";
            return true;
        }
    } log;
    // The unknown-charset records are expected only when verboseMime is set on the log.
    log.verboseMime = true;
    StringBuffer sb("=?x-what?B?eA==?= =?x-who?Q?y?=");
    ContentCoding::decodeRfc2047(sb, log);
    // The tag depends on the word's encoding: the B word gives invalidBCharset and the Q word
    // gives invalidQCharset, each followed by its charset name.
    EXPECT_EQ(log.seen, "invalidBCharset=x-what;invalidQCharset=x-who;");
}

// A comma that comes out of an encoded word, here =2C, is replaced by the marker "_COMMA_", and
// found is set. A literal comma in plain text is left as it is.
TEST(DecodeRfc2047, MarkCommasFlagsCommasInsideWordsOnly) {
    LogNull log;
    bool found = false;
    StringBuffer a("=?utf-8?Q?Doe=2C_J?= x");
    ContentCoding::decodeRfc2047MarkCommas(a, log, found);
    EXPECT_STREQ(a.getString(), "Doe_COMMA_ J x");
    EXPECT_TRUE(found);
    StringBuffer b("Doe, J");
    // found is still true from the first call, so the false expected afterwards shows that each
    // call resets the flag.
    ContentCoding::decodeRfc2047MarkCommas(b, log, found);
    EXPECT_STREQ(b.getString(), "Doe, J");
    EXPECT_FALSE(found);
}

// The raw form writes the decoded bytes into a separate DataBuffer without converting the charset,
// so é stays the single byte 0xE9. The source StringBuffer is left untouched.
TEST(DecodeRfc2047, RawFormKeepsBytesAndValue) {
    StringBuffer value("a =?iso-8859-1?Q?=E9?= b");
    DataBuffer raw;
    ContentCoding::decodeRfc2047Raw(value, raw);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.getData()), raw.getSize()), "a \xE9 b");
    EXPECT_STREQ(value.getString(), "a =?iso-8859-1?Q?=E9?= b");
}

// One row for encodeRfc2047Word: input bytes, requested charset and the exact word expected.
struct WordCase {
    const char* value;
    const char* charset;
    const char* word;
};
// iso-2022-jp and Big5 get B encoding, while iso-8859-1 gets Q, with the space written as "_" and
// "?" as "=3F". A value that is already an encoded word passes through unchanged. An empty charset
// falls back to utf-8 with Q.
constexpr WordCase kWord[] = {
    {"\xC3\xA9t\xC3\xA9", "iso-2022-jp", "=?iso-2022-jp?B?w6l0w6k=?="},
    {"a b?", "iso-8859-1", "=?iso-8859-1?Q?a_b=3F?="},
    {"=?utf-8?B?eA==?=", "utf-8", "=?utf-8?B?eA==?="},   // already encoded
    {"x", "", "=?utf-8?Q?x?="},
    {"x", "Big5", "=?Big5?B?eA==?="},
};

// A single ContentCoding is reused across all rows, which relies on encodeRfc2047Word carrying no
// state from one call to the next.
TEST(EncodeRfc2047Word, ChoosesBOrQByCharset) {
    ContentCoding coding;
    for (const auto& c : kWord) {
        StringBuffer out;
        coding.encodeRfc2047Word(c.value, static_cast<uint32_t>(std::strlen(c.value)), c.charset, out);
        EXPECT_STREQ(out.getString(), c.word) << c.value;
    }
}

// The value is longer than one word can hold, so both encoders must cut it at spaces into several
// words joined by CRLF-TAB folds.
TEST(EncodeWords, LongValuesSplitAtSpacesIntoFoldedWords) {
    ContentCoding coding;
    const std::string value = "Informaci\xC3\xB3n sobre la reuni\xC3\xB3n del pr\xC3\xB3ximo lunes en la oficina central";
    for (bool useB : {true, false}) {
        StringBuffer out;
        if (useB)
            coding.encodeBWords(value.data(), static_cast<uint32_t>(value.size()), 65001, "utf-8", out);
        else
            coding.encodeQWords(value.data(), static_cast<uint32_t>(value.size()), 65001, "utf-8", out);
        const std::string text = out.getString();
        // At least one fold must be present, and each new word repeats the charset prefix.
        ASSERT_NE(text.find("?=\r\n\t=?utf-8?"), std::string::npos) << text;
        // Every later word's text starts with the space the cut was made before.
        StringBuffer second(text.substr(text.find("\r\n\t") + 3).c_str());
        // Keeps only the second word. Everything from the next fold on is dropped, so decoding it
        // shows where that word's own text begins.
        second.truncateAtSubstring("\r\n\t", false);
        // The space at the cut is encoded inside the following word, not left between words. The
        // decoder drops blanks between words, so a space left outside would be lost.
        EXPECT_EQ(decoded(second.getString())[0], ' ') << text;
        // Decoding the whole folded output must give back the original bytes exactly, which checks
        // the split and the fold together.
        EXPECT_EQ(decoded(text.c_str()), value) << text;
    }
}

// Shows when encodeBWords does not encode, or does not split. Pure ASCII comes back as it was.
// Eighty bytes with no space become one unfolded word, because there is no space to cut at.
TEST(EncodeWords, BWordsLeavePlainTextAndOneLongWordWithoutSpaces) {
    ContentCoding coding;
    StringBuffer plain;
    coding.encodeBWords("plain ascii", 11, 65001, "utf-8", plain);
    EXPECT_STREQ(plain.getString(), "plain ascii");
    std::string noSpace;
    for (int i = 0; i < 40; ++i) noSpace += "\xC3\xA9";
    StringBuffer one;
    coding.encodeBWords(noSpace.data(), static_cast<uint32_t>(noSpace.size()), 65001, "utf-8", one);
    EXPECT_EQ(std::string(one.getString()).find("\r\n"), std::string::npos);
    EXPECT_EQ(decoded(one.getString()), noSpace);
    StringBuffer jis;   // for ISO-2022-JP an escape alone asks for encoding
    // Every byte here is 7-bit, yet an encoded word is expected. The escape byte alone is what
    // triggers it for this charset.
    coding.encodeBWords("\x1b$B$\"\x1b(B", 8, 50220, "iso-2022-jp", jis);
    EXPECT_TRUE(jis.beginsWith("=?iso-2022-jp?B?"));
    // A value made only of blanks is returned as it is, even with a zero code page.
    StringBuffer blank;
    coding.encodeQWords(" \t ", 3, 0, "utf-8", blank);
    EXPECT_STREQ(blank.getString(), " \t ");
}

// By default a comma stays literal inside the Q text. Setting escapeCommas makes it "=2C" in later
// calls on the same object.
TEST(EncodeRfc2047Q, EscapesCommasOnlyWhenAsked) {
    ContentCoding coding;
    StringBuffer plain, escaped;
    coding.encodeRfc2047Q("Doe, J", 6, "utf-8", plain);
    coding.escapeCommas = true;
    coding.encodeRfc2047Q("Doe, J", 6, "utf-8", escaped);
    EXPECT_STREQ(plain.getString(), "=?utf-8?Q?Doe,_J?=");
    EXPECT_STREQ(escaped.getString(), "=?utf-8?Q?Doe=2C_J?=");
}

// One row for decodeRfc2231Value: the value piece, the charset inherited from a first piece (or
// null), the decoded text and the charset expected to be reported.
struct Rfc2231Case {
    const char* value;
    const char* charset;
    const char* text;
    const char* valueCharset;
};
// Only a "charset''" prefix is taken as a charset tag. It is reported in lower case and its bytes
// are converted to UTF-8. A piece without a prefix decodes as UTF-8, or in the inherited charset,
// and reports an empty charset. With a language between the quotes the whole value is only
// percent-decoded.
constexpr Rfc2231Case kRfc2231[] = {
    {"UTF-8''a%20b", nullptr, "a b", "utf-8"},
    {"iso-8859-1''caf%E9.txt", nullptr, "caf\xC3\xA9.txt", "iso-8859-1"},
    {"%C3%A9t%C3%A9", nullptr, "\xC3\xA9t\xC3\xA9", ""},         // a later piece, in UTF-8
    {"caf%E9", "iso-8859-1", "caf\xC3\xA9", ""},                  // a later piece, in its first piece's charset
    {"us-ascii'en'a%20b", nullptr, "us-ascii'en'a b", ""},        // a language part is no "''"
};

TEST(DecodeRfc2231Value, ReadsCharsetTaggedValues) {
    for (const auto& c : kRfc2231) {
        StringBuffer value(c.value), out, charset;
        // The value is read from the first StringBuffer. The decoded text goes into out and the
        // charset found goes into charset.
        ContentCoding::decodeRfc2231Value(value, c.charset, out, charset);
        EXPECT_STREQ(out.getString(), c.text) << c.value;
        EXPECT_STREQ(charset.getString(), c.valueCharset) << c.value;
    }
}

}   // namespace
