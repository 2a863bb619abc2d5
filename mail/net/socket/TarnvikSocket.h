#pragma once
// The library's one TCP socket: the only code that calls the system's socket
// functions. It connects by name or address with a time-out (dual-stack through
// getaddrinfo, or IPv4 only when address info is declared unavailable), waits with
// poll in slices of the monitor's heartbeat so an abort lands within one slice, sends
// with partial writes, throttling and MSG_NOSIGNAL, receives single reads, exact
// counts and bounded header blocks and lines, and closes in three ways. Every wait,
// send and receive clears its SocketParams' flags on entry and raises them on failure;
// a time-out of 0 means six hours. A failure that leaves the socket unusable closes
// it; time-outs and aborts leave it open. One thread at a time per socket.
#include <cstdint>

#include "foundation/StringBuffer.h"
#include "net/socket/BandwidthThrottle.h"

class DataBuffer;
class LogBase;
class ProgressMonitor;
class SocketParams;
struct sockaddr;

class TarnvikSocket {
public:
    static constexpr uint32_t kSixHoursMs = 21600000;
    static constexpr uint32_t kMaxReadN = 0x8000000;        // readN refuses this many bytes or more
    static constexpr uint32_t kMaxHeaderBlock = 64 * 1024;  // readUntilBlankLine and readLineCrlf stop here

    TarnvikSocket();
    virtual ~TarnvikSocket();   // an open socket is terminated with a 10 ms drain
    TarnvikSocket(const TarnvikSocket&) = delete;
    TarnvikSocket& operator=(const TarnvikSocket&) = delete;

    // Socket start-up: POSIX sockets need none, so both answer true and log nothing.
    static bool startupWSA(LogBase&) { return true; }
    static bool checkStartupWSA() { return true; }

    // Connecting (fail reasons in SocketErrors.h). nameNotResolved is set on the IPv4
    // road only.
    bool connectSocket(const char* host, uint32_t port, bool preferIpv6, uint32_t connectTimeoutMs,
                       SocketParams& params, bool& nameNotResolved, LogBase& log);
    int getConnectFailReason() const { return m_connectFailReason; }
    const StringBuffer& getPeerAddress() const { return m_peerAddress; }
    // Takes over a connected descriptor (a socketpair end, an accepted connection).
    bool adoptConnected(int fd, LogBase& log);
    // An accepted connection takes the server role when TLS starts on it.
    void setAcceptedConnection(bool accepted) { m_acceptedConnection = accepted; }
    bool isAcceptedConnection() const { return m_acceptedConnection; }
    // Moves the other socket's connection into this one (this one's is terminated).
    bool takeSocketFrom(TarnvikSocket& other);

    // Options.
    void setBindAddress(const char* address, uint32_t port);   // trimmed, "http://" and "/" removed
    void setSoSndBuf(uint32_t size, LogBase& log);   // 4,096 .. 1,048,576, rounded down to 4,096s
    void setSoRcvBuf(uint32_t size, LogBase& log);
    uint32_t getSoSndBuf() const { return m_sendBufferSize; }
    uint32_t getSoRcvBuf() const { return m_receiveBufferSize; }
    void setTcpNoDelay(bool on, LogBase& log);
    bool setKeepAlive(bool on, LogBase& log);   // false only without a socket
    void logSocketOptions(LogBase& log);
    bool getSockName(StringBuffer& address, uint32_t& port, LogBase& log);
    BandwidthThrottle& uploadThrottle() { return m_upload; }
    BandwidthThrottle& downloadThrottle() { return m_download; }

    // Waiting. The connect form also fails when the socket reports an error.
    bool waitWriteable(uint32_t timeoutMs, bool connectForm, SocketParams& params, LogBase& log);
    bool waitReadable(uint32_t timeoutMs, SocketParams& params, LogBase& log);

    // Sending: chunk 0 is 32,767; below 1,000 is 1,000; above 2,000,000 is 2,000,000.
    bool sendBytes(const void* bytes, uint32_t count, uint32_t chunkSize, uint32_t idleTimeoutMs,
                   SocketParams& params, LogBase& log);
    bool sendDb(const DataBuffer& data, uint32_t chunkSize, uint32_t idleTimeoutMs, SocketParams& params,
                LogBase& log);   // false for an empty buffer
    bool sendSb(const StringBuffer& text, uint32_t chunkSize, uint32_t idleTimeoutMs, SocketParams& params,
                LogBase& log);

    // Receiving.
    bool sockRecv(void* buffer, uint32_t& count, uint32_t timeoutMs, SocketParams& params, LogBase& log);
    bool receiveToDb(DataBuffer& out, uint32_t maximum, uint32_t timeoutMs, SocketParams& params, LogBase& log);
    bool receiveNBytes(void* buffer, uint32_t count, uint32_t timeoutMs, SocketParams& params,
                       uint32_t& received, LogBase& log);
    bool readN(uint32_t count, DataBuffer& out, uint32_t timeoutMs, SocketParams& params, uint32_t& received,
               LogBase& log);
    bool readUntilBlankLine(DataBuffer& out, uint32_t timeoutMs, SocketParams& params, LogBase& log);
    bool readLineCrlf(DataBuffer& out, uint32_t timeoutMs, SocketParams& params, LogBase& log);

    // State and closing.
    bool isConnected(LogBase& log);   // leaves waiting data unread
    bool isInvalid() const { return m_fd < 0; }
    bool passiveClose(LogBase& log);
    bool sendFinOnly(LogBase& log);
    bool terminateConnection(uint32_t drainWaitMs, ProgressMonitor* monitor, LogBase& log);
    void closeSocketNow();

private:
    bool connectIpv4(const char* host, uint32_t port, uint32_t connectTimeoutMs, SocketParams& params,
                     bool& nameNotResolved, LogBase& log);
    bool connectIpv6OrIpv4(const char* host, uint32_t port, bool preferIpv6, uint32_t connectTimeoutMs,
                           SocketParams& params, LogBase& log);
    bool connectAddress(const sockaddr* address, uint32_t length, uint32_t connectTimeoutMs, SocketParams& params,
                        LogBase& log);
    bool createSocket(int family, int socktype, int protocol, LogBase& log);
    bool bindLocal(LogBase& log);
    void applyBufferSizes(LogBase& log);
    void setSocketBuffer(bool send, uint32_t size, LogBase& log);
    void setNonBlocking(bool on);
    bool readMarkedBlock(DataBuffer& out, bool crResets, uint32_t timeoutMs, SocketParams& params, LogBase& log);
    bool drainUntilPeerClose(uint32_t drainWaitMs, ProgressMonitor* monitor, LogBase& log);
    void releaseDescriptor();

    uint32_t m_sendBufferSize = 0;
    uint32_t m_receiveBufferSize = 0;
    bool m_connected = false;
    int m_fd = -1;
    int m_family;
    BandwidthThrottle m_upload;
    BandwidthThrottle m_download;
    StringBuffer m_peerAddress;
    int m_connectFailReason = 0;
    bool m_acceptedConnection = false;   // the TLS server role reads it
    StringBuffer m_bindAddress;
    uint32_t m_bindPort = 0;
};
