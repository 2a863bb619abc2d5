#pragma once
// The log kept as a tree (ErrorLog) under the Logger's own lock, so one Logger may be
// written from several threads. It is the last-error store of every implementation
// object: clearLog starts a new tree under the root tag "TarnvikLog". With
// verboseLogging set, contexts are timed with the tick clock.
#include "foundation/ErrorLog.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikCritSec.h"

class Logger : public LogBase, public TarnvikCritSec {
public:
    Logger();
    ~Logger() override;

    void getErrorXml(StringBuffer& out) override;
    void getErrorHtml(StringBuffer& out) override;
    void getErrorText(StringBuffer& out) override;

    bool saveErrorXml(int ignored, XString& path) override;
    bool logError(const char* text) override;
    bool logInfo(const char* text) override;
    bool logRawXml(const char* xml) override;
    bool clearLog() override;
    bool enterContext(const char* tag, bool flag) override;
    bool leaveContext() override;
    // The tag is trimmed of spaces, tabs, CR and LF and its inner spaces become '_'; a
    // null value is recorded as "(NULL)".
    bool logData(const char* tag, const char* value) override;

    // The debug file mirrors every error, information, context and tag/value line as it
    // is logged, one line at a time (opened, appended to and closed each time). An
    // empty path turns it off.
    void getDebugLogFilePath(XString& out);
    void setDebugLogFilePath(XString& path);

private:
    void writeDebugLine(const char* first, const char* second, const char* third);

    ErrorLog* m_tree;           // null only when memory ran out
    StringBuffer m_rootTag;     // UTF-8
    int32_t m_debugDepth = 0;   // counted also while there is no debug file
    XString* m_debugPath = nullptr;
};
