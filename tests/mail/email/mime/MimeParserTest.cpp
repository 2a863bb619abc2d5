/*
 * Runs the parser entry points loadMimeFromText, loadMimeFromBytes and loadMimeComplete over
 * damaged and unusual mail. Each result is compared through describe, which flattens the message
 * tree into one line. Every damage row goes through both the text and the byte path and must give
 * the same tree. Further cases cover body line ends after an LF header, the nesting cap, exact
 * bytes kept for signed parts, charsets chosen from what the body shows, uuencoded bodies, and the
 * input size limit.
 */
#include "email/mime/MimeParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RecordingLog.h"
#include "email/mime/MimeMessage2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "text/Uu.h"

namespace {

// The tree in one line: leaves as type:body, multiparts as type(child,child).
std::string describe(const MimeMessage2& m) {
    StringBuffer type;
    m.getContentType(type);
    std::string s = type.getString();
    // A leaf's body is built from its size, not as a C string, so zero bytes and stray CRs show
    // exactly.
    if (m.getNumParts() == 0) {
        const DataBuffer& body = m.getBodyRef();
        return s + ":" + std::string(reinterpret_cast<const char*>(body.getData()), body.getSize());
    }
    s += "(";
    for (int32_t i = 0; i < m.getNumParts(); ++i) s += (i ? "," : "") + describe(*m.getPart(i));
    return s + ")";
}

// Runs one text through either loader. The byte loader must return true, while the text loader's
// return value is not checked.
std::string parse(const std::string& text, bool fromText) {
    LogNull log;
    MimeMessage2 m;
    if (fromText) {
        StringBuffer sb;
        sb.appendN(text.data(), static_cast<uint32_t>(text.size()));
        loadMimeFromText(m, sb, log, false);
    } else {
        DataBuffer db;
        db.append(text.data(), static_cast<uint32_t>(text.size()));
        EXPECT_TRUE(loadMimeFromBytes(m, db, log));
    }
    return describe(m);
}

struct DamageCase {
    const char* what;
    std::string text;
    std::string tree;
};

// A part reused by the multipart rows; its body is "hello".
const std::string kPlainPart = "Content-Type: text/plain\r\n\r\nhello";

// A header with no Content-Type shows an empty type, and a stray CR at a line end stays in the
// body. Multiparts accept bare-LF delimiters and skip preamble and epilogue. A part with no
// closing delimiter ends at the end of the text. An empty part and a headerless "abcd" part are
// dropped, and with no delimiter at all the text stays one body. Some boundaries match the
// delimiter despite a lost space or 8-bit bytes. The binary row's expected string is 28 bytes
// long, 25 for the type and colon plus three body bytes, so its zero byte is kept.
const DamageCase kDamaged[] = {
    {"LF only", "Content-Type: text/plain\n\nBody", "text/plain:Body"},
    {"no header type", "Subject: x\n\nBody", ":Body"},
    {"LF LF ends the text", "Content-Type: text/plain\n\n", "text/plain:"},
    {"CR LF and LF mixed", "Content-Type: text/plain\r\nB: 2\n\nbody\r\n\r\nmore", "text/plain:body\r\n\r\nmore"},
    {"CR CR LF", "Content-Type: text/plain\r\r\n\r\r\nBody", "text/plain:\r\r\nBody"},   // a stray CR stays body
    {"CR LF CR", "Content-Type: text/plain\r\n\rBody", "text/plain:\rBody"},
    {"CR CR LF throughout", "Content-Type: text/plain\r\r\nX: 1\r\r\n\r\r\nBody", "text/plain:\r\r\nBody"},
    {"no end of header", "Content-Type: text/html", "text/html:"},
    {"begins with CR LF", "\r\nBody", ":Body"},
    {"two line breaks first", "\r\n\r\nBody", ":Body"},
    {"lone CR", "\r", ":"},
    {"multipart", "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n" + kPlainPart + "\r\n--B--\r\n",
     "multipart/mixed(text/plain:hello)"},
    {"bare-LF boundaries",
     "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nhello\n--B--\n",
     "multipart/mixed(text/plain:hello)"},
    {"preamble and epilogue",
     "Content-Type: multipart/mixed; boundary=B\r\n\r\nThis is a preamble.\r\n--B\r\n" + kPlainPart +
         "\r\n--B\r\n" + kPlainPart + "2\r\n--B--\r\nepilogue text\r\n",
     "multipart/mixed(text/plain:hello,text/plain:hello2)"},
    {"no closing delimiter", "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n" + kPlainPart,
     "multipart/mixed(text/plain:hello)"},
    {"empty and tiny parts", "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n--B\r\nabcd\r\n--B\r\n" +
                                 kPlainPart + "\r\n--B--",
     "multipart/mixed(text/plain:hello)"},
    {"no delimiter at all", "Content-Type: multipart/mixed; boundary=B\r\n\r\njust text", "multipart/mixed:just text"},
    {"=_alternative",
     "Content-Type: multipart/alternative; boundary=\"=_alternative 0042\"\r\n\r\n--=_alternative 0042\r\n" +
         kPlainPart + "\r\n--=_alternative 0042--\r\n",
     "multipart/alternative(text/plain:hello)"},
    {"=_alternative lost its space",
     "Content-Type: multipart/alternative; boundary==_alternative0042\r\n\r\n--=_alternative 0042\r\n" + kPlainPart +
         "\r\n--=_alternative 0042--\r\n",
     "multipart/alternative(text/plain:hello)"},
    {"8-bit boundary in ANSI", "Content-Type: multipart/mixed; boundary=\"b\xC3\xA9\"\r\n\r\n--b\xE9\r\n" + kPlainPart +
                                   "\r\n--b\xE9--\r\n",
     "multipart/mixed(text/plain:hello)"},
    {"us-ascii with Latin-1 bytes", "Content-Type: text/plain; charset=us-ascii\r\n\r\ncaf\xE9", "text/plain:caf\xC3\xA9"},
    {"windows-1252 that is UTF-8", "Content-Type: text/plain; charset=windows-1252\r\n\r\n\xC3\x81",
     "text/plain:\xC3\x81"},
    {"base64 in a charset", "Content-Type: text/plain; charset=iso-8859-2\r\nContent-Transfer-Encoding: base64\r\n\r\nsQ==",
     "text/plain:\xC4\x85"},
    {"binary stays binary",
     "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n6QDp", std::string("application/octet-stream:\xE9\0\xE9", 28)},
    {"x-html", "Content-Type: text/plain\r\n\r\n \r\n<X-HTML><b>x</b>", "text/html: \r\n<X-HTML><b>x</b>"},
};

TEST(MimeParser, TakesDamagedMailAsAReaderWould) {
    // The rows with 8-bit bytes and no usable charset read them by this page.
    Psdk::setAnsiCodePage(1252);
    for (const auto& c : kDamaged) {
        EXPECT_EQ(parse(c.text, true), c.tree) << c.what << " (text)";
        EXPECT_EQ(parse(c.text, false), c.tree) << c.what << " (bytes)";
    }
}

TEST(MimeParser, FromBytesKeepsTheBodyLineEndsAfterAnLfHeader) {
    // The header ends in LF LF. The byte loader keeps the body's mixed line ends as they are,
    // while the text loader is expected to turn the lone LF into CRLF.
    const std::string text = "A: 1\r\nB: 2\n\nbody\nx\r\n\r\nmore";
    EXPECT_EQ(parse(text, false), ":body\nx\r\n\r\nmore");
    EXPECT_EQ(parse(text, true), ":body\r\nx\r\n\r\nmore");
}

TEST(MimeParser, NestingPastTheCapKeepsTheDeepBodyWhole) {
    RecordingLog log;
    std::string text = "hello";
    // Wraps the text in 3000 nested multiparts, each with its own boundary, far more than
    // kMaxMimeDepth.
    for (int depth = 0; depth < 3000; ++depth) {
        const std::string b = "b" + std::to_string(depth);
        text = "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n" + text + "\r\n--" + b + "--";
    }
    MimeMessage2 m;
    StringBuffer clue;
    ASSERT_TRUE(loadMimeComplete(m, text.data(), static_cast<uint32_t>(text.size()), false, clue, log, false));
    int levels = 0;
    const MimeMessage2* p = &m;
    // Walks down through the single-part levels to count how deep the parser built the tree.
    while (p->getNumParts() == 1) {
        p = p->getPart(0);
        ++levels;
    }
    // Nesting stops at kMaxMimeDepth levels. The deepest node is still a multipart but holds the
    // rest of the nesting as a body of over 1000 bytes, and one error is logged.
    EXPECT_EQ(levels, kMaxMimeDepth);
    EXPECT_TRUE(p->isMultipart());
    EXPECT_GT(p->getBodyRef().getSize(), 1000u);
    EXPECT_EQ(log.errorCount, 1);
}

TEST(MimeParser, SignedContentKeepsItsExactBytes) {
    const std::string signedPart = "Content-Type: text/plain\r\n\r\nsigned text\r\n";
    const std::string text = "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=S\r\n\r\n"
                             "--S\r\n" + signedPart + "\r\n--S\r\nContent-Type: application/pkcs7-signature\r\n\r\nAAAA\r\n--S--\r\n";
    LogNull log;
    MimeMessage2 m;
    StringBuffer clue;
    loadMimeComplete(m, text.data(), static_cast<uint32_t>(text.size()), false, clue, log, false);
    ASSERT_EQ(m.getNumParts(), 2);
    // The first part keeps its exact bytes from its header through the CRLF that ends "signed
    // text". The CRLF before "--S" belongs to the delimiter. The signature part keeps none.
    const DataBuffer& raw = m.getPart(0)->getRawSignedText();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.getData()), raw.getSize()), signedPart);
    EXPECT_EQ(m.getPart(1)->getRawSignedText().getSize(), 0u);
}

TEST(MimeParser, CharsetsComeFromWhatTheBodyShows) {
    LogNull log;
    MimeMessage2 qp;   // C1 bytes in Latin-1 are Windows-1252's quotes
    StringBuffer text("Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                      "=93hi=94");
    loadMimeFromText(qp, text, log, false);
    // The body is decoded as windows-1252, and the stored Content-Type charset is rewritten to
    // match.
    EXPECT_EQ(describe(qp), "text/plain:\xE2\x80\x9Chi\xE2\x80\x9D");
    StringBuffer written;
    qp.header().getFieldValue("Content-Type", written);
    EXPECT_STREQ(written.getString(), "text/plain; charset=windows-1252");

    MimeMessage2 html;   // a META tag that claims UTF-16 over 8-bit text
    StringBuffer page("Content-Type: text/html\r\n\r\n<meta http-equiv=Content-Type content=\"text/html; charset=utf-16\">"
                      "caf\xE9");
    loadMimeFromText(html, page, log, false);
    // The META claim is set aside: the charset becomes windows-1252 and the 8-bit byte is
    // converted.
    EXPECT_STREQ(html.charset().getName(), "windows-1252");
    EXPECT_NE(describe(html).find("caf\xC3\xA9"), std::string::npos);
}

TEST(MimeParser, UuencodedBodiesAreDecodedAndRelabelled) {
    LogNull log;
    DataBuffer data;
    data.append("hello uu", 8);
    StringBuffer uu;
    // Encodes the eight bytes "hello uu" with mode 644 and the name a.txt.
    Uu().encode(data, "644", "a.txt", uu);
    // strstr finds the end of the first line, so the second body is the same text without that
    // line.
    for (const char* body : {uu.getString(), std::strstr(uu.getString(), "\r\n") + 2}) {   // with and without begin
        StringBuffer text("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: uuencode\r\n\r\n");
        text.append(body);
        MimeMessage2 m;
        loadMimeFromText(m, text, log, false);
        EXPECT_EQ(describe(m), "application/octet-stream:hello uu") << body;
        // After decoding, the transfer encoding is relabelled base64.
        EXPECT_STREQ(m.transferEncodingText(), "base64");
    }
    StringBuffer text("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: X-UUencode\r\n\r\n");
    text.appendSb(uu);
    MimeMessage2 m;
    loadMimeFromText(m, text, log, false);
    // Under the X-UUencode label, decodeXUUencodeBody is called after loading. Afterwards the body
    // is decoded and the stored field reads base64.
    m.decodeXUUencodeBody(log);
    EXPECT_EQ(describe(m), "application/octet-stream:hello uu");
    StringBuffer label;
    m.header().getFieldValue("Content-Transfer-Encoding", label);
    EXPECT_STREQ(label.getString(), "base64");
}

TEST(MimeParser, HeaderOnlyTextIsBoundedAt20MB) {
    LogNull log;
    // Twenty million bytes with no line break are accepted as header-only text.
    std::string text(20000000, 'a');
    MimeMessage2 m;
    StringBuffer clue;
    EXPECT_TRUE(loadMimeComplete(m, text.data(), static_cast<uint32_t>(text.size()), false, clue, log, false));
    // One byte more is refused, and so is a null pointer with length 0.
    text += 'a';
    EXPECT_FALSE(loadMimeComplete(m, text.data(), static_cast<uint32_t>(text.size()), false, clue, log, false));
    EXPECT_FALSE(loadMimeComplete(m, nullptr, 0, false, clue, log, false));
}

}   // namespace
