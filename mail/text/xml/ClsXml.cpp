/*
 * Gives callers a cursor over a tree of TreeNode elements. Every object holds one counted
 * reference on the node it stands on, and the count is kept in the tree's TreeInfo. Cursor moves
 * pass that reference from node to node through moveTo. createForNode gives a second object its
 * own reference on a node, and releaseTree deletes the whole tree when the last reference goes.
 * Loads parse into a separate root and swap it in only after an element was read. Logging
 * operations start with an Entry: it takes the lock, clears the log, opens a context and checks
 * the tree.
 */
#include "text/xml/ClsXml.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "foundation/ValidityMarker.h"
#include "foundation/XString.h"
#include "text/xml/TreeNode.h"

// Members are built in declaration order, so the lock is taken before clearedLog clears the log
// and the context opens. On destruction the context closes before the lock is released.
class ClsXml::Entry {
public:
    Entry(ClsXml& xml, const char* method) : m_lock(xml), m_context(clearedLog(xml), method) {
        xml.logTarnvikVersion();
        // valid is set last. assertTreeValid may already have swapped a damaged tree for a new
        // "rroot" one and still answer false, so the call in progress fails.
        valid = xml.assertTreeValid(xml.m_log);
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    static LogBase& clearedLog(ClsXml& xml) {
        checkMarker(xml.m_marker, kMarker);
        xml.m_log.clearLog();
        return xml.m_log;
    }

    CritSecExitor m_lock;
    LogContextExitor m_context;

public:
    bool valid = false;
};

// When createRoot runs out of memory, m_tree stays null, and every later Entry reports "m_tree is
// null." and answers false.
ClsXml::ClsXml() : m_marker(kMarker) { replaceTree("unnamed"); }

ClsXml::~ClsXml() {
    // A marker other than kMarker skips all cleanup. Clearing the marker afterwards makes a second
    // destruction of the same object return here too.
    if (m_marker != kMarker) return;
    CritSecExitor lock(*this);
    releaseTree();
    clearMarker(m_marker);
}

ClsXml* ClsXml::createNewCls() { return newObject<ClsXml>(); }

// ---- The tree the object stands on ----

bool ClsXml::assertTreeValid(LogBase& log) {
    if (m_tree == nullptr) {
        log.logError("m_tree is null.");
        return false;
    }
    if (!m_tree->isValid()) {
        log.logError("m_tree is invalid.");
        // The object goes on with a fresh root, so the next call succeeds on an empty tree, while
        // this one still fails.
        replaceTree("rroot");
        return false;
    }
    return true;
}

// The quiet counterpart of assertTreeValid, for reads that neither log nor clear the log.
bool ClsXml::checkTreeValid() {
    checkMarker(m_marker, kMarker);
    if (m_tree == nullptr) return false;
    if (!m_tree->isValid()) {
        replaceTree("rRoot");
        return false;
    }
    return true;
}

// A damaged node is abandoned, not released: nothing of it can be trusted.
void ClsXml::replaceTree(const char* rootTag) {
    m_tree = TreeNode::createRoot(rootTag);
    // The new root's tree count goes from 0 to 1, and that reference belongs to this object.
    if (m_tree != nullptr) m_tree->incTreeRefCount();
}

void ClsXml::releaseTree() {
    // An invalid tree is not counted down or deleted, but the object still lets go of it.
    if (m_tree != nullptr && m_tree->isValid()) {
        m_tree->decTreeRefCount();
        // Deletion happens only when this object held the last reference. Other objects from
        // GetChild or GetSelf keep the tree alive.
        if (m_tree->getTreeRefCount() == 0) m_tree->deleteTree();
    }
    m_tree = nullptr;
}

ClsXml* ClsXml::createForNode(TreeNode* node) {
    // The new object starts on its own "unnamed" tree. releaseTree deletes that tree (its count
    // goes 1 to 0) before the object takes the node, and a null or invalid node leaves it on the
    // fresh tree.
    ClsXml* xml = createNewCls();
    if (xml == nullptr) return nullptr;
    xml->m_emitDeclaration = m_emitDeclaration;
    if (node != nullptr && node->isValid()) {
        xml->releaseTree();
        xml->m_tree = node;
        node->incTreeRefCount();
    }
    return xml;
}

// The reference moves: taken on the target before it is dropped on the old node, so the
// tree's count never passes through 0.
bool ClsXml::moveTo(TreeNode* target) {
    // m_tree is not checked here, because callers reach moveTo only after Entry or assertTreeValid
    // found it valid. For example, a tree count of 1 goes to 2, then back to 1.
    if (target == nullptr || !target->isValid()) return false;
    target->incTreeRefCount();
    m_tree->decTreeRefCount();
    m_tree = target;
    return true;
}

// ---- Loading and writing ----

namespace {

// A text without any element reads without a parser message, yet it is no document:
// the caller's log says why the load failed.
bool foundElement(bool parsed, const TreeNode* root, LogBase& log) {
    if (parsed && root == nullptr) log.logError("No XML element found.");
    return parsed && root != nullptr;
}

}  // namespace

bool ClsXml::loadXml(const StringBuffer& text, bool trim, LogBase& log) {
    CritSecExitor lock(*this);
    checkMarker(m_marker, kMarker);
    if (!assertTreeValid(log)) return false;
    // For example, "data/config.xml" has no '<', is under 100 bytes and ends in ".xml" (in any
    // case), so it is read as a path.
    if (!text.containsChar('<') && text.getSize() < 100 && text.endsWithNoCase(".xml")) {
        return loadXmlFile(text.getString(), trim, log);
    }
    TreeNode* root = nullptr;
    const bool parsed = TreeNode::parseXmlString(text, &log, nullptr, root, trim, false, false);
    if (!foundElement(parsed, root, log)) return false;
    // The old reference is dropped first. releaseTree leaves m_tree null, and only then does the
    // new root become current with a count of 1.
    releaseTree();
    m_tree = root;
    root->incTreeRefCount();
    return true;
}

bool ClsXml::loadXmlFile(const char* path, bool trim, LogBase& log) {
    CritSecExitor lock(*this);
    checkMarker(m_marker, kMarker);
    if (!assertTreeValid(log)) return false;
    // A null path becomes "". Whitespace around the path is dropped before it reaches the parser.
    StringBuffer trimmed(path ? path : "");
    trimmed.trimWhitespace();
    TreeNode* root = nullptr;
    const bool parsed = TreeNode::parseXmlFile(trimmed.getString(), &log, nullptr, root, trim, false, false);
    if (!foundElement(parsed, root, log)) return false;
    releaseTree();
    m_tree = root;
    root->incTreeRefCount();
    return true;
}

bool ClsXml::getXml(StringBuffer& out) {
    // out is cleared before the lock and the check, so it is empty whenever false is returned.
    out.clearAndFree();
    CritSecExitor lock(*this);
    if (!checkTreeValid()) return false;
    if (m_tree->getRoot() == m_tree) m_tree->setEncodingIfAbsent("utf-8");
    m_tree->serializeXml(out, 0, 0, m_emitDeclaration == 0);
    return true;
}

bool ClsXml::Clear() {
    Entry entry(*this, "Clear");
    if (!entry.valid) return false;
    releaseTree();
    // Objects still standing on the old tree keep it alive. Only this object moves to the new
    // tree.
    replaceTree("unnamed");
    return true;
}

// ---- Cursor ----

void ClsXml::GetRoot2() {
    Entry entry(*this, "GetRoot2");
    if (!entry.valid) return;
    TreeNode* root = m_tree->getRoot();
    // A tree without valid document data gives a null root, which moveTo refuses.
    if (root != m_tree) moveTo(root);
}

bool ClsXml::GetParent2() {
    Entry entry(*this, "GetParent2");
    // The && keeps m_tree untouched when Entry found the tree invalid.
    return entry.valid && moveTo(m_tree->getParent());
}

bool ClsXml::FirstChild2() {
    Entry entry(*this, "FirstChild2");
    return entry.valid && moveTo(m_tree->getFirstChild());
}

bool ClsXml::NextSibling2() {
    Entry entry(*this, "NextSibling2");
    return entry.valid && moveTo(m_tree->getNextSibling());
}

bool ClsXml::GetChild2(int32_t index) {
    Entry entry(*this, "GetChild2");
    return entry.valid && moveTo(m_tree->getChild(index));
}

ClsXml* ClsXml::GetChild(int32_t index) {
    Entry entry(*this, "GetChild");
    if (!entry.valid) return nullptr;
    // The cursor stays where it is. The child gets a new object holding its own reference.
    TreeNode* child = m_tree->getChild(index);
    return child != nullptr ? createForNode(child) : nullptr;
}

ClsXml* ClsXml::GetSelf() {
    Entry entry(*this, "GetSelf");
    return entry.valid ? createForNode(m_tree) : nullptr;
}

bool ClsXml::TarnvikPath(XString& path, XString& out) {
    Entry entry(*this, "TarnvikPath");
    // TarnvikXmlPath takes the object's lock again while Entry holds it, and writes into the log
    // that Entry cleared.
    return entry.valid && TarnvikXmlPath(path.getUtf8(), out, m_log);
}

// ---- The current node ----

int32_t ClsXml::numChildren() {
    CritSecExitor lock(*this);
    return checkTreeValid() ? m_tree->getNumChildren() : 0;
}

bool ClsXml::tagEquals(const char* tag) {
    CritSecExitor lock(*this);
    return checkTreeValid() && m_tree->tagEquals(tag);
}

bool ClsXml::contentEquals(const char* text) {
    CritSecExitor lock(*this);
    return checkTreeValid() && m_tree->contentEquals(text);
}

const char* ClsXml::getContentPtr() {
    CritSecExitor lock(*this);
    // The pointer refers to the node's own content and stays in use after the lock is released on
    // return.
    return checkTreeValid() ? m_tree->getContent() : "";
}

uint32_t ClsXml::getContentSize() {
    CritSecExitor lock(*this);
    return checkTreeValid() ? m_tree->getContentSize() : 0;
}

int32_t ClsXml::getContentInt() {
    CritSecExitor lock(*this);
    return checkTreeValid() ? m_tree->getContentIntValue() : 0;
}

bool ClsXml::getContentSb(StringBuffer& out) {
    CritSecExitor lock(*this);
    if (!checkTreeValid()) return false;
    // Without content, out keeps whatever it held, and the call still answers true.
    if (m_tree->hasContent()) out.setString(m_tree->getContent());
    return true;
}

bool ClsXml::getContent(XString& out) {
    out.clearAndFree();
    CritSecExitor lock(*this);
    if (!checkTreeValid()) return false;
    if (m_tree->hasContent()) out.setFromUtf8(m_tree->getContent());
    return true;
}

int32_t ClsXml::getAttrValueInt(const char* name) {
    CritSecExitor lock(*this);
    if (!checkTreeValid()) return 0;
    StringBuffer trimmed(name ? name : "");
    trimmed.trimWhitespace();
    StringBuffer value;
    // A missing attribute and an attribute whose value reads as 0 both give 0.
    return m_tree->getAttrValue(trimmed.getString(), value) ? value.intValue() : 0;
}

bool ClsXml::hasAttrWithValue(const char* name, const char* value) {
    CritSecExitor lock(*this);
    return checkTreeValid() && m_tree->hasAttrWithValue(name, value);
}

bool ClsXml::getChildContent(const char* tag, StringBuffer& out) {
    out.clearAndFree();
    CritSecExitor lock(*this);
    if (!checkTreeValid()) return false;
    // The tag is used exactly as given. childContentEquals trims it first.
    const TreeNode* child = m_tree->getChildWithTag(tag);
    return child != nullptr && out.append(child->getContent());
}

bool ClsXml::childContentEquals(const char* tag, const char* text) {
    CritSecExitor lock(*this);
    if (!checkTreeValid()) return false;
    StringBuffer trimmed(tag ? tag : "");
    trimmed.trimWhitespace();
    const TreeNode* child = m_tree->getChildWithTag(trimmed.getString());
    return child != nullptr && child->contentEquals(text);
}

bool ClsXml::accumulateBase64Content(DataBuffer& out, const ExtPtrArray* external) {
    CritSecExitor lock(*this);
    if (!checkTreeValid()) return false;
    // The lock is held for the whole walk of the subtree.
    TreeNode::accumulateBase64Content(m_tree, out, external);
    return true;
}
