#pragma once
// The base of every implementation class behind the library's public classes: its own
// Logger, which is also the object's last-error store, a verbose switch, an optional
// debug log file, and the entry sequence of a public method. A public method holds the
// object's lock, calls enterMethod, works into the object's log, records
// logSuccessFailure, leaves the context and answers a bool.
#include <cstdint>
#include "foundation/Logger.h"
#include "foundation/TarnvikObject.h"

class StringBuffer;
class XString;
struct MarkerTestAccess;

// The interface part; what ClsBase overrides answers false or does nothing here.
class ClsBaseI {
public:
    ClsBaseI() = default;
    ClsBaseI(const ClsBaseI&) = delete;
    ClsBaseI& operator=(const ClsBaseI&) = delete;
    virtual ~ClsBaseI();

    virtual void removeAllStrings() {}   // the string array empties itself here
    virtual bool getVerboseLogging() { return false; }
    virtual void setVerboseLogging(bool) {}
    virtual void getDebugLogFilePath(XString&) {}
    virtual void setDebugLogFilePath(XString&) {}
    virtual void getLastErrorText(XString&) {}
    virtual void getLastErrorXml(XString&) {}
    virtual void getLastErrorHtml(XString&) {}
    virtual bool saveLastError(XString&) { return false; }
    virtual void logExceptionText(XString&) {}
    virtual void logErrorInMethod(const char*, const char*) {}

private:
    friend struct MarkerTestAccess;
    uint32_t m_interfaceMarker = 0x991144AA;
};

class ClsBase : public ClsBaseI, public NonRefCountedObj {
public:
    ClsBase() = default;
    ~ClsBase() override;

    bool getVerboseLogging() override { return m_log.verboseLogging; }
    void setVerboseLogging(bool on) override;
    void getDebugLogFilePath(XString& out) override { m_log.getDebugLogFilePath(out); }
    void setDebugLogFilePath(XString& path) override { m_log.setDebugLogFilePath(path); }
    // The log's text, XML and HTML forms, handed over as UTF-8.
    void getLastErrorText(XString& out) override;
    void getLastErrorXml(XString& out) override;
    void getLastErrorHtml(XString& out) override;
    // The XML form to a file; false for a path that is empty once trimmed.
    bool saveLastError(XString& path) override;
    void logExceptionText(XString& text) override;
    void logErrorInMethod(const char* method, const char* text) override;

    void checkObjectValidity() const;   // a wrong marker ends the process
    // Clears the log, opens a context named after the method and records the build
    // date, version, user, architecture, language and verbose setting.
    void enterMethod(const char* method) { enterMethodLog(method, m_log); }
    void enterMethodLog(const char* method, LogBase& log);
    void logSuccessFailure(bool success) { logSuccessFailureTo(success, m_log); }
    static void logSuccessFailureTo(bool success, LogBase& log);
    void logTarnvikVersion() { m_log.logData("TarnvikVersion", kVersion); }
    bool cryptoApiAllowed() const { return true; }

    static constexpr const char* kVersion = "1.0.0.1";

protected:
    Logger m_log;
    uint8_t m_verbose = 0;

private:
    friend struct MarkerTestAccess;
    void renderLog(void (LogBase::*render)(StringBuffer&), XString& out);

    uint32_t m_marker = 0x991144AA;
};
