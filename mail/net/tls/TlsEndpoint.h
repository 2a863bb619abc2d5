#pragma once
// The byte pipe under the TLS engine: its own TarnvikSocket, made on first demand, or
// an adopted Socket2 (TLS through an SSH channel or inside another connection), which
// it owns. Reads are exact byte counts; bytes a channel delivers beyond a read wait in
// a pending buffer for the next one. The lock guards only the use count and the choice
// of transport: I/O runs outside it, and releasing the transport waits until no
// counted operation is using it.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/TarnvikCritSec.h"

class LogBase;
class ProgressMonitor;
class Socket2;
class SocketParams;
class TarnvikSocket;

class TlsEndpoint : public TarnvikCritSec {
public:
    TlsEndpoint() = default;
    ~TlsEndpoint() override;
    TlsEndpoint(const TlsEndpoint&) = delete;
    TlsEndpoint& operator=(const TlsEndpoint&) = delete;

    void releaseConnection();
    void useChannel(Socket2* channel);   // adopted: deleted when released
    bool hasChannel() const { return m_channel != nullptr; }
    bool hasTransport() const { return m_channel != nullptr || m_socket != nullptr; }

    bool isConnected(LogBase& log);
    void closeConnection(uint32_t maxWaitMs, ProgressMonitor* monitor, LogBase& log);
    // The socket in use (made when there is none); a non-null answer counts one use,
    // ended with releaseSocketRef.
    TarnvikSocket* getSocketRef();
    void releaseSocketRef();
    TarnvikSocket* getSocket();   // the same choice, neither locked nor counted

    bool readN(uint32_t n, DataBuffer& out, uint32_t timeoutMs, SocketParams& params, LogBase& log,
               uint32_t& numRead);
    bool isSocketInvalid();
    int getConnectFailReason();
    bool setKeepAlive(bool on, LogBase& log);
    bool sendFin(LogBase& log);
    bool sendBytes(const DataBuffer& data, uint32_t chunkSize, uint32_t timeoutMs, LogBase& log,
                   SocketParams& params);
    void setTcpNoDelay(bool on, LogBase& log);
    bool waitForData(uint32_t timeoutMs, SocketParams& params, LogBase& log);
    bool hasPending() const { return m_pending.getSize() != 0; }

private:
    // Raises the use count and answers the transport (socket first), or neither.
    bool beginUse(TarnvikSocket*& socket, Socket2*& channel);
    void endUse();
    bool readFromChannel(Socket2* channel, uint32_t n, DataBuffer& out, SocketParams& params, LogBase& log);

    DataBuffer m_pending;
    int32_t m_useCount = 0;
    Socket2* m_channel = nullptr;
    TarnvikSocket* m_socket = nullptr;
};
