// The DataBuffer members that give bytes a meaning: encodings by name, text
// conversions, XML documents to UTF-8, and whole files.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/ArrayAlloc.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/FileAccess.h"
#include "foundation/Int64Text.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikHandle.h"
#include "foundation/XString.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"
#include "text/UrlEncoding.h"

namespace {

// True when name matches a, or b when one is given, ignoring ASCII case.
bool nameIs(const StringBuffer& name, const char* a, const char* b = nullptr) {
    return name.equalsIgnoreCase(a) || (b && name.equalsIgnoreCase(b));
}

bool convertBytes(int from, int to, const void* p, uint32_t n, DataBuffer& out) {
    // The conversion's log is discarded; callers see only the result.
    LogNull log;
    EncodingConvert converter;
    return converter.EncConvert(from, to, static_cast<const uint8_t*>(p), n, out, log);
}

// Case-insensitive search in bytes that need not end in a zero.
const unsigned char* findNoCase(const unsigned char* p, uint32_t n, const char* str) {
    const size_t length = std::strlen(str);
    // Stops once too few bytes remain, so it never reads past n. strncasecmp compares at most
    // length bytes.
    for (uint32_t i = 0; i + length <= n; ++i) {
        if (strncasecmp(reinterpret_cast<const char*>(p + i), str, length) == 0) return p + i;
    }
    return nullptr;
}

// A conversion that drops what it cannot convert would lose characters unseen: the
// document is left as it was read and the caller told.
bool refuseLossyXml(const char* charset, LogBase& log) {
    // Always returns false after logging the charset, so callers can return its result directly.
    log.logData("charset", charset);
    log.logError("Failed to convert XML to utf-8.");
    return false;
}

}  // namespace

bool DataBuffer::appendEncoded(const char* text, const char* encoding) {
    StringBuffer name(encoding ? encoding : "");
    name.trimWhitespace();
    StringBuffer sb(text ? text : "");
    // URL text keeps its surrounding whitespace; the other decodings trim it.
    const bool url = nameIs(name, "url");
    if (!url) sb.trimWhitespace();

    DataBuffer decoded;
    if (nameIs(name, "base64", "base-64")) {
        // The decoders' own results are not checked; whatever they decoded is appended.
        ContentCoding::decodeBase64(sb.getString(), sb.getSize(), decoded);
    } else if (nameIs(name, "qp", "quoted-printable")) {
        ContentCoding::decodeQuotedPrintable(sb.getString(), sb.getSize(), decoded);
    } else if (nameIs(name, "hex", "hexidecimal")) {
        // Hex decodes straight into this buffer and returns the decoder's result.
        return sb.hexDecodeToDb(*this);
    } else if (url) {
        urlDecode(sb, decoded);
    } else if (nameIs(name, "modbase64")) {
        ContentCoding::decodeModBase64(sb.getString(), sb.getSize(), decoded);
    } else {
        // An unknown name adds nothing and still succeeds.
        return true;
    }
    // Decoding into a separate buffer first means this buffer gains the decoded bytes in a single
    // append.
    return appendBuffer(decoded);
}

bool DataBuffer::encodeBytes(const char* encoding, const void* p, uint32_t n, StringBuffer& sb) {
    StringBuffer name(encoding ? encoding : "");
    name.trimWhitespace();
    const auto* bytes = static_cast<const uint8_t*>(p);
    if (nameIs(name, "base64", "base-64")) return ContentCoding::encodeBase64NoCrLf(p, n, sb);
    // "qp-76" gives lines of 76. For "quoted-printable" the scan of the text after three
    // characters finds no number, so the default line length is kept.
    if (name.beginsWithNoCase("qp-") || nameIs(name, "qp", "quoted-printable")) {
        int lineLength = 0;
        if (name.getSize() > 3) std::sscanf(name.getString() + 3, "%d", &lineLength);
        ContentCoding coding;
        if (lineLength > 0) coding.setLineLength(static_cast<uint32_t>(lineLength));
        return coding.encodeQuotedPrintable(p, n, sb);
    }
    if (nameIs(name, "hex", "hexidecimal")) return bytesToHex(p, n, sb);
    // The bytes are copied to sb as they are.
    if (nameIs(name, "asc", "ansi")) return sb.appendN(static_cast<const char*>(p), n);
    if (nameIs(name, "url") || nameIs(name, "url_rfc3986", "url_oauth")) {
        urlEncodeRfc3986(bytes, n, sb);
        return true;
    }
    if (nameIs(name, "url_rfc1738")) {
        urlEncodeRfc1738(bytes, n, sb);
        return true;
    }
    if (nameIs(name, "url_rfc2396")) {
        urlEncodeRfc2396(bytes, n, sb);
        return true;
    }
    // Successful encodings append to sb, but an unknown name clears it.
    sb.clear();
    return false;
}

bool DataBuffer::encodeDb(const char* encoding, StringBuffer& sb) const {
    return encodeBytes(encoding, m_data, m_size, sb);
}

bool DataBuffer::bytesToHex(const void* p, uint32_t n, StringBuffer& sb) { return sb.appendHex(p, n); }

bool DataBuffer::toHexString(StringBuffer& sb) const {
    checkValid();
    // An empty buffer with no block adds nothing and succeeds.
    return !m_data || bytesToHex(m_data, m_size, sb);
}

bool DataBuffer::utf16ToUtf8Sb(StringBuffer& sb) const {
    sb.clear();
    DataBuffer utf8;
    // Converts from UTF-16LE to UTF-8.
    const bool ok = convertBytes(1200, 65001, m_data, m_size, utf8);
    // Whatever was converted is appended even when the conversion reports failure; the return
    // value tells the caller.
    sb.appendN(reinterpret_cast<const char*>(utf8.getData()), utf8.getSize());
    return ok;
}

bool DataBuffer::convertXmlToUtf8(LogBase& log) {
    if (!m_data) return false;
    // The byte-order marks are checked first, then the UTF-8 mark, then the declared encoding.
    const bool utf16Le = m_size >= 2 && m_data[0] == 0xFF && m_data[1] == 0xFE;
    const bool utf16Be = m_size >= 2 && m_data[0] == 0xFE && m_data[1] == 0xFF;
    if (utf16Le || utf16Be) {
        DataBuffer utf8;
        // An odd count cuts the last unit, which the big-endian route drops without a word.
        if (m_size % 2 != 0 || !convertBytes(utf16Le ? 1200 : 1201, 65001, m_data, m_size, utf8))
            return refuseLossyXml(utf16Le ? "utf-16" : "utf-16be", log);
        // The UTF-16 mark converts with the rest, and the UTF-8 result replaces the content.
        takeBuffer(utf8);
        return true;
    }
    if (m_size >= 3 && m_data[0] == 0xEF && m_data[1] == 0xBB && m_data[2] == 0xBF) {
        // A UTF-8 document only loses its three-byte mark.
        removeHead(3);
        return true;
    }

    const unsigned char* declaration = findNoCase(m_data, m_size, "<?xml");
    // Without a declaration, or without a '>' closing it, the content is left as it was, and the
    // call still succeeds.
    if (!declaration) return true;
    const auto* end = static_cast<const unsigned char*>(
        std::memchr(declaration, '>', m_size - static_cast<uint32_t>(declaration - m_data)));
    if (!end) return true;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(declaration), static_cast<uint32_t>(end - declaration));
    // Spaces are removed and case is folded, so encoding = "ISO-8859-1" reads as
    // encoding="iso-8859-1".
    text.removeCharOccurrences(' ');
    text.toLowerCase();

    const char* value = std::strstr(text.getString(), "encoding=\"");
    if (!value) value = std::strstr(text.getString(), "encoding='");
    if (!value) return true;
    // Skips the ten characters of encoding=" or encoding='.
    value += 10;
    const char* valueEnd = std::strchr(value, '"');
    // A value with no closing quote runs to the end of the declaration.
    if (!valueEnd) valueEnd = std::strchr(value, '\'');
    StringBuffer charset;
    charset.appendN(value, valueEnd ? static_cast<uint32_t>(valueEnd - value) : static_cast<uint32_t>(std::strlen(value)));
    if (charset.getSize() == 0 || charset.equalsIgnoreCase("utf-8")) return true;
    StringBuffer checked;
    checked.appendSb(charset);
    // An empty value, utf-8 or an unrecognized charset name leaves the content unchanged and
    // succeeds.
    if (!_tvCharset::isValidCharsetName(checked)) return true;

    DataBuffer utf8;
    EncodingConvert converter;
    if (!converter.convertFromCharsetNameSb(charset, 65001, m_data, m_size, utf8, log))
        return refuseLossyXml(charset.getString(), log);
    takeBuffer(utf8);
    return true;
}

bool DataBuffer::looksLikeUtf8(int codePage) const {
    bool pair = false;
    for (uint32_t i = 0; i + 1 < m_size && !pair; ++i) {
        // Needs a 0xC2 or 0xC3 byte followed by a byte with its high bit set.
        pair = (m_data[i] == 0xC2 || m_data[i] == 0xC3) && (m_data[i + 1] & 0x80);
    }
    if (!pair) return false;
    DataBuffer scratch;
    // When such a pair exists, the answer is true only if converting from codePage to UTF-8 fails.
    return !convertBytes(codePage, 65001, m_data, m_size, scratch);
}

bool DataBuffer::loadFile(const char* pathUtf8, LogBase* log) {
    checkValid();
    LogNull quiet;
    XString path;
    path.setFromUtf8(pathUtf8);
    // A null log is replaced by a discarding one.
    return loadFileX(path, log ? *log : quiet);
}

bool DataBuffer::loadFileX(XString& path, LogBase& log) {
    LogContextExitor context(log, "loadFileX");
    checkValid();
    // The old content is freed first, so every failure leaves the buffer empty or holding the
    // newly read block.
    clearAndFree();

    TarnvikHandle file;
    int errorKind = 0;
    if (!openForReadInto(file, path.getUtf8(), errorKind, log)) {
        log.logError("Failed to open for read.");
        return false;
    }
    const int64_t size = file.getFileSize64(log);
    if (size < 0) {
        log.logError("Failed to get file size.");
        return false;
    }
    // An empty file leaves an empty buffer and succeeds.
    if (size == 0) return true;
    uint32_t low = 0, high = 0;
    int64ToParts(size, low, high);
    // Sizes beyond 32 bits, or too near the limit to add 32, are refused so low + 32 cannot wrap.
    if (high != 0 || low > 0xFFFFFFFFu - 32) {
        log.logError("Out of memory for data buffer");
        log.logDataInt64("fileSize", size);
        return false;
    }
    unsigned char* block = newUcharArray(low + 32);
    if (!block) {
        log.logError("Out of memory");
        log.logDataInt64("fileSize", size);
        return false;
    }
    // The 32 extra bytes past the content stay zero after the read.
    std::memset(block, 0, low + 32);
    // The block is adopted before reading, so the buffer owns it and frees it on every path.
    adopt(block, low, low + 32, false);

    uint32_t numBytesRead = 0;
    bool endOfFile = false;
    if (!file.readBytes(m_data, low, numBytesRead, endOfFile, log)) {
        log.logData("path", path.getUtf8());
        StringBuffer directory;
        getCurrentDirectory(directory);
        log.logData("current_dir", directory.getString());
        return false;
    }
    // A short read is a failure even when readBytes succeeded.
    if (numBytesRead != low) {
        log.logDataInt64("fileSize", size);
        log.logDataUint32("numBytesRead", numBytesRead);
        log.logError("Failed to read the entire file (2)");
        return false;
    }
    return true;
}
