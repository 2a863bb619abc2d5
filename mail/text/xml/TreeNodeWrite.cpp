// The XML writer: indented text with CR LF line ends. The walk follows parent and sibling
// links instead of recursing, so any depth writes in constant stack.
#include "foundation/AttributeSet.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "text/xml/TreeInfo.h"
#include "text/xml/TreeNode.h"
#include "text/xml/XmlText.h"

namespace {

constexpr int32_t kMaxIndentLevels = 50;

void appendIndent(StringBuffer& out, int32_t depth) {
    if (depth > kMaxIndentLevels) depth = kMaxIndentLevels;
    if (depth > 0) out.appendCharN(' ', uint32_t(depth) * 4);
}

const char* writtenTag(const char* tag) { return *tag ? tag : "nothing"; }

// The next sibling a walk goes on with, passing over damaged nodes.
TreeNode* nextLiveSibling(const TreeNode* node) {
    TreeNode* next = node->getNextSibling();
    while (next != nullptr && !next->isValid()) next = next->getNextSibling();
    return next;
}

TreeNode* firstLiveChild(const TreeNode* node) {
    const int32_t count = node->getNumChildren();
    for (int32_t i = 0; i < count; ++i) {
        TreeNode* child = node->getChild(i);
        if (child != nullptr && child->isValid()) return child;
    }
    return nullptr;
}

}  // namespace

void TreeNode::appendOpenTag(StringBuffer& out, int32_t depth) const {
    appendIndent(out, depth);
    out.appendChar('<');
    out.append(writtenTag(getTag()));
    if (m_attributes != nullptr) m_attributes->appendAttributesXml(out);
    if (hasContent() || getNumChildren() > 0) {
        out.appendChar('>');
    } else {
        out.append(" />\r\n");
    }
}

// Mixed content writes here only what came before the first child (all of it once the
// children are gone); the rest follows the children it followed.
void TreeNode::appendContentXml(StringBuffer& out) const {
    if (!hasContent()) return;
    if (hasTextPlaces()) {
        appendFirstPieces(out);
        return;
    }
    if (m_cdata) {
        appendCdataSections(out, m_content->getString(), m_content->getSize());
    } else {
        appendXmlEscaped(out, m_content->getString(), m_content->getSize());
    }
}

void TreeNode::appendCloseTag(StringBuffer& out, int32_t depth) const {
    if (getNumChildren() > 0) appendIndent(out, depth);
    out.append("</");
    out.append(writtenTag(getTag()));
    out.append(">\r\n");
}

// The declaration (standalone always last), stylesheet lines, DOCTYPE and instructions.
void TreeNode::appendDocumentProlog(StringBuffer& out, bool omitDeclaration) {
    TreeNode* declaration = m_document->declaration;
    if (!omitDeclaration && declaration != nullptr && declaration->isValid()) {
        out.append("<?xml");
        if (declaration->m_attributes != nullptr) {
            StringBuffer standalone;
            if (declaration->getAttrValue("standalone", standalone)) {
                declaration->removeAttribute("standalone");
                StringBuffer name("standalone");
                declaration->addAttributeSb(name, standalone.getString(), standalone.getSize(), false, false);
            }
            declaration->m_attributes->appendAttributesXml(out);
        }
        out.append(" ?>\r\n");
    }
    for (int32_t i = 0; i < m_document->stylesheets.getSize(); ++i) {
        const auto* stylesheet = static_cast<const TreeNode*>(m_document->stylesheets.elementAt(i));
        if (stylesheet == nullptr || !stylesheet->isValid() || stylesheet->m_attributes == nullptr) continue;
        out.append("<?xml-stylesheet");
        stylesheet->m_attributes->appendAttributesXml(out);
        out.append(" ?>\r\n");
    }
    if (m_document->doctype != nullptr && m_document->doctype->getSize() > 0) {
        out.appendSb(*m_document->doctype);
        out.append("\r\n");
    }
    if (m_document->processingInstructions != nullptr && m_document->processingInstructions->getSize() > 0) {
        out.appendSb(*m_document->processingInstructions);
        out.append("\r\n");
    }
}

void TreeNode::serializeXml(StringBuffer& out, int32_t index, int32_t depth, bool omitDeclaration) {
    if (!isValid() || m_document == nullptr || !m_document->isValid()) return;
    if (m_document->root == this) {
        appendDocumentProlog(out, omitDeclaration);
    } else if (index == 0) {
        // A first child begins a new line after its parent's open tag and content.
        out.append("\r\n");
    }
    const TreeNode* node = this;
    for (;;) {
        node->appendOpenTag(out, depth);
        node->appendContentXml(out);
        if (const TreeNode* child = firstLiveChild(node)) {
            out.append("\r\n");
            node = child;
            ++depth;
            continue;
        }
        if (node->hasContent()) node->appendCloseTag(out, depth);
        // Close every element whose last child has just been written.
        while (node != this) {
            node->m_parent->appendPiecesAfter(out, node);
            if (const TreeNode* next = nextLiveSibling(node)) {
                node = next;
                break;
            }
            node = node->m_parent;
            --depth;
            node->appendCloseTag(out, depth);
        }
        if (node == this) return;
    }
}
