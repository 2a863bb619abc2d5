/*
 * Models an XML element and the tree it belongs to. A node has a tag (stored inline when short, on
 * the heap otherwise), optional content and attributes, a children array and parent and sibling
 * links. It also points to its tree's TreeInfo, which the root owns. Text mixed with children is
 * kept as one content string, and a TextPlaces list records after how many children each piece
 * stood, so a writer can interleave them again. References are counted both per node and for the
 * whole tree. Most methods first check the node's validity byte and answer null, 0 or false on a
 * destroyed node.
 */
#include "text/xml/TreeNode.h"

#include <cstring>
#include <new>

#include "foundation/ArrayAlloc.h"
#include "foundation/AttributeSet.h"
#include "foundation/ExtIntArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "text/xml/TreeInfo.h"
#include "text/xml/XmlText.h"

namespace {

// ASCII letters and digits, "!-.:_", and every byte from 0x80 up, so multi-byte UTF-8 characters
// survive.
bool isTagByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80 || c == '!' ||
           c == '-' || c == '.' || c == ':' || c == '_';
}

// Removes the other bytes in place: "my tag<>" becomes "mytag".
void cleanTagChars(char* p) {
    char* kept = p;
    for (; *p; ++p) {
        if (isTagByte(static_cast<unsigned char>(*p))) *kept++ = *p;
    }
    *kept = '\0';
}

// A destructor's last store must not be optimised away: later checks read it.
void storeValidity(uint8_t& byte, uint8_t value) { *static_cast<volatile uint8_t*>(&byte) = value; }

// Attribute names are cleaned as tags are, and made to start as an XML name may.
bool cleanAttributeName(StringBuffer& name) {
    name.toXmlTagName();
    const char first = name.getString()[0];
    // For example, a cleaned name "1st" becomes "A1st". An empty name starts with '\0' and is left
    // as it is.
    if ((first >= '0' && first <= '9') || first == '-' || first == '.') return name.prepend("A");
    return true;
}

}  // namespace

// ---- TreeInfo ----

TreeInfo::~TreeInfo() {
    if (!isValid()) Psdk::corruptObjectFound();
    // The object is marked destroyed before its parts go, so nodes reached during the deletes see
    // it as invalid.
    storeValidity(m_validity, kDestroyed);
    delete doctype;
    delete processingInstructions;
    doctype = processingInstructions = nullptr;
    // The declaration and the stylesheets are root nodes of their own one-node trees, so deleting
    // each one also deletes that node's own TreeInfo.
    if (declaration != nullptr && declaration->isValid()) delete declaration;
    declaration = nullptr;
    for (int32_t i = 0; i < stylesheets.getSize(); ++i) {
        TreeNode* node = static_cast<TreeNode*>(stylesheets.elementAt(i));
        if (node != nullptr && node->isValid()) delete node;
    }
    stylesheets.clearPointers();
}

TreeInfo* TreeInfo::createNewObject() { return newObject<TreeInfo>(); }

// ---- Creation, tags and destruction ----

TreeNode::TreeNode() { m_tag.inlineText[0] = '\0'; }

TreeNode* TreeNode::createNewObject() { return newObject<TreeNode>(); }

// The tree count starts at 0. The caller that keeps the root takes the first reference.
TreeNode* TreeNode::createRoot(const char* tag) {
    TreeNode* node = createNewObject();
    if (node == nullptr) return nullptr;
    TreeInfo* info = TreeInfo::createNewObject();
    if (info == nullptr) {
        delete node;
        return nullptr;
    }
    node->setTag(tag);
    info->root = node;
    node->m_document = info;
    return node;
}

// A null parent makes the new node the root of a tree of its own.
TreeNode* TreeNode::createChild(TreeNode* parent, const char* tag) {
    if (parent == nullptr) return createRoot(tag);
    if (!parent->isValid() || !parent->ensureChildren()) return nullptr;
    TreeNode* node = createNewObject();
    if (node == nullptr) return nullptr;
    node->setTag(tag);
    // The node goes into the array before it is linked. If the append fails, the node is deleted
    // and the parent is unchanged.
    if (!parent->m_children->appendPtr(node)) {
        delete node;
        return nullptr;
    }
    parent->linkAsLastChild(node);
    return node;
}

// The child is already the last item of the children array.
void TreeNode::linkAsLastChild(TreeNode* child) {
    const int32_t count = m_children->getSize();
    // The new child is at count - 1, so its predecessor is at count - 2. For example, with 3
    // children the element at index 1 becomes its previous sibling.
    TreeNode* previous = count > 1 ? static_cast<TreeNode*>(m_children->elementAt(count - 2)) : nullptr;
    child->m_prevSibling = previous;
    child->m_nextSibling = nullptr;
    if (previous != nullptr) previous->m_nextSibling = child;
    child->m_parent = this;
    child->m_document = m_document;
}

bool TreeNode::ensureChildren() {
    if (m_children == nullptr) m_children = ExtPtrArray::createNewObject();
    return m_children != nullptr;
}

void TreeNode::setTag(const char* tag) {
    if (!isValid()) return;
    freeHeapTag();
    if (tag == nullptr) tag = "";
    const size_t length = std::strlen(tag);
    // A tag of up to kMaxInlineTag bytes is copied with its terminator into the node itself. A
    // longer tag gets a heap block.
    if (length <= kMaxInlineTag) {
        std::memcpy(m_tag.inlineText, tag, length + 1);
    } else if (char* block = length < 0xFFFFFFFFu ? newCharArray(uint32_t(length) + 1) : nullptr) {
        std::memcpy(block, tag, length + 1);
        m_tag.heapText = block;
        m_tagInline = 0;
    } else {
        // When the allocation fails, the node is tagged "outOfMemory" instead of being left
        // untagged.
        std::memcpy(m_tag.inlineText, "outOfMemory", 12);
    }
    // Cleaning happens after storing, so the kept tag can be shorter than the one given.
    cleanTagChars(tagStorage());
}

void TreeNode::freeHeapTag() {
    if (m_tagInline) return;
    freeByteArray(m_tag.heapText);
    // The node is back to an empty inline tag, so setTag can store the next tag either way.
    m_tag.inlineText[0] = '\0';
    m_tagInline = 1;
}

const char* TreeNode::getTag() const {
    if (!isValid()) return nullptr;
    return m_tagInline ? m_tag.inlineText : m_tag.heapText;
}

bool TreeNode::tagEquals(const char* tag) const {
    if (!isValid()) return false;
    return std::strcmp(getTag(), tag ? tag : "") == 0;
}

TreeNode::~TreeNode() {
    // A destroyed node keeps its pointers, so a second destruction frees nothing twice.
    if (!isValid()) return;
    freeHeapTag();
    delete m_content;
    m_content = nullptr;
    forgetTextPlaces();
    delete m_attributes;
    m_attributes = nullptr;
    // Descendants go before the children array that lists them.
    destroyDescendants();
    delete m_children;
    m_children = nullptr;
    m_parent = m_nextSibling = m_prevSibling = nullptr;
    m_nodeRefCount = 0;
    // Only the root deletes the TreeInfo. Destroying any other node leaves the document data to
    // the tree.
    if (m_document != nullptr && m_document->isValid() && m_document->root == this) delete m_document;
    m_document = nullptr;
    storeValidity(m_validity, kDestroyed);
}

// Deletes every descendant without recursion: down the last child to a leaf, delete it,
// and on with its parent, so each node is deleted once its children are gone.
void TreeNode::destroyDescendants() {
    // For example, take A with children B and C, where C has a child D. The walk steps into C,
    // deletes D, pops and deletes the now childless C, then deletes B and stops at A.
    TreeNode* node = this;
    for (;;) {
        ExtPtrArray* kids = node->m_children;
        if (kids != nullptr && kids->getSize() > 0) {
            TreeNode* last = static_cast<TreeNode*>(kids->lastElement());
            const bool alive = last != nullptr && last->isValid();
            if (alive && last->getNumChildren() > 0) {
                node = last;
                continue;
            }
            // An invalid entry is popped without being deleted.
            kids->pop();
            if (alive) delete last;
            continue;
        }
        if (node == this) return;
        TreeNode* parent = node->m_parent;
        // node is its parent's last child, because the walk only steps into last children, so pop
        // removes exactly node.
        parent->m_children->pop();
        // node has no children left, so its own destructor finds nothing more to delete.
        delete node;
        node = parent;
    }
}

// ---- Content ----

const char* TreeNode::getContent() const {
    if (!isValid()) return nullptr;
    return m_content ? m_content->getString() : "";
}

uint32_t TreeNode::getContentSize() const { return isValid() && m_content ? m_content->getSize() : 0; }

int32_t TreeNode::getContentIntValue() const { return isValid() && m_content ? m_content->intValue() : 0; }

bool TreeNode::hasContent() const { return isValid() && m_content && m_content->getSize() > 0; }

bool TreeNode::contentEquals(const char* text) const {
    if (!isValid()) return false;
    return std::strcmp(m_content ? m_content->getString() : "", text ? text : "") == 0;
}

StringBuffer* TreeNode::getOrCreateContent() {
    if (!isValid()) return nullptr;
    // Content is made on first request, with a growth step of 120 bytes.
    if (m_content == nullptr) m_content = StringBuffer::createNewWithIncrement(120);
    return m_content;
}

void TreeNode::removeContent() {
    if (!isValid()) return;
    delete m_content;
    m_content = nullptr;
    // The piece offsets describe the content that was just removed, so they go with it.
    forgetTextPlaces();
}

// ---- Mixed content ----

// Per piece of the content: its place (how many children came before it), start and
// end; the content size they describe; and the writer's position in both lists.
struct TextPlaces {
    // Triples of place, start and end, for example (0,0,2),(1,2,6).
    ExtIntArray pieces;
    uint32_t contentSize = 0;
    // The child index appendPiecesAfter expects next, so sequential output needs no search.
    int32_t childHint = 0;
    // The index into pieces where the next write resumes.
    int32_t nextPiece = 0;
};

void TreeNode::forgetTextPlaces() {
    delete m_textPlaces;
    m_textPlaces = nullptr;
}

// Text before the first child needs no place; the first piece after one makes the list,
// counting what came before as the piece at place 0. A piece that goes straight on from
// the previous one at the same place joins it.
void TreeNode::notePiece(uint32_t before, uint32_t start, uint32_t end) {
    // Example: "ab" stands before the first child, and "cd" arrives at bytes 2 to 4 with before =
    // 2. The list becomes (0,0,2),(1,2,4). A later piece at place 1 from 4 to 6 extends it to
    // (1,2,6).
    const int32_t place = getNumChildren();
    if (m_textPlaces == nullptr) {
        if (place == 0) return;
        m_textPlaces = new (std::nothrow) TextPlaces;
        if (m_textPlaces == nullptr) return;
        ExtIntArray& first = m_textPlaces->pieces;
        if (before > 0 && !(first.append(0) && first.append(0) && first.append(int32_t(before)))) {
            forgetTextPlaces();
            return;
        }
    }
    ExtIntArray& pieces = m_textPlaces->pieces;
    const int32_t n = pieces.getSize();
    bool noted;
    if (n >= 3 && pieces.elementAt(n - 3) == place && uint32_t(pieces.elementAt(n - 1)) == start) {
        pieces.removeAt(n - 1);
        noted = pieces.append(int32_t(end));
    } else {
        noted = pieces.append(place) && pieces.append(int32_t(start)) && pieces.append(int32_t(end));
    }
    // A failed append drops the whole list rather than keep it partial.
    if (!noted) {
        forgetTextPlaces();
        return;
    }
    // hasTextPlaces compares this size with the content's size, so any content change that
    // bypasses notePiece makes the list ignored.
    m_textPlaces->contentSize = end;
}

bool TreeNode::childSinceLastPiece() const {
    const int32_t n = m_textPlaces ? m_textPlaces->pieces.getSize() : 0;
    // Without a list, any child at all counts as coming after the last piece.
    return getNumChildren() > (n >= 3 ? m_textPlaces->pieces.elementAt(n - 3) : 0);
}

void TreeNode::dropLeadingBytesOfPieces(uint32_t count) {
    if (m_textPlaces == nullptr) return;
    const uint32_t size = getContentSize();
    TextPlaces* shifted = new (std::nothrow) TextPlaces;
    const ExtIntArray& pieces = m_textPlaces->pieces;
    // Example with count = 3: (0,0,2) becomes (0,0,0) and is dropped, and (1,2,6) becomes (1,0,3).
    // Ends are clipped to the current content size.
    for (int32_t i = 0; shifted != nullptr && i + 2 < pieces.getSize(); i += 3) {
        const uint32_t start = uint32_t(pieces.elementAt(i + 1)), end = uint32_t(pieces.elementAt(i + 2));
        const uint32_t newStart = start > count ? start - count : 0;
        uint32_t newEnd = end > count ? end - count : 0;
        if (newEnd > size) newEnd = size;
        if (newEnd <= newStart) continue;
        ExtIntArray& kept = shifted->pieces;
        if (!(kept.append(pieces.elementAt(i)) && kept.append(int32_t(newStart)) && kept.append(int32_t(newEnd)))) {
            delete shifted;
            shifted = nullptr;
        }
    }
    // The old list goes in every case. When the new list could not be built, the node has no
    // places at all.
    forgetTextPlaces();
    if (shifted == nullptr) return;
    shifted->contentSize = size;
    m_textPlaces = shifted;
}

bool TreeNode::hasTextPlaces() const {
    return isValid() && m_textPlaces != nullptr && m_content != nullptr &&
           m_content->getSize() == m_textPlaces->contentSize;
}

void TreeNode::appendFirstPieces(StringBuffer& out) const {
    m_textPlaces->childHint = 0;
    m_textPlaces->nextPiece = 0;
    // With children, only the pieces before the first child are written now. Without children,
    // every piece is written.
    appendPiecesUpTo(out, getNumChildren() > 0 ? 0 : INT32_MAX);
}

void TreeNode::appendPiecesUpTo(StringBuffer& out, int32_t lastPlace) const {
    const ExtIntArray& pieces = m_textPlaces->pieces;
    int32_t& i = m_textPlaces->nextPiece;
    // i is the shared nextPiece, so successive calls continue where the previous one stopped.
    for (; i + 2 < pieces.getSize() && pieces.elementAt(i) <= lastPlace; i += 3) {
        const uint32_t start = uint32_t(pieces.elementAt(i + 1)), end = uint32_t(pieces.elementAt(i + 2));
        // Pieces whose offsets no longer fit the content are skipped instead of read.
        if (start >= end || end > m_content->getSize()) continue;
        const char* text = m_content->getString() + start;
        if (m_cdata) appendCdataSections(out, text, end - start);
        else appendXmlEscaped(out, text, end - start);
    }
}

// The pieces that stood after the child: those of its place, and after the last child
// every later one (children may have been removed since).
void TreeNode::appendPiecesAfter(StringBuffer& out, const TreeNode* child) const {
    if (!hasTextPlaces()) return;
    const int32_t count = getNumChildren();
    int32_t index = m_textPlaces->childHint;
    // The hint is checked first. On a miss, a linear search looks for the child, and a child not
    // found here writes nothing.
    if (getChild(index) != child) {
        index = 0;
        while (index < count && getChild(index) != child) ++index;
        if (index == count) return;
    }
    m_textPlaces->childHint = index + 1;
    bool last = true;
    // The child counts as last when no valid sibling follows it. It then takes every remaining
    // piece, including those of places whose children were removed.
    for (const TreeNode* next = child->m_nextSibling; next != nullptr && last; next = next->m_nextSibling)
        last = !next->isValid();
    // For example, the child at index 0 takes the pieces up to place 1, which is the text between
    // it and the next child.
    appendPiecesUpTo(out, last ? INT32_MAX : index + 1);
}

// ---- Children ----

int32_t TreeNode::getNumChildren() const { return isValid() && m_children ? m_children->getSize() : 0; }

TreeNode* TreeNode::getChild(int32_t index) const {
    if (!isValid() || m_children == nullptr) return nullptr;
    return static_cast<TreeNode*>(m_children->elementAt(index));
}

TreeNode* TreeNode::getRoot() const {
    // A node without valid document data has no root, even when it has parents.
    if (!isValid() || m_document == nullptr || !m_document->isValid()) return nullptr;
    return m_document->root;
}

namespace {

// The first child, in document order, that matches.
template <typename Matches>
TreeNode* findChild(const TreeNode* parent, Matches matches) {
    const int32_t count = parent->getNumChildren();
    for (int32_t i = 0; i < count; ++i) {
        TreeNode* child = parent->getChild(i);
        if (child != nullptr && matches(child)) return child;
    }
    return nullptr;
}

}  // namespace

TreeNode* TreeNode::getChildWithTag(const char* tag, const StringPair* pair) const {
    return findChild(this, [&](const TreeNode* child) {
        return child->tagEquals(tag) && (pair == nullptr || child->hasAttrPair(*pair));
    });
}

TreeNode* TreeNode::getNthChildWithTag(int32_t n, const char* tag) const {
    // The lambda decrements the captured n on every tag match, so n = 2 returns the third match
    // and n = 0 the first.
    return findChild(this, [&](const TreeNode* child) { return child->tagEquals(tag) && n-- == 0; });
}

TreeNode* TreeNode::getNthChildWithContent(int32_t n, const char* text) const {
    return findChild(this, [&](const TreeNode* child) { return child->contentEquals(text) && n-- == 0; });
}

// ---- Attributes ----

AttributeSet* TreeNode::ensureAttributes(bool noDuplicates, bool lowercase) {
    // The flags take effect only when the set is created. The flags of later calls are ignored.
    if (m_attributes == nullptr) {
        m_attributes = AttributeSet::createNewObject();
        if (m_attributes == nullptr) return nullptr;
        m_attributes->setNoDuplicates(noDuplicates);
        m_attributes->setLowercaseNames(lowercase);
    }
    return m_attributes;
}

bool TreeNode::addAttributeSb(StringBuffer& name, const char* value, uint32_t valueLength, bool noDuplicates,
                              bool lowercase) {
    // The caller's buffer is cleaned in place, so the name it holds afterwards is the stored one.
    if (!isValid() || !cleanAttributeName(name)) return false;
    AttributeSet* attributes = ensureAttributes(noDuplicates, lowercase);
    return attributes != nullptr && attributes->addAttributeSb(name, value, valueLength);
}

bool TreeNode::addAttribute(const char* name, uint32_t nameLength, const char* value, uint32_t valueLength,
                            bool noDuplicates, bool lowercase) {
    if (!isValid() || name == nullptr || nameLength == 0) return false;
    StringBuffer copy;
    // A name that cleaning empties, such as "<>", is refused before anything is stored.
    if (!copy.appendN(name, nameLength) || !cleanAttributeName(copy) || copy.getSize() == 0) return false;
    return addAttributeSb(copy, value, valueLength, noDuplicates, lowercase);
}

bool TreeNode::getAttrValue(const char* name, StringBuffer& out) const {
    // out is cleared first, so it is empty when false is returned.
    out.clear();
    return isValid() && m_attributes && m_attributes->getAttrValue(name, out);
}

void TreeNode::removeAttribute(const char* name) {
    if (isValid() && m_attributes) m_attributes->removeAllNamed(name);
}

bool TreeNode::hasAttrWithValue(const char* name, const char* value) const {
    return isValid() && m_attributes && m_attributes->hasAttrWithValue(name, value);
}

bool TreeNode::hasAttrPair(const StringPair& pair) const { return hasAttrWithValue(pair.getName(), pair.getValue()); }

bool TreeNode::hasAttrWithValueMatch(const char* name, const char* pattern) const {
    return isValid() && m_attributes && m_attributes->hasAttrWithValueMatch(name, pattern);
}

int32_t TreeNode::getNumAttributes() const { return isValid() && m_attributes ? m_attributes->getNumAttributes() : 0; }

// ---- Structure ----

bool TreeNode::appendChild(TreeNode* child) { return insertChildAt(getNumChildren(), child); }

bool TreeNode::insertChildAt(int32_t index, TreeNode* child) {
    // A node that already has a parent has to be detached first. Self-insertion is refused.
    if (!isValid() || child == nullptr || child == this || !child->isValid() || child->m_parent != nullptr) return false;
    // A node from this same tree is refused, which keeps ancestors from becoming their own
    // descendants.
    if (m_document != nullptr && child->m_document == m_document) return false;
    if (m_document == nullptr) {
        // Without document data the tree cannot be told by it: refuse an ancestor of ours.
        for (const TreeNode* up = m_parent; up != nullptr; up = up->m_parent) {
            if (up == child) return false;
        }
    }
    const int32_t count = getNumChildren();
    // index may equal count, which appends at the end.
    if (index < 0 || index > count || !ensureChildren()) return false;
    m_children->insertAt(index, child);
    // The size check confirms that insertAt really added the child.
    if (m_children->getSize() != count + 1) return false;

    int32_t references = 0;
    // A child that was a root brings its own TreeInfo. Its reference count is carried over, and
    // the TreeInfo is deleted along with its declaration, doctype and stylesheets.
    if (TreeInfo* info = child->m_document; info != nullptr && info->isValid()) {
        references = info->treeRefCount.load();
        if (info->root == child) info->root = nullptr;
        delete info;
    }
    child->m_document = nullptr;

    TreeNode* previous = index > 0 ? getChild(index - 1) : nullptr;
    TreeNode* next = getChild(index + 1);
    child->m_prevSibling = previous;
    child->m_nextSibling = next;
    if (previous != nullptr) previous->m_nextSibling = child;
    if (next != nullptr) next->m_prevSibling = child;
    child->m_parent = this;

    // Handles on the moved subtree now count against this tree, so it is not deleted under them.
    if (m_document != nullptr && m_document->isValid()) m_document->treeRefCount += references;
    // The whole subtree gets this tree's document data, or none when this node has none.
    child->setTreeInfoRecursive(m_document);
    return true;
}

// A preorder walk without recursion: first down to the first child, otherwise up until a valid
// next sibling is found, stopping on return to this node.
void TreeNode::setTreeInfoRecursive(TreeInfo* info) {
    if (!isValid()) return;
    TreeNode* node = this;
    for (;;) {
        node->m_document = info;
        if (TreeNode* first = node->getFirstChild(); first != nullptr && first->isValid()) {
            node = first;
            continue;
        }
        while (node != this && (node->m_nextSibling == nullptr || !node->m_nextSibling->isValid())) {
            node = node->m_parent;
        }
        if (node == this) return;
        node = node->m_nextSibling;
    }
}

// ---- Document data ----

namespace {

void replaceText(StringBuffer*& slot, const char* text) {
    delete slot;
    slot = nullptr;
    // Null or empty text leaves the slot null, which stands for absent.
    if (text != nullptr && *text != '\0') slot = StringBuffer::createNewFromStr(text);
}

}  // namespace

void TreeNode::setDoctype(const char* text) {
    if (isValid() && m_document && m_document->isValid()) replaceText(m_document->doctype, text);
}

void TreeNode::setProcessingInstructions(const char* text) {
    if (isValid() && m_document && m_document->isValid()) replaceText(m_document->processingInstructions, text);
}

// A pseudo-attribute of the document's declaration; not found without a declaration.
bool TreeNode::getDeclarationValue(const char* name, StringBuffer& out) const {
    if (!isValid() || m_document == nullptr || !m_document->isValid()) return false;
    const TreeNode* declaration = m_document->declaration;
    return declaration != nullptr && declaration->getAttrValue(name, out);
}

void TreeNode::getEncoding(StringBuffer& out, bool& found) const { found = getDeclarationValue("encoding", out); }

void TreeNode::getStandalone(StringBuffer& out, bool& found) const { found = getDeclarationValue("standalone", out); }

void TreeNode::setEncoding(const char* encoding) {
    if (!isValid() || m_document == nullptr || !m_document->isValid()) return;
    TreeNode*& declaration = m_document->declaration;
    // Without a declaration, one is made as a one-node "xml" tree with version "1.0".
    if (declaration == nullptr) {
        declaration = createRoot("xml");
        if (declaration == nullptr) return;
        StringBuffer version("version");
        declaration->addAttributeSb(version, "1.0", 3, true, false);
    }
    // The old encoding is removed before the new one is added, and a null encoding leaves it
    // removed.
    declaration->removeAttribute("encoding");
    if (encoding != nullptr) {
        StringBuffer name("encoding");
        declaration->addAttributeSb(name, encoding, uint32_t(std::strlen(encoding)), true, false);
    }
}

void TreeNode::setEncodingIfAbsent(const char* encoding) {
    StringBuffer current;
    bool found = false;
    getEncoding(current, found);
    // An existing encoding is never changed, whatever its value.
    if (!found) setEncoding(encoding);
}

// ---- References ----

bool TreeNode::incTreeRefCount() {
    if (!isValid()) return false;
    // The node count rises even without document data, but the call then answers false.
    ++m_nodeRefCount;
    if (m_document == nullptr || !m_document->isValid()) return false;
    ++m_document->treeRefCount;
    return true;
}

bool TreeNode::decTreeRefCount() {
    if (!isValid()) return false;
    bool counted = true;
    if (m_document != nullptr) {
        if (!m_document->isValid()) {
            counted = false;
        } else {
            int32_t count = m_document->treeRefCount.load();
            // The compare-exchange loop never takes the tree count below 0: at 0 it stops and
            // reports false, and at 1 it goes to 0.
            do {
                if (count <= 0) {
                    counted = false;
                    break;
                }
            } while (!m_document->treeRefCount.compare_exchange_weak(count, count - 1));
        }
    }
    if (m_nodeRefCount > 0) {
        --m_nodeRefCount;
    } else {
        // Without a node reference, false is returned even though the tree count may already have
        // dropped.
        counted = false;
    }
    return counted;
}

int32_t TreeNode::getTreeRefCount() const {
    if (!isValid() || m_document == nullptr || !m_document->isValid()) return 0;
    return m_document->treeRefCount.load();
}

void TreeNode::deleteTree() {
    if (!isValid() || m_document == nullptr || !m_document->isValid()) return;
    TreeNode* root = m_document->root;
    // Deleting the root frees every node of the tree and the TreeInfo, and this node becomes
    // invalid with them.
    if (root != nullptr && root->isValid()) delete root;
}
