/*
 * Checks ClsXml, a cursor over an XML tree that several objects can share. The tests cover loading
 * from text or a file name, the TarnvikXmlPath language, reads of the current node's content and
 * attributes, and what happens to the tree and cursor when calls fail. A path is a '|'-separated
 * walk that starts at the cursor and must end in a command. The cursor's position carries over
 * from one call to the next, so tests call GetRoot2 wherever a path must start at the root.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "text/xml/ClsXml.h"
#include "text/xml/TreeNode.h"
#include "mail/foundation/TempFolder.h"

namespace {

// A certificate as the ASN.1 code renders it, cut down to what the paths below read.
constexpr const char* kCertificate = R"(<?xml version="1.0" encoding="utf-8" ?>
<sequence>
    <sequence>
        <contextSpecific tag="0" constructed="1"><int>02</int></contextSpecific>
        <int>0A1B</int>
        <sequence><oid>1.2.840.113549.1.1.11</oid><null /></sequence>
        <sequence>
            <set><sequence><oid>2.5.4.6</oid><printable>ES</printable></sequence></set>
            <set><sequence><oid>2.5.4.3</oid><printable>Plandora CA</printable></sequence></set>
        </sequence>
        <sequence><utctime>260101000000Z</utctime><utctime>270101000000Z</utctime></sequence>
        <contextSpecific tag="3" constructed="1"><sequence><oid>2.5.29.19</oid></sequence></contextSpecific>
    </sequence>
    <sequence><oid>1.2.840.113549.1.7.1</oid><contextSpecific tag="0"><octets>SGVsbG8=</octets></contextSpecific></sequence>
</sequence>
)";

// The same loadXml call also takes a file name, as LoadsFilesByName shows; here it always gets
// markup, and the log's messages are dropped.
bool load(ClsXml& xml, const char* text) {
    LogNull log;
    StringBuffer sb(text);
    return xml.loadXml(sb, true, log);
}

// A failed call becomes "<false>" so it cannot be confused with the empty string that a successful
// path ending in '|' or '$' gives.
std::string path(ClsXml& xml, const char* p, bool* ok = nullptr) {
    XString out;
    LogNull log;
    const bool result = xml.TarnvikXmlPath(p, out, log);
    if (ok) *ok = result;
    return result ? std::string(out.getUtf8()) : std::string("<false>");
}

std::string xmlOf(ClsXml& xml) {
    StringBuffer out;
    EXPECT_TRUE(xml.getXml(out));
    return out.getString();
}

// A first step of "sequence" is the root's first child of that tag, not the root itself. tag[n]
// counts only children of that tag from zero, so under the inner sequence, sequence[2] is the
// validity pair. A bare [n] counts every child and allows spaces inside the brackets.
TEST(ClsXmlPath, TheCertificateCodesPaths) {
    ClsXml xml;
    ASSERT_TRUE(load(xml, kCertificate));
    struct Case {
        const char* path;
        const char* result;
    };
    const Case cases[] = {
        {"sequence|int|*", "0A1B"},
        {"sequence|sequence[2]|[0]|*", "260101000000Z"},
        {"sequence|sequence[1]|set[1]|sequence|printable|*", "Plandora CA"},
        {"sequence|/C/oid,2.5.4.3|..|printable|*", "Plandora CA"},
        {"sequence|/C/oid,2.5.4.*|..|printable|*", "ES"},
        {"sequence|/A/contextSpecific,tag,3|sequence|oid|*", "2.5.29.19"},
        {"sequence|contextSpecific|(tag)", "0"},
        {"/T/utctime|*", "260101000000Z"},
        {"sequence|[ 1 ]|*", "0A1B"},
        {"sequence|int", "<false>"},           // a tag is no final command
        {"sequence|int|", ""},                  // a '|' at the end: walk, no output
        {"", ""},                               // the empty path
        {"sequence|int[x]|*", "<false>"},      // brackets without a number stay in the tag
        {"sequence|oid{1.2|*", "<false>"},      // '{' without '}'
        {"sequence|contextSpecific|(absent)", "<false>"},
        {"sequence|missing|*", "<false>"},
        {"sequence|/A/contextSpecific,tag|*", "<false>"},
        {"sequence|..|..|*", "<false>"},
        {"sequence|int|?", "<false>"},
    };
    // Resets the cursor so that each path starts at the root whatever the previous case did.
    for (const Case& c : cases) {
        xml.GetRoot2();
        EXPECT_EQ(path(xml, c.path), c.result) << c.path;
    }
    xml.GetRoot2();
    // '$' leaves the cursor where the walk ended. sequence[0] is the algorithm sequence and [1]
    // its second child, the empty null element.
    EXPECT_EQ(path(xml, "sequence|sequence[0]|[1]|$"), "");
    EXPECT_TRUE(xml.tagEquals("null"));

    // A signed message's content type and content.
    ClsXml pkcs7;
    ASSERT_TRUE(load(pkcs7, "<sequence><sequence><oid>1.2.840.113549.1.7.1</oid><contextSpecific tag='0'>"
                            "<octets>SGVsbG8=</octets></contextSpecific></sequence></sequence>"));
    // A tag step with {content} takes only an element whose content equals it. The signed-data OID
    // in the next line therefore finds nothing.
    EXPECT_EQ(path(pkcs7, "sequence|oid{1.2.840.113549.1.7.1}|..|contextSpecific|octets|*"), "SGVsbG8=");
    EXPECT_EQ(path(pkcs7, "sequence|oid{1.2.840.113549.1.7.2}|..|contextSpecific|octets|*"), "<false>");
    xml.GetRoot2();
    EXPECT_EQ(path(xml, "sequence|sequence[0]|[1]|$"), "");
    EXPECT_TRUE(xml.tagEquals("null"));
    // "/C/" without a comma finds an element of that tag with no content.
    xml.GetRoot2();
    // /C/ with no comma looks for an element of that tag with no content: oid always has content,
    // null has none.
    EXPECT_EQ(path(xml, "/C/oid|$"), "<false>");
    EXPECT_EQ(path(xml, "/C/null|$"), "");
    EXPECT_TRUE(xml.tagEquals("null"));
}

TEST(ClsXmlPath, DollarMovesTheCursorAndFailuresDoNot) {
    ClsXml xml;
    ASSERT_TRUE(load(xml, kCertificate));
    // The outer sequence holds three sequence children, numbered 0 to 2, so [3] fails, and the
    // cursor stays on the root.
    EXPECT_EQ(path(xml, "sequence|sequence[3]|$"), "<false>");
    EXPECT_TRUE(xml.tagEquals("sequence"));
    EXPECT_EQ(xml.numChildren(), 2);   // still the root
    // The issuer sequence also has two children, so numChildren alone cannot show that the cursor
    // moved. FirstChild2 finding a set proves it.
    EXPECT_EQ(path(xml, "sequence|sequence[1]|$"), "");
    EXPECT_EQ(xml.numChildren(), 2);
    EXPECT_TRUE(xml.FirstChild2());
    EXPECT_TRUE(xml.tagEquals("set"));
    xml.GetRoot2();
    // From here, paths start at the sequence inside the tag-3 element. A bare '$' succeeds and
    // stays put, and a failed '$' path does not move the cursor.
    EXPECT_EQ(path(xml, "sequence|/A/contextSpecific,tag,3|sequence|$"), "");
    EXPECT_EQ(path(xml, "oid|*"), "2.5.29.19");
    EXPECT_EQ(path(xml, "$"), "");   // on itself: true, nothing changes
    EXPECT_EQ(path(xml, "missing|$"), "<false>");
    EXPECT_EQ(path(xml, "oid|*"), "2.5.29.19");

    // The object's own log is read back. An /A/ step with a tag and an attribute but no value is
    // expected to log InvalidCmd.
    Logger& log = static_cast<Logger&>(xml.log());
    XString out;
    xml.GetRoot2();
    EXPECT_FALSE(xml.TarnvikXmlPath("/A/sequence,x|*", out, log));
    StringBuffer logged;
    log.getErrorText(logged);
    EXPECT_TRUE(logged.containsSubstring("InvalidCmd")) << logged.getString();
    XString p;
    p.setFromUtf8("sequence|int|*");
    // TarnvikPath takes the path as an XString and no log, and gives the same result.
    EXPECT_TRUE(xml.TarnvikPath(p, out));
    EXPECT_STREQ(out.getUtf8(), "0A1B");
}

TEST(ClsXml, ANewObjectIsAnUnnamedDocument) {
    ClsXml xml;
    // The declaration and CRLF line ends appear only at the root; a child is written with a
    // leading CRLF instead.
    EXPECT_EQ(xmlOf(xml), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<unnamed />\r\n");
    ASSERT_TRUE(load(xml, "<a><b>x</b></a>"));
    EXPECT_EQ(xmlOf(xml), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<a>\r\n    <b>x</b>\r\n</a>\r\n");
    ASSERT_TRUE(xml.FirstChild2());
    EXPECT_EQ(xmlOf(xml), "\r\n<b>x</b>\r\n");   // no declaration away from the root
    // Clear returns the object to the unnamed document.
    EXPECT_TRUE(xml.Clear());
    EXPECT_TRUE(xml.tagEquals("unnamed"));
}

TEST(ClsXml, ReadsTheCurrentNode) {
    ClsXml xml;
    ASSERT_TRUE(load(xml, "<a n='12' m='x'><b>-7</b><c/><b>y</b></a>"));
    // Attribute and child tag names are trimmed, so " n " finds n. A missing attribute reads as 0.
    EXPECT_EQ(xml.getAttrValueInt(" n "), 12);
    EXPECT_EQ(xml.getAttrValueInt("absent"), 0);
    EXPECT_TRUE(xml.hasAttrWithValue("m", "x"));
    StringBuffer content("kept");
    EXPECT_TRUE(xml.getChildContent("b", content));
    EXPECT_STREQ(content.getString(), "-7");
    // On a miss, getChildContent empties the buffer rather than keeping "kept".
    EXPECT_FALSE(xml.getChildContent("d", content));
    EXPECT_STREQ(content.getString(), "");
    // nullptr content matches the empty element c. childContentEquals looks only at the first b,
    // whose content is -7, not y.
    EXPECT_TRUE(xml.childContentEquals(" c ", nullptr));
    EXPECT_FALSE(xml.childContentEquals("b", "y"));

    ASSERT_TRUE(xml.GetChild2(0));
    EXPECT_EQ(xml.getContentInt(), -7);
    EXPECT_EQ(xml.getContentSize(), 2u);
    StringBuffer sb("old");
    xml.getContentSb(sb);
    EXPECT_STREQ(sb.getString(), "-7");
    XString x;
    xml.getContent(x);
    EXPECT_STREQ(x.getUtf8(), "-7");
    ASSERT_TRUE(xml.NextSibling2());
    // Unlike getChildContent, getContentSb leaves the buffer untouched when the node has no
    // content.
    xml.getContentSb(sb);   // no content: the buffer is left alone
    EXPECT_STREQ(sb.getString(), "-7");
    EXPECT_STREQ(xml.getContentPtr(), "");
    EXPECT_TRUE(xml.NextSibling2());
    EXPECT_FALSE(xml.NextSibling2());
    EXPECT_TRUE(xml.contentEquals("y"));
    // At the root, GetParent2 fails. GetChild2(3) is out of range for three children, and the
    // cursor stays on a.
    EXPECT_TRUE(xml.GetParent2());
    EXPECT_FALSE(xml.GetParent2());
    EXPECT_FALSE(xml.GetChild2(3));
    EXPECT_TRUE(xml.tagEquals("a"));
}

TEST(ClsXml, ObjectsShareTheTreeUntilTheLastGoes) {
    auto* xml = new ClsXml;
    ASSERT_TRUE(load(*xml, "<a><b>x</b><c>y</c></a>"));
    // GetChild and GetSelf return new objects over the same tree. GetChild(2) is null because a
    // has only two children, indexed 0 and 1.
    ClsXml* child = xml->GetChild(1);
    ClsXml* self = xml->GetSelf();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(xml->GetChild(2), nullptr);
    // Deleting the first object must not free the tree while child and self still use it.
    delete xml;
    EXPECT_TRUE(child->contentEquals("y"));
    EXPECT_TRUE(child->GetParent2());
    EXPECT_EQ(child->numChildren(), 2);
    delete self;
    EXPECT_TRUE(child->FirstChild2());
    EXPECT_TRUE(child->contentEquals("x"));
    delete child;   // the tree goes with the last object (checked by the asan build)
}

TEST(ClsXml, LoadsFilesByName) {
    TempFolder folder;
    // The file starts with a UTF-8 byte order mark, which must not end up in the content.
    const std::string file = folder.write("data.xml", "\xEF\xBB\xBF<a>\xC3\xA9</a>");
    ClsXml xml;
    LogNull log;
    ASSERT_TRUE(xml.loadXml(StringBuffer(file.c_str()), true, log));
    EXPECT_TRUE(xml.contentEquals("\xC3\xA9"));
    EXPECT_FALSE(xml.loadXml(StringBuffer(folder.file("missing.xml").c_str()), true, log));
    EXPECT_TRUE(xml.tagEquals("a"));   // a failed load keeps the tree

    // Text that holds no element is parsed as text even when it looks like a path.
    const std::string longName = std::string(96, 'x') + ".xml";
    // The 100-character name is no file, so it is parsed as text; with no element in it, the load
    // fails and the old tree stays.
    EXPECT_FALSE(xml.loadXml(StringBuffer(longName.c_str()), true, log));
    EXPECT_TRUE(xml.tagEquals("a"));
}

// Plain text, a lone comment and a file without markup must each fail with the same message and
// leave the earlier tree in place.
TEST(ClsXml, ALoadWithoutAnyElementSaysWhyAndKeepsTheTree) {
    TempFolder folder;
    const std::string textFile = folder.write("notes.xml", "no markup here");
    for (const std::string& text : {std::string("just text"), std::string("<!-- only a comment -->"), textFile}) {
        ClsXml xml;
        ASSERT_TRUE(load(xml, "<a>kept</a>"));
        Logger log;
        EXPECT_FALSE(xml.loadXml(StringBuffer(text.c_str()), true, log)) << text;
        StringBuffer logged;
        log.getErrorText(logged);
        EXPECT_TRUE(logged.containsSubstring("No XML element found.")) << text << "\n" << logged.getString();
        EXPECT_TRUE(xml.contentEquals("kept")) << text;
    }
}

}  // namespace
