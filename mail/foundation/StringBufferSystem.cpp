// The StringBuffer members that meet the operating system: error texts and files.
#include "foundation/DataBuffer.h"
#include "foundation/FileAccess.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikHandle.h"
#include "foundation/XString.h"
#include "text/EncodingConvert.h"

bool StringBuffer::appendWindowsErrorText(uint32_t code) {
    checkValid();
    char text[1024];
    if (!Psdk::errorText(code, text, sizeof text)) return append("x");
    StringBuffer trimmed(text);
    trimmed.trimWhitespace();
    return appendSb(trimmed);
}

bool StringBuffer::appendLastWindowsError() { return appendWindowsErrorText(Psdk::getLastError()); }

bool StringBuffer::loadFromFile(XString& path, LogBase& log) {
    checkValid();
    TarnvikHandle file;
    int errorKind = 0;
    if (!openForReadInto(file, path.getUtf8(), errorKind, log)) return false;
    const int64_t size = file.getFileSize32(log);
    if (size < 0) {
        log.logData("filename", path.getUtf8());
        log.logError("Failed to get file size when loading string from file");
        return false;
    }
    if (size == 0) return true;
    // The four spare bytes must not wrap a size just below 4 GiB into a small request.
    if (size > int64_t(0xFFFFFFFF) - 4 || !ensureCapacity(static_cast<uint32_t>(size) + 4)) {
        log.logError("Out of memory reading file into string m_buffer");
        log.logDataInt64("fileSize", size);
        return false;
    }
    const uint32_t start = m_length;
    uint32_t received = 0;
    bool endOfFile = false;
    if (!file.readBytes(m_data + start, static_cast<uint32_t>(size), received, endOfFile, log)) {
        m_data[start] = '\0';
        log.logData("filename", path.getUtf8());
        log.logError("Failed to read data from file");
        return false;
    }
    if (received != size) {
        m_data[start] = '\0';
        log.logDataInt64("filesize", size);
        log.logDataUint32("bytes_received", received);
        log.logData("filename", path.getUtf8());
        log.logError("Failed to read the entire file (3)");
        return false;
    }
    setLength(start + received);

    // The mark belongs to the file, so it is looked for where the file's bytes begin.
    const auto* added = reinterpret_cast<const unsigned char*>(m_data + start);
    const bool utf16Le = received >= 2 && added[0] == 0xFF && added[1] == 0xFE;
    const bool utf16Be = received >= 2 && added[0] == 0xFE && added[1] == 0xFF;
    if (utf16Le || utf16Be) {
        DataBuffer converted;
        LogNull quiet;
        EncodingConvert converter;
        // An odd count cuts the last unit, which the big-endian route drops without a word.
        const bool whole = received % 2 == 0 &&
                           converter.EncConvert(utf16Le ? 1200 : 1201, 65001, added, received, converted, quiet);
        setLength(start);
        if (!whole) {
            // Part of the file would vanish from the text: none of it is taken.
            log.logData("filename", path.getUtf8());
            log.logError("Failed to convert UTF-16 file data to utf-8");
            return false;
        }
        return appendN(reinterpret_cast<const char*>(converted.getData()), converted.getSize());
    }
    if (received > 3 && added[0] == 0xEF && added[1] == 0xBB && added[2] == 0xBF) removeChunk(start, 3);
    return true;
}
