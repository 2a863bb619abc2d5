// Text from a hostile peer: nesting that would overflow a recursive reader or writer, and
// entity tricks that would blow up an expanding one.
#include <gtest/gtest.h>

#include <string>

#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "text/xml/ClsXml.h"
#include "text/xml/TreeNode.h"
#include "mail/text/xml/XmlTestSupport.h"

namespace {

constexpr int kDepth = 200000;

TEST(XmlHostile, DeepNestingParsesWritesAnswersAndGoes) {
    std::string text;
    text.reserve(kDepth * 8);
    for (int i = 0; i < kDepth; ++i) text += "<n>";
    text += "<leaf>bottom</leaf>";   // left unclosed: every element stays open to the end

    ClsXml xml;
    LogNull log;
    StringBuffer sb;
    sb.appendN(text.data(), uint32_t(text.size()));
    ASSERT_TRUE(xml.loadXml(sb, true, log));

    XString found;
    ASSERT_TRUE(xml.TarnvikXmlPath("/T/leaf|*", found, log));
    EXPECT_STREQ(found.getUtf8(), "bottom");

    StringBuffer out;
    ASSERT_TRUE(xml.getXml(out));
    EXPECT_TRUE(out.containsSubstring("<leaf>bottom</leaf>"));
    EXPECT_TRUE(out.endsWith("</n>\r\n</n>\r\n"));
    // The tree is destroyed with the object, without recursion.
}

TEST(XmlHostile, EntitiesAreNeverExpanded) {
    std::string doctype = "<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        doctype += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) doctype += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
        doctype += "\">\n";
    }
    doctype += "]>\n";
    ParsedTree tree(doctype + "<lolz a=\"&lol9;\">&lol9;</lolz>");
    ASSERT_NE(tree.root, nullptr);
    EXPECT_STREQ(tree.root->getContent(), "&lol9;");
    StringBuffer value;
    EXPECT_TRUE(tree.root->getAttrValue("a", value));
    EXPECT_STREQ(value.getString(), "&lol9;");
    EXPECT_TRUE(serialized(tree.root).find("<lolz a=\"&amp;lol9;\">&amp;lol9;</lolz>") != std::string::npos);
}

TEST(XmlHostile, UnfinishedMarkupIsReadOnce) {
    // Each unfinished instruction or close tag must not send the reader to the end again.
    std::string text = "<a>";
    for (int i = 0; i < 200000; ++i) text += "<?";
    for (int i = 0; i < 200000; ++i) text += "</<";
    ParsedTree tree(text);
    EXPECT_NE(tree.root, nullptr);
}

TEST(XmlHostile, ManySiblingsAndAttributesStayLinear) {
    std::string text = "<r";
    for (int i = 0; i < 20000; ++i) text += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    text += ">";
    for (int i = 0; i < 100000; ++i) text += "<c>" + std::to_string(i) + "</c>";
    ParsedTree tree(text + "</r>");
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->getNumChildren(), 100000);
    EXPECT_EQ(tree.root->getNumAttributes(), 20000);
    EXPECT_STREQ(tree.root->getChild(99999)->getContent(), "99999");
}

}  // namespace
