/*
 * Reads from a connection until a byte pattern arrives. Everything through the pattern's end is
 * handed out, and the bytes after it are appended back to the connection's read buffer. Bytes
 * already buffered are searched first, and then each receiveMore grows work and the search resumes
 * near the old end. On a disconnect, an error or a failed receive, work goes back to the read
 * buffer; on the size limit it does not.
 */
#include "foundation/ReadUntilMatchSrc.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"

namespace {

// Splits work at the end of the match found at or after start: the head goes to out,
// the tail back into the connection's buffer.
bool takeThroughMatch(DataBuffer& work, uint32_t start, const void* match, uint32_t matchLength,
                      DataBuffer& readBuffer, DataBuffer& out) {
    // A start at or past the end, including an empty work buffer, finds nothing.
    if (start >= work.getSize()) return false;
    const unsigned char* found =
        DataBuffer::findBytesIn(work.getData() + start, work.getSize() - start, match, matchLength);
    if (found == nullptr) return false;
    // For example, work "ab\r\nxy" with match "\r\n" is found at 2, so end is 4: "ab\r\n" goes to
    // out and "xy" goes back.
    const uint32_t end = static_cast<uint32_t>(found - work.getData()) + matchLength;
    readBuffer.append(work.getData() + end, work.getSize() - end);
    out.append(work.getData(), end);
    return true;
}

void logReceived(const DataBuffer& work, LogBase& log) {
    log.logDataUint32("nReceived", work.getSize());
    if (work.getSize() == 0) return;
    log.logDataQpBytes("receivedData", work.getData(), work.getSize() < 2000 ? work.getSize() : 2000);
}

}  // namespace

bool ReadUntilMatchSrc::receiveUntilMatch(const void* match, uint32_t matchLength, DataBuffer& out,
                                          uint32_t maxWaitMs, uint32_t idleTimeoutMs, SocketParams& params,
                                          LogBase& log) {
    params.initFlags();
    out.clear();
    DataBuffer* readBuffer = getReadBuffer();
    if (readBuffer == nullptr) {
        log.logError("No buffer for reading until match.");
        return false;
    }
    DataBuffer work;
    work.takeBuffer(*readBuffer);
    if (takeThroughMatch(work, 0, match, matchLength, *readBuffer, out)) return true;
    for (;;) {
        if (!isConnected(log)) {
            if (log.verboseLogging) log.logInfo("No longer connected.");
            params.connectionClosed = true;
            readBuffer->takeBuffer(work);
            return false;
        }
        // A match split across receives starts at most matchLength - 1 bytes before the old end.
        const uint32_t start = work.getSize() > matchLength ? work.getSize() - matchLength : 0;
        const bool received = receiveMore(work, maxWaitMs, idleTimeoutMs, params, log);
        // Errors are checked before searching, so bytes from a receive that reported an error are
        // kept but not searched.
        if (params.hasAnyError()) {
            params.logSocketResults("recvUntilMatch", log);
            if (log.verboseLogging) logReceived(work, log);
            readBuffer->takeBuffer(work);   // what did arrive stays for the next read
            return false;
        }
        if (takeThroughMatch(work, start, match, matchLength, *readBuffer, out)) return true;
        // Reaching the limit ends the read with a fatal error, and the unmatched bytes are not put
        // back into the read buffer.
        if (work.getSize() >= ReadUntilMatchSrc::kMaxUnmatchedBytes) {
            // A peer that never sends the match must not exhaust memory.
            log.logError("No match within the maximum number of bytes.");
            log.logDataUint32("maxBytes", ReadUntilMatchSrc::kMaxUnmatchedBytes);
            params.fatalError = true;
            return false;
        }
        // This is checked after the search, so bytes from a receive that answered false are still
        // searched once.
        if (!received) {
            log.logError("Failed to receive more bytes.");
            readBuffer->takeBuffer(work);
            return false;
        }
    }
}

// The match is the string's bytes for its full size. out is replaced by whatever receiveUntilMatch
// put in received.
bool ReadUntilMatchSrc::receiveUntilMatchSb(const StringBuffer& match, StringBuffer& out, uint32_t maxWaitMs,
                                            uint32_t idleTimeoutMs, SocketParams& params, LogBase& log) {
    out.clear();
    DataBuffer received;
    const bool ok =
        receiveUntilMatch(match.getString(), match.getSize(), received, maxWaitMs, idleTimeoutMs, params, log);
    out.appendDb(received);
    return ok;
}
