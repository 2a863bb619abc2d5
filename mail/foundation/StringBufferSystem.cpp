// The StringBuffer members that meet the operating system: error texts and files.
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"

bool StringBuffer::appendWindowsErrorText(uint32_t code) {
    checkValid();
    char text[1024];
    if (!Psdk::errorText(code, text, sizeof text)) return append("x");
    StringBuffer trimmed(text);
    trimmed.trimWhitespace();
    return appendSb(trimmed);
}

bool StringBuffer::appendLastWindowsError() { return appendWindowsErrorText(Psdk::getLastError()); }
