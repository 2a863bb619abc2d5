#pragma once
// An XML document seen through a cursor: the current node of a TreeNode tree. Loading,
// writing, moving the cursor, reading the current node, and a path language that walks
// several steps in one call ("sequence|sequence[1]|$"). Objects made by GetChild and
// GetSelf stand on the same tree, which lives until the last object on it lets it go.
// Every operation holds the object's own lock; objects sharing a tree lock only
// themselves, so such objects must serve one thread at a time.
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/TarnvikCritSec.h"

class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;
class TreeNode;
class XString;
struct MarkerTestAccess;

class ClsXml : public ClsBase, public TarnvikCritSec {
public:
    ClsXml();   // on a new tree whose root is "unnamed"
    ~ClsXml() override;
    ClsXml(const ClsXml&) = delete;
    ClsXml& operator=(const ClsXml&) = delete;
    static ClsXml* createNewCls();   // null when memory runs out

    // A text without '<', shorter than 100 bytes and ending in ".xml" names a file. The
    // cursor goes to the new root; false, and the old tree kept, when no element was read.
    bool loadXml(const StringBuffer& text, bool trim, LogBase& log);
    bool loadXmlFile(const char* path, bool trim, LogBase& log);
    // The current node's subtree, replacing out; at the root the declaration first (its
    // encoding set to "utf-8" when it has none).
    bool getXml(StringBuffer& out);
    bool Clear();   // a new "unnamed" tree

    // Cursor moves; false, and no move, when there is no such node.
    void GetRoot2();
    bool GetParent2();
    bool FirstChild2();
    bool NextSibling2();
    bool GetChild2(int32_t index);
    // New objects on a node of this tree (the caller deletes them); null when there is none.
    ClsXml* GetChild(int32_t index);
    ClsXml* GetSelf();

    // Steps separated by '|' from the current node, then a final command: "*" appends the
    // content to out, "$" moves the cursor there, "(name)" appends an attribute's value.
    // Steps: "tag", "tag[n]", "[n]", "..", "{content}", "/T/tag", "/C/tag,pattern",
    // "/A/tag,name,pattern" (patterns with '*'). False when a step finds nothing; the
    // cursor then stays.
    bool TarnvikXmlPath(const char* pathUtf8, XString& out, LogBase& log);
    bool TarnvikPath(XString& path, XString& out);

    // The current node.
    int32_t numChildren();
    bool tagEquals(const char* tag);
    bool contentEquals(const char* text);
    const char* getContentPtr();   // "" when none; valid until the content changes
    uint32_t getContentSize();
    int32_t getContentInt();
    bool getContentSb(StringBuffer& out);   // replaces out's text when there is content
    bool getContent(XString& out);
    int32_t getAttrValueInt(const char* name);
    bool hasAttrWithValue(const char* name, const char* value);
    bool getChildContent(const char* tag, StringBuffer& out);   // the first child with that tag
    bool childContentEquals(const char* tag, const char* text);
    // Every node's content from here, breadth-first, decoded as Base64 (see TreeNode).
    bool accumulateBase64Content(DataBuffer& out, const ExtPtrArray* external);

    LogBase& log() { return m_log; }

private:
    friend struct MarkerTestAccess;
    static constexpr uint32_t kMarker = 0x11BBDCE9;

    // The entry of the operations that log: clear the log, open the context, check the cursor.
    class Entry;
    bool assertTreeValid(LogBase& log);
    bool checkTreeValid();
    void replaceTree(const char* rootTag);
    void releaseTree();
    ClsXml* createForNode(TreeNode* node);
    bool moveTo(TreeNode* target);
    TreeNode* walkStep(TreeNode* position, const char* step, LogBase& log) const;

    uint32_t m_marker;
    uint8_t m_emitDeclaration = 1;
    TreeNode* m_tree = nullptr;
};
