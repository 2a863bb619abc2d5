/*
 * Gives every implementation object its shared behaviour. Destructors check and then clear a
 * marker word. enterMethodLog writes a header at the start of each call. The last-error accessors
 * render the object's Logger as text, XML or HTML through a single member-function pointer.
 */
#include "foundation/ClsBase.h"

#include <bit>
#include <cstdio>
#include <string>

#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/ValidityMarker.h"
#include "foundation/XString.h"

namespace {

constexpr uint32_t kMagic = 0x991144AA;

// "Computer:user", or the user alone when the computer has no name; read once.
const char* userLine() {
    // Built on first use and kept for the rest of the process, so the computer and user names are
    // looked up only once.
    static const std::string line = [] {
        StringBuffer computer, user;
        Psdk::getComputerName(computer);
        Psdk::getUserName(user);
        std::string text = computer.getSize() > 0 ? std::string(computer.getString()) + ":" : std::string();
        return text + user.getString();
    }();
    return line.c_str();
}

}  // namespace

ClsBaseI::~ClsBaseI() {
    // The marker is checked before it is cleared; once cleared, any later check of this storage
    // sees the wrong value.
    checkMarker(m_interfaceMarker, kMagic);
    clearMarker(m_interfaceMarker);
}

ClsBase::~ClsBase() {
    checkMarker(m_marker, kMagic);
    clearMarker(m_marker);
}

void ClsBase::checkObjectValidity() const { checkMarker(m_marker, kMagic); }

void ClsBase::setVerboseLogging(bool on) {
    m_verbose = on ? 1 : 0;
    m_log.verboseLogging = on;
}

void ClsBase::enterMethodLog(const char* method, LogBase& log) {
    // The log is cleared first, so after a public call it holds only that call's record.
    log.clearLog();
    log.enterContext(method, true);
    // __DATE__ is "Mmm dd yyyy" with a one-digit day padded by a blank.
    log.logData("DllDate", __DATE__);
    log.logData("TarnvikVersion", kVersion);
    log.logData("Username", userLine());
    char architecture[40];
    // Gives, for example, "Little Endian; 64-bit".
    std::snprintf(architecture, sizeof architecture, "%s%d-bit",
                  std::endian::native == std::endian::little ? "Little Endian; " : "Big Endian; ",
                  static_cast<int>(sizeof(void*) * 8));
    log.logData("Architecture", architecture);
    log.logData("Language", "C++20 on Linux");
    log.logData("VerboseLogging", m_log.verboseLogging ? "1" : "0");
}

void ClsBase::logSuccessFailureTo(bool success, LogBase& log) {
    if (success) log.logInfo("Success.");
    else log.logError("Failed.");
}

void ClsBase::renderLog(void (LogBase::*render)(StringBuffer&), XString& out) {
    // The chosen LogBase render function fills this local buffer from the object's own log; the
    // buffer is then handed to out as UTF-8.
    StringBuffer text;
    (m_log.*render)(text);
    out.takeSbUtf8(text);
}

void ClsBase::getLastErrorText(XString& out) { renderLog(&LogBase::getErrorText, out); }
void ClsBase::getLastErrorXml(XString& out) { renderLog(&LogBase::getErrorXml, out); }
void ClsBase::getLastErrorHtml(XString& out) { renderLog(&LogBase::getErrorHtml, out); }

bool ClsBase::saveLastError(XString& path) {
    XString trimmed;
    StringBuffer utf8;
    // The path is copied before trimming, so the caller's XString stays as it was.
    utf8.appendSb(path.getUtf8Sb());
    utf8.trimWhitespace();
    if (utf8.getSize() == 0) return false;
    trimmed.takeSbUtf8(utf8);
    return m_log.saveErrorXml(0, trimmed);
}

void ClsBase::logExceptionText(XString& text) { m_log.logData("Exception", text.getUtf8()); }

void ClsBase::logErrorInMethod(const char* method, const char* text) {
    // enterMethod clears the log, so afterwards it holds only this method's context and its error.
    enterMethod(method);
    m_log.logError(text);
    m_log.leaveContext();
}
