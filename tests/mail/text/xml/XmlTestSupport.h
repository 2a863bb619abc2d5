#pragma once
// A tree written compactly for comparisons: tag, attributes in braces, content in quotes,
// children in parentheses: a{k=v}'x'(b'y',c).
#include <string>

#include "foundation/AttributeSet.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "text/xml/TreeNode.h"

inline std::string describeTree(const TreeNode* node) {
    if (node == nullptr) return "null";
    std::string text = node->getTag();
    if (const AttributeSet* attributes = node->getAttributes()) {
        StringBuffer xml;
        attributes->appendAttributesXml(xml);
        text += "{" + std::string(xml.getString() + 1) + "}";
    }
    if (node->getContentSize() > 0 || node->hasContent()) text += "'" + std::string(node->getContent()) + "'";
    if (node->getNumChildren() > 0) {
        text += "(";
        for (int32_t i = 0; i < node->getNumChildren(); ++i) text += (i ? "," : "") + describeTree(node->getChild(i));
        text += ")";
    }
    return text;
}

// Parses text; the caller deletes the tree with deleteTree.
inline TreeNode* parseText(const std::string& text, bool trim = true) {
    StringBuffer sb;
    sb.appendN(text.data(), uint32_t(text.size()));
    TreeNode* root = nullptr;
    LogNull log;
    TreeNode::parseXmlString(sb, &log, nullptr, root, trim, false, false);
    return root;
}

inline std::string serialized(TreeNode* node, int32_t index = 0, int32_t depth = 0) {
    StringBuffer out;
    node->serializeXml(out, index, depth, false);
    return std::string(out.getString(), out.getSize());
}

// Owns a parsed tree for the length of a test.
class ParsedTree {
public:
    explicit ParsedTree(const std::string& text, bool trim = true) : root(parseText(text, trim)) {}
    ~ParsedTree() {
        if (root) root->deleteTree();
    }
    ParsedTree(const ParsedTree&) = delete;
    ParsedTree& operator=(const ParsedTree&) = delete;
    TreeNode* root;
};
