// The path language of ClsXml: steps separated by '|', then one final command.
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "text/xml/ClsXml.h"
#include "text/xml/TreeNode.h"

namespace {

// Space and the bytes from tab through carriage return (9 to 13), the set scanf skips in the C
// locale.
bool isScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal integer as scanf's "%d" reads it: leading whitespace and a sign allowed,
// anything after the digits ignored. False when no digit follows.
bool scanDecimal(const char* p, int32_t& value) {
    while (isScanSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits stop adding once n passes 0x7FFFFFFF, so n cannot overflow int64. For example,
        // "99999999999" ends clamped at 2147483647, and "-7" gives -7.
        if (n <= 0x7FFFFFFF) n = n * 10 + (*p - '0');
    }
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
    value = int32_t(negative ? -n : n);
    return true;
}

bool beginsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// One step from position; null when it leads nowhere.
TreeNode* ClsXml::walkStep(TreeNode* position, const char* step, LogBase& log) const {
    if (std::strcmp(step, "..") == 0) return position->getParent();
    // The search starts at position and covers what TreeNode::searchForTag walks.
    if (beginsWith(step, "/T/")) return TreeNode::searchForTag(position, nullptr, step + 3);
    if (beginsWith(step, "/C/")) {
        StringBuffer tag(step + 3);
        const char* comma = std::strchr(step + 3, ',');
        const char* pattern = comma ? comma + 1 : "";
        // For "/C/item,a*", the tag drops strlen(",a*") = 3 characters and becomes "item", with
        // pattern "a*". Without a comma the pattern is "".
        if (comma) tag.shorten(uint32_t(std::strlen(comma)));
        return TreeNode::searchForContent(position, nullptr, tag.getString(), pattern);
    }
    if (beginsWith(step, "/A/")) {
        const char* firstComma = std::strchr(step + 3, ',');
        const char* secondComma = firstComma ? std::strchr(firstComma + 1, ',') : nullptr;
        if (secondComma == nullptr) {
            log.logData("InvalidCmd", step);
            return nullptr;
        }
        StringBuffer tag;
        StringBuffer name;
        // For "/A/item,id,4*", the tag is "item", the name is "id" and the pattern is "4*".
        tag.appendN(step + 3, uint32_t(firstComma - (step + 3)));
        name.appendN(firstComma + 1, uint32_t(secondComma - firstComma - 1));
        return TreeNode::searchForAttribute(position, nullptr, tag.getString(), name.getString(), secondComma + 1);
    }
    // Brackets are checked before braces, so a step holding both counts as indexed. For
    // "entry[2]", n is 2, giving the third child tagged "entry". For "[1]", the tag is empty and
    // the second child is taken.
    if (const char* bracket = std::strchr(step, '[')) {
        int32_t n = 0;
        StringBuffer tag;
        if (scanDecimal(bracket + 1, n)) {
            tag.appendN(step, uint32_t(bracket - step));
            tag.trimWhitespace();
        } else {
            tag.append(step);   // brackets and all: no tag has them, so nothing matches
        }
        return tag.getSize() == 0 ? position->getChild(n) : position->getNthChildWithTag(n, tag.getString());
    }
    if (const char* brace = std::strchr(step, '{')) {
        const char* close = std::strchr(brace + 1, '}');
        if (close == nullptr) return nullptr;
        StringBuffer content;
        content.appendN(brace + 1, uint32_t(close - brace - 1));
        // Exact content match only: "{abc}" takes the first child whose whole content is "abc".
        return position->getNthChildWithContent(0, content.getString());
    }
    if (*step == '\0') return position;
    return position->getNthChildWithTag(0, step);
}

bool ClsXml::TarnvikXmlPath(const char* pathUtf8, XString& out, LogBase& log) {
    CritSecExitor lock(*this);
    if (!assertTreeValid(log)) return false;
    out.clearAndFree();
    if (pathUtf8 == nullptr) return false;

    // The walk moves a position of its own; the cursor moves only by a final "$".
    TreeNode* position = m_tree;
    const char* piece = pathUtf8;
    StringBuffer step;
    // The text after the last '|' is the final command, so "a|b[1]|*" walks "a" and then "b[1]". A
    // path with no '|' is only a final command, so a plain "tag" falls to the default case.
    for (const char* bar; (bar = std::strchr(piece, '|')) != nullptr; piece = bar + 1) {
        step.clear();
        step.appendN(piece, uint32_t(bar - piece));
        position = walkStep(position, step.getString(), log);
        if (position == nullptr || !position->isValid()) return false;
    }

    switch (*piece) {
    // A path ending in '|', such as "a|", only checks that the walk succeeds.
    case '\0': return true;
    case '*':
        out.appendUtf8(position->getContent());
        return true;
    // When the walk ends where the cursor already is, no references move.
    case '$': return position == m_tree || moveTo(position);
    case '(': {
        StringBuffer name(piece + 1);
        // For "(id)" the name is "id". Without ')' the rest of the text is the name.
        name.truncateAtFirstChar(')');
        StringBuffer value;
        if (!position->getAttrValue(name.getString(), value)) return false;
        out.appendUtf8(value.getString());
        return true;
    }
    default: return false;
    }
}
