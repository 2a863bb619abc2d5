#pragma once
// The connection the mail protocols talk through: the plain road (a TarnvikSocket),
// reached directly or through a SOCKS4, SOCKS5 or HTTP proxy, or a direct-tcpip channel
// of an SSH tunnel that the caller attached (the library never logs in to an SSH server
// itself), and the TLS road over it (implicit TLS, an upgrade of the open connection, or
// TLS through another connection object it adopts). A TLS start that fails never goes
// on in the clear. The server certificate policy (off by default) is the channel's:
// requireSslCertVerify, reqName and reqValue. The object is also a byte sink (Output kind 5), a
// byte source (2,048-byte receives, 30 s idle time-out) and a read-until-match source
// (what follows a match stays buffered for the next read; at most 1 MiB is read while
// looking for a match). One thread at a time; it has no lock. The destructor closes an
// open connection, waiting at most 60 ms for the peer's close.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/DataSource.h"
#include "foundation/Output.h"
#include "foundation/ReadUntilMatchSrc.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikObject.h"
#include "net/socket/TarnvikSocket.h"

class CertChainHolder;
class ClsHttpProxyClient;
class ExtPtrArray;
class SChannelTarnvik;
class ClsSocksClient;
class LogBase;
class ProgressMonitor;
class SocketParams;
class SshChannel;
class SshTransport;

class Socket2 : public Output, public DataSource, public ReadUntilMatchSrc, public TarnvikObject,
                public RefCountedObject {
public:
    Socket2();
    ~Socket2() override;
    static Socket2* createNewObject();   // null when memory runs out

    // failReason: 0, or the ConnectFailReason of the road that failed. The road: SOCKS
    // version 4, then 5, then an HTTP proxy with a host and a port, else direct (null
    // settings count as none). A TLS start that fails after SOCKS4 leaves the connection
    // open; after the other proxies it is terminated.
    bool socket2Connect(const char* host, uint32_t port, bool preferIpv6, bool tlsWanted, int tlsProtocol,
                        uint32_t connectTimeoutMs, SocketParams& params, bool& nameNotResolved, int& failReason,
                        ClsSocksClient* socks, ClsHttpProxyClient* httpProxy, LogBase& log);
    // Starts TLS as a client on the open connection (STARTTLS); failReason is then 0 or
    // the channel's ConnectFailReason.
    bool convertToTls(const char* host, int tlsProtocol, uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    // Adopts the other connection (deleted with this one's channel) and runs TLS through it.
    bool startTlsOverChannel(Socket2* inner, const char* host, int tlsProtocol, uint32_t maxWaitMs,
                             SocketParams& params, LogBase& log);
    bool isTls() const { return m_tlsOn; }
    int getTlsFailReason() const;
    SChannelTarnvik* getTlsChannel() { return m_tls; }   // null before the first TLS start
    // Server certificate policy for the next TLS start.
    void setServerCertRequirement(const char* name, const char* value);
    // Client certificates (CertificateHolder items, the first with its key) for the next TLS start.
    void setClientCertChain(const ExtPtrArray* chain) { m_clientCerts = chain; }
    // Takes a connected descriptor as the plain road (a socketpair end in tests).
    bool adoptConnected(int fd, LogBase& log);
    // Takes a connection the caller accepted: a later convertToTls runs the server
    // handshake with the chain and acceptable client CA names given here.
    bool adoptAccepted(int fd, LogBase& log);
    bool setServerCertChain(CertChainHolder* chain, LogBase& log);
    bool addSslAcceptableClientCaDn(const char* distinguishedName, LogBase& log);

    void sockClose(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, ProgressMonitor* monitor, LogBase& log);
    void sockCloseBrief(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, ProgressMonitor* monitor);

    bool sendBytes2(const void* bytes, uint32_t count, uint32_t chunkSize, uint32_t idleTimeoutMs,
                    SocketParams& params, LogBase& log);
    bool sendBytes(const DataBuffer& data, uint32_t chunkSize, uint32_t idleTimeoutMs, SocketParams& params,
                   LogBase& log);
    bool writeRaw(const void* bytes, uint32_t count, ProgressMonitor* monitor, LogBase& log) override;

    bool receiveBytes(DataBuffer& out, uint32_t maximum, uint32_t timeoutMs, SocketParams& params, LogBase& log);
    bool receiveUntilMatch(const char* match, StringBuffer& out, uint32_t idleTimeoutMs, SocketParams& params,
                           LogBase& log);
    bool readSourceChunk(void* buffer, uint32_t maximum, uint32_t& bytesRead, bool& endOfStream,
                         ProgressMonitor* monitor, LogBase& log) override;
    bool endOfStream() override;
    DataBuffer* getReadBuffer() override { return &m_matchBuffer; }
    bool receiveMore(DataBuffer& into, uint32_t maxWaitMs, uint32_t idleTimeoutMs, SocketParams& params,
                     LogBase& log) override;

    bool isConnected(LogBase& log) override;
    bool isInvalid();
    bool waitForData(uint32_t timeoutMs, SocketParams& params, LogBase& log);
    TarnvikSocket& getUnderlyingSocket();

    // Whether a TLS start must check the server's certificate chain and host name; off by default.
    void setRequireSslCertVerify(bool on) { m_requireSslCertVerify = on; }
    bool getRequireSslCertVerify() const { return m_requireSslCertVerify; }
    // The tunnel's transport takes the time-out instead while one is attached.
    void setIdleTimeoutMs(uint32_t ms);
    uint32_t getIdleTimeoutMs() const { return m_idleTimeoutMs; }
    void setTcpNoDelay(bool on, LogBase& log);
    bool setKeepAlive(bool on, LogBase& log);
    void setSoSndBuf(uint32_t size, LogBase& log);
    void setSoRcvBuf(uint32_t size, LogBase& log);
    void setBindAddress(const char* address, uint32_t port);
    void logSocketOptions(LogBase& log);
    void logConnectionType(LogBase& log);
    const StringBuffer& getHost() const { return m_host; }

    // Attaches an established SSH transport and its open channel (or none); this object
    // owns both from then on. Connects then go through the tunnel unless a proxy is set.
    void takeSshTunnel(SshTransport* transport, SshChannel* channel);
    bool hasSshTunnel() const { return m_sshTransport != nullptr; }
    SshChannel* sshChannel() const { return m_sshChannel; }
    // Opens a direct-tcpip channel to host:port, closing the channel held before. When
    // the server disconnects the transport is deleted.
    bool sshOpenChannel(const char* host, uint32_t port, uint32_t maxPacketSize, ProgressMonitor* monitor,
                        LogBase& log);

private:
    static constexpr uint32_t kSourceChunk = 2048;
    bool startTlsInTunnel(int tlsProtocol, SocketParams& params, int& failReason, LogBase& log);
    static constexpr uint32_t kSourceIdleTimeoutMs = 30000;

    bool proxyRoad(int road, const char* host, uint32_t port, bool preferIpv6, bool tlsWanted, int tlsProtocol,
                   uint32_t connectTimeoutMs, SocketParams& params, bool& nameNotResolved, int& failReason,
                   ClsSocksClient* socks, ClsHttpProxyClient* httpProxy, LogBase& log);
    bool connect2(const char* host, uint32_t port, bool preferIpv6, bool tlsWanted, int tlsProtocol,
                  uint32_t connectTimeoutMs,
                  SocketParams& params, bool& nameNotResolved, int& failReason, LogBase& log);

    SChannelTarnvik* tlsChannel(LogBase& log);   // made on first use; null when memory runs out

    DataBuffer m_matchBuffer;
    DataBuffer m_sourceBuffer;
    TarnvikSocket m_socket;
    bool m_tcpNoDelay = false;
    bool m_requireSslCertVerify = false;
    uint32_t m_idleTimeoutMs = 30000;
    StringBuffer m_host;
    StringBuffer m_bindAddress;
    uint32_t m_bindPort = 0;
    SshTransport* m_sshTransport = nullptr;
    bool m_ownsSshTransport = true;   // false in the object that carries TLS inside the tunnel
    SshChannel* m_sshChannel = nullptr;
    SChannelTarnvik* m_tls = nullptr;
    bool m_tlsOn = false;
    StringBuffer m_reqName;
    StringBuffer m_reqValue;
    const ExtPtrArray* m_clientCerts = nullptr;
};
