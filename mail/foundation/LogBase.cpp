/*
 * Provides LogBase's default behaviour and its typed tag/value helpers. Each virtual here records
 * nothing and reports success, so a plain LogBase or a LogNull discards everything. Each helper
 * turns a number, an elapsed time or an operating-system error into text and passes it to logData
 * or logError, which a subclass such as Logger overrides to keep it.
 */
#include "foundation/LogBase.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/ContentCoding.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"

void LogBase::getErrorXml(StringBuffer&) {}
void LogBase::getErrorHtml(StringBuffer&) {}
void LogBase::getErrorText(StringBuffer&) {}
bool LogBase::saveErrorXml(int, XString&) { return true; }
bool LogBase::logError(const char*) { return true; }
bool LogBase::logInfo(const char*) { return true; }
bool LogBase::logRawXml(const char*) { return true; }
bool LogBase::clearLog() { return true; }
bool LogBase::enterContext(const char*, bool) { return true; }
bool LogBase::leaveContext() { return true; }
bool LogBase::logData(const char*, const char*) { return true; }

namespace {

// A number formatted by printf rules, then logged as a tag/value pair.
template <typename Number>
void logNumber(LogBase& log, const char* tag, const char* format, Number value) {
    // 32 bytes hold the longest result, the 20 characters of INT64_MIN.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    log.logData(tag, text);
}

}  // namespace

void LogBase::logDataLong(const char* tag, int32_t value) { logNumber(*this, tag, "%" PRId32, value); }
void LogBase::logDataUint32(const char* tag, uint32_t value) { logNumber(*this, tag, "%" PRIu32, value); }
void LogBase::logDataInt64(const char* tag, int64_t value) { logNumber(*this, tag, "%" PRId64, value); }
void LogBase::logDataHex(const char* tag, uint32_t value) { logNumber(*this, tag, "0x%" PRIx32, value); }

void LogBase::logDataSb(const char* tag, const StringBuffer& value) { logData(tag, value.getString()); }

void LogBase::logDataSbTrimmed(const char* tag, const StringBuffer& value) {
    StringBuffer trimmed;
    trimmed.appendSb(value);
    trimmed.trimWhitespace();
    logData(tag, trimmed.getString());
}

void LogBase::logDataQP(const char* tag, const char* text) {
    StringBuffer encoded;
    if (text != nullptr) ContentCoding().encodeQuotedPrintable(text, static_cast<uint32_t>(std::strlen(text)), encoded);
    logData(tag, encoded.getString());
}

void LogBase::logElapsedMs(const char* tag, uint32_t startTick) {
    const uint32_t now = Psdk::getTickCount();
    // The subtraction runs only once now >= startTick, so it cannot wrap; the 900,000,000 ms bound
    // also keeps the int cast below in range.
    if (now < startTick || now - startTick >= 900000000u) return;
    char text[48];
    std::snprintf(text, sizeof text, "Elapsed time: %d millisec", static_cast<int>(now - startTick));
    logData(tag, text);
}

void LogBase::logMemoryAllocationFailure(int32_t failurePoint, uint32_t byteCount) {
    logError("Memory allocation failed.");
    logDataLong("failurePoint", failurePoint);
    logDataUint32("numBytes", byteCount);
}

namespace {

void osErrorText(int code, StringBuffer& out) {
    char text[256];
    // This is the char*-returning form, so the message may point into text or at a static string,
    // and message rather than text is what gets appended.
    const char* message = strerror_r(code, text, sizeof text);
    out.append(message);
    out.trimWhitespace();
}

}  // namespace

void LogBase::logLastWindowsError() {
    // errno is read first, before building the StringBuffer, which could change it.
    const int code = errno;
    StringBuffer message;
    osErrorText(code, message);
    logData("WindowsError", message.getString());
    logDataHex("WindowsErrorCode", static_cast<uint32_t>(code));
}

void LogBase::logWindowsError(int code) {
    // A code of 0 means there is no error to report.
    if (code == 0) return;
    StringBuffer message;
    osErrorText(code, message);
    logData("WindowsError", message.getString());
}
