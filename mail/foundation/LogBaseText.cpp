// The LogBase forms that record text, bytes and protected literals.
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

void LogBase::logDataX(const char* tag, XString& value) { logData(tag, value.getUtf8()); }

void LogBase::logDataHexDump(const char* tag, const void* bytes, uint32_t count) {
    // No bytes are logged as "(empty)" rather than as an error, unlike logDataBinaryHex below.
    if (!bytes || count == 0) {
        logData(tag, "(empty)");
        return;
    }
    StringBuffer hex;
    hex.appendHexLines(bytes, count);
    // Trimming drops the whitespace that appendHexLines leaves at the ends; logDataBinaryHex keeps
    // it.
    hex.trimWhitespace();
    logData(tag, hex.getString());
}

void LogBase::logDataBinaryHex(const char* tag, const void* bytes, uint32_t count) {
    if (!bytes || count == 0) {
        logError("No binary data to log");
        return;
    }
    StringBuffer hex;
    hex.appendHexLines(bytes, count);
    logData(tag, hex.getString());
}

void LogBase::logDataQpBytes(const char* tag, const void* bytes, uint32_t count) {
    DataBuffer db;
    db.borrowData(bytes, count);
    StringBuffer text("[");
    // The brackets mark exactly where the encoded text starts and ends, so leading or trailing
    // characters stay visible in the log.
    db.encodeDb("qp-2048", text);
    text.appendChar(']');
    logData(tag, text.getString());
}

void LogBase::logScrambledError(const char* literal) {
    XString text;
    text.setFromUtf8(literal);
    text.decodeScrambled();
    logError(text.getUtf8());
}
