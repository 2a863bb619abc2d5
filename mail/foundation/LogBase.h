#pragma once
// The log every library operation writes into, given as its last argument: errors,
// information lines and tag/value pairs inside nested contexts named after the
// operations. Failures are never reported by exception. The option flags, all off at
// construction, ask the rest of the library for more detail.
#include <cstdint>

class StringBuffer;
class XString;

class LogBase {
public:
    LogBase() = default;
    LogBase(const LogBase&) = delete;
    LogBase& operator=(const LogBase&) = delete;
    virtual ~LogBase() = default;

    // The log as XML, HTML or indented text, replacing out's contents.
    virtual void getErrorXml(StringBuffer& out);
    virtual void getErrorHtml(StringBuffer& out);
    virtual void getErrorText(StringBuffer& out);

    // Writes the XML form to a file (the integer is not used); true when written.
    virtual bool saveErrorXml(int ignored, XString& path);
    virtual bool logError(const char* text);
    virtual bool logInfo(const char* text);
    virtual bool logRawXml(const char* xml);
    virtual bool clearLog();
    virtual bool enterContext(const char* tag, bool flag);
    virtual bool leaveContext();
    // False, and nothing recorded, when the tag is empty once trimmed.
    virtual bool logData(const char* tag, const char* value);

    // Tag/value forms, each ending in one logData or logError.
    void logDataLong(const char* tag, int32_t value);
    void logDataUint32(const char* tag, uint32_t value);
    void logDataInt64(const char* tag, int64_t value);
    void logDataHex(const char* tag, uint32_t value);                 // "0x%x"
    void logDataSb(const char* tag, const StringBuffer& value);
    void logDataSbTrimmed(const char* tag, const StringBuffer& value);
    void logDataQP(const char* tag, const char* text);               // quoted-printable
    void logDataX(const char* tag, XString& value);                  // the UTF-8 form
    // Upper-case hex, a space after every 2 bytes, a line feed after every 16: trimmed,
    // "(empty)" for no bytes; the binary form untrimmed, an error for no bytes.
    void logDataHexDump(const char* tag, const void* bytes, uint32_t count);
    void logDataBinaryHex(const char* tag, const void* bytes, uint32_t count);
    void logDataQpBytes(const char* tag, const void* bytes, uint32_t count);   // "[" qp-2048 "]"
    // Protected literals are kept in plain form, so the literal is logged as it is.
    void logScrambledError(const char* literal);
    // "Elapsed time: %d millisec" since startTick; nothing when the clock is before it
    // or 900,000,000 ms or more have passed.
    void logElapsedMs(const char* tag, uint32_t startTick);
    void logMemoryAllocationFailure(int32_t failurePoint, uint32_t byteCount);
    // The operating system's error of the calling thread (errno), and of a given code;
    // nothing for code 0.
    void logLastWindowsError();
    void logWindowsError(int code);

    bool verboseLogging = false;   // detail everywhere; Logger times its contexts
    bool verboseTls = false;
    bool verboseSsh = false;
    bool verboseMime = false;
    bool verboseProgress = false;
    bool verboseAsn1 = false;
    bool verboseCharset = false;
};
