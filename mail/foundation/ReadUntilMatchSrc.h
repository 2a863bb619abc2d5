#pragma once
// A connection that can be read up to a marker. The connection classes give access to
// their buffer of received, not yet consumed bytes and receive more on request;
// receiveUntilMatch hands over everything up to and including the first match and
// leaves the rest in the connection's buffer for the next read. A match that has not
// come within kMaxUnmatchedBytes fails the read with the fatal-error flag; the bytes
// received are dropped.
#include <cstdint>

class DataBuffer;
class LogBase;
class SocketParams;
class StringBuffer;

class ReadUntilMatchSrc {
public:
    static constexpr uint32_t kMaxUnmatchedBytes = 1024 * 1024;

    virtual ~ReadUntilMatchSrc() = default;
    virtual DataBuffer* getReadBuffer() { return nullptr; }
    // Appends newly received bytes to into; answers whether any came. A stop for a
    // time-out, an abort, a fatal error or a closed connection sets its flag in params.
    virtual bool receiveMore(DataBuffer&, uint32_t, uint32_t, SocketParams&, LogBase&) { return false; }
    virtual bool isConnected(LogBase&) { return false; }

    bool receiveUntilMatch(const void* match, uint32_t matchLength, DataBuffer& out, uint32_t maxWaitMs,
                           uint32_t idleTimeoutMs, SocketParams& params, LogBase& log);
    bool receiveUntilMatchSb(const StringBuffer& match, StringBuffer& out, uint32_t maxWaitMs,
                             uint32_t idleTimeoutMs, SocketParams& params, LogBase& log);
};
