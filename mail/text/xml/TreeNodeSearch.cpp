// Breadth-first walks over a subtree: level by level, each level in document order.
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/TvQueue.h"
#include "foundation/Wildcard.h"
#include "text/xml/TreeNode.h"

namespace {

// Visits the start node, then its descendants level by level, until visit answers true;
// answers that node. Nodes up to and including after are walked but not visited. Two
// queues: the nodes still to visit, and the visited ones whose children come later.
template <typename Visit>
TreeNode* walkBreadthFirst(TreeNode* start, const TreeNode* after, Visit visit) {
    if (start == nullptr || !start->isValid()) return nullptr;
    _tvQueue toVisit;
    _tvQueue withChildren;
    toVisit.push(start);
    bool visiting = after == nullptr;
    while (toVisit.hasObjects()) {
        TreeNode* node = static_cast<TreeNode*>(toVisit.pop());
        if (visiting && visit(node)) return node;
        if (node == after) visiting = true;
        if (node->getNumChildren() > 0) withChildren.push(node);
        if (!toVisit.hasObjects() && withChildren.hasObjects()) {
            const TreeNode* parent = static_cast<TreeNode*>(withChildren.pop());
            const int32_t count = parent->getNumChildren();
            for (int32_t i = 0; i < count; ++i) {
                TreeNode* child = parent->getChild(i);
                if (child != nullptr && child->isValid()) toVisit.push(child);
            }
        }
    }
    return nullptr;
}

}  // namespace

TreeNode* TreeNode::searchForTag(TreeNode* start, const TreeNode* after, const char* tag) {
    return walkBreadthFirst(start, after, [tag](TreeNode* node) { return node->tagEquals(tag); });
}

TreeNode* TreeNode::searchForContent(TreeNode* start, const TreeNode* after, const char* tag, const char* pattern) {
    if (tag == nullptr) return nullptr;
    return walkBreadthFirst(start, after, [tag, pattern](TreeNode* node) {
        return node->tagEquals(tag) && wildcardMatch(node->getContent(), pattern ? pattern : "", true);
    });
}

TreeNode* TreeNode::searchForAttribute(TreeNode* start, const TreeNode* after, const char* tag, const char* name,
                                       const char* pattern) {
    return walkBreadthFirst(start, after, [tag, name, pattern](TreeNode* node) {
        return node->tagEquals(tag) && node->hasAttrWithValueMatch(name, pattern);
    });
}

void TreeNode::accumulateBase64Content(TreeNode* start, DataBuffer& out, const ExtPtrArray* external) {
    walkBreadthFirst(start, nullptr, [&out, external](TreeNode* node) {
        const uint32_t size = node->getContentSize();
        if (size < 8 && external != nullptr && node->hasAttrWithValue("src", "ext")) {
            const int32_t index = node->getContentIntValue();
            if (const auto* block = static_cast<const DataBuffer*>(external->elementAt(index)); index >= 0 && block) {
                out.appendBuffer(*block);
            }
        } else if (size > 0) {
            out.appendEncoded(node->getContent(), "base64");
        }
        return false;
    });
}
