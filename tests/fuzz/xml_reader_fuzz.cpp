// Hostile text through the XML reader with both whitespace settings, then the writer,
// the reader again on what was written, and the path language over the result. The first
// byte chooses the settings.
#include <cstdint>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "text/xml/ClsXml.h"
#include "text/xml/TreeNode.h"

namespace {
constexpr const char* kPaths[] = {
    "sequence|int|*",   "[0]|[1]|*",       "/T/oid|..|(tag)", "/C/oid,1.2*|..|$", "/A/a,b,*|*",
    "x{y}|*",           "a[-1]|*",         "..|*",            "*",                "/A/a|*",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool trim = data[0] & 1;
    const bool noDuplicates = data[0] & 2;
    const bool lowercase = data[0] & 4;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data + 1), uint32_t(size - 1));
    LogNull log;

    TreeNode* root = nullptr;
    if (!TreeNode::parseXmlString(text, &log, nullptr, root, trim, noDuplicates, lowercase) || root == nullptr) {
        return 0;
    }
    StringBuffer written;
    root->serializeXml(written, 0, 0, false);
    DataBuffer bytes;
    TreeNode::accumulateBase64Content(root, bytes, nullptr);
    root->deleteTree();

    ClsXml xml;
    if (!xml.loadXml(written, !trim, log)) return 0;
    XString out;
    for (const char* path : kPaths) {
        xml.TarnvikXmlPath(path, out, log);
        xml.GetRoot2();
    }
    ClsXml* child = xml.GetChild(0);
    StringBuffer again;
    xml.getXml(again);
    delete child;
    return 0;
}
