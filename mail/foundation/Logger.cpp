#include "foundation/Logger.h"

#include "foundation/ArrayAlloc.h"
#include "foundation/Psdk.h"

namespace {

constexpr char kRootTag[] = "TarnvikLog";

}  // namespace

Logger::Logger() : m_rootTag(kRootTag) { m_tree = newObject<ErrorLog>(kRootTag); }

Logger::~Logger() {
    CritSecExitor lock(this);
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
    if (text == nullptr) return true;
    CritSecExitor lock(this);
    if (m_tree != nullptr) m_tree->add('E', nullptr, text);
    return true;
}

bool Logger::logInfo(const char* text) {
    if (text == nullptr) return true;
    CritSecExitor lock(this);
    if (m_tree != nullptr) m_tree->add('I', nullptr, text);
    return true;
}

bool Logger::logRawXml(const char* xml) {
    if (xml == nullptr) return true;
    CritSecExitor lock(this);
    if (m_tree != nullptr) m_tree->add('X', nullptr, xml);
    return true;
}

bool Logger::clearLog() {
    CritSecExitor lock(this);
    ErrorLog* fresh = newObject<ErrorLog>(m_rootTag.getString());
    if (fresh == nullptr) return true;   // the old tree stays rather than none
    delete m_tree;
    m_tree = fresh;
    return true;
}

bool Logger::enterContext(const char* tag, bool) {
    CritSecExitor lock(this);
    if (m_tree != nullptr) m_tree->enterContext(tag, verboseLogging ? Psdk::getTickCount() : 0);
    return true;
}

bool Logger::leaveContext() {
    CritSecExitor lock(this);
    if (m_tree != nullptr) m_tree->leaveContext(verboseLogging, Psdk::getTickCount());
    return true;
}

bool Logger::logData(const char* tag, const char* value) {
    if (tag == nullptr) return false;
    StringBuffer cleanTag(tag);
    cleanTag.trimWhitespace();
    if (cleanTag.getSize() == 0) return false;
    cleanTag.replaceChar(' ', '_');
    CritSecExitor lock(this);
    if (m_tree != nullptr) m_tree->add('T', cleanTag.getString(), value != nullptr ? value : "(NULL)");
    return true;
}
