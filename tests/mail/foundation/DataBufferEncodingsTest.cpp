/*
 * Tests DataBuffer's named encodings and its text conversions. encodeBytes and appendEncoded map
 * encoding names to byte codings. qpWithLines builds the expected quoted-printable output from
 * ContentCoding directly, so the name parsing is compared against the coding it should pick. Other
 * cases cover XML documents converted to UTF-8, with failures that keep the original bytes, a
 * UTF-8 guess, UTF-16 to UTF-8 text, and loading whole files into a buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "mail/foundation/TempFolder.h"
#include "mail/TestText.h"

namespace {

// Produces the reference quoted-printable text for a given line length. The name-based cases below
// must match it byte for byte.
std::string qpWithLines(const std::string& bytes, uint32_t lineLength) {
    ContentCoding coding;
    // The line length must be set before encoding, because it controls where soft line breaks
    // fall.
    coding.setLineLength(lineLength);
    StringBuffer sb;
    coding.encodeQuotedPrintable(bytes.data(), uint32_t(bytes.size()), sb);
    return sb.getString();
}

}  // namespace

// Names are matched without regard to case, surrounding blanks or a hyphen in "base-64". A number
// after "qp-" sets the line length: 40 is used as given, 5 is raised to the floor of 10, and an
// empty number means 76.
TEST(DataBufferEncodings, EncodingNames) {
    const std::string bytes = "caf\xC3\xA9 & (tea)/~ ";
    const std::string longText = bytes + std::string(90, 'x');
    struct Case { const char* name; const std::string& input; std::string encoded; };
    // The three URL styles differ only in which of "()", "/" and "~" they escape. "url" and
    // "URL_OAUTH" give the same text.
    const Case cases[] = {
        {"base64", bytes, "Y2Fmw6kgJiAodGVhKS9+IA=="},
        {" Base-64 ", bytes, "Y2Fmw6kgJiAodGVhKS9+IA=="},
        {"qp-40", longText, qpWithLines(longText, 40)},
        {"QP-40", longText, qpWithLines(longText, 40)},
        {"qp-5", longText, qpWithLines(longText, 10)},   // the coding's floor
        {"qp-", longText, qpWithLines(longText, 76)},
        {"quoted-printable", longText, qpWithLines(longText, 76)},
        {"hex", bytes, "636166C3A920262028746561292F7E20"},
        {"asc", bytes, bytes},
        {"url", bytes, "caf%C3%A9%20%26%20%28tea%29%2F~%20"},
        {"URL_OAUTH", bytes, "caf%C3%A9%20%26%20%28tea%29%2F~%20"},
        {"url_rfc1738", bytes, "caf%C3%A9%20%26%20(tea)%2F%7E%20"},
        {"url_rfc2396", bytes, "caf%C3%A9%20%26%20(tea)%2F~%20"},
        {"rot13", bytes, ""},
    };
    // The return value is ignored here. The rot13 row is checked only through its empty output.
    for (const Case& c : cases) {
        StringBuffer sb;
        DataBuffer::encodeBytes(c.name, c.input.data(), uint32_t(c.input.size()), sb);
        EXPECT_EQ(std::string(sb.getString()), c.encoded) << c.name;
    }
    // Guards the qp-N rows: if the two line lengths gave the same text, those rows could not tell
    // whether N was read at all.
    EXPECT_NE(qpWithLines(longText, 40), qpWithLines(longText, 76)) << "the line length shows in the text";
    // Starting with existing text shows that an unknown name empties the output instead of leaving
    // the old contents.
    StringBuffer unknown("was here");
    EXPECT_FALSE(DataBuffer::encodeBytes("rot13", "x", 1, unknown));
    EXPECT_EQ(unknown.getSize(), 0u) << "an unknown name leaves the text empty";
}

// appendEncoded appends decoded bytes after what the buffer already holds. Each case starts with
// ">" to show that nothing is overwritten.
TEST(DataBufferEncodings, DecodingNames) {
    struct Case { const char* name; const char* text; std::string bytes; };
    // Blanks and a CRLF around base64 are skipped. A quoted-printable soft break "=\r\n"
    // disappears. An odd number of hex digits, such as "41424", reads as if a leading zero were
    // present, giving 04 14 24. URL decoding turns "+" into a space. modbase64 uses "-" and "_".
    const Case cases[] = {
        {" Base64 ", "  Y2Fmw6k=\r\n", "caf\xC3\xA9"},
        {"base-64", "YWJj", "abc"},
        {"qp", "caf=C3=A9=\r\n!", "caf\xC3\xA9!"},
        {"HEX", " 41424 ", "\x04\x14\x24"},
        {"url", "a+b%20c", "a b c"},
        {"modbase64", "-_8=", "\xFB\xFF"},
        {"rot13", "abc", ""},
    };
    for (const Case& c : cases) {
        DataBuffer db;
        db.appendStr(">");
        // An unknown name such as rot13 still returns true here, but it appends nothing.
        EXPECT_TRUE(db.appendEncoded(c.text, c.name)) << c.name;
        EXPECT_EQ(bytesOf(db), ">" + c.bytes) << c.name;
    }
    // toHexString writes upper-case hex, and encodeDb applies a named encoding to the buffer's own
    // bytes.
    DataBuffer db;
    db.appendStr("\x01\xAB");
    StringBuffer hex;
    EXPECT_TRUE(db.toHexString(hex));
    EXPECT_STREQ(hex.getString(), "01AB");
    StringBuffer viaDb;
    db.encodeDb("base64", viaDb);
    EXPECT_STREQ(viaDb.getString(), "Aas=");
}

// With a declared non-UTF-8 encoding, the body is converted and the declaration is kept word for
// word. A declaration of UTF-8, no declaration at all, or an unknown name leaves the bytes as they
// are, even invalid ones. A UTF-8 BOM is stripped. A UTF-16 BOM in either order leads to
// conversion and is dropped.
TEST(DataBufferEncodings, XmlDocumentsBecomeUtf8) {
    struct Case { std::string document; std::string utf8; };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding = 'ISO-8859-1'?><a>caf\xE9</a>",
         "<?xml version=\"1.0\" encoding = 'ISO-8859-1'?><a>caf\xC3\xA9</a>"},
        {"<?XML version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>",
         "<?XML version=\"1.0\" encoding=\"windows-1252\"?><a>\xE2\x82\xAC</a>"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE9</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE9</a>"},
        {"<a>\xE9</a>", "<a>\xE9</a>"},                                        // no declaration
        {"<?xml version=\"1.0\" encoding=\"nonsense\"?><a/>", "<?xml version=\"1.0\" encoding=\"nonsense\"?><a/>"},
        {"\xEF\xBB\xBF<a/>", "<a/>"},
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10), "<a/>"},
        {std::string("\xFE\xFF\0<\0\xE9", 6), "<\xC3\xA9"},
    };
    for (const Case& c : cases) {
        DataBuffer db;
        db.append(c.document.data(), uint32_t(c.document.size()));
        LogNull log;
        // Every row counts as success, including those the conversion leaves as they are.
        EXPECT_TRUE(db.convertXmlToUtf8(log)) << c.document;
        EXPECT_EQ(bytesOf(db), c.utf8) << c.document;
    }
    // An empty buffer is the one case here that returns false without any bytes to fail on.
    DataBuffer none;
    LogNull log;
    EXPECT_FALSE(none.convertXmlToUtf8(log));
}

// Characters the conversion would drop make it fail: the caller learns why and the bytes
// stay as they were read.
TEST(DataBufferEncodings, XmlThatCannotBeConvertedWholeStaysAsRead) {
    // Covers a UTF-16 body with a dangling odd byte, a big-endian UTF-16 document whose last unit
    // is cut in half, a byte the declared charset lacks, and a multibyte lead byte with nothing
    // after it.
    const std::string documents[] = {
        std::string("\xFF\xFE<\0a\0/\0>\0\xE9", 11),                      // UTF-16 cut in a unit
        std::string("\xFE\xFF\0<\0a\0/\0>\0", 11),
        "<?xml version=\"1.0\" encoding=\"us-ascii\"?><a>caf\xE9</a>",      // no é in ASCII
        "<?xml version='1.0' encoding='shift_jis'?><a>\x82</a>",               // a lead byte alone
    };
    for (const std::string& document : documents) {
        DataBuffer db;
        db.append(document.data(), uint32_t(document.size()));
        Logger log;
        EXPECT_FALSE(db.convertXmlToUtf8(log)) << document;
        // The buffer must be byte-identical to what was appended, so a failed conversion may not
        // leave a partial result behind.
        EXPECT_EQ(bytesOf(db), document);
        StringBuffer errors;
        log.getErrorText(errors);
        // A real Logger is used here, unlike the silent one above, so the failure message can be
        // read back from its error text.
        EXPECT_NE(std::string(errors.getString()).find("Failed to convert XML to utf-8."), std::string::npos)
            << errors.getString();
    }
}

// looksLikeUtf8 is given a code page, and the expected results depend on whether the bytes convert
// under that code page. Each message records the reason the test expects.
TEST(DataBufferEncodings, Utf8GuessAndUtf16Text) {
    DataBuffer utf8;
    utf8.appendStr("caf\xC3\xA9");
    EXPECT_TRUE(utf8.looksLikeUtf8(20127)) << "not ASCII: the conversion fails";
    EXPECT_FALSE(utf8.looksLikeUtf8(1252)) << "every byte is a 1252 character";
    DataBuffer latin;
    latin.appendStr("caf\xE9");
    EXPECT_FALSE(latin.looksLikeUtf8(20127)) << "no UTF-8 lead byte pair";

    DataBuffer wide;
    // Four bytes are two UTF-16 units in host byte order: "h" and U+00E9.
    wide.append(u"h\u00e9", 4);
    StringBuffer sb("old");
    // The old "old" text must be replaced, not appended to.
    EXPECT_TRUE(wide.utf16ToUtf8Sb(sb));
    EXPECT_STREQ(sb.getString(), "h\xC3\xA9");
}

// Loading replaces the earlier contents completely. An empty file loads as success with size zero.
// A missing file fails and logs both the method tag and the open error.
TEST(DataBufferEncodings, LoadingWholeFiles) {
    TempFolder folder;
    DataBuffer db;
    db.appendStr("old");
    XString path;
    path.setFromUtf8(folder.write("ten.bin", "0123456789").c_str());
    Logger log;
    EXPECT_TRUE(db.loadFileX(path, log));
    EXPECT_EQ(bytesOf(db), "0123456789");
    // Pins the capacity the loader picks for a ten-byte file. It does not depend on the "old"
    // content loaded before.
    EXPECT_EQ(db.getCapacity(), 42u);

    // loadFile is given a null log here, and it is still expected to succeed.
    EXPECT_TRUE(db.loadFile(folder.write("empty", "").c_str(), nullptr));
    EXPECT_EQ(db.getSize(), 0u);

    Logger failed;
    XString missing;
    missing.setFromUtf8(folder.file("missing").c_str());
    EXPECT_FALSE(db.loadFileX(missing, failed));
    StringBuffer text;
    failed.getErrorText(text);
    EXPECT_NE(std::string(text.getString()).find("loadFileX:"), std::string::npos);
    EXPECT_NE(std::string(text.getString()).find("Failed to open for read."), std::string::npos);
    EXPECT_EQ(db.getSize(), 0u);
}
