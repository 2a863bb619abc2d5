/*
 * Implements Logger's LogBase overrides. Each one takes the Logger's own lock, records an entry in
 * the ErrorLog tree tagged with a kind letter ('E', 'I', 'X' or 'T'), and mirrors it through
 * writeDebugLine. enterContext and leaveContext move m_debugDepth, which sets the indentation of
 * debug lines.
 */
#include "foundation/Logger.h"

#include "foundation/ArrayAlloc.h"
#include "foundation/Psdk.h"
#include "foundation/XString.h"

#include <cstdio>

namespace {

constexpr char kRootTag[] = "TarnvikLog";

}  // namespace

// newObject may yield null, which is why every method checks m_tree before using it.
Logger::Logger() : m_rootTag(kRootTag) { m_tree = newObject<ErrorLog>(kRootTag); }

Logger::~Logger() {
    // Freeing under the lock keeps another thread from using the tree while it is being deleted.
    CritSecExitor lock(this);
    delete m_debugPath;
    m_debugPath = nullptr;
    delete m_tree;
    m_tree = nullptr;
}

void Logger::getErrorXml(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    if (m_tree != nullptr) m_tree->renderXml(out);
}

void Logger::getErrorHtml(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    if (m_tree != nullptr) m_tree->renderHtml(out);
}

void Logger::getErrorText(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    if (m_tree != nullptr) m_tree->renderText(out);
}

bool Logger::logError(const char* text) {
    // A null text is ignored but still reported as success.
    if (text == nullptr) return true;
    CritSecExitor lock(this);
    if (m_tree != nullptr) m_tree->add('E', nullptr, text);
    writeDebugLine(text, "", "");
    return true;
}

bool Logger::logInfo(const char* text) {
    if (text == nullptr) return true;
    CritSecExitor lock(this);
    if (m_tree != nullptr) m_tree->add('I', nullptr, text);
    writeDebugLine(text, "", "");
    return true;
}

bool Logger::logRawXml(const char* xml) {
    if (xml == nullptr) return true;
    CritSecExitor lock(this);
    // Raw XML goes only into the tree, not to the debug file.
    if (m_tree != nullptr) m_tree->add('X', nullptr, xml);
    return true;
}

bool Logger::clearLog() {
    CritSecExitor lock(this);
    // The new tree is built before the old one is deleted.
    ErrorLog* fresh = newObject<ErrorLog>(m_rootTag.getString());
    if (fresh == nullptr) return true;   // the old tree stays rather than none
    delete m_tree;
    m_tree = fresh;
    // A fresh tree has no open contexts, so the indentation starts again from zero.
    m_debugDepth = 0;
    return true;
}

bool Logger::enterContext(const char* tag, bool) {
    CritSecExitor lock(this);
    if (m_tree != nullptr) m_tree->enterContext(tag, verboseLogging ? Psdk::getTickCount() : 0);
    // The context name is written before the depth grows, so it sits at the outer level and its
    // contents one level deeper.
    writeDebugLine(tag, ":", "");
    ++m_debugDepth;
    return true;
}

bool Logger::leaveContext() {
    CritSecExitor lock(this);
    const uint32_t elapsed = m_tree != nullptr ? m_tree->leaveContext(verboseLogging, Psdk::getTickCount()) : 0;
    if (m_debugPath != nullptr) {
        char line[48];
        std::snprintf(line, sizeof line, elapsed != 0 && verboseLogging ? "(leaveContext %ums)" : "(leaveContext)",
                      static_cast<unsigned>(elapsed));
        writeDebugLine(line, "", "");
    }
    // The guard keeps the depth from going negative when there are more leaves than enters.
    if (m_debugDepth > 0) --m_debugDepth;
    return true;
}

bool Logger::logData(const char* tag, const char* value) {
    if (tag == nullptr) return false;
    // The tag is cleaned before the lock is taken, since this is local work: " my tag " becomes
    // "my_tag".
    StringBuffer cleanTag(tag);
    cleanTag.trimWhitespace();
    if (cleanTag.getSize() == 0) return false;
    cleanTag.replaceChar(' ', '_');
    CritSecExitor lock(this);
    if (m_tree != nullptr) m_tree->add('T', cleanTag.getString(), value != nullptr ? value : "(NULL)");
    writeDebugLine(cleanTag.getString(), ": ", value != nullptr ? value : "(NULL)");
    return true;
}
