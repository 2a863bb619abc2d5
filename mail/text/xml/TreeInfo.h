#pragma once
// What belongs to a whole XML document rather than to one element: its root, the
// declaration (a one-node tree whose attributes are version, encoding, standalone), the
// "xml-stylesheet" instructions (one-node trees likewise), the DOCTYPE text and the text
// of other processing instructions, each entry followed by "\n", and the number of
// references handles hold on the tree's nodes. The root node owns its TreeInfo; the
// TreeInfo owns its texts and its declaration and stylesheet nodes, not the root.
#include <atomic>
#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "foundation/TarnvikObject.h"

class StringBuffer;
class TreeNode;

class TreeInfo : public TarnvikObject {
public:
    TreeInfo() = default;
    ~TreeInfo() override;   // a damaged object ends the process
    TreeInfo(const TreeInfo&) = delete;
    TreeInfo& operator=(const TreeInfo&) = delete;
    static TreeInfo* createNewObject();   // null when memory runs out

    bool isValid() const { return m_validity == kValid; }

    TreeNode* root = nullptr;
    TreeNode* declaration = nullptr;      // owned
    ExtPtrArray stylesheets;              // owned nodes
    StringBuffer* processingInstructions = nullptr;   // owned; null when empty
    StringBuffer* doctype = nullptr;                  // owned; null when empty
    // Shared by every handle on the tree; a tree still serves one thread at a time.
    std::atomic<int32_t> treeRefCount{0};

private:
    static constexpr uint8_t kValid = 0xCE;
    static constexpr uint8_t kDestroyed = 0x31;
    friend class TreeNode;
    uint8_t m_validity = kValid;
};
