/*
 * Checks MimeMessage2, an entity with a header and either a body or child parts. The areas are
 * boundary generation, composing and reading Content-Type and Content-Disposition parameters, RFC
 * 2231 names written and read back, kinds of entity, and decoding of header fields. A message is
 * built in one of three ways: by setting fields directly, by appending a parsed MimeField and
 * calling refreshFromHeader, or by loading whole text with loadMimeFromText so that folding is
 * undone. The helpers field and text turn a header value, or the output of any const getter that
 * fills a StringBuffer, into a std::string. Table rows can therefore name the getter to compare.
 */
#include "email/mime/MimeMessage2.h"

#include <gtest/gtest.h>

#include <string>

#include "email/mime/MimeField.h"
#include "email/mime/MimeParser.h"
#include "foundation/Psdk.h"
#include "foundation/LogNull.h"

namespace {

// Reads one field's value from the message header as a std::string.
std::string field(const MimeMessage2& m, const char* name) {
    StringBuffer v;
    m.header().getFieldValue(name, v);
    return v.getString();
}

// Calls a const getter through a pointer to member, so a table row or a condition can choose which
// getter to compare.
std::string text(void (MimeMessage2::*getter)(StringBuffer&) const, const MimeMessage2& m) {
    StringBuffer out;
    (m.*getter)(out);
    return out.getString();
}

// Each boundary must be 36 characters: 12 dashes, then 12 pairs of a '0' and a decimal digit (12 +
// 24 = 36). The buffer starts as "old", so the size check also shows that the old contents are
// replaced rather than appended to. Twenty runs check more than one generated value.
TEST(MimeMessage2, BoundariesAreTwelveDashesAndTwelveDigitPairs) {
    for (int i = 0; i < 20; ++i) {
        StringBuffer b("old");
        MimeMessage2::generateMimeBoundary(b);
        const std::string s = b.getString();
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(s.substr(0, 12), "------------");
        for (size_t k = 12; k < 36; k += 2) {
            EXPECT_EQ(s[k], '0') << s;
            EXPECT_TRUE(s[k + 1] >= '0' && s[k + 1] <= '9') << s;
        }
    }
}

TEST(MimeMessage2, ComposesContentTypeFromItsParts) {
    LogNull log;
    MimeMessage2 m;
    // Given only a type and null parameters, setContentType adds charset=us-ascii, and
    // setContentTypeNoDefault adds nothing.
    m.setContentType("text/plain", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, log);
    EXPECT_EQ(field(m, "Content-Type"), "text/plain; charset=us-ascii");
    m.setContentTypeNoDefault("text/plain", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, log);
    EXPECT_EQ(field(m, "Content-Type"), "text/plain");
    // initMultipartAlternative sets a generated boundary, which is read back to build the expected
    // value.
    m.initMultipartAlternative(log);
    StringBuffer boundary;
    m.getBoundary(boundary);
    // The fold composed before the boundary goes when the field stores the value.
    EXPECT_EQ(field(m, "Content-Type"), "multipart/alternative;boundary=\"" + std::string(boundary.getString()) + "\"");
    // setBoundary trims the blanks from " b1 ". The field is rewritten with a space after the
    // first semicolon and none before boundary.
    m.setCharsetName("iso-8859-1", log);
    m.setBoundary(" b1 ", log);
    EXPECT_EQ(field(m, "Content-Type"), "multipart/alternative; charset=iso-8859-1;boundary=\"b1\"");
    EXPECT_EQ(text(&MimeMessage2::getBoundary, m), "b1");
}

struct ReadCase {
    const char* header;
    const char* contentType, *boundary, *typeParam, *name, *charset;
};
// The type and charset are lowered, and blanks around "=" and ";" are accepted. A quoted name
// keeps its inner ";", RFC 2231 pieces are joined and percent-decoded, and an unquoted encoded
// word used as a name is decoded. A value absent from a row reads as empty.
constexpr ReadCase kRead[] = {
    {"Content-Type: multipart/related; type=\"text/html\"; boundary=\"b1\"", "multipart/related", "b1", "text/html", "",
     ""},
    {"Content-Type: Text/Plain ; Charset = ISO-8859-1 ; name=\"a b;c.txt\"", "text/plain", "", "", "a b;c.txt",
     "iso-8859-1"},
    {"Content-Type: application/pdf; name*0*=utf-8''%C3%A9t%C3%A9; name*1*=%20final.pdf", "application/pdf", "", "",
     "\xC3\xA9t\xC3\xA9 final.pdf", ""},
    {"Content-Type: text/plain; name==?utf-8?B?w6l0w6kucGRm?=", "text/plain", "", "", "\xC3\xA9t\xC3\xA9.pdf", ""},
};

TEST(MimeMessage2, ReadsContentTypeParameters) {
    LogNull log;
    for (const auto& c : kRead) {
        MimeMessage2 m;
        // The field is appended to the header directly, so only refreshFromHeader brings its
        // parameters into the getters checked below.
        MimeField* f = MimeField::createNewObject();
        f->mfSetContents(StringBuffer(c.header), log);
        m.header().appendField(f);
        m.refreshFromHeader(log);
        EXPECT_EQ(text(&MimeMessage2::getContentType, m), c.contentType) << c.header;
        EXPECT_EQ(text(&MimeMessage2::getBoundary, m), c.boundary) << c.header;
        EXPECT_EQ(text(&MimeMessage2::getTypeParam, m), c.typeParam) << c.header;
        EXPECT_EQ(text(&MimeMessage2::getNameParam, m), c.name) << c.header;
        EXPECT_STREQ(m.charset().getName(), c.charset) << c.header;
    }
}

// The type parameter of a multipart/related field is read, but after setBoundary the field is
// rewritten with only the boundary.
TEST(MimeMessage2, RelatedTypeIsNotWrittenBackForMultiparts) {
    LogNull log;
    MimeMessage2 m;
    m.setHeaderField("Content-Type", "multipart/related; type=\"text/html\"; boundary=\"b1\"", log);
    EXPECT_EQ(text(&MimeMessage2::getTypeParam, m), "text/html");
    m.setBoundary("b2", log);
    EXPECT_EQ(field(m, "Content-Type"), "multipart/related;boundary=\"b2\"");
}

TEST(MimeMessage2, DispositionAndFilename) {
    LogNull log;
    MimeMessage2 m;
    // The disposition reads back lowered, and the filename without its quotes.
    m.setHeaderField("Content-Disposition", "Attachment; filename=\"A B.pdf\"", log);
    EXPECT_EQ(text(&MimeMessage2::getDisposition, m), "attachment");
    EXPECT_EQ(text(&MimeMessage2::getFilename, m), "A B.pdf");
    EXPECT_TRUE(m.isAttachment());
    // A later field with an extended filename replaces the earlier name, and the percent-encoded
    // UTF-8 is decoded.
    m.setHeaderField("Content-Disposition", "attachment; filename*=utf-8''%C3%A9.txt", log);
    EXPECT_EQ(text(&MimeMessage2::getFilename, m), "\xC3\xA9.txt");

    MimeMessage2 fresh;
    // Setting a filename on a message with no Content-Disposition creates the field as an
    // attachment with a quoted name. Setting the disposition to empty removes the field.
    fresh.setFilename("a.txt", log);
    EXPECT_EQ(field(fresh, "Content-Disposition"), "attachment; filename=\"a.txt\"");
    fresh.setDisposition("", log);
    EXPECT_FALSE(fresh.header().hasField("Content-Disposition"));
    fresh.setTransferEncoding("base64", log);
    EXPECT_EQ(field(fresh, "Content-Transfer-Encoding"), "base64");
    // Content-ID keeps only the trimmed text before the first ";".
    fresh.setHeaderField("Content-ID", " <x@y>; junk ", log);
    EXPECT_EQ(text(&MimeMessage2::getContentId, fresh), "<x@y>");
}

// Parameters as other programs write them, read from a whole header so that folding
// is undone as it is for a received message.
struct ReceivedParamCase {
    const char* field;      // "Content-Type: ..." or "Content-Disposition: ..."
    const char* expected;   // the name or file name the reader must show
};
// The rows cover one-piece and multi-piece RFC 2231 values with and without a language, and pieces
// folded across lines. They also cover plain and encoded pieces mixed, pieces out of order, a
// literal "+" and a stray "%", and plain and extended forms in either order, where the extended
// one wins. Finally there is an empty charset, which falls back to the ANSI page, an unknown
// charset that still gives the ASCII name, and quoted extended values.
const ReceivedParamCase kReceivedParams[] = {
    // A language between the marks is no part of the name.
    {"Content-Disposition: attachment; filename*=utf-8'fr'%D0%9F%D1%80%D0%B8.txt", "\xD0\x9F\xD1\x80\xD0\xB8.txt"},
    {"Content-Disposition: attachment; filename*=utf-8''%C3%A9t%C3%A9.pdf", "\xC3\xA9t\xC3\xA9.pdf"},
    {"Content-Disposition: attachment; filename*=ISO-8859-1'es'a%F1o.pdf", "a\xC3\xB1o.pdf"},
    {"Content-Disposition: attachment;\r\n filename*0*=utf-8''Informe%20a;\r\n filename*1*=%C3%B1o.pdf",
     "Informe a\xC3\xB1o.pdf"},
    // Encoded and plain pieces mixed; a plain piece is not percent-decoded.
    {"Content-Disposition: attachment; filename*0*=utf-8'en'%C3%A9; filename*1=\"%41 x.txt\"", "\xC3\xA9%41 x.txt"},
    {"Content-Disposition: attachment; filename*0=\"long name \"; filename*1=\"part.txt\"", "long name part.txt"},
    // Pieces out of order, and a character split between two of them.
    {"Content-Disposition: attachment; filename*1*=%B1o.pdf; filename*0*=utf-8''a%C3", "a\xC3\xB1o.pdf"},
    {"Content-Disposition: attachment; filename*=utf-8''a+b%2B.txt", "a+b+.txt"},   // "+" is no space
    {"Content-Disposition: attachment; filename*=utf-8''100%.txt", "100%.txt"},
    {"Content-Disposition: attachment; filename=\"plain.pdf\"; filename*=utf-8''%C3%A9.pdf", "\xC3\xA9.pdf"},
    {"Content-Disposition: attachment; filename*=utf-8''%C3%A9.pdf; filename=\"plain.pdf\"", "\xC3\xA9.pdf"},
    {"Content-Disposition: attachment; filename*=''caf%E9.txt", "caf\xC3\xA9.txt"},   // the ANSI page, 1252 here
    {"Content-Disposition: attachment; filename*=x-unknown-set''abc.txt", "abc.txt"},
    {"Content-Type: application/pdf; name*=utf-8'de'%C3%BC.pdf", "\xC3\xBC.pdf"},
    {"Content-Type: application/pdf;\r\n\tname*0*=iso-8859-2''%A3%F3d%BC;\r\n\tname*1*=.pdf", "\xC5\x81\xC3\xB3" "d\xC5\xBA.pdf"},
    // Quoted extended values are wrong, yet some programs write them and Python reads them.
    {"Content-Disposition: attachment; filename*=\"utf-8''Factura_a%C3%B1o.pdf\"", "Factura_a\xC3\xB1o.pdf"},
    {"Content-Type: application/pdf; name*0*=\"utf-8''a%C3\"; name*1*=\"%B1o x.pdf\"", "a\xC3\xB1o x.pdf"},
};

TEST(MimeMessage2, ReadsReceivedParameterFormsWhole) {
    // Set before the loop because one row's result depends on the ANSI page.
    Psdk::setAnsiCodePage(1252);
    for (const auto& c : kReceivedParams) {
        LogNull log;
        MimeMessage2 m;
        StringBuffer message(c.field);
        // A blank line and a body follow the field, so the loader sees a complete header.
        message.append("\r\n\r\nbody");
        loadMimeFromText(m, message, log, false);
        // rfind at position 0 tests for a prefix. Disposition rows are read through getFilename,
        // and Content-Type rows through getNameParam.
        const bool disposition = std::string(c.field).rfind("Content-Disposition", 0) == 0;
        EXPECT_EQ(text(disposition ? &MimeMessage2::getFilename : &MimeMessage2::getNameParam, m), c.expected)
            << c.field;
    }
}

// What we write for a long non-ASCII name (RFC 2231 pieces) reads back as the same name.
TEST(MimeMessage2, LongNonAsciiNamesComeBackAsWritten) {
    // The name is long and holds non-ASCII bytes, double quotes and a ";", so writing it needs
    // pieces, escapes and quoting together.
    const std::string name = "Presupuesto del a\xC3\xB1o pr\xC3\xB3ximo \xE4\xBC\x9A\xE8\xAD\xB0 "
                             "con los n\xC3\xBAmeros definitivos y \"comillas\"; versi\xC3\xB3n final.pdf";
    // The header is written under each of the three charsets, and for each one the name read back
    // must equal the original.
    for (const char* charset : {"utf-8", "iso-8859-1", "shift_jis"}) {
        LogNull log;
        MimeMessage2 m;
        // The same name is set both as the Content-Type name parameter and as the
        // Content-Disposition filename, so both writers are exercised.
        m.setContentType("application/pdf", name.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, log);
        m.setFilename(name.c_str(), log);
        _tvCharset cs;
        ASSERT_TRUE(cs.setByName(charset));
        StringBuffer written;
        m.header().getMimeHeader(written, nullptr, cs, false, log);
        written.append("\r\n\r\nbody");
        MimeMessage2 back;
        // Reading back goes through the full text loader, which must join the pieces in order and
        // decode them.
        loadMimeFromText(back, written, log, false);
        EXPECT_EQ(text(&MimeMessage2::getFilename, back), name) << charset << "\n" << written.getString();
        EXPECT_EQ(text(&MimeMessage2::getNameParam, back), name) << charset << "\n" << written.getString();
    }
}

// An extended value goes out unquoted however it came in; what a quoted one held bare
// is percent-encoded, and the name reads back the same.
struct RewrittenParamCase {
    const char* field;     // as received
    const char* written;   // a parameter as written again
    const char* name;      // the name or file name read back
};
// The rows are a quoted extended value, an unquoted one with a language, and quoted pieces. The
// second piece holds a blank and an apostrophe, which come out as %20 and %27.
const RewrittenParamCase kRewrittenParams[] = {
    {"Content-Disposition: attachment; filename*=\"utf-8''Factura_a%C3%B1o.pdf\"",
     "filename*=utf-8''Factura_a%C3%B1o.pdf", "Factura_a\xC3\xB1o.pdf"},
    {"Content-Disposition: attachment; filename*=utf-8'es'a%C3%B1o.pdf", "filename*=utf-8'es'a%C3%B1o.pdf",
     "a\xC3\xB1o.pdf"},
    {"Content-Type: application/pdf; name*0*=\"utf-8''a%C3\"; name*1*=\"%B1o x's.pdf\"",
     "name*1*=%B1o%20x%27s.pdf", "a\xC3\xB1o x's.pdf"},
};

TEST(MimeMessage2, ExtendedValuesAreWrittenUnquoted) {
    // The parameter text must be the same whatever charset the header is written under.
    for (const char* charset : {"utf-8", "us-ascii", "iso-2022-jp"}) {
        _tvCharset cs;
        ASSERT_TRUE(cs.setByName(charset));
        for (const auto& c : kRewrittenParams) {
            LogNull log;
            MimeMessage2 m;
            loadMimeFromText(m, StringBuffer((std::string(c.field) + "\r\n\r\nbody").c_str()), log, false);
            StringBuffer written;
            m.header().getMimeHeader(written, nullptr, cs, false, log);
            const std::string shown = std::string(charset) + "\n" + written.getString();
            EXPECT_NE(std::string(written.getString()).find(c.written), std::string::npos) << shown;
            // Searching for "*=\"" finds any extended parameter whose value was written in quotes,
            // and none may appear.
            EXPECT_EQ(std::string(written.getString()).find("*=\""), std::string::npos) << shown;
            written.append("\r\n\r\nbody");
            MimeMessage2 back;
            // The rewritten header is loaded again, and the name must survive the round trip
            // unchanged.
            loadMimeFromText(back, written, log, false);
            const bool disposition = std::string(c.field).rfind("Content-Disposition", 0) == 0;
            EXPECT_EQ(text(disposition ? &MimeMessage2::getFilename : &MimeMessage2::getNameParam, back), c.name)
                << shown;
        }
    }
}

// Bytes that are no UTF-8 (continuation bytes after a plain one) still go out in pieces
// and come back as they were.
TEST(MimeMessage2, LongNamesOfStrayBytesComeBackAsWritten) {
    std::string name = "B";
    // The loop adds 60 bytes after "B". Each index divisible by 7 gives "x": 0, 7, …, 56, nine in
    // all. The other 51 give the byte 0x90, for 61 bytes in total.
    for (int i = 0; i < 60; ++i) name += i % 7 ? "\x90" : "x";
    LogNull log;
    MimeMessage2 m;
    m.setFilename(name.c_str(), log);
    _tvCharset cs;
    ASSERT_TRUE(cs.setByName("utf-8"));
    StringBuffer written;
    // Written under utf-8 although the name bytes are not valid UTF-8.
    m.header().getMimeHeader(written, nullptr, cs, false, log);
    written.append("\r\n\r\nbody");
    MimeMessage2 back;
    loadMimeFromText(back, written, log, false);
    EXPECT_EQ(text(&MimeMessage2::getFilename, back), name) << written.getString();
}

TEST(MimeMessage2, KindsOfEntity) {
    LogNull log;
    MimeMessage2 m;
    // isMultipartSigned depends on the protocol parameter: the pkcs7-signature protocol counts and
    // the pgp-signature one does not.
    m.setHeaderField("Content-Type", "multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=b", log);
    EXPECT_TRUE(m.isMultipartSigned());
    m.setHeaderField("Content-Type", "multipart/signed; protocol=\"application/pgp-signature\"; boundary=b", log);
    EXPECT_FALSE(m.isMultipartSigned());
    m.setHeaderField("Content-Type", "application/pkcs7-mime; smime-type=enveloped-data", log);
    EXPECT_TRUE(m.isPkcs7Enveloped());
    EXPECT_FALSE(m.isPkcs7SignedData());
    // With this X-Mailer value and a body of the four bytes "MI2x", the same enveloped-data
    // Content-Type is expected to read as signed data instead.
    m.setHeaderField("X-Mailer", "Novell GroupWise", log);
    m.setBodyRaw("MI2x", 4);
    EXPECT_FALSE(m.isPkcs7Enveloped());
    EXPECT_TRUE(m.isPkcs7SignedData());
    // The format parameter's value matches regardless of case.
    m.setHeaderField("Content-Type", "text/plain; format=Flowed", log);
    EXPECT_TRUE(m.isFlowed());

    MimeMessage2 apple;   // the data fork is the second part
    apple.setHeaderField("Content-Type", "multipart/appledouble; boundary=b", log);
    // With only one part there is no second part to take, so nullptr comes back.
    apple.appendPart(MimeMessage2::createNew());
    EXPECT_EQ(apple.takeAppleDoubleDataPart(), nullptr);
    MimeMessage2* data = MimeMessage2::createNew();
    // Taking the second part removes it from the parent, leaving one part. The test then deletes
    // it itself.
    apple.appendPart(data);
    EXPECT_EQ(apple.takeAppleDoubleDataPart(), data);
    EXPECT_EQ(apple.getNumParts(), 1);
    delete data;
}

TEST(MimeMessage2, HeaderFieldsDecodeBothWordKinds) {
    LogNull log;
    MimeMessage2 m;
    m.header().setField("X-Raw", "plain", log);
    // findField returns the stored field, and setValue replaces its value with raw encoded words
    // that are not decoded on the way in.
    MimeField* f = m.header().findField("X-Raw");
    f->setValue("=?utf-8?B?w6k=?= =?utf-8?Q?=C3=A8?=");
    // Starting with "junk" shows the buffer is overwritten on success and emptied when the field
    // is missing, where the call returns false.
    StringBuffer out("junk");
    EXPECT_TRUE(m.getHeaderFieldDecoded("x-raw", out, log));
    EXPECT_STREQ(out.getString(), "\xC3\xA9\xC3\xA8");
    EXPECT_FALSE(m.getHeaderFieldDecoded("missing", out, log));
    EXPECT_STREQ(out.getString(), "");
}

}   // namespace
