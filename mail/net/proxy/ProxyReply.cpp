/*
 * Reads an HTTP proxy's reply to CONNECT from a TarnvikSocket and judges it. The header is read
 * first as text, and isChunked or headerValue then decides how any body is consumed. A chunked
 * body is decoded into the caller's buffer; a Content-Length body is read and dropped so the next
 * reply starts at its status line. Both body readers suspend progress counting through
 * CountingSuspended, and every body read is bounded by kMaxProxyBody.
 */
#include "net/proxy/ProxyReply.h"

#include <strings.h>

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "net/socket/TarnvikSocket.h"

namespace {

// The hexadecimal chunk size at the start of a line; false when there is none.
bool parseChunkSize(const DataBuffer& line, uint64_t& size) {
    // Leading spaces and tabs are skipped, then hex digits of either case are read up to the first
    // other byte, such as the ';' of an extension: "1a;x" gives 26 from two digits.
    size = 0;
    uint32_t digits = 0;
    for (uint32_t i = 0; i < line.getSize(); ++i) {
        const unsigned char c = line.getData()[i];
        int value;
        if (c >= '0' && c <= '9') value = c - '0';
        else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        else if (digits == 0 && (c == ' ' || c == '\t')) continue;
        else break;
        // Past kMaxProxyBody further digits are consumed but not added, so the value never wraps
        // and the caller's total check rejects it.
        if (size > kMaxProxyBody) continue;   // already too large: no overflow
        size = size * 16 + uint64_t(value);
        ++digits;
    }
    // A line with no digit, including an empty one, has no size.
    return digits != 0;
}

// The counting of the application's progress stays off while a reply is read.
class CountingSuspended {
public:
    // A null monitor makes the guard do nothing.
    explicit CountingSuspended(ProgressMonitor* monitor) : m_monitor(monitor) {
        if (m_monitor != nullptr) {
            m_previous = m_monitor->countingSuspended();
            m_monitor->setCountingSuspended(true);
        }
    }
    // Restores the saved state instead of switching counting on, so an outer suspension stays in
    // force.
    ~CountingSuspended() {
        if (m_monitor != nullptr) m_monitor->setCountingSuspended(m_previous);
    }

private:
    ProgressMonitor* m_monitor;
    bool m_previous = false;
};

// Tears the connection down so no half-read body is left for a later read; always false so callers
// can return it directly.
bool failChunked(TarnvikSocket& socket, uint32_t readTimeoutMs, SocketParams& status, const char* error,
                 LogBase& log) {
    socket.terminateConnection(readTimeoutMs, status.progressMonitor, log);
    log.logError(error);
    return false;
}

// The value of a header field (name with its colon), trimmed; false when absent.
bool headerValue(const StringBuffer& header, const char* name, StringBuffer& value) {
    // Only the start of each line is compared, case-insensitively, so a name inside another
    // field's value is not matched; the first matching line wins.
    const char* text = header.getString();
    const size_t nameLength = std::strlen(name);
    for (const char* line = text; line != nullptr && *line != '\0';) {
        if (strncasecmp(line, name, nameLength) == 0) {
            const char* end = std::strpbrk(line, "\r\n");
            value.clear();
            // The value runs to the CR or LF, or to the end of the text: "Content-Length: 42\r\n"
            // gives "42".
            value.appendN(line + nameLength, uint32_t(end ? end - line - nameLength : std::strlen(line + nameLength)));
            value.trimWhitespace();
            return true;
        }
        line = std::strchr(line, '\n');
        if (line != nullptr) ++line;
    }
    return false;
}

}  // namespace

bool readProxyResponseHeader(TarnvikSocket& socket, uint32_t readTimeoutMs, SocketParams& status,
                             StringBuffer& header, LogBase& log) {
    DataBuffer bytes;
    // The bytes are copied even when the read fails, so a caller can log what arrived.
    const bool ok = socket.readUntilBlankLine(bytes, readTimeoutMs, status, log);
    header.clear();
    header.appendN(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize());
    return ok;
}

bool isChunked(const StringBuffer& header) { return header.containsSubstringNoCase("Transfer-Encoding: Chunked"); }

bool readChunkedProxyResponse(TarnvikSocket& socket, uint32_t readTimeoutMs, SocketParams& status, LogBase& log,
                              DataBuffer& body) {
    CountingSuspended suspended(status.progressMonitor);
    uint64_t total = 0;
    for (;;) {
        DataBuffer line;
        if (!socket.readLineCrlf(line, readTimeoutMs, status, log))
            return failChunked(socket, readTimeoutMs, status, "Failed to get chunked HTTP proxy response (1)", log);
        uint64_t size = 0;
        // A line without a hex size ends the body as a success and leaves the connection open.
        if (!parseChunkSize(line, size)) return true;
        // The zero-size last chunk is followed by the blank line that ends the body; reading it
        // gives the answer.
        if (size == 0) {
            DataBuffer after;
            return socket.readLineCrlf(after, readTimeoutMs, status, log);
        }
        // The running total is checked, so many small chunks cannot pass the limit either, and the
        // cast of size to 32 bits below cannot truncate.
        total += size;
        if (total > kMaxProxyBody) {
            log.logDataUint32("maxBodyBytes", kMaxProxyBody);
            return failChunked(socket, readTimeoutMs, status, "Chunked HTTP proxy response is too large.", log);
        }
        uint32_t received = 0;
        if (!socket.readN(uint32_t(size), body, readTimeoutMs, status, received, log))
            return failChunked(socket, readTimeoutMs, status, "Failed to get chunked HTTP proxy response (2)", log);
        // The two bytes after each chunk are its line end, read to stay aligned and not examined.
        DataBuffer lineEnd;
        if (!socket.readN(2, lineEnd, readTimeoutMs, status, received, log))
            return failChunked(socket, readTimeoutMs, status, "Failed to get chunked HTTP proxy response (3)", log);
    }
}

bool dropContentLengthBody(TarnvikSocket& socket, const StringBuffer& header, uint32_t readTimeoutMs,
                           SocketParams& status, LogBase& log) {
    StringBuffer value;
    if (!headerValue(header, "Content-Length:", value)) return true;
    uint64_t length = 0;
    // A non-digit or a value already past the limit forces length above kMaxProxyBody; testing
    // before multiplying keeps it far from overflow. "512" gives 512, "12a" is rejected, and an
    // empty value is rejected below.
    for (uint32_t i = 0; i < value.getSize(); ++i) {
        const unsigned char c = value.charAt(i);
        if (c < '0' || c > '9' || length > kMaxProxyBody) {
            length = kMaxProxyBody + 1;
            break;
        }
        length = length * 10 + (c - '0');
    }
    if (value.getSize() == 0 || length > kMaxProxyBody) {
        log.logError("Invalid or too large Content-Length in HTTP proxy response.");
        log.logDataSb("contentLength", value);
        return false;
    }
    CountingSuspended suspended(status.progressMonitor);
    // The body goes into a local buffer and is discarded on return.
    DataBuffer body;
    uint32_t received = 0;
    if (!socket.readN(uint32_t(length), body, readTimeoutMs, status, received, log)) {
        log.logError("Failed to read HTTP proxy response body.");
        return false;
    }
    return true;
}

void proxyFirstLine(const StringBuffer& header, StringBuffer& line) {
    line.setSb(header);
    line.truncateAtFirstChar('\r');
}

bool firstLineHasCode(const StringBuffer& firstLine, const char* code) {
    StringBuffer inside(" "), atEnd(" ");
    inside.append2(code, " ");
    atEnd.append(code);
    return firstLine.containsSubstring(inside.getString()) || firstLine.endsWith(atEnd.getString());
}

void logProxyRequest(const char* tag, const StringBuffer& request, LogBase& log) {
    StringBuffer shown;
    shown.setSb(request);
    if (!log.verboseLogging) {
        // Only the first occurrence, matched case-sensitively, is masked.
        static const char kField[] = "Proxy-Authorization: ";
        const char* start = std::strstr(shown.getString(), kField);
        if (start != nullptr) {
            // The minus one drops the NUL that sizeof counts, so value starts right after
            // "Proxy-Authorization: ".
            const char* value = start + sizeof kField - 1;
            const char* scheme = std::strchr(value, ' ');
            const char* end = std::strpbrk(value, "\r\n");
            // A space before the line end keeps the scheme visible: "Basic abc\r\n" becomes "Basic
            // ****\r\n"; with no such space the whole value is masked.
            if (scheme != nullptr && (end == nullptr || scheme < end)) value = scheme + 1;
            const uint32_t at = uint32_t(value - shown.getString());
            const uint32_t length = uint32_t(end != nullptr ? end - value : std::strlen(value));
            shown.removeChunk(at, length);
            StringBuffer rest(shown.getString() + at);
            shown.shorten(shown.getSize() - at);
            shown.append("****");
            shown.appendSb(rest);
        }
    }
    log.logDataSb(tag, shown);
}
