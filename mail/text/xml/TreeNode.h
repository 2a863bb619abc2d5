#pragma once
// One element of an XML tree: its tag (held inside the node up to 15 bytes), its text
// with entities already decoded, its attributes in order and its children. All text is
// UTF-8 bytes, compared exactly. Every node of a tree shares one TreeInfo, which the root
// owns; deleting the root destroys the whole tree. A node's validity byte is checked by
// every operation: a damaged or destroyed node answers 0, false or null and changes
// nothing. Nothing here recurses, so a tree may nest as deep as memory allows.
#include <cstdint>

#include "foundation/TarnvikObject.h"

class AttributeSet;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class ParseEngine;
class ProgressMonitor;
class StringBuffer;
class StringPair;
class TreeInfo;
struct TextPlaces;

class TreeNode : public TarnvikObject {
public:
    static constexpr uint32_t kMaxInlineTag = 15;

    TreeNode();
    ~TreeNode() override;
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    // Null when memory runs out.
    static TreeNode* createNewObject();
    static TreeNode* createRoot(const char* tag);                     // with a TreeInfo of its own
    static TreeNode* createChild(TreeNode* parent, const char* tag);  // a root when parent is null

    bool isValid() const { return m_validity == kValid; }

    // The tag is set once, on a new node, and keeps only ASCII letters and digits,
    // "!-.:_" and bytes of 0x80 and above; "outOfMemory" when its copy cannot be made.
    void setTag(const char* tag);
    const char* getTag() const;
    bool tagEquals(const char* tag) const;
    bool isTagInline() const { return m_tagInline != 0; }

    const char* getContent() const;   // "" when there is none
    uint32_t getContentSize() const;
    int32_t getContentIntValue() const;
    bool hasContent() const;          // present and not empty
    bool contentEquals(const char* text) const;   // null and absent read as ""
    StringBuffer* getOrCreateContent();
    void removeContent();
    bool isCdata() const { return m_cdata != 0; }   // written back as CDATA
    void setCdata(bool on) { m_cdata = on ? 1 : 0; }

    int32_t getNumChildren() const;
    TreeNode* getChild(int32_t index) const;
    TreeNode* getFirstChild() const { return getChild(0); }
    TreeNode* getNextSibling() const { return isValid() ? m_nextSibling : nullptr; }
    TreeNode* getPrevSibling() const { return isValid() ? m_prevSibling : nullptr; }
    TreeNode* getParent() const { return isValid() ? m_parent : nullptr; }
    TreeNode* getRoot() const;
    TreeInfo* getTreeInfo() const { return isValid() ? m_document : nullptr; }

    // Children in document order; with a pair, the child must also have that attribute value.
    TreeNode* getChildWithTag(const char* tag, const StringPair* pair = nullptr) const;
    TreeNode* getNthChildWithTag(int32_t n, const char* tag) const;
    TreeNode* getNthChildWithContent(int32_t n, const char* text) const;

    // Names are cleaned as tags are, and get an "A" in front when they begin with a digit,
    // '-' or '.'. The two flags take effect when the node's first attribute is added.
    bool addAttributeSb(StringBuffer& name, const char* value, uint32_t valueLength, bool noDuplicates,
                        bool lowercase);
    bool addAttribute(const char* name, uint32_t nameLength, const char* value, uint32_t valueLength,
                      bool noDuplicates, bool lowercase);
    bool getAttrValue(const char* name, StringBuffer& out) const;   // out emptied first
    void removeAttribute(const char* name);
    bool hasAttrWithValue(const char* name, const char* value) const;
    bool hasAttrPair(const StringPair& pair) const;
    bool hasAttrWithValueMatch(const char* name, const char* pattern) const;   // '*' wildcards
    int32_t getNumAttributes() const;
    const AttributeSet* getAttributes() const { return isValid() ? m_attributes : nullptr; }

    // Grafting: the child is a root of another tree (or a lone node); its TreeInfo is
    // dropped and its reference count joins this tree's. False, and nothing changed, for
    // null, this node, a node with a parent or a node of this tree.
    bool appendChild(TreeNode* child);
    bool insertChildAt(int32_t index, TreeNode* child);
    void setTreeInfoRecursive(TreeInfo* info);

    // Document data, kept in the node's TreeInfo.
    void setDoctype(const char* text);                 // null or "" leaves none
    void setProcessingInstructions(const char* text);
    void getEncoding(StringBuffer& out, bool& found) const;
    void getStandalone(StringBuffer& out, bool& found) const;
    void setEncoding(const char* encoding);            // creates a version 1.0 declaration when needed
    void setEncodingIfAbsent(const char* encoding);

    // Breadth-first from start (start itself first, then level by level in document
    // order). With an after node only the nodes that come after it are tested.
    static TreeNode* searchForTag(TreeNode* start, const TreeNode* after, const char* tag);
    static TreeNode* searchForContent(TreeNode* start, const TreeNode* after, const char* tag,
                                      const char* pattern);
    static TreeNode* searchForAttribute(TreeNode* start, const TreeNode* after, const char* tag,
                                        const char* name, const char* pattern);
    // In the same order, every node's content decoded as Base64 into out; a short content
    // with src="ext" instead names a block of external by its index.
    static void accumulateBase64Content(TreeNode* start, DataBuffer& out, const ExtPtrArray* external);

    // References held by handles. Only the tree's count decides when the tree dies; neither
    // count goes below 0.
    bool incTreeRefCount();
    bool decTreeRefCount();
    int32_t getTreeRefCount() const;
    void deleteTree();   // deletes this node's root, and with it the tree

    // Reading (a forgiving reader: it never rejects a document). The root receives the
    // last top-level element, or null when the text holds none; false only when memory
    // for a CDATA section runs out. A null log discards its messages.
    static bool parseXml(ParseEngine& engine, LogBase* log, ProgressMonitor* progress, TreeNode*& root,
                         bool trim, bool noDuplicates, bool lowercase);
    static bool parseXmlString(const StringBuffer& text, LogBase* log, ProgressMonitor* progress,
                               TreeNode*& root, bool trim, bool noDuplicates, bool lowercase);
    // The file is converted to UTF-8 by its byte-order mark or declared encoding first.
    static bool parseXmlFile(const char* path, LogBase* log, ProgressMonitor* progress, TreeNode*& root,
                             bool trim, bool noDuplicates, bool lowercase);
    static bool loadXmlFileAsUtf8(const char* path, DataBuffer& out, LogBase& log);

    // Writing: CR LF line ends, 4 spaces per level (at most 50 levels' worth); a tree's root
    // is preceded by its document's declaration, stylesheets, DOCTYPE and instructions.
    void serializeXml(StringBuffer& out, int32_t index, int32_t depth, bool omitDeclaration);

private:
    static constexpr uint8_t kValid = 0xCE;
    static constexpr uint8_t kDestroyed = 0x31;
    friend class TreeInfo;
    friend class XmlReader;

    void freeHeapTag();
    bool getDeclarationValue(const char* name, StringBuffer& out) const;
    char* tagStorage() { return m_tagInline ? m_tag.inlineText : m_tag.heapText; }
    ExtPtrArray* children() const { return m_children; }
    bool ensureChildren();
    void linkAsLastChild(TreeNode* child);
    AttributeSet* ensureAttributes(bool noDuplicates, bool lowercase);
    void destroyDescendants();
    void appendOpenTag(StringBuffer& out, int32_t depth) const;
    void appendContentXml(StringBuffer& out) const;
    // Mixed content. The reader notes where each piece of text stood among the children
    // (it reads them joined into one content), so the writer puts what followed a child
    // back after it. The places describe the content only while it has the size they
    // were noted for; after any other change it is written whole, before the children.
    // The piece is [start, end); the content held `before` bytes before the piece's joint.
    void notePiece(uint32_t before, uint32_t start, uint32_t end);
    bool childSinceLastPiece() const;
    void dropLeadingBytesOfPieces(uint32_t count);   // the content lost its first count bytes
    bool hasTextPlaces() const;
    // The writer visits the children in order: each call goes on from where the last one
    // stopped, writing every piece up to that place.
    void appendFirstPieces(StringBuffer& out) const;   // starts the walk: the text before any child
    void appendPiecesUpTo(StringBuffer& out, int32_t lastPlace) const;
    void appendPiecesAfter(StringBuffer& out, const TreeNode* child) const;
    void forgetTextPlaces();
    void appendCloseTag(StringBuffer& out, int32_t depth) const;
    void appendDocumentProlog(StringBuffer& out, bool omitDeclaration);

    StringBuffer* m_content = nullptr;
    TextPlaces* m_textPlaces = nullptr;   // mixed content only
    TreeInfo* m_document = nullptr;
    union {
        char inlineText[kMaxInlineTag + 1];
        char* heapText;
    } m_tag;
    uint8_t m_tagInline = 1;
    uint8_t m_cdata = 0;
    int32_t m_nodeRefCount = 0;
    AttributeSet* m_attributes = nullptr;
    ExtPtrArray* m_children = nullptr;
    TreeNode* m_parent = nullptr;
    TreeNode* m_nextSibling = nullptr;
    TreeNode* m_prevSibling = nullptr;
    uint8_t m_validity = kValid;
};
