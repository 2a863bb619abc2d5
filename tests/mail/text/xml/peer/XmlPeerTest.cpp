// Python's xml.etree and libxml2's xmllint are the readers here: what they see in a
// document is what every other program that receives our XML sees.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/AttributeSet.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "text/xml/ClsXml.h"
#include "text/xml/TreeNode.h"
#include "text/xml/XmlText.h"
#include "mail/text/TextTestSupport.h"
#include "mail/text/peer/ToolRunner.h"
#include "mail/text/xml/XmlTestSupport.h"

namespace {

// Well-formed documents without mixed content.
const char* const kDocuments[] = {
    "<a/>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><child attr=\"1\" b='two'>text</child><empty/></root>",
    "<a x=\"&lt;&amp;&gt;&quot;&apos;\" y='&#233;&#x1F600;' z=\"1 &gt; 0\"><b>&amp;&lt;&gt;&quot;</b></a>",
    "<a><b><![CDATA[<not a tag> & stuff]]></b><c><![CDATA[x]]]]><![CDATA[>y]]></c><d><![CDATA[a]]]]><![CDATA[>]]><![CDATA[]]></d></a>",
    "<a><b>&#65;&#x42;&#233;&#x4E2D;&#x10348;&#38;#38;</b><c>a]]&gt;b</c></a>",
    "<a><b>text <![CDATA[& more]]> and &amp; the rest</b><c><![CDATA[x]]>y</c></a>",
    "<secci\xC3\xB3n nombre=\"Jos\xC3\xA9\"><ciudad>M\xC3\xA1laga</ciudad></secci\xC3\xB3n>",
    "<a><b>  spaced\n text  </b><c>\n</c></a>",
    "<!-- before --><?app data?><a><!-- inner --><b>1</b><!-- after --></a>",
    "<!DOCTYPE a [<!ELEMENT a ANY><!ENTITY e 'x'>]><a><b>x</b></a>",
    "<a><b></b><c/><d k=''/></a>",
    "<a>\n  <b>1</b>\n  <c k=\"v\" l=\"w\">2</c>\n</a>\n",
    // Tabs and line breaks kept in values only as references: raw, every reader sees spaces.
    "<a v=\"x&#9;y&#10;z&#13;w\" t='&#9;' n='&#10;&#13;&#10;'><b k=\"1&#9;2\">x</b></a>",
    ("<sequence><sequence><int>01</int><oid>1.2.840.113549.1.1.1</oid><null/></sequence>"
     "<contextSpecific tag=\"0\" constructed=\"1\"><octets>AAECAwQ=</octets></contextSpecific></sequence>"),
};

// One line per element ("E tag"), attribute ("A name=HEX") and leaf text ("T HEX"), "/"
// at an element's end; the text of an element with children is not compared.
std::string hexOf(const std::string& bytes) {
    // Each byte becomes two uppercase hex digits, high nibble first. The UTF-8 bytes C3 A9 give
    // "C3A9", matching Python's hex().upper(), so both sides compare byte for byte and a document
    // with line breaks still travels as one stdin line.
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

// The attributes in order, read back from their XML form.
std::vector<std::pair<std::string, std::string>> attributesOf(const TreeNode* node) {
    // The attribute XML is read as a run of ` name="value"` pairs, each with a space before it, as
    // describeTree also assumes when it skips the first character.
    std::vector<std::pair<std::string, std::string>> pairs;
    const AttributeSet* attributes = node->getAttributes();
    if (attributes == nullptr) return pairs;
    StringBuffer xml;
    attributes->appendAttributesXml(xml);
    const std::string text = xml.getString();
    // i sits on the space before a name. The name runs from i+1 to `="`, the value runs to the
    // next quote, and i then moves past that quote. This works because quotes inside values are
    // written as references.
    for (size_t i = 0; i < text.size();) {
        const size_t equals = text.find("=\"", i);
        const size_t close = text.find('"', equals + 2);
        StringBuffer value;
        const std::string escaped = text.substr(equals + 2, close - equals - 2);
        // Values are decoded again so they compare with the unescaped strings Python reports.
        appendXmlDecoded(value, escaped.data(), uint32_t(escaped.size()));
        pairs.emplace_back(text.substr(i + 1, equals - i - 1), value.getString());
        i = close + 1;
    }
    return pairs;
}

// Leaf text is written only for childless elements, the same rule the Python walk uses with len(e)
// == 0.
void describe(const TreeNode* node, std::string& out) {
    out += std::string("E ") + node->getTag() + "\n";
    for (const auto& [name, value] : attributesOf(node)) out += "A " + name + "=" + hexOf(value) + "\n";
    if (node->getNumChildren() == 0) out += "T " + hexOf(node->getContent()) + "\n";
    for (int32_t i = 0; i < node->getNumChildren(); ++i) describe(node->getChild(i), out);
    out += "/\n";
}

std::string describeOurs(const std::string& xml) {
    // Parsed without trimming, because Python keeps whitespace inside leaf text. A document with
    // no root gives an empty string.
    ParsedTree tree(xml, false);
    std::string out;
    if (tree.root) describe(tree.root, out);
    return out;
}

// Reads one hex-encoded document per stdin line and prints the same line format as describe, then
// a "====" separator after each document.
constexpr const char* kDescribe = R"(
import sys, xml.etree.ElementTree as ET
def walk(e, out):
    out.append('E ' + e.tag)
    for k, v in e.attrib.items():
        out.append('A ' + k + '=' + v.encode().hex().upper())
    if len(e) == 0:
        out.append('T ' + (e.text or '').encode().hex().upper())
    for c in e:
        walk(c, out)
    out.append('/')
for line in sys.stdin:
    out = []
    walk(ET.fromstring(bytes.fromhex(line.strip())), out)
    print('\n'.join(out))
    print('====')
)";

// What Python makes of each document, in order.
std::vector<std::string> describedByPython(const std::vector<std::string>& documents) {
    // One hex line per document keeps the documents apart whatever bytes they hold.
    std::string input;
    for (const std::string& document : documents) input += hexOf(document) + "\n";
    int status = -1;
    const std::string output = runPython(kDescribe, "", input, &status);
    EXPECT_EQ(status, 0) << output;
    std::vector<std::string> trees;
    std::istringstream lines(output);
    std::string tree;
    // A tree is complete only when its "====" arrives. If the script stops early, fewer trees come
    // back and the size check in the caller fails.
    for (std::string line; std::getline(lines, line);) {
        if (line == "====") {
            trees.push_back(tree);
            tree.clear();
        } else {
            tree += line + "\n";
        }
    }
    return trees;
}

std::string written(const std::string& xml) {
    // The text is loaded without trimming and written back with getXml. A failed load is recorded,
    // but whatever output exists is still returned.
    ClsXml document;
    LogNull log;
    StringBuffer text;
    text.appendN(xml.data(), uint32_t(xml.size()));
    EXPECT_TRUE(document.loadXml(text, false, log)) << xml;
    StringBuffer out;
    document.getXml(out);
    return std::string(out.getString(), out.getSize());
}

TEST(XmlPeer, OurTreeIsTheTreePythonReads) {
    const std::vector<std::string> documents(std::begin(kDocuments), std::end(kDocuments));
    const std::vector<std::string> python = describedByPython(documents);
    ASSERT_EQ(python.size(), documents.size());
    // Each document must give the same element, attribute and leaf-text lines in our reader as in
    // Python's.
    for (size_t i = 0; i < documents.size(); ++i) EXPECT_EQ(describeOurs(documents[i]), python[i]) << documents[i];
}

// Every written form must pass xmllint with exit status 0. Python's reading of the written form
// must also equal our reading of the original, so the tree survives a save.
TEST(XmlPeer, WhatWeWriteIsWellFormedAndReadsBackTheSame) {
    std::vector<std::string> outputs;
    for (const char* document : kDocuments) {
        outputs.push_back(written(document));
        int status = -1;
        const TempFile file(outputs.back());
        // xmllint's stderr is merged into complaints so a failure shows its messages.
        const std::string complaints = runTool(std::string("xmllint --noout ") + file.path() + " 2>&1", "", &status);
        EXPECT_EQ(status, 0) << outputs.back() << "\n" << complaints;
    }
    const std::vector<std::string> python = describedByPython(outputs);
    ASSERT_EQ(python.size(), outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(describeOurs(kDocuments[i]), python[i]) << outputs[i];
}

// Mixed content: the text of an element and after each child, as Python reads them, the
// whitespace our indentation adds set aside.
constexpr const char* kDescribeMixed = R"(
import sys, xml.etree.ElementTree as ET
def walk(e, out):
    out.append('E ' + e.tag + ' ' + (e.text or '').strip().encode().hex())
    for c in e:
        walk(c, out)
    out.append('/ ' + (e.tail or '').strip().encode().hex())
for line in sys.stdin:
    out = []
    walk(ET.fromstring(bytes.fromhex(line.strip())), out)
    print(' '.join(out))
)";

std::vector<std::string> mixedByPython(const std::vector<std::string>& documents) {
    std::string input;
    for (const std::string& document : documents) input += hexOf(document) + "\n";
    int status = -1;
    // The mixed script prints exactly one joined line per document, so no separator is needed.
    // strip() sets aside the whitespace our indentation adds around children.
    const std::string output = runPython(kDescribeMixed, "", input, &status);
    EXPECT_EQ(status, 0) << output;
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every node's content as our reader joins it, depth first.
std::string contentsOurs(const std::string& xml) {
    ParsedTree tree(xml);
    std::string out;
    // A depth-first walk with an explicit stack. Children are pushed last to first, so for
    // <a><b/><c/></a> the order is a, then b, then c.
    std::vector<const TreeNode*> pending{tree.root};
    while (!pending.empty()) {
        const TreeNode* node = pending.back();
        pending.pop_back();
        // A null root is skipped, so a document without an element gives an empty string.
        if (node == nullptr) continue;
        out += std::string(node->getTag()) + "=" + hexOf(node->getContent()) + " ";
        for (int32_t i = node->getNumChildren(); i-- > 0;) pending.push_back(node->getChild(i));
    }
    return out;
}

TEST(XmlPeer, MixedContentKeepsItsOrderThroughLoadAndSave) {
    const std::vector<std::string> documents = {
        "<p>Hello <b>big</b> world, <i>again</i>!</p>",
        "<a><b/><![CDATA[after <the> child]]></a>",
        "<a>t<b/><![CDATA[c]]>u<d/>v &amp; w</a>",
        "<a><b>1<c/>2</b>3<d/></a>",
        "<a>only text</a>",
    };
    std::vector<std::string> outputs;
    for (const std::string& document : documents) outputs.push_back(written(document));
    // Python reads both the input and our output, and the two readings must match line for line.
    const std::vector<std::string> given = mixedByPython(documents), ours = mixedByPython(outputs);
    ASSERT_EQ(given.size(), documents.size());
    ASSERT_EQ(ours.size(), documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        EXPECT_EQ(ours[i], given[i]) << documents[i] << "\nwritten as\n" << outputs[i];
        EXPECT_EQ(contentsOurs(outputs[i]), contentsOurs(documents[i])) << outputs[i];
    }
}

}  // namespace
