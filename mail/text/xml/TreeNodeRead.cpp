// The forgiving XML reader: one forward pass with a pointer to the element being read,
// never recursion, so any depth of nesting reads in constant stack.
#include <cstring>

#include "foundation/CStrings.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "foundation/ParseEngine.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"
#include "text/xml/TreeInfo.h"
#include "text/xml/TreeNode.h"
#include "text/xml/XmlText.h"

namespace {

// Bytes that end a run; the terminating zero ends every run.
struct StopSet {
    // Indexed by the byte read as unsigned, so bytes of 0x80 and above have entries of their own;
    // true marks a byte that ends a run.
    bool stops[256] = {};
    constexpr explicit StopSet(const char* set) {
        // capture has no length check of its own, so this entry is what stops it at the zero the
        // reader's text holds at m_length.
        stops[0] = true;
        for (; *set; ++set) stops[static_cast<unsigned char>(*set)] = true;
    }
};
// '<' is not a stop, so in "<a<b>" the name captured is "a<b", and readOpenTag then removes the
// '<'.
constexpr StopSet kTagEnd(" \t\r\n/>");
constexpr StopSet kAttributeNameEnd(" \t\r\n=/>");
// Whitespace and '>' are not stops here.
constexpr StopSet kUnquotedValueEnd("\"'");
// Also ends at '?', so in "<?xml version?>" the name is "version".
constexpr StopSet kPrologNameEnd(" \t\r\n=?>");
// A quoted prolog value ends at either quote character or a line end, so 'a"b' gives "a".
constexpr StopSet kPrologQuotedEnd("\"'\r\n");
constexpr StopSet kPrologUnquotedEnd(" \t\r\n\"'");

// Only these four bytes count. The terminating zero is none of them, so skipWhitespace stops at
// the end of the text.
bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Folds ASCII letters only, so "!doctype" matches "!DOCTYPE"; other bytes must be equal.
bool startsWithNoCase(const char* p, const char* prefix) {
    for (; *prefix; ++p, ++prefix) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        char d = *prefix;
        if (d >= 'a' && d <= 'z') d = char(d - 32);
        if (c != d) return false;   // also at the end of the text
    }
    return true;
}

// The reader to run next. End stops the loop and keeps what was read; OutOfMemory makes read
// return false.
enum class Step { Content, Cdata, Markup, End, OutOfMemory };

}  // namespace

// Keeps a cursor into the text, the element being read and the last finished top-level element. It
// also holds the prolog data gathered until a top-level element closes. As a friend of TreeNode it
// works on m_content and m_parent directly.
class XmlReader {
public:
    // text[length] must be zero: peek, skipWhitespace and capture read that byte to stop.
    XmlReader(const char* text, uint32_t length, LogBase& log, ProgressMonitor* progress, bool trim,
              bool noDuplicates, bool lowercase)
        : m_text(text), m_length(length), m_log(log), m_progress(progress), m_trim(trim),
          m_noDuplicates(noDuplicates), m_lowercase(lowercase) {}
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    bool read(TreeNode*& root);

private:
    bool atEnd() const { return m_pos >= m_length; }
    char peek() const { return m_text[m_pos]; }   // the terminating zero at the end
    void skipWhitespace() {
        while (isWhitespace(m_text[m_pos])) ++m_pos;
    }
    // Returns the absolute index of ch at or after the cursor, or m_length when it is absent;
    // callers test the result against m_length.
    uint32_t findChar(char ch) const {
        const void* hit = atEnd() ? nullptr : std::memchr(m_text + m_pos, ch, m_length - m_pos);
        return hit ? uint32_t(static_cast<const char*>(hit) - m_text) : m_length;
    }
    uint32_t findString(const char* str) const;
    // Moves the cursor past every byte not in stops and appends them to out, so callers clear out
    // first.
    void capture(const StopSet& stops, StringBuffer& out);

    Step readElementText();
    Step readCdata();
    Step readMarkup();
    Step readBang();
    Step readInstruction();
    Step readCloseTag();
    Step readOpenTag();
    void readAttributes(bool& empty);
    void readPrologAttributes(TreeNode* node);
    void addText(uint32_t start, uint32_t end, bool continuesSection);
    void finishTopLevel(TreeNode* top);
    void finishReading(TreeNode*& root);

    const char* m_text;
    uint32_t m_length;
    uint32_t m_pos = 0;
    LogBase& m_log;
    ProgressMonitor* m_progress;
    const bool m_trim;
    const bool m_noDuplicates;
    const bool m_lowercase;

    // Null between top-level elements; text read there is dropped.
    TreeNode* m_current = nullptr;
    // Owned by the reader until finishReading hands it out as the root.
    TreeNode* m_finished = nullptr;
    // A root node made from "<?xml ...?>", held until a top-level element closes; a later
    // declaration replaces it.
    TreeNode* m_pendingDeclaration = nullptr;
    ExtPtrArray m_stylesheets;
    // Neither buffer is cleared when a top-level element finishes, so each one that finishes
    // receives everything gathered since the start.
    StringBuffer m_doctype;
    StringBuffer m_instructions;
    // The lowest cursor position from which "?>" is known to be absent; the maximum value means no
    // search has failed yet.
    uint32_t m_noInstructionEndFrom = 0xFFFFFFFFu;
    // The whitespace before the current text run, copied only when not trimming.
    StringBuffer m_leadingWhitespace;
    bool m_afterCdata = false;   // the text that follows goes on from a CDATA section
    // Scratch buffers reused for every name and value; each user clears them first.
    StringBuffer m_name;
    StringBuffer m_value;
    StringBuffer m_decoded;
};

XmlReader::~XmlReader() {
    // What no document took: an unclosed later top-level element, a failed read's trees.
    if (m_current != nullptr) m_current->deleteTree();
    if (m_finished != nullptr) m_finished->deleteTree();
    // A declaration read after the last top-level element closed.
    delete m_pendingDeclaration;
    for (int32_t i = 0; i < m_stylesheets.getSize(); ++i) delete m_stylesheets.elementAt(i);
}

uint32_t XmlReader::findString(const char* str) const {
    if (atEnd()) return m_length;
    const char* hit = memFindStr(m_text + m_pos, m_length - m_pos, str);
    return hit ? uint32_t(hit - m_text) : m_length;
}

void XmlReader::capture(const StopSet& stops, StringBuffer& out) {
    const uint32_t start = m_pos;
    while (!stops.stops[static_cast<unsigned char>(m_text[m_pos])]) ++m_pos;
    out.appendN(m_text + start, m_pos - start);
}

bool XmlReader::read(TreeNode*& root) {
    root = nullptr;
    // The total is the text length; readCloseTag later reports the cursor position against it.
    if (m_progress != nullptr && m_length > 0) m_progress->progressReset(m_length, m_log);
    Step step = Step::Content;
    while (!atEnd() && step != Step::End) {
        switch (step) {
        case Step::Content:
            if (m_current != nullptr) {
                step = readElementText();
            } else {
                // Text outside elements is dropped.
                skipWhitespace();
                // When no '<' remains, the cursor goes to the end and the loop stops.
                const uint32_t lt = findChar('<');
                m_pos = lt < m_length ? lt + 1 : m_length;
                step = Step::Markup;
            }
            break;
        case Step::Cdata: step = readCdata(); break;
        case Step::Markup: step = readMarkup(); break;
        case Step::End:
        case Step::OutOfMemory: break;
        }
        // On false the caller's root stays null, and the destructor deletes the trees built so
        // far.
        if (step == Step::OutOfMemory) return false;
    }
    // Also runs when the text ends inside an element.
    finishReading(root);
    return true;
}

Step XmlReader::readElementText() {
    // The flag applies to one text run only, so it is cleared as soon as it is read.
    const bool afterCdata = m_afterCdata;
    m_afterCdata = false;
    const uint32_t whitespaceStart = m_pos;
    skipWhitespace();
    if (!m_trim) {
        m_leadingWhitespace.clear();
        m_leadingWhitespace.appendN(m_text + whitespaceStart, m_pos - whitespaceStart);
    }
    // The whitespace before a section is skipped and not put into the content.
    if (std::strncmp(m_text + m_pos, "<![CDATA[", 9) == 0) return Step::Cdata;

    const uint32_t start = m_pos;
    const uint32_t lt = findChar('<');
    uint32_t end = lt;
    // The cursor goes past the '<', which is where readMarkup expects it.
    m_pos = lt < m_length ? lt + 1 : m_length;
    if (m_trim) {
        while (end > start && isWhitespace(m_text[end - 1])) --end;
    }
    if (end > start) {
        // Text written right after a section (or, untrimmed, with its whitespace) goes on
        // from it; after trimmed whitespace it is a piece of its own.
        addText(start, end, afterCdata && (!m_trim || whitespaceStart == start));
    } else if (!m_trim && m_leadingWhitespace.getSize() > 0 && m_current->getNumChildren() == 0) {
        if (StringBuffer* content = m_current->getOrCreateContent()) content->appendSb(m_leadingWhitespace);
    }
    if (lt >= m_length) return Step::End;
    // The cursor goes back to the '<' because readCdata skips all nine bytes of "<![CDATA[".
    if (std::strncmp(m_text + m_pos, "![CDATA[", 8) == 0) {
        m_pos = lt;
        return Step::Cdata;
    }
    return Step::Markup;
}

// Mixed content joins its pieces with one space.
void XmlReader::addText(uint32_t start, uint32_t end, bool continuesSection) {
    // before counts the content as it stood before this run's whitespace and separator. For
    // content "ab", a child, then "cd" (trimmed), the call is notePiece(2, 3, 5).
    StringBuffer* content = m_current->m_content;
    const uint32_t before = content != nullptr ? content->getSize() : 0;
    if (content != nullptr) {
        if (!m_trim) content->appendSb(m_leadingWhitespace);
        if (content->getSize() > 0 && !continuesSection) content->appendChar(' ');
    } else {
        content = m_current->getOrCreateContent();
        // When the content cannot be allocated, this text is lost and reading goes on.
        if (content == nullptr) return;
        if (!m_trim) content->appendSb(m_leadingWhitespace);
    }
    const uint32_t pieceStart = content->getSize();
    // Entities are decoded here, so the content holds the decoded text.
    appendXmlDecoded(*content, m_text + start, end - start);
    m_current->notePiece(before, pieceStart, content->getSize());
}

// Sections in a row join without a separator, and so does text that follows a section;
// a section that follows a child is a piece of mixed content like any text there.
Step XmlReader::readCdata() {
    for (bool first = true;; first = false) {
        // Entered with the cursor on the '<' of "<![CDATA[".
        m_pos += 9;
        StringBuffer* content = m_current->getOrCreateContent();
        if (content == nullptr) return Step::OutOfMemory;
        // One section anywhere marks the whole element to be written back as CDATA.
        m_current->setCdata(true);
        const uint32_t before = content->getSize();
        // Only the first section of a run can get a space, and only when a child came after the
        // last piece.
        if (first && before > 0 && m_current->childSinceLastPiece()) content->appendChar(' ');
        const uint32_t close = findString("]]>");
        const uint32_t pieceStart = content->getSize();
        content->appendN(m_text + m_pos, close - m_pos);
        m_current->notePiece(before, pieceStart, content->getSize());
        // An unclosed section takes the rest of the text and ends the read.
        if (close >= m_length) {
            m_pos = m_length;
            return Step::End;
        }
        m_pos = close + 3;
        // "<![CDATA[a]]><![CDATA[b]]>" loops once more and gives "ab", noted as two pieces.
        if (std::strncmp(m_text + m_pos, "<![CDATA[", 9) != 0) break;
    }
    m_afterCdata = true;
    return Step::Content;
}

// The cursor is just past a '<'.
Step XmlReader::readMarkup() {
    // Whitespace after '<' is allowed, so "< a>" opens an element a.
    skipWhitespace();
    if (atEnd()) return Step::End;
    switch (peek()) {
    case '!': return readBang();
    case '?': ++m_pos; return readInstruction();
    case '/': return readCloseTag();
    // Anything other than '!', '?' or '/', including stray characters, is read as an open tag.
    default: return readOpenTag();
    }
}

Step XmlReader::readBang() {
    if (std::strncmp(m_text + m_pos, "!--", 3) == 0) {
        // An unclosed comment ends the read and keeps the elements read so far.
        m_pos += 3;
        const uint32_t close = findString("-->");
        if (close >= m_length) {
            m_log.logError("Unclosed comment");
            return Step::End;
        }
        m_pos = close + 3;
        return Step::Content;
    }
    if (startsWithNoCase(m_text + m_pos, "!DOCTYPE")) {
        // Kept as text and never expanded; an internal subset is taken whole.
        m_doctype.appendChar('<');
        const uint32_t start = m_pos;
        // Depth starts at 1 for the '<' already passed. For "<!DOCTYPE a [<!ELEMENT a ANY>]>" it
        // rises to 2 and falls to 1, then reaches 0 at the final '>', and the loop's step leaves
        // the cursor just past it.
        int32_t depth = 1;
        for (; depth != 0 && !atEnd(); ++m_pos) {
            if (peek() == '>') --depth;
            else if (peek() == '<') ++depth;
        }
        // Each DOCTYPE is appended after any earlier one, and unbalanced text is still kept before
        // the read stops.
        m_doctype.appendN(m_text + start, m_pos - start);
        m_doctype.appendChar('\n');
        if (depth != 0) {
            m_log.logError("Failed to parse DTD");
            return Step::End;
        }
        return Step::Content;
    }
    // Other "<!" markup, such as "<!ENTITY ...>", is skipped through the next '>'.
    const uint32_t gt = findChar('>');
    m_pos = gt < m_length ? gt + 1 : m_length;
    return Step::Content;
}

// The cursor is just past "<?".
Step XmlReader::readInstruction() {
    // The space is required, so "<?xml?>" and "<?xml-stylesheet" are not declarations.
    const bool declaration = startsWithNoCase(m_text + m_pos, "xml ");
    if (declaration || startsWithNoCase(m_text + m_pos, "xml-stylesheet")) {
        m_name.clear();
        capture(kTagEnd, m_name);
        skipWhitespace();
        if (peek() == '/') ++m_pos;
        // Null when memory runs out; a null declaration still replaces the pending one.
        TreeNode* node = TreeNode::createRoot(m_name.getString());
        if (declaration) {
            delete m_pendingDeclaration;
            m_pendingDeclaration = node;
        } else if (node != nullptr && !m_stylesheets.appendPtr(node)) {
            delete node;
            node = nullptr;
        }
        if (node != nullptr) readPrologAttributes(node);
        return Step::Content;
    }
    // Other instructions are kept as text, with "<?" restored and each ending in a line feed.
    m_instructions.append("<?");
    // Once "?>" is known to be absent from here on, later instructions need not look again.
    const uint32_t close = m_pos >= m_noInstructionEndFrom ? m_length : findString("?>");
    if (close >= m_length && m_pos < m_noInstructionEndFrom) m_noInstructionEndFrom = m_pos;
    // Without "?>" only "<?" is kept and the cursor stays, so what follows is read as ordinary
    // text and markup.
    if (close < m_length) {
        m_instructions.appendN(m_text + m_pos, close + 2 - m_pos);
        m_pos = close + 2;
    }
    m_instructions.appendChar('\n');
    return Step::Content;
}

// The name in a close tag is not read: it closes the element being read, whatever it says.
Step XmlReader::readCloseTag() {
    for (; !atEnd(); ++m_pos) {
        if (peek() == '>') {
            ++m_pos;
            break;
        }
        // The '<' is not consumed, so "</a <b>" closes the current element and then opens b.
        if (peek() == '<') {
            m_log.logError("Error in closing tag");
            if (m_current != nullptr) m_log.logData("error_tag", m_current->getTag());
            break;
        }
    }
    if (m_progress != nullptr) {
        bool abort = false;
        m_progress->setAmountDone(m_pos, abort, m_log);
    }
    // A close tag with no open element is ignored.
    if (m_current == nullptr) return Step::Content;
    // Untrimmed content of an element with children loses its outer whitespace. For "\n  x\n" the
    // content becomes "x" and every piece shifts back by 3 bytes, so the pieces still match the
    // content.
    if (!m_trim && m_current->m_content != nullptr && m_current->getNumChildren() > 0) {
        StringBuffer& content = *m_current->m_content;
        uint32_t leading = 0;
        while (leading < content.getSize() && isWhitespace(content.getString()[leading])) ++leading;
        content.trimWhitespace();
        if (content.getSize() == 0) m_current->removeContent();
        else m_current->dropLeadingBytesOfPieces(leading);
    }
    TreeNode* parent = m_current->m_parent;
    // Closing a top-level element hands it over, and m_current becomes null.
    if (parent == nullptr) finishTopLevel(m_current);
    m_current = parent;
    return Step::Content;
}

Step XmlReader::readOpenTag() {
    m_name.clear();
    capture(kTagEnd, m_name);
    // A tag cut off by the end of the text creates nothing.
    if (atEnd()) return Step::End;
    m_name.removeCharOccurrences('<');
    skipWhitespace();
    bool empty = false;
    if (peek() == '/') {
        empty = true;
        ++m_pos;
    }
    // With no open element this makes a new root: a new top-level element.
    TreeNode* element = TreeNode::createChild(m_current, m_name.getString());
    // When memory runs out reading stops, and read still returns true.
    if (element == nullptr) return Step::End;
    m_current = element;
    readAttributes(empty);
    // Steps over the '>' that readAttributes stopped on.
    if (!atEnd()) ++m_pos;
    // "<a/>" closes at once, and a top-level one is handed over just as a close tag would do.
    if (empty) {
        TreeNode* parent = m_current->m_parent;
        if (parent == nullptr) finishTopLevel(m_current);
        m_current = parent;
    }
    return Step::Content;
}

void XmlReader::readAttributes(bool& empty) {
    skipWhitespace();
    while (!atEnd() && peek() != '>') {
        m_name.clear();
        capture(kAttributeNameEnd, m_name);
        // Quote characters and '<' are removed from names, so "a\"b" becomes "ab".
        m_name.removeCharOccurrences('"');
        m_name.removeCharOccurrences('\'');
        m_name.removeCharOccurrences('<');
        skipWhitespace();
        m_value.clear();
        if (peek() == '=') {
            ++m_pos;
            skipWhitespace();
            const char quote = peek();
            if (quote == '"' || quote == '\'') {
                ++m_pos;
                // An unclosed quote makes the value run to the end of the text.
                const uint32_t close = findChar(quote);
                m_value.appendN(m_text + m_pos, close - m_pos);
                m_pos = close;
            } else {
                // Unquoted: everything up to the next quote character, tags included.
                capture(kUnquotedValueEnd, m_value);
            }
            if (peek() == '"' || peek() == '\'') ++m_pos;
        }
        // A nameless value, as in a stray "=x", is read but not kept.
        if (m_name.getSize() > 0) {
            const StringBuffer* value = &m_value;
            // Values are decoded only when they contain '&'.
            if (m_value.containsChar('&')) {
                m_decoded.clear();
                appendXmlDecoded(m_decoded, m_value.getString(), m_value.getSize());
                value = &m_decoded;
            }
            m_current->addAttributeSb(m_name, value->getString(), value->getSize(), m_noDuplicates, m_lowercase);
        }
        skipWhitespace();
        // A '/' anywhere among the attributes marks the element empty, so the loop ends on the
        // '>'.
        if (peek() == '/') {
            empty = true;
            ++m_pos;
            skipWhitespace();
        }
    }
}

// The pseudo-attributes of "<?xml" and "<?xml-stylesheet", through the closing '>'.
void XmlReader::readPrologAttributes(TreeNode* node) {
    skipWhitespace();
    while (!atEnd() && peek() != '>') {
        m_name.clear();
        capture(kPrologNameEnd, m_name);
        // Only '"' is removed from prolog names.
        m_name.removeCharOccurrences('"');
        skipWhitespace();
        m_value.clear();
        if (peek() == '=') {
            ++m_pos;
            skipWhitespace();
            bool quoted = false;
            if (peek() == '"') {
                ++m_pos;
                quoted = true;
            }
            if (peek() == '\'') {
                ++m_pos;
                quoted = true;
            }
            capture(quoted ? kPrologQuotedEnd : kPrologUnquotedEnd, m_value);
            // The value has no '"' left even when it was quoted with '\''.
            m_value.removeCharOccurrences('"');
            if (peek() == '"') ++m_pos;
            if (peek() == '\'') ++m_pos;
        }
        if (m_name.getSize() > 0) {
            m_decoded.clear();
            appendXmlDecoded(m_decoded, m_value.getString(), m_value.getSize());
            // Prolog attributes never use the duplicate or lowercase flags.
            node->addAttributeSb(m_name, m_decoded.getString(), m_decoded.getSize(), false, false);
        }
        skipWhitespace();
        // Skipping the '?' lets the loop end at the '>' of "?>".
        if (peek() == '?') {
            ++m_pos;
            skipWhitespace();
        }
    }
    if (!atEnd()) ++m_pos;
}

// The document data read so far goes to a closed top-level element, which replaces the
// one finished before it.
void XmlReader::finishTopLevel(TreeNode* top) {
    TreeInfo* info = top->getTreeInfo();
    if (info != nullptr && info->isValid()) {
        // A declaration the tree already held is replaced.
        delete info->declaration;
        info->declaration = m_pendingDeclaration;
        m_pendingDeclaration = nullptr;
        info->stylesheets.takeAllFrom(m_stylesheets);
    }
    top->setDoctype(m_doctype.getString());
    top->setProcessingInstructions(m_instructions.getString());
    // When the TreeInfo is not valid, the pending declaration is deleted instead of moved.
    delete m_pendingDeclaration;
    m_pendingDeclaration = nullptr;
    // Only the last top-level element to finish survives; the one before it is deleted.
    if (m_finished != nullptr) m_finished->deleteTree();
    m_finished = top;
}

// Elements still open stay in the tree as if closed, unless an earlier top-level
// element was finished: then the unfinished one is dropped.
void XmlReader::finishReading(TreeNode*& root) {
    if (m_current != nullptr) {
        TreeNode* top = m_current;
        while (top->m_parent != nullptr) top = top->m_parent;
        m_current = nullptr;
        if (m_finished == nullptr) {
            finishTopLevel(top);
        } else {
            top->deleteTree();
        }
    }
    if (m_progress != nullptr) m_progress->consumeRemaining(m_log);
    // Ownership passes to the caller; clearing m_finished keeps the destructor from deleting it.
    root = m_finished;
    m_finished = nullptr;
}

// ---- Entry points ----

namespace {

bool readXml(const char* text, uint32_t length, LogBase* log, ProgressMonitor* progress, TreeNode*& root, bool trim,
             bool noDuplicates, bool lowercase) {
    // Discards messages when the caller passes no log; it outlives the reader, which is destroyed
    // first.
    LogNull quiet;
    XmlReader reader(text, length, log ? *log : quiet, progress, trim, noDuplicates, lowercase);
    return reader.read(root);
}

}  // namespace

bool TreeNode::parseXml(ParseEngine& engine, LogBase* log, ProgressMonitor* progress, TreeNode*& root, bool trim,
                        bool noDuplicates, bool lowercase) {
    // Reads from the engine's cursor up to the first zero byte.
    const char* text = engine.getString() + engine.getCursor();
    return readXml(text, uint32_t(std::strlen(text)), log, progress, root, trim, noDuplicates, lowercase);
}

// The reader only reads, so the caller's text serves without a copy.
bool TreeNode::parseXmlString(const StringBuffer& text, LogBase* log, ProgressMonitor* progress, TreeNode*& root,
                              bool trim, bool noDuplicates, bool lowercase) {
    const char* bytes = text.getString();
    return readXml(bytes, uint32_t(std::strlen(bytes)), log, progress, root, trim, noDuplicates, lowercase);
}

bool TreeNode::loadXmlFileAsUtf8(const char* path, DataBuffer& out, LogBase& log) {
    // False when the file cannot be loaded or converted.
    return out.loadFile(path, &log) && out.convertXmlToUtf8(log);
}

bool TreeNode::parseXmlFile(const char* path, LogBase* log, ProgressMonitor* progress, TreeNode*& root, bool trim,
                            bool noDuplicates, bool lowercase) {
    // Cleared first, so a failed load leaves the root null.
    root = nullptr;
    LogNull quiet;
    DataBuffer bytes;
    // The appended zero is the terminator the reader relies on; reading stops at the first zero
    // byte of the converted text.
    if (!loadXmlFileAsUtf8(path, bytes, log ? *log : quiet) || !bytes.appendChar(0)) return false;
    const char* text = reinterpret_cast<const char*>(bytes.getData());
    return readXml(text, uint32_t(std::strlen(text)), log, progress, root, trim, noDuplicates, lowercase);
}
