// The Logger's files: the XML form saved on request, and the debug file that mirrors
// every line as it is logged, so a crash still leaves the trace behind.
#include <cstdio>

#include "foundation/FileAccess.h"
#include "foundation/LogNull.h"
#include "foundation/Logger.h"
#include "foundation/XString.h"

bool Logger::saveErrorXml(int, XString& path) {
    CritSecExitor lock(this);
    StringBuffer xml;
    if (m_tree != nullptr) m_tree->renderXml(xml);
    LogNull quiet;
    return writeFileUtf8(path.getUtf8(), xml.getString(), xml.getSize(), quiet);
}

void Logger::getDebugLogFilePath(XString& out) {
    CritSecExitor lock(this);
    if (m_debugPath != nullptr) out.copyFromX(*m_debugPath);
    else out.clear();
}

void Logger::setDebugLogFilePath(XString& path) {
    CritSecExitor lock(this);
    if (path.isEmpty()) {
        delete m_debugPath;
        m_debugPath = nullptr;
        return;
    }
    if (m_debugPath == nullptr) m_debugPath = XString::createNew();
    if (m_debugPath != nullptr) m_debugPath->copyFromX(path);
}

// Called under the lock. A file that cannot be opened is skipped: the log itself
// never fails.
void Logger::writeDebugLine(const char* first, const char* second, const char* third) {
    if (m_debugPath == nullptr) return;
    LogNull quiet;
    FILE* file = fopenWithLog(m_debugPath->getUtf8(), "a", quiet);
    if (file == nullptr) return;
    std::fprintf(file, "%*s%s%s%s\n", 4 * m_debugDepth, "", first, second, third);
    fcloseSafe(file);
}
