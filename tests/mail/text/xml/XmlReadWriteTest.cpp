/*
 * Checks the TreeNode reader and writer against fixed expectations. A table of cases parses text,
 * with trimming on or off, and compares the result with the compact form built by describeTree.
 * Other tests check the document data kept in TreeInfo, the messages logged for unreadable markup,
 * the CRLF-indented output of serializeXml and its cap on indentation, CDATA round trips, and that
 * written text reads back into the same tree. ParsedTree owns each tree and deletes it when the
 * test ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "text/xml/TreeInfo.h"
#include "text/xml/TreeNode.h"
#include "mail/text/xml/XmlTestSupport.h"

namespace {

// One table row: name labels a failure, xml is the input, trim is passed on to the parser, and
// tree is the describeTree form expected back.
struct ReadCase {
    const char* name;
    const char* xml;
    bool trim;
    // Written "null" when the reader finds no element at all.
    const char* tree;
};

// The expected forms record this reader's own rules. With trimming, the text pieces around a child
// join with one space, so "x" and "y" give 'x y'. Unknown entities and references to no scalar
// value stay as written, and an unquoted attribute value runs to the next quote.
const ReadCase kReadCases[] = {
    {"trim drops the whitespace around text", "<a>\n  x  \n</a>", true, "a'x'"},
    {"without trim text keeps it", "<a>\n  x  \n</a>", false, "a'\n  x  \n'"},
    {"mixed content joins with one space", "<a>x<b/>y</a>", true, "a'x y'(b)"},
    {"mixed content keeps inner whitespace", "<a>x\n <b/>\n y</a>", false, "a'x\n \n  y'(b)"},
    {"indentation alone is no content", "<a>\n    <b>1</b>\n    <c>2</c>\n</a>", false, "a(b'1',c'2')"},
    {"a childless element keeps its spaces", "<a>   </a>", false, "a'   '"},
    {"CDATA is neither decoded nor trimmed", "<a><![CDATA[ x]y&amp; ]]></a>", true, "a' x]y&amp; '"},
    {"text right after a CDATA section goes on from it", "<a><![CDATA[x]]>more<b/></a>", true, "a'xmore'(b)"},
    {"trimmed text after a CDATA section is a piece of its own", "<a><![CDATA[x]]>\n y \n<b/></a>", true,
     "a'x y'(b)"},
    {"untrimmed text after a CDATA section keeps its spaces", "<a><![CDATA[x]]> y </a>", false, "a'x y '"},
    {"CDATA sections in a row join", "<a>t<![CDATA[x]]><![CDATA[y]]></a>", true, "a'txy'"},
    {"entities are decoded once", "<a>&amp;lt;&lt;&quot;&apos;&gt;&unknown;</a>", true, "a'&lt;<\"'>&unknown;'"},
    {"character references become UTF-8", "<a>&#233;&#xE9;&#x1F600;&#65</a>", true,
     "a'\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80&#65'"},
    {"references to no scalar value stay", "<a>&#0;&#xD800;&#x110000;&#X41;&#;</a>", true,
     "a'&#0;&#xD800;&#x110000;&#X41;&#;'"},
    {"attribute values are decoded", "<a b='&lt;&#x41;&amp;amp;' c=\"x'y\" d e=u/>", true,
     "a{b=\"&lt;A&amp;amp;\" c=\"x&apos;y\" d=\"\" e=\"u/&gt;\"}"},
    {"a close tag closes whatever is open", "<a><b></c>x</a>", true, "a'x'(b)"},
    {"elements left open stay in the tree", "<a><b><c>text", true, "a(b(c'text'))"},
    {"the last of two top-level elements wins", "<a/><b>2</b>", true, "b'2'"},
    {"comments and text outside elements are dropped", "x<!-- <c/> --><a><!--y-->z</a>w", true, "a'z'"},
    {"an unclosed comment ends reading", "<a>x<!-- <b/>", true, "a'x'"},
    {"a tag is cleaned", "<a<b:c-d.e_f!>x</a>", true, "ab:c-d.e_f!'x'"},
    {"an empty tag", "<>x</>", true, "'x'"},
    {"an unquoted value runs to the next quote", "<a b=x><c/>\"/>", true, "a{b=\"x&gt;&lt;c/&gt;\"}"},
    {"an instruction without its end is read as text", "<a><?pi x</a>", true, "a'pi x'"},
    {"no element at all", "just text", true, "null"},
};

TEST(XmlReader, BuildsTheTreeTheTextDescribes) {
    for (const ReadCase& c : kReadCases) {
        ParsedTree tree(c.xml, c.trim);
        // The case name is streamed so a failure says which row broke.
        EXPECT_EQ(describeTree(tree.root), c.tree) << c.name;
    }
}

TEST(XmlReader, KeepsTheDocumentData) {
    ParsedTree tree(
        "<?xml version='1.0' encoding=\"ISO-8859-1\"?>\r\n<?xml-stylesheet href=\"s.css\" type='text/css'?>\r\n"
        "<!DOCTYPE a [<!ENTITY e '<x>'><!ELEMENT a ANY>]>\r\n<?app do this?>\r\n<a>x</a>");
    ASSERT_NE(tree.root, nullptr);
    // The declaration, stylesheets, doctype and other instructions hang off the root's TreeInfo,
    // not off any element.
    const TreeInfo* info = tree.root->getTreeInfo();
    StringBuffer encoding;
    bool found = false;
    tree.root->getEncoding(encoding, found);
    EXPECT_TRUE(found);
    EXPECT_STREQ(encoding.getString(), "ISO-8859-1");
    ASSERT_EQ(info->stylesheets.getSize(), 1);
    // The doctype is kept verbatim with a "\n" added after it.
    EXPECT_STREQ(info->doctype->getString(), "<!DOCTYPE a [<!ENTITY e '<x>'><!ELEMENT a ANY>]>\n");
    EXPECT_STREQ(info->processingInstructions->getString(), "<?app do this?>\n");
    // On output the declaration and stylesheet are rewritten with double quotes and a " ?>"
    // ending. Each stored text is followed by CRLF, so the doctype line ends in "\n\r\n".
    EXPECT_EQ(serialized(tree.root),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"
              "<?xml-stylesheet href=\"s.css\" type=\"text/css\" ?>\r\n"
              "<!DOCTYPE a [<!ENTITY e '<x>'><!ELEMENT a ANY>]>\n\r\n<?app do this?>\n\r\n<a>x</a>\r\n");
}

// A second top-level element replaces the first as root. The doctype survives but the declaration
// is dropped.
TEST(XmlReader, TwoTopLevelElementsShareTheTextsButNotTheDeclaration) {
    ParsedTree tree("<?xml version='1.0'?><!DOCTYPE x><a/><b/>");
    ASSERT_NE(tree.root, nullptr);
    EXPECT_STREQ(tree.root->getTag(), "b");
    EXPECT_EQ(tree.root->getTreeInfo()->declaration, nullptr);
    EXPECT_STREQ(tree.root->getTreeInfo()->doctype->getString(), "<!DOCTYPE x>\n");
}

// Parsing still reports success on this broken markup, so the only sign of trouble is the text in
// the Logger's error log.
TEST(XmlReader, LogsWhatItCouldNotRead) {
    struct Case {
        const char* xml;
        const char* message;
    };
    const Case cases[] = {
        {"<a><!-- never closed", "Unclosed comment"},
        {"<!DOCTYPE a [<!ELEMENT a ANY>", "Failed to parse DTD"},
        {"<a><b></b<c/></a>", "Error in closing tag"},
    };
    for (const Case& c : cases) {
        Logger log;
        StringBuffer text(c.xml);
        TreeNode* root = nullptr;
        EXPECT_TRUE(TreeNode::parseXmlString(text, &log, nullptr, root, true, false, false));
        StringBuffer logged;
        log.getErrorText(logged);
        EXPECT_TRUE(logged.containsSubstring(c.message)) << c.xml << "\n" << logged.getString();
        // The root may be null when nothing was read.
        if (root) root->deleteTree();
    }
}

// Each child goes on its own line, indented four spaces per level and ended with CRLF. Text stays
// on the opening tag's line, and an empty element is written as "<c />".
TEST(XmlWriter, WritesIndentedLinesWithCrLf) {
    ParsedTree tree("<a>x<b>y</b><c/></a>");
    EXPECT_EQ(serialized(tree.root), "<a>x\r\n    <b>y</b>\r\n    <c />\r\n</a>\r\n");
    // A node written on its own begins a new line, as a first child does.
    EXPECT_EQ(serialized(tree.root->getChild(0), 0, 1), "\r\n    <b>y</b>\r\n");
    // With index 1 the node is not a first child, so no CRLF goes before it. Depth 1 gives four
    // spaces of indentation.
    EXPECT_EQ(serialized(tree.root->getChild(1), 1, 1), "    <c />\r\n");

    ParsedTree escaped("<a q='&quot;&amp;&lt;&gt;&apos;'>&lt;&amp;&gt;\"'</a>");
    // Attribute values escape all five special characters, while content escapes only <, & and >
    // and keeps quotes as they are.
    EXPECT_EQ(serialized(escaped.root), "<a q=\"&quot;&amp;&lt;&gt;&apos;\">&lt;&amp;&gt;\"'</a>\r\n");

    ParsedTree declaration("<?xml version='1.0' standalone='yes' encoding='utf-8'?><a/>");
    // Declaration attributes are rewritten in the order version, encoding, standalone, whatever
    // order they were read in.
    EXPECT_EQ(serialized(declaration.root),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n<a />\r\n");
}

// Depth 60 and depth 50 both give 200 spaces, which is 50 levels of four, so indentation no longer
// grows past 50.
TEST(XmlWriter, IndentationStopsGrowingAtFiftyLevels) {
    std::string deep;
    for (int i = 0; i < 61; ++i) deep += "<n>";
    ParsedTree tree(deep);
    TreeNode* node = tree.root;
    // Walks 60 first-child steps down to the innermost element.
    for (int i = 0; i < 60; ++i) node = node->getChild(0);
    EXPECT_EQ(serialized(node, 1, 60), std::string(200, ' ') + "<n />\r\n");
    EXPECT_EQ(serialized(node, 1, 50), std::string(200, ' ') + "<n />\r\n");
}

// Adjacent CDATA sections join into one content. Content holding "]]>" is written split across two
// sections, "]]" ending one and ">" starting the next, so the reader rebuilds it unchanged.
TEST(XmlWriter, CdataRoundTripsEvenWithItsOwnEnd) {
    struct Case {
        const char* xml;
        const char* written;
        const char* content;
    };
    const Case cases[] = {
        {"<a><![CDATA[x]]><![CDATA[y]]></a>", "<a><![CDATA[xy]]></a>\r\n", "xy"},
        {"<a><![CDATA[a]]]]><![CDATA[>b]]></a>", "<a><![CDATA[a]]]]><![CDATA[>b]]></a>\r\n", "a]]>b"},
        {"<a><![CDATA[<![CDATA[]]]]><![CDATA[>]]></a>",
         "<a><![CDATA[<![CDATA[]]]]><![CDATA[>]]></a>\r\n", "<![CDATA[]]>"},
    };
    for (const Case& c : cases) {
        ParsedTree tree(c.xml);
        ASSERT_STREQ(tree.root->getContent(), c.content) << c.xml;
        const std::string written = serialized(tree.root);
        EXPECT_EQ(written, c.written);
        ParsedTree again(written);
        EXPECT_STREQ(again.root->getContent(), c.content) << written;
    }
}

// Writing must be a fixed point: the written text parses to the same tree, and writing that tree
// again gives the same bytes.
TEST(XmlWriter, ReadsBackWhatItWrote) {
    const char* documents[] = {
        "<r a='1' b='&lt;&amp;'><s>&#233; &amp; &lt;x&gt;</s><t/><u k='v'>3</u></r>",
        "<r><s><t><u>deep</u></t></s><s>2</s></r>",
    };
    for (const char* xml : documents) {
        ParsedTree tree(xml);
        const std::string written = serialized(tree.root);
        ParsedTree again(written);
        EXPECT_EQ(describeTree(again.root), describeTree(tree.root)) << written;
        EXPECT_EQ(serialized(again.root), written);
    }
}

}  // namespace
