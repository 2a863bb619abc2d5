/*
 * Tests the HtmlHelp routines that repair and inspect HTML mail bodies, along with the table
 * pairing content types and file extensions. Table-driven cases cover adding a missing html, head
 * and body skeleton, and finding the first charset declaration. Others rewrite a single tag with
 * quoted attribute values, taken either from a string or from a ParseEngine cursor, and swap
 * Content-Type meta tags. Outputs start as "junk" wherever the test checks that the routine
 * overwrites them.
 */
#include "email/mime/HtmlHelp.h"

#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "email/mime/ContentTypeTable.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "foundation/ParseEngine.h"
#include "foundation/StringBuffer.h"

namespace {

struct StructureCase {
    const char* html;
    bool applied;
    const char* result;
};
// Bare text is wrapped in the full skeleton, while lower-case tags leave the text unchanged and
// return false. Upper-case html and body tags are rewritten in lower case with a head added, and
// the closing tags stay as written. With mixed-case tags, true is returned but the text is
// unchanged.
constexpr StructureCase kStructure[] = {
    {"Hello", true, "<html><head></head><body>Hello</body></html>"},
    {"<html><head></head><body>x</body></html>", false, "<html><head></head><body>x</body></html>"},
    {"<HTML><BODY>x</BODY></HTML>", true, "<html><head></head><body>x</BODY></HTML>"},
    {"<Html><Body>x</Body></Html>", true, "<Html><Body>x</Body></Html>"},   // mixed case: no head is added
};

TEST(HtmlHelp, EnsureHtmlStructureAddsWhatIsMissing) {
    for (const auto& c : kStructure) {
        StringBuffer html(c.html);
        EXPECT_EQ(HtmlHelp::ensureHtmlStructure(html), c.applied) << c.html;
        EXPECT_STREQ(html.getString(), c.result) << c.html;
    }
}

struct CharsetCase {
    const char* html;
    const char* charset;
};
// Only the first declaration counts, whether it is meta charset or a Content-Type content
// attribute. A Content-Type without a charset ends the search with an empty answer. In an XML
// declaration, utf-16 gives an empty answer while iso-8859-1 is reported.
constexpr CharsetCase kCharsets[] = {
    {"<meta charset=\"utf-8\"><meta http-equiv=Content-Type content='text/html; charset=koi8-r'>", "utf-8"},
    {"<META http-equiv=Content-Type content='text/html; charset=iso-8859-2'>", "iso-8859-2"},
    {"<meta http-equiv=\"content-type\" content=\"text/html\"><meta charset=x>", ""},   // answered, empty
    {"<meta name=a content=b><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;CHARSET=Big5\">", "Big5"},
    {"<?xml version=\"1.0\" encoding=\"utf-16\"?><p/>", ""},
    {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><p/>", "iso-8859-1"},
    {"<p>no declaration</p>", ""},
};

TEST(HtmlHelp, FindMetaCharsetReadsTheFirstDeclaration) {
    for (const auto& c : kCharsets) {
        StringBuffer out("junk");
        HtmlHelp::findMetaCharset(c.html, out);
        EXPECT_STREQ(out.getString(), c.charset) << c.html;
    }
}

struct TagCase {
    const char* tag;
    const char* clean;
};
// Unquoted values get double quotes, or single quotes when they hold a double quote. Line breaks
// become one space, spaces around = are dropped, and valueless attributes stay bare. Text that is
// no tag gives an empty result.
constexpr TagCase kTags[] = {
    {"<META http-equiv=Content-Type content='text/html; charset=utf-8'>",
     "<META http-equiv=\"Content-Type\" content='text/html; charset=utf-8'>"},
    {"<img src=a\"b.png alt>", "<img src='a\"b.png' alt>"},
    {"<a\r\nhref = \"x\">", "<a href=\"x\">"},
    {"<br />", "<br />"},
    {"x", ""},
};

TEST(HtmlHelp, CleanTagQuotesEveryValue) {
    LogNull log;
    for (const auto& c : kTags) {
        StringBuffer out;
        HtmlHelp::cleanTag(c.tag, out, &log);
        EXPECT_STREQ(out.getString(), c.clean) << c.tag;
    }
    // getAttributeValue trims the spaces inside the quotes and turns the backslash into a forward
    // slash.
    StringBuffer value;
    HtmlHelp::getAttributeValue("<img src=\" a\\b.png \">", "src", value);
    EXPECT_STREQ(value.getString(), "a/b.png");
}

// From a parser inside a text: the tag the cursor stands before, normalised, and the cursor
// after its ">", or on the byte where the tag broke off.
struct ParserTagCase {
    const char* text;
    const char* clean;
    const char* rest;   // what the cursor has left
};
// Text before the tag is skipped. An unterminated quoted value is closed along with the tag, and
// the cursor ends at the end of the text. A "/" not followed by ">" ends the tag there, dropping x
// and leaving the cursor on the "/".
constexpr ParserTagCase kParserTags[] = {
    {"before <META http-equiv=Content-Type content='text/html; charset=utf-8'> after",
     "<META http-equiv=\"Content-Type\" content='text/html; charset=utf-8'>", " after"},
    {"<br><p>", "<br>", "<p>"},
    {"<img src=a\"b.png alt>x", "<img src='a\"b.png' alt>", "x"},
    {"<a x /y>z", "<a>", "/y>z"},                        // junk ends the tag where it starts
    {"<a href='x", "<a href='x'>", ""},                  // the text ends inside the value
    {"no tag here", "", ""},
};

TEST(HtmlHelp, CleanTagFromParserReadsOneTagAndMovesPastIt) {
    for (const auto& c : kParserTags) {
        ParseEngine parser;
        parser.setString(c.text);
        StringBuffer out("junk");
        HtmlHelp::cleanTagFromParser(parser, out, nullptr);
        EXPECT_STREQ(out.getString(), c.clean) << c.text;
        EXPECT_STREQ(parser.getString() + parser.getCursor(), c.rest) << c.text;
    }
    // Repeated calls read consecutive tags, each starting where the previous call left the cursor.
    ParseEngine parser;   // tag after tag
    parser.setString("<b class=x><i>");
    StringBuffer first, second;
    HtmlHelp::cleanTagFromParser(parser, first, nullptr);
    HtmlHelp::cleanTagFromParser(parser, second, nullptr);
    EXPECT_STREQ(first.getString(), "<b class=\"x\">");
    EXPECT_STREQ(second.getString(), "<i>");
    EXPECT_TRUE(parser.atEnd());
}

TEST(HtmlHelp, RetaggingRemovesOnlyContentTypeMetaTags) {
    LogNull log;
    StringBuffer html("<html><head><meta charset=\"x\"><META http-equiv=Content-Type content=\"text/html\">"
                      "<meta name=k></head><body>b</body></html>");
    // Only the http-equiv Content-Type meta tag is removed; meta charset and other meta tags stay.
    HtmlHelp::removeCharsetMetaTags(html, log);
    EXPECT_STREQ(html.getString(), "<html><head><meta charset=\"x\"><meta name=k></head><body>b</body></html>");
    // The new tag goes straight after "<head>", ahead of the meta tags that were kept.
    ASSERT_TRUE(addCharsetMetaTag(html, "utf-8", log));
    EXPECT_STREQ(html.getString(),
                 "<html><head><META http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\">"
                 "<meta charset=\"x\"><meta name=k></head><body>b</body></html>");
}

TEST(HtmlHelp, AddCharsetMetaTagFailsWithoutAPlainHeadTag) {
    RecordingLog log;
    log.verboseLogging = true;
    StringBuffer html("<Html><Body>x</Body></Html>");
    // Insertion needs a lower-case "<head>". Without one, the call returns false and logs exactly
    // one error line.
    EXPECT_FALSE(addCharsetMetaTag(html, "utf-8", log));
    EXPECT_EQ(log.errors, "Failed to replace HTML head tag.\n");
}

TEST(ContentTypeTable, PairsTypesWithExtensions) {
    // The table is a flat list alternating type and extension and ends with an empty string at
    // index 394, so it holds 197 pairs.
    EXPECT_STREQ(contentTypeTableEntry(0), "image/jpeg");
    EXPECT_STREQ(contentTypeTableEntry(1), "jpg");
    EXPECT_STREQ(contentTypeTableEntry(393), "xof");
    EXPECT_STREQ(contentTypeTableEntry(394), "");
    // Both lambdas step over pairs until the empty entry and return the first match. A type listed
    // with several extensions therefore maps to the one that comes first.
    auto firstExtension = [](const char* type) {
        for (uint32_t i = 0; *contentTypeTableEntry(i); i += 2)
            if (std::string(contentTypeTableEntry(i)) == type) return std::string(contentTypeTableEntry(i + 1));
        return std::string();
    };
    auto typeOf = [](const char* ext) {
        for (uint32_t i = 0; *contentTypeTableEntry(i); i += 2)
            if (std::string(contentTypeTableEntry(i + 1)) == ext) return std::string(contentTypeTableEntry(i));
        return std::string();
    };
    EXPECT_EQ(firstExtension("text/html"), "html");
    EXPECT_EQ(firstExtension("application/octet-stream"), "dat");
    EXPECT_EQ(firstExtension("text/plain"), "txt");
    EXPECT_EQ(typeOf("cdf"), "application/x-cdf");
    EXPECT_EQ(typeOf("p7m"), "application/x-pkcs7-mime");
    EXPECT_EQ(typeOf("pdf"), "application/pdf");
}

}   // namespace
