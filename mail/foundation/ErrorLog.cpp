/*
 * Keeps a log as a tree of LogEntry2 nodes, where each context owns its children through an owning
 * ExtPtrArray. m_stack holds the open contexts with the root at the bottom: add appends to the
 * innermost one, enterContext attaches and pushes a child context, and leaveContext pops it,
 * records its time and prunes it when empty. Entries land in the right place only while each
 * enterContext is matched by a leaveContext. The three renderers walk the tree recursively from
 * the root and append to the caller's buffer without clearing it.
 */
#include "foundation/ErrorLog.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/StringBuffer.h"

// The children array owns its items, so deleting it frees the whole subtree.
LogEntry2::~LogEntry2() {
    delete m_tag;
    delete m_text;
    delete m_children;
}

ErrorLog::ErrorLog(const char* rootTag) : m_root(newEntry('C', rootTag, nullptr)) {
    // If the root cannot be pushed, the log stays empty: with no open context every add and
    // enterContext is dropped and the renderers write nothing.
    if (m_root != nullptr && !m_stack.appendPtr(m_root)) {
        delete m_root;
        m_root = nullptr;
    }
}

ErrorLog::~ErrorLog() { delete m_root; }

// A tag or text that cannot be copied stays null, and the renderers then skip the entry. Only
// contexts get a children array, and it is marked as owning.
LogEntry2* ErrorLog::newEntry(char kind, const char* tag, const char* text) const {
    LogEntry2* entry = newObject<LogEntry2>(kind);
    if (entry == nullptr) return nullptr;
    if (tag != nullptr) entry->m_tag = StringBuffer::createNewFromStr(tag);
    if (text != nullptr) entry->m_text = StringBuffer::createNewFromStr(text);
    if (kind == 'C') {
        entry->m_children = ExtPtrArray::createNewObject();
        if (entry->m_children != nullptr) entry->m_children->ownsItems = true;
    }
    return entry;
}

LogEntry2* ErrorLog::currentWithRoom() const {
    auto* current = static_cast<LogEntry2*>(m_stack.lastElement());
    if (current == nullptr || current->m_children == nullptr) return nullptr;
    // A full context takes nothing more, so its 10,001st entry is dropped, and so is any context
    // entered there.
    if (current->m_children->getSize() >= kMaxChildren) return nullptr;
    return current;
}

void ErrorLog::add(char kind, const char* tag, const char* text) {
    LogEntry2* current = currentWithRoom();
    if (current == nullptr) return;
    LogEntry2* entry = newEntry(kind, tag, text);
    // The entry is freed when the array cannot grow, so nothing leaks.
    if (entry != nullptr && !current->m_children->appendPtr(entry)) delete entry;
}

void ErrorLog::enterContext(const char* tag, uint32_t startTick) {
    LogEntry2* current = currentWithRoom();
    if (current == nullptr) return;
    LogEntry2* context = newEntry('C', tag, nullptr);
    if (context == nullptr) return;
    // This holds the start tick until leaveContext replaces it with the elapsed time.
    context->m_milliseconds = startTick;
    if (!current->m_children->appendPtr(context)) {
        delete context;
        return;
    }
    if (!m_stack.appendPtr(context)) {
        // Not entered after all: the matching leave closes the enclosing context.
        delete current->m_children->pop();
    }
}

uint32_t ErrorLog::leaveContext(bool timed, uint32_t nowTick) {
    // With only the root on the stack there is nothing to close.
    if (m_stack.getSize() < 2) return 0;
    auto* left = static_cast<LogEntry2*>(m_stack.pop());
    // Example: a context entered at tick 1000 and left at 1250 gets 250. A now tick that is not
    // after the start gives 0, and an untimed context is reset to 0 so that no time is rendered.
    if (timed && left->m_milliseconds != 0)
        left->m_milliseconds = nowTick > left->m_milliseconds ? nowTick - left->m_milliseconds : 0;
    else
        left->m_milliseconds = 0;
    const uint32_t elapsed = left->m_milliseconds;
    // An empty context directly under the root is kept, because pruning happens only while another
    // context is still open.
    if (m_stack.getSize() < 2) return elapsed;
    auto* parent = static_cast<LogEntry2*>(m_stack.lastElement());
    // If the parent's last child is a context with no children, or with no children array, it is
    // removed and freed.
    auto* last = static_cast<LogEntry2*>(parent->m_children->lastElement());
    if (last != nullptr && last->m_kind == 'C' && (last->m_children == nullptr || last->m_children->getSize() == 0))
        delete parent->m_children->pop();
    return elapsed;
}

namespace {

void indent(StringBuffer& out, int depth) { out.appendCharN(' ', static_cast<uint32_t>(2 * depth)); }

void appendMilliseconds(StringBuffer& out, const char* before, uint32_t ms, const char* after) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%" PRIu32, ms);
    out.append3(before, digits, after);
}

// --- XML: element names made valid, text that parses as text whatever it holds. ---

bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Characters outside XML names become '_'; a name that would start with a digit, '-'
// or '.' (or be empty) gets a leading '_'.
void appendXmlName(StringBuffer& out, const StringBuffer& tag) {
    const auto* p = reinterpret_cast<const unsigned char*>(tag.getString());
    const uint32_t n = tag.getSize();
    // Example: the tag "3d box" becomes "_3d_box", and each byte of a non-ASCII character becomes
    // one '_'.
    if (n == 0 || (isNameChar(p[0]) && !isNameStart(p[0]))) out.appendChar('_');
    for (uint32_t i = 0; i < n; ++i) out.appendChar(isNameChar(p[i]) ? static_cast<char>(p[i]) : '_');
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes), 0 when there is none.
uint32_t utf8SequenceLength(const unsigned char* p, uint32_t n) {
    const unsigned char c = p[0];
    uint32_t length;
    uint32_t min;
    // The lead byte fixes the length. C0, C1 and bytes from F5 up never start a valid sequence.
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) length = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, min = 0x10000;
    else return 0;
    if (length > n) return 0;
    // 0x7F >> length keeps the lead byte's payload bits, which are 5, 4 or 3 of them. Example: E2
    // 82 AC builds 0x02, then 0x82, then 0x20AC, so the length is 3.
    uint32_t code = c & (0x7F >> length);
    for (uint32_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (below min), values past U+10FFFF and surrogates, and then the two
    // noncharacters U+FFFE and U+FFFF.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code == 0xFFFE || code == 0xFFFF) return 0;
    return length;
}

bool isXmlControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// The value's bytes with what XML cannot carry (control characters, bytes that are not
// UTF-8) replaced by U+FFFD; "]]>" split across two CDATA sections when inCdata.
void appendXmlChars(StringBuffer& out, const StringBuffer& value, bool inCdata) {
    const auto* p = reinterpret_cast<const unsigned char*>(value.getString());
    const uint32_t n = value.getSize();
    for (uint32_t i = 0; i < n;) {
        // Example: inside CDATA, a]]>b is written as a]]]]><![CDATA[>b. The section closes after
        // the two brackets and reopens for the '>'.
        if (inCdata && p[i] == ']' && i + 2 < n && p[i + 1] == ']' && p[i + 2] == '>') {
            out.append("]]]]><![CDATA[>");
            i += 3;
            continue;
        }
        const uint32_t length = isXmlControl(p[i]) ? 0 : utf8SequenceLength(p + i, n - i);
        // Each byte that starts no valid sequence becomes one U+FFFD, so a truncated three-byte
        // sequence yields one per byte.
        if (length == 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
            continue;
        }
        out.appendN(reinterpret_cast<const char*>(p + i), length);
        i += length;
    }
}

void appendXmlValue(StringBuffer& out, const StringBuffer& value) {
    const char* s = value.getString();
    // CDATA is used only when the value holds a newline, tab, '&', '<' or '>'. Otherwise the value
    // has no markup characters and is written plainly, after the same character cleaning.
    const bool cdata = std::strpbrk(s, "\n\t&<>") != nullptr;
    if (cdata) out.append("<![CDATA[");
    appendXmlChars(out, value, cdata);
    if (cdata) out.append("]]>");
}

void renderXmlEntry(const LogEntry2& e, int depth, StringBuffer& out) {
    switch (e.m_kind) {
        case 'E':
        case 'I':
            // Entries that lack the parts their kind needs are skipped, and so are unknown kinds.
            if (e.m_text == nullptr) return;
            indent(out, depth);
            out.append(e.m_kind == 'E' ? "<error>" : "<info>");
            appendXmlValue(out, *e.m_text);
            out.append(e.m_kind == 'E' ? "</error>\r\n" : "</info>\r\n");
            return;
        case 'X':
            if (e.m_text == nullptr) return;
            indent(out, depth);
            // Raw XML text is appended unchanged, without the character cleaning that the other
            // kinds get.
            out.append2(e.m_text->getString(), "\r\n");
            return;
        case 'T':
            if (e.m_tag == nullptr || e.m_text == nullptr) return;
            indent(out, depth);
            out.appendChar('<');
            appendXmlName(out, *e.m_tag);
            out.appendChar('>');
            appendXmlValue(out, *e.m_text);
            out.append("</");
            appendXmlName(out, *e.m_tag);
            out.append(">\r\n");
            return;
        case 'C':
            if (e.m_tag == nullptr || e.m_children == nullptr) return;
            indent(out, depth);
            out.appendChar('<');
            appendXmlName(out, *e.m_tag);
            // A zero length writes no ms attribute.
            if (e.m_milliseconds != 0) appendMilliseconds(out, " ms=\"", e.m_milliseconds, "\"");
            out.append(">\r\n");
            for (int32_t i = 0; i < e.m_children->getSize(); ++i)
                renderXmlEntry(*static_cast<LogEntry2*>(e.m_children->elementAt(i)), depth + 1, out);
            indent(out, depth);
            out.append("</");
            appendXmlName(out, *e.m_tag);
            out.append(">\r\n");
            return;
        default:
            return;
    }
}

// --- Text and HTML. ---

void renderTextEntry(const LogEntry2& e, int depth, StringBuffer& out) {
    // A context prints as "tag(250ms):", then its children indented two more spaces, then "--tag".
    if (e.m_kind == 'C') {
        if (e.m_tag == nullptr || e.m_children == nullptr) return;
        indent(out, depth);
        out.appendSb(*e.m_tag);
        if (e.m_milliseconds != 0) appendMilliseconds(out, "(", e.m_milliseconds, "ms)");
        out.append(":\r\n");
        for (int32_t i = 0; i < e.m_children->getSize(); ++i)
            renderTextEntry(*static_cast<LogEntry2*>(e.m_children->elementAt(i)), depth + 1, out);
        indent(out, depth);
        out.append("--");
        out.appendSb(*e.m_tag);
        out.append("\r\n");
        return;
    }
    // Other kinds print their text, with 'T' entries prefixed by "tag: ". A 'T' entry without a
    // tag is skipped.
    if (e.m_text == nullptr || (e.m_kind == 'T' && e.m_tag == nullptr)) return;
    indent(out, depth);
    if (e.m_kind == 'T') out.append2(e.m_tag->getString(), ": ");
    out.appendSb(*e.m_text);
    out.append("\r\n");
}

// Escapes a copy so that the entry's own text is left as it is.
void appendEscaped(StringBuffer& out, const StringBuffer& text) {
    StringBuffer escaped;
    escaped.appendSb(text);
    escaped.encodeXmlEntities();
    out.appendSb(escaped);
}

// HTML nests contexts in blockquote elements instead of indenting, and entry text is
// entity-encoded.
void renderHtmlEntry(const LogEntry2& e, StringBuffer& out) {
    if (e.m_kind == 'C') {
        if (e.m_tag == nullptr || e.m_children == nullptr) return;
        out.appendSb(*e.m_tag);
        if (e.m_milliseconds != 0) appendMilliseconds(out, "(", e.m_milliseconds, "ms)");
        out.append(":<blockquote>\r\n");
        for (int32_t i = 0; i < e.m_children->getSize(); ++i)
            renderHtmlEntry(*static_cast<LogEntry2*>(e.m_children->elementAt(i)), out);
        out.append("</blockquote>\r\n");
        return;
    }
    if (e.m_text == nullptr || (e.m_kind == 'T' && e.m_tag == nullptr)) return;
    if (e.m_kind == 'T') out.append2(e.m_tag->getString(), ": ");
    appendEscaped(out, *e.m_text);
    out.append("<br>\r\n");
}

}  // namespace

// Each render appends to out, and writes nothing when the root could not be made.
void ErrorLog::renderXml(StringBuffer& out) const {
    if (m_root != nullptr) renderXmlEntry(*m_root, 0, out);
}

void ErrorLog::renderHtml(StringBuffer& out) const {
    if (m_root != nullptr) renderHtmlEntry(*m_root, out);
}

void ErrorLog::renderText(StringBuffer& out) const {
    if (m_root != nullptr) renderTextEntry(*m_root, 0, out);
}
