/*
 * Checks TreeNode, the node type beneath ClsXml. The tests cover how tags and attribute names are
 * stored and cleaned, what absent content reads as, and lookups among children. They also cover
 * breadth-first searches, collecting Base64 content with external blocks, and grafting one tree
 * into another with its reference counts. In the expected strings from describeTree, braces hold
 * attributes and parentheses hold children.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "text/xml/TreeInfo.h"
#include "text/xml/TreeNode.h"
#include "mail/text/xml/XmlTestSupport.h"

namespace {

// Tags of up to 15 bytes are stored inline and 16 are not. Spaces, '<' and '>' are removed, while
// punctuation such as ':' and '!' and UTF-8 bytes are kept. A null tag becomes empty.
TEST(TreeNodeTag, InlineUpToFifteenBytesAndCleaned) {
    struct Case {
        const char* given;
        const char* stored;
        bool inlined;
    };
    const Case cases[] = {
        {"abcdefghijklmno", "abcdefghijklmno", true},
        {"abcdefghijklmnop", "abcdefghijklmnop", false},
        {"a b<c>", "abc", true},
        {"<> /", "", true},
        {"x:y-z.w_v!\xC3\xA9", "x:y-z.w_v!\xC3\xA9", true},
        {nullptr, "", true},
    };
    for (const Case& c : cases) {
        TreeNode* node = TreeNode::createRoot(c.given);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->getTag(), c.stored) << c.stored;
        EXPECT_EQ(node->isTagInline(), c.inlined) << c.stored;
        delete node;
    }
}

// A name that starts with a digit, '-' or '.' gets an "A" in front, and spaces are dropped. "<>"
// leaves no name at all, so that attribute is refused.
TEST(TreeNodeAttributes, NamesAreMadeIntoNames) {
    TreeNode* node = TreeNode::createRoot("a");
    for (const char* name : {"1x", "-x", ".x", "a b", "ok"}) {
        StringBuffer sb(name);
        node->addAttributeSb(sb, "v", 1, false, false);
    }
    EXPECT_FALSE(node->addAttribute("<>", 2, "v", 1, false, false));   // nothing left of the name
    EXPECT_EQ(describeTree(node), "a{A1x=\"v\" A-x=\"v\" A.x=\"v\" ab=\"v\" ok=\"v\"}");
    StringBuffer value("stale");
    EXPECT_FALSE(node->getAttrValue("missing", value));
    // A failed lookup empties the buffer. A value pattern of "*" matches any value.
    EXPECT_STREQ(value.getString(), "");
    EXPECT_TRUE(node->hasAttrWithValueMatch("ab", "*"));
    delete node;
}

TEST(TreeNodeContent, AbsentContentReadsEmpty) {
    TreeNode* node = TreeNode::createRoot("a");
    EXPECT_STREQ(node->getContent(), "");
    // Missing content reads as "" and 0, and equals nullptr. "-42x" reads as -42, so the int value
    // comes from the leading number only.
    EXPECT_EQ(node->getContentIntValue(), 0);
    EXPECT_FALSE(node->hasContent());
    EXPECT_TRUE(node->contentEquals(nullptr));
    node->getOrCreateContent()->append("-42x");
    EXPECT_EQ(node->getContentIntValue(), -42);
    delete node;
}

TEST(TreeNodeChildren, LookupsByTagAndContent) {
    ParsedTree tree("<r><b k='1'>x</b><c/><b k='2'>y</b></r>");
    TreeNode* r = tree.root;
    // The index counts only children with that tag: b number 1 is child 2. Empty content matches
    // c, the empty element.
    EXPECT_EQ(r->getNthChildWithTag(1, "b"), r->getChild(2));
    EXPECT_EQ(r->getNthChildWithTag(2, "b"), nullptr);
    EXPECT_EQ(r->getNthChildWithContent(0, ""), r->getChild(1));
    EXPECT_EQ(r->getNthChildWithContent(0, "y"), r->getChild(2));
    StringPair* pair = StringPair::createNewObject("k", "2");
    // The pair selects the b whose attribute k is 2.
    EXPECT_EQ(r->getChildWithTag("b", pair), r->getChild(2));
    delete pair;
    EXPECT_EQ(r->getChild(0)->getNextSibling(), r->getChild(1));
    EXPECT_EQ(r->getChild(2)->getPrevSibling(), r->getChild(1));
    EXPECT_EQ(r->getChild(2)->getRoot(), r);
}

TEST(TreeNodeSearch, BreadthFirstFromTheStartNode) {
    // a(b(d), c(e)): the walk tests a, b, c, d, e.
    ParsedTree tree("<n>a<n>b<n>d</n></n><n>c<n>e</n></n></n>");
    std::string order;
    // Each call passes the last node found, so the search resumes after it. The break stops the
    // loop if the order ever repeats.
    for (const TreeNode* found = nullptr;
         (found = TreeNode::searchForTag(tree.root, found, "n")) != nullptr;) {
        order += found->getContent();
        if (order.size() > 5) break;
    }
    EXPECT_EQ(order, "abcde");

    ParsedTree cert("<s><t k='3'><oid>2.5.4.3</oid></t><oid>1.2</oid></s>");
    // The wildcard matches the nested oid, since the direct child's 1.2 does not fit 2.5.*. With
    // no tag given, nothing is found.
    EXPECT_EQ(TreeNode::searchForContent(cert.root, nullptr, "oid", "2.5.*"), cert.root->getChild(0)->getChild(0));
    EXPECT_EQ(TreeNode::searchForContent(cert.root, nullptr, "oid", "1.2"), cert.root->getChild(1));
    EXPECT_EQ(TreeNode::searchForContent(cert.root, nullptr, nullptr, "*"), nullptr);
    EXPECT_EQ(TreeNode::searchForAttribute(cert.root, nullptr, "t", "k", "3"), cert.root->getChild(0));
    EXPECT_EQ(TreeNode::searchForAttribute(cert.root, nullptr, "t", "k", "4"), nullptr);
}

TEST(TreeNodeBase64, ExternalBlocksByIndex) {
    ExtPtrArray external;
    external.ownsItems = true;
    for (const char* block : {"zero", "one", "two", "three"}) {
        DataBuffer* db = DataBuffer::createNewObject();
        db->append(block, uint32_t(std::strlen(block)));
        external.appendPtr(db);
    }
    struct Case {
        const char* xml;
        const char* bytes;
    };
    // A src='ext' element with short content is an index into the external blocks, so "3" yields
    // "three" and "9" yields nothing. Content of eight or more characters is decoded as Base64
    // even when src='ext' is set.
    const Case cases[] = {
        {"<a><b src='ext'>3</b></a>", "three"},
        {"<a><b src='ext'>9</b></a>", ""},               // out of range: nothing
        {"<a><b>QUJD</b><c>REVGR0hJ</c></a>", "ABCDEFGHI"},
        {"<a><b src='ext'>REVGR0hJ</b></a>", "DEFGHI"},  // 8 bytes or more are always Base64
        {"<a>QQ==<b>Qg==</b><c><d>RA==</d></c><e>RQ==</e></a>", "ABED"},
    };
    for (const Case& c : cases) {
        ParsedTree tree(c.xml);
        DataBuffer out;
        TreeNode::accumulateBase64Content(tree.root, out, &external);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), c.bytes) << c.xml;
    }
}

TEST(TreeNodeGraft, AnotherTreeJoinsWithItsReferences) {
    TreeNode* a = TreeNode::createRoot("a");
    TreeNode* b = TreeNode::createRoot("b");
    TreeNode* c = TreeNode::createChild(b, "c");
    a->incTreeRefCount();
    b->incTreeRefCount();
    c->incTreeRefCount();
    b->setDoctype("<!DOCTYPE b>");
    // Grafting b adds its tree's references to a's: 1 + 1 + 1 = 3. It also moves c onto a's tree
    // info and root.
    ASSERT_TRUE(a->appendChild(b));
    EXPECT_EQ(a->getTreeRefCount(), 3);
    EXPECT_EQ(c->getTreeInfo(), a->getTreeInfo());
    EXPECT_EQ(c->getRoot(), a);
    EXPECT_EQ(b->getParent(), a);

    TreeNode* lone = TreeNode::createRoot("x");
    // appendChild refuses a node already in the same tree and a null node. insertChildAt refuses
    // index 5 when a has only one child.
    EXPECT_FALSE(a->appendChild(c));     // same tree
    EXPECT_FALSE(c->appendChild(a));     // same tree, and its own root
    EXPECT_FALSE(a->appendChild(nullptr));
    EXPECT_FALSE(a->insertChildAt(5, lone));
    ASSERT_TRUE(a->insertChildAt(0, lone));
    EXPECT_EQ(describeTree(a), "a(x,b(c))");
    EXPECT_EQ(lone->getNextSibling(), b);
    EXPECT_EQ(b->getPrevSibling(), lone);
    TreeNode* other = TreeNode::createRoot("o");
    // A node that already has a parent cannot be appended elsewhere.
    EXPECT_FALSE(other->appendChild(lone));   // has a parent
    delete other;
    delete a;
}

TEST(TreeNodeReferences, CountsNeverGoBelowZero) {
    TreeNode* node = TreeNode::createRoot("a");
    // Decrementing at zero fails and leaves the count at 0; it never goes below zero.
    EXPECT_FALSE(node->decTreeRefCount());
    EXPECT_EQ(node->getTreeRefCount(), 0);
    EXPECT_TRUE(node->incTreeRefCount());
    EXPECT_TRUE(node->decTreeRefCount());
    EXPECT_FALSE(node->decTreeRefCount());
    delete node;
}

TEST(TreeNodeDocument, EncodingFollowsVersion) {
    TreeNode* node = TreeNode::createRoot("a");
    node->setEncoding("utf-8");
    // A second setEncoding replaces the first, and setEncodingIfAbsent leaves an existing encoding
    // alone. The declaration gains version 1.0 ahead of the encoding.
    node->setEncoding("iso-8859-1");
    node->setEncodingIfAbsent("utf-16");
    EXPECT_EQ(describeTree(node->getTreeInfo()->declaration), "xml{version=\"1.0\" encoding=\"iso-8859-1\"}");
    StringBuffer standalone;
    bool found = true;
    // With no standalone attribute in the declaration, found is set to false.
    node->getStandalone(standalone, found);
    EXPECT_FALSE(found);
    delete node;
}

}  // namespace
