/*
 * Rebuilds the path byte by byte into a new StringBuffer, dropping CR and LF and turning forbidden
 * characters into '_'. It can then prefix a device-like last part with '_'. The result replaces
 * path only at the end, so a failed allocation returns false and leaves path unchanged.
 */
#include "foundation/WindowsFilename.h"

#include <cstring>
#include <strings.h>

#include "foundation/StringBuffer.h"

namespace {

// These are prefix tests that include the dot: "CON.txt" and "lpt1.log" match, while "config.txt",
// "con" and "com10.txt" do not.
bool isDeviceFilePart(const char* part) {
    static const char* const kNames[] = {"con.", "clock$.", "prn.", "aux.", "nul."};
    for (const char* name : kNames) {
        if (strncasecmp(part, name, std::strlen(name)) == 0) return true;
    }
    const bool comOrLpt = strncasecmp(part, "com", 3) == 0 || strncasecmp(part, "lpt", 3) == 0;
    return comOrLpt && part[3] >= '0' && part[3] <= '9' && part[4] == '.';
}

}  // namespace

void removeLineBreaks(StringBuffer& path) {
    path.removeCharOccurrences('\r');
    path.removeCharOccurrences('\n');
}

bool sanitizeWindowsFilename(StringBuffer& path, bool checkDeviceNames) {
    const char* text = path.getString();
    const uint32_t n = path.getSize();
    const char* firstColon = static_cast<const char*>(std::memchr(text, ':', n));
    // Only the first colon survives, and only at offsets 0 to 7, so C:\a:b becomes C:\a_b. A '?'
    // survives only as the third byte of a path that starts with two backslashes.
    const bool keepFirstColon = firstColon && firstColon - text <= 7;   // a drive letter or long-path prefix
    const bool longPathPrefix = n >= 3 && text[0] == '\\' && text[1] == '\\' && text[2] == '?';

    StringBuffer repaired;
    if (!repaired.ensureCapacity(n + 1)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') continue;
        if (c == ':' && !(keepFirstColon && text + i == firstColon)) c = '_';
        if (c == '?' && !(longPathPrefix && i == 2)) c = '_';
        if (c == '|' || c == '*' || c == '<' || c == '>' || c == '"') c = '_';
        repaired.appendChar(c);
    }

    if (checkDeviceNames) {
        const char* repairedText = repaired.getString();
        const char* slash = std::strrchr(repairedText, '/');
        if (!slash) slash = std::strrchr(repairedText, '\\');
        // The file part starts after the last '/', or after the last '\' when the path has no '/',
        // so dir\lpt1.log becomes dir\_lpt1.log.
        const uint32_t partStart = slash ? static_cast<uint32_t>(slash - repairedText + 1) : 0;
        if (isDeviceFilePart(repairedText + partStart)) {
            StringBuffer prefixed;
            if (!prefixed.appendN(repairedText, partStart) || !prefixed.appendChar('_') ||
                !prefixed.append(repairedText + partStart)) {
                return false;
            }
            repaired.takeFrom(prefixed);
        }
    }
    path.takeFrom(repaired);
    return true;
}
