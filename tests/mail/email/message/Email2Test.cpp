/*
 * Tests the MIME tree: a new message's default headers, how header calls keep a part's content
 * fields in step, how Content-Type is composed from its parameters, how body and attachment parts
 * are found in a tree, and how rendering relabels charsets and transfer encodings. Helpers create
 * bare parts, give them to a parent, render them and replace their body bytes. Most checks read
 * one header or the rendered bytes after the first blank line.
 */
#include "email/message/Email2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "email/message/EmailRender.h"
#include "email/message/PartKinds.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "mail/email/message/HeaderField.h"

namespace {

// Passing nullptr for type leaves the part with no Content-Type at all, which the relabelling
// tests depend on. A given type is set with an empty charset and no other parameters.
std::unique_ptr<Email2> bare(const char* type, const char* disposition = nullptr, const char* filename = nullptr) {
    std::unique_ptr<Email2> part(Email2::createBare());
    LogNull log;
    if (type) part->setContentType(type, nullptr, nullptr, nullptr, _tvCharset(), nullptr, nullptr, nullptr, log);
    if (disposition) part->setDisposition(disposition, filename, log);
    return part;
}

// The unique_ptr is released before appendPart so that only the parent owns the part. The raw
// pointer returned stays usable while the parent lives.
Email2* adopt(Email2& parent, std::unique_ptr<Email2> part) {
    Email2* raw = part.release();
    parent.appendPart(raw);
    return raw;
}

// skip is passed straight through; the tree test uses it to leave out every header that starts
// with TVX-. The output is copied by size, so embedded bytes survive.
std::string render(Email2& e, const char* skip = nullptr) {
    StringBuffer out;
    LogNull log;
    assembleMimeBody(&e, &e, out, skip, log, 0, false, false);
    return std::string(out.getString(), out.getSize());
}

// The body is cleared first so it holds exactly these bytes; the size is cast to the 32-bit length
// that append takes.
void setBody(Email2& e, const std::string& bytes) {
    e.bodyData().clear();
    e.bodyData().append(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

TEST(Email2, NewEmailHoldsTheSixDefaultFieldsInOrderAndABarePartNone) {
    std::unique_ptr<Email2> e(Email2::createNew());
    ASSERT_TRUE(e);
    const char* expected[] = {"MIME-Version", "Date", "Message-ID", "Content-Type", "Content-Transfer-Encoding",
                              "X-Priority"};
    // The order of the six fields matters, because the loop compares them by index.
    ASSERT_EQ(e->header().getNumFields(), 6);
    for (int i = 0; i < 6; ++i) {
        StringBuffer name;
        e->header().getNameAt(i, name);
        EXPECT_STREQ(name.getString(), expected[i]);
    }
    EXPECT_EQ(field(*e, "Content-Type"), "text/plain");
    EXPECT_EQ(field(*e, "Content-Transfer-Encoding"), "7bit");
    EXPECT_EQ(field(*e, "X-Priority"), "3 (Normal)");
    const std::string id = field(*e, "Message-ID");
    // Layout checked: '<', forty uppercase hex digits at indexes 1 to 40, '@' at index 41, then at
    // least one host character before the closing '>'.
    ASSERT_GT(id.size(), 43u);
    EXPECT_EQ(id.front(), '<');
    EXPECT_EQ(id.back(), '>');
    EXPECT_EQ(id[41], '@');
    for (int i = 1; i <= 40; ++i) EXPECT_TRUE(isdigit(id[i]) || (id[i] >= 'A' && id[i] <= 'F')) << id;

    // A bare part gets none of the default fields that createNew adds.
    std::unique_ptr<Email2> part(Email2::createBare());
    EXPECT_EQ(part->header().getNumFields(), 0);
}

TEST(Email2, SetHeaderFieldRoutesContentFieldsAndRemoveResetsThem) {
    std::unique_ptr<Email2> e(Email2::createNew());
    LogNull log;
    // A lowercase name still reaches the part's Content-ID field, so name matching ignores case.
    e->setHeaderField("content-id", "<a@b>", log);
    EXPECT_STREQ(e->contentId().getString(), "<a@b>");
    // Surrounding spaces and tabs are trimmed from the stored encoding.
    e->setHeaderField("Content-Transfer-Encoding", " base64\t", log);
    EXPECT_STREQ(e->transferEncoding().getString(), "base64");
    // CR and LF are dropped, not folded, so a value cannot start a new header line.
    e->setHeaderField("Subject", "one\r\ntwo", log);
    EXPECT_EQ(field(*e, "Subject"), "onetwo");
    // An empty X- field is kept as empty, but an empty Date removes the Date field.
    e->setHeaderField("X-Empty", "", log);
    EXPECT_EQ(field(*e, "X-Empty"), "");
    e->setHeaderField("Date", "", log);
    EXPECT_EQ(field(*e, "Date"), "<none>");

    _tvCharset utf8;
    utf8.setByName("utf-8");
    e->setContentType("text/plain", "n.txt", nullptr, nullptr, utf8, nullptr, nullptr, nullptr, log);
    // Removing by a lowercase name clears the cached type, the name parameter and the charset,
    // whose code page drops to 0.
    e->removeHeaderField("content-type");
    EXPECT_EQ(e->contentType().getSize(), 0u);
    EXPECT_EQ(e->nameParam().getSize(), 0u);
    EXPECT_EQ(e->charset().getCodePage(), 0);
    EXPECT_EQ(field(*e, "Content-Type"), "<none>");
    e->removeHeaderField("Content-ID");
    EXPECT_EQ(e->contentId().getSize(), 0u);
}

struct ContentTypeCase {
    const char* type; const char* name; const char* protocol; const char* micalg; const char* charset;
    const char* boundary; const char* smime; const char* typeParam; bool flowed; const char* expected;
};
// Per the rows, name, charset, boundary and protocol are quoted, but micalg and smime-type are
// not. The charset given for image/jpeg is left out.
constexpr ContentTypeCase kContentTypes[] = {
    {"text/plain", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false, "text/plain"},
    {"text/plain", nullptr, nullptr, nullptr, "utf-8", nullptr, nullptr, nullptr, false, "text/plain; charset=\"utf-8\""},
    {"text/plain", nullptr, nullptr, nullptr, "utf-8", nullptr, nullptr, nullptr, true,
     "text/plain; charset=\"utf-8\"; format=flowed"},
    {"multipart/mixed", nullptr, nullptr, nullptr, nullptr, "B1", nullptr, nullptr, false, "multipart/mixed; boundary=\"B1\""},
    {"image/jpeg", "photo.jpg", nullptr, nullptr, "utf-8", nullptr, nullptr, nullptr, false, "image/jpeg; name=\"photo.jpg\""},
    {"application/pkcs7-mime", "smime.p7m", nullptr, nullptr, nullptr, nullptr, "enveloped-data", nullptr, false,
     "application/pkcs7-mime; name=\"smime.p7m\"; smime-type=enveloped-data"},
    {"multipart/signed", nullptr, "application/pkcs7-signature", "sha1", nullptr, "B1", nullptr, nullptr, false,
     "multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha1; boundary=\"B1\""},
    // a multipart never carries a type parameter
    {"multipart/related", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "text/plain", false, "multipart/related"},
};

TEST(Email2, SetContentTypeWritesTheParametersItKeeps) {
    for (const auto& c : kContentTypes) {
        // Each row starts from a bare part, so no header from an earlier row can leak into its
        // result.
        std::unique_ptr<Email2> e(Email2::createBare());
        LogNull log;
        _tvCharset cs;
        if (c.charset) cs.setByName(c.charset);
        e->setFormatFlowed(c.flowed);
        e->setContentType(c.type, c.name, c.protocol, c.micalg, cs, c.boundary, c.smime, c.typeParam, log);
        EXPECT_EQ(field(*e, "Content-Type"), c.expected) << c.type;
        // No row may leave a type parameter stored, including the multipart row that passes one.
        EXPECT_EQ(e->typeParam().getSize(), 0u) << c.type;
    }
}

TEST(Email2, CharsetStaysOnNonTextTypesAndTextTypeParamClearsIt) {
    LogNull log;
    _tvCharset utf8, latin1;
    utf8.setByName("utf-8");
    latin1.setByName("iso-8859-1");
    std::unique_ptr<Email2> png(Email2::createBare());
    png->setContentType("text/plain", nullptr, nullptr, nullptr, utf8, nullptr, nullptr, nullptr, log);
    // Re-typing to image/png with Latin-1 keeps the earlier UTF-8 (code page 65001) and writes no
    // charset parameter.
    png->setContentType("image/png", nullptr, nullptr, nullptr, latin1, nullptr, nullptr, nullptr, log);
    EXPECT_EQ(png->charset().getCodePage(), 65001);
    EXPECT_EQ(field(*png, "Content-Type"), "image/png");

    png->setContentType("multipart/related", nullptr, nullptr, nullptr, _tvCharset(), nullptr, nullptr, "image/png", log);
    EXPECT_EQ(png->charset().getCodePage(), 65001);
    // Only a type parameter starting with text/ clears the charset; the image/png type parameter
    // above left it in place.
    png->setContentType("multipart/related", nullptr, nullptr, nullptr, _tvCharset(), nullptr, nullptr, "text/plain", log);
    EXPECT_EQ(png->charset().getCodePage(), 0);
}

TEST(Email2, FindPartOfKindLooksFourLevelsDown) {
    auto root = bare("multipart/mixed");
    Email2* alt = adopt(*root, bare("multipart/alternative"));
    // A child one level down is found.
    EXPECT_EQ(root->findPartOfKind(PartKind::Alternative, 0), alt);

    auto top = bare("multipart/mixed");
    Email2* level = top.get();
    // Four nested mixed parts are built below top, and related goes under the last one, five
    // levels below top. It is not found from top but is found from top's child, four levels above
    // it.
    for (int i = 0; i < 4; ++i) level = adopt(*level, bare("multipart/mixed"));
    Email2* related = adopt(*level, bare("multipart/related"));   // five levels below
    EXPECT_EQ(top->findPartOfKind(PartKind::Related, 0), nullptr);
    EXPECT_EQ(top->getPart(0)->findPartOfKind(PartKind::Related, 0), related);
}

TEST(Email2, TextBodiesSkipAttachmentsAndSignatures) {
    auto root = bare("multipart/mixed");
    Email2* alt = adopt(*root, bare("multipart/alternative"));
    adopt(*alt, bare("text/plain"));
    Email2* html = adopt(*alt, bare("text/html"));
    // This HTML part has an attachment disposition, so it must not be taken for the HTML body.
    Email2* attachedHtml = adopt(*root, bare("text/html", "attachment", "page.htm"));
    EXPECT_EQ(root->getHtmlBodyPart(), html);
    EXPECT_NE(root->getHtmlBodyPart(), attachedHtml);

    auto signedRoot = bare("multipart/signed");
    Email2* content = adopt(*signedRoot, bare("text/plain"));
    adopt(*signedRoot, bare("application/pkcs7-signature"));
    // The pkcs7-signature sibling is passed over; the signed text is the plain body.
    EXPECT_EQ(signedRoot->getPlainBodyPart(), content);

    std::unique_ptr<Email2> plain(Email2::createBare());   // no Content-Type, no disposition
    setBody(*plain, "hi");
    StringBuffer text;
    // A part with no Content-Type and no disposition still answers the BODY term with its bytes.
    plain->getTermValue("BODY", text);
    EXPECT_STREQ(text.getString(), "hi");
}

struct AttachmentCase {
    const char* parent; const char* type; const char* disposition; const char* filename; const char* name;
    const char* encoding; bool expected; const char* why;
};
// Rows come in contrasting pairs. An inline image counts under mixed but not under related. A name
// counts with base64 but not with quoted-printable. An odd name counts under mixed but not under
// related. message/rfc822 counts only when its filename ends in .mht, matched without regard to
// case.
constexpr AttachmentCase kAttachments[] = {
    {"multipart/mixed", "image/png", "inline", nullptr, nullptr, nullptr, true, "inline image under mixed"},
    {"multipart/related", "image/png", "inline", nullptr, nullptr, nullptr, false, "inline image under related"},
    {"multipart/mixed", "text/plain", nullptr, nullptr, "a.txt", "base64", true, "name and base64"},
    {"multipart/mixed", "text/plain", nullptr, nullptr, "a.txt", "quoted-printable", false, "name and qp"},
    {"multipart/related", "application/octet-stream", nullptr, nullptr, "x?a=1&b=2", "base64", false,
     "special name inside related"},
    {"multipart/mixed", "application/octet-stream", nullptr, nullptr, "x?a=1&b=2", "base64", true,
     "special name inside mixed"},
    {"multipart/mixed", "message/rfc822", "attachment", "mail.eml", nullptr, nullptr, false, "rfc822 without .mht"},
    {"multipart/mixed", "message/rfc822", "attachment", "Page.MHT", nullptr, nullptr, true, "rfc822 with .mht"},
};

TEST(PartKinds, CollectAttachmentsDecidesPerParent) {
    for (const auto& c : kAttachments) {
        auto root = bare(c.parent);
        auto part = bare(c.type, c.disposition, c.filename);
        LogNull log;
        // Content-Type is set again with a name parameter, because bare sets a filename only
        // through the disposition.
        if (c.name)
            part->setContentType(c.type, c.name, nullptr, nullptr, _tvCharset(), nullptr, nullptr, nullptr, log);
        if (c.encoding) part->setTransferEncoding(c.encoding, log);
        adopt(*root, std::move(part));
        // The root has one child, so the count is either 1 or 0.
        EXPECT_EQ(getNumAttachments(root.get(), log), c.expected ? 1 : 0) << c.why;
    }
}

TEST(PartKinds, EveryLeafAfterAnAlternativeIsAnAttachment) {
    auto root = bare("multipart/mixed");
    Email2* alt = adopt(*root, bare("multipart/alternative"));
    adopt(*alt, bare("text/plain"));
    Email2* follower = adopt(*root, bare("text/plain"));
    ExtPtrArray list;
    LogNull log;
    // The trailing text/plain counts although it has neither a disposition nor a name, while the
    // text/plain inside the alternative does not count.
    collectAttachments(root.get(), true, list, log);
    ASSERT_EQ(list.getSize(), 1);
    EXPECT_EQ(list.elementAt(0), follower);
    list.clearPointers();
}

struct LabelCase { const char* why; std::string body; const char* contentType; const char* encoded; };

TEST(EmailRender, UnlabelledEightBitBodiesGetACharset) {
    // Every row ends up quoted-printable. UTF-8 é (C3 A9) fits Latin-1, so it is recoded to E9 and
    // written as =E9. Greek letters and the euro sign do not fit, so they stay UTF-8.
    const LabelCase cases[] = {
        {"Latin-1 byte", "caf\xE9", "text/plain; charset=\"iso-8859-1\"", "caf=E9"},
        {"UTF-8 that fits Latin-1", "caf\xC3\xA9", "text/plain; charset=\"iso-8859-1\"", "caf=E9"},
        {"Greek UTF-8 stays UTF-8", "\xCE\xB1\xCE\xB2", "text/plain; charset=\"utf-8\"", "=CE=B1=CE=B2"},
        {"euro sign", "\xE2\x82\xAC", "text/plain; charset=\"utf-8\"", "=E2=82=AC"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Email2> e(Email2::createBare());   // no Content-Type at all
        setBody(*e, c.body);
        const std::string text = render(*e);
        EXPECT_EQ(field(*e, "Content-Type"), c.contentType) << c.why;
        EXPECT_EQ(field(*e, "Content-Transfer-Encoding"), "quoted-printable") << c.why;
        // The compared text is everything after the blank line that ends the headers.
        EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4), c.encoded) << c.why;
    }
}

TEST(EmailRender, ZeroBytesAndAttachmentsAreNeverRelabelled) {
    LogNull log;
    auto zero = bare(nullptr);
    // The explicit length of 4 keeps the zero byte, and that zero byte alone stops any label.
    setBody(*zero, std::string("a\xE9\0b", 4));
    render(*zero);
    EXPECT_EQ(field(*zero, "Content-Type"), "<none>");

    auto attached = bare(nullptr, "attachment", "a.txt");
    setBody(*attached, "caf\xE9");
    render(*attached);
    EXPECT_EQ(field(*attached, "Content-Type"), "<none>");
}

TEST(EmailRender, TreeShapeSkipPrefixAndAlternativeEncoding) {
    LogNull log;
    auto root = bare("multipart/alternative");
    // Although the root is set to 7bit, rendering removes its Content-Transfer-Encoding header;
    // the check below confirms this.
    root->setTransferEncoding("7bit", log);
    root->setHeaderField("TVX-Bounce-Address", "b@x", log);
    root->setHeaderField("tvx-other", "1", log);
    root->setHeaderField("Subject", "s", log);
    Email2* a = adopt(*root, bare("text/plain"));
    setBody(*a, "one");
    Email2* b = adopt(*root, bare("text/html"));
    setBody(*b, "<b>two</b>");
    // The TVX- prefix drops tvx-other as well, so skipping ignores case. No boundary was set, so
    // the delimiters read "--" and the closing one reads "----".
    const std::string text = render(*root, "TVX-");
    EXPECT_FALSE(root->hasHeaderField("Content-Transfer-Encoding"));
    EXPECT_EQ(text,
              "Content-Type: multipart/alternative\r\nSubject: s\r\n\r\n"
              "--\r\nContent-Type: text/plain\r\n\r\none\r\n"
              "--\r\nContent-Type: text/html\r\n\r\n<b>two</b>\r\n"
              "----\r\n");
}

TEST(EmailRender, Windows1252HtmlGetsItsOwnMetaTag) {
    LogNull log;
    Psdk::setAnsiCodePage(1252);
    _tvCharset cp1252;
    cp1252.setByName("windows-1252");
    auto html = bare("text/html");
    html->setContentType("text/html", nullptr, nullptr, nullptr, cp1252, nullptr, nullptr, nullptr, log);
    setBody(*html,
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
            "<body>caf\xC3\xA9</body></html>");
    // The UTF-8 é becomes the single byte E9, and the meta tag's utf-8 is replaced by
    // windows-1252.
    const std::string text = render(*html);
    EXPECT_NE(text.find("charset=windows-1252"), std::string::npos) << text;
    EXPECT_EQ(text.find("charset=utf-8"), std::string::npos) << text;
    EXPECT_NE(text.find("caf\xE9"), std::string::npos);
}

struct RawLineCase { const char* type; const char* encoding; std::string body; std::string written; };

// SMTP takes CR and LF only together (RFC 5321 2.3.8): a text body written as it is
// ends its lines in CR LF, whatever its text held; other bodies keep their bytes.
TEST(EmailRender, TextWrittenAsItIsEndsLinesInCrLf) {
    // A lone LF or lone CR becomes CR LF, and an existing CR LF is not doubled: "b\r\r\n" becomes
    // "b\r\n\r\n". The binary octet-stream row keeps its bytes.
    const RawLineCase cases[] = {
        {"text/html", nullptr, "<p>a</p>\n<p>b</p>\n", "<p>a</p>\r\n<p>b</p>\r\n"},
        {"text/plain", "7bit", "a\rb\r\nc", "a\r\nb\r\nc"},
        {"text/plain", "8bit", "a\n\nb\r\r\n", "a\r\n\r\nb\r\n\r\n"},
        {"application/octet-stream", "binary", "a\nb\r", "a\nb\r"},
    };
    LogNull log;
    for (const auto& c : cases) {
        auto part = bare(c.type);
        if (c.encoding) part->setTransferEncoding(c.encoding, log);
        setBody(*part, c.body);
        const std::string text = render(*part);
        EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4), c.written) << c.type << " " << c.body;
    }
}

struct LongLineCase { const char* type; const char* encoding; size_t line; const char* written; bool shortLines; };

// A line of more than 998 bytes is refused or broken by SMTP servers (RFC 5322 2.1.1):
// a text leaf that holds one is written quoted-printable instead of as it is.
TEST(EmailRender, TextWithAnOverlongLineIsWrittenQuotedPrintable) {
    // A 999-byte line forces quoted-printable, while 998 bytes leaves the field absent. A declared
    // binary encoding is kept even with a long line. image/png is not text, so it is left alone.
    const LongLineCase cases[] = {
        {"text/html", nullptr, 999, "quoted-printable", true},
        {"text/plain", "7bit", 5000, "quoted-printable", true},
        {"text/html", nullptr, 998, "<none>", true},
        {"text/plain", "binary", 5000, "binary", false},
        {"image/png", nullptr, 5000, "<none>", false},
    };
    LogNull log;
    for (const auto& c : cases) {
        auto part = bare(c.type);
        if (c.encoding) part->setTransferEncoding(c.encoding, log);
        const std::string line(c.line, 'a');
        setBody(*part, "<p>\r\n" + line + "\r\n</p>");
        const std::string text = render(*part);
        EXPECT_EQ(field(*part, "Content-Transfer-Encoding"), c.written) << c.type << " " << c.line;
        // Only segments that end in CR LF after the headers are measured; a final segment without
        // CR LF is skipped.
        size_t longest = 0, start = text.find("\r\n\r\n") + 4;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            longest = std::max(longest, end - start);
        EXPECT_EQ(longest <= 998, c.shortLines) << c.type << " " << c.line;
    }
}
