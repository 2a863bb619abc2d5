#pragma once
// The TLS layer of a connection object: one byte pipe and one engine. It connects and
// handshakes at once (implicit TLS), upgrades an open plain socket (STARTTLS), or runs
// TLS through another connection object it adopts; then it applies its certificate
// policy, carries application bytes and ends the session with close-notify.
//
// Policy, off by default: requireSslCertVerify checks the chain and the host name
// (ConnectFailReason 105 expired, 107 no trusted root, 106 otherwise); reqName and
// reqValue require a value of the server certificate ("SubjectDN", "IssuerDN",
// "SubjectCN", "IssuerCN"; 108 when it differs). A server without a certificate gives 104.
// A failed handshake gives 103, or 6 when it ran out of time and 4 when it was aborted.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/StringBuffer.h"
#include "net/tls/TlsEndpoint.h"
#include "net/tls/TlsIssuerSource.h"
#include "net/tls/TlsProtocol.h"

class Certificate;
class CertChainHolder;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class ProgressMonitor;
class Socket2;
class SocketParams;
class TarnvikSocket;

class SChannelTarnvik {
public:
    SChannelTarnvik();
    virtual ~SChannelTarnvik();
    SChannelTarnvik(const SChannelTarnvik&) = delete;
    SChannelTarnvik& operator=(const SChannelTarnvik&) = delete;

    bool connectImplicitSsl(const char* host, uint32_t port, bool preferIpv6, int sslProtocol,
                            uint32_t connectTimeoutMs, uint32_t handshakeTimeoutMs, SocketParams& params,
                            LogBase& log, bool& dnsFailed, const ExtPtrArray* clientCertChain);
    bool convertToTls(const char* serverName, int sslProtocol, TarnvikSocket& plainSocket, uint32_t timeoutMs,
                      SocketParams& params, LogBase& log, const ExtPtrArray* clientCertChain);
    // Adopts the connection (deleted with the pipe) and handshakes through it.
    bool startTlsOverSsh(const char* serverName, int sslProtocol, Socket2* tunnel, uint32_t timeoutMs,
                         SocketParams& params, LogBase& log, const ExtPtrArray* clientCertChain);

    bool scSendBytes(const void* data, uint32_t length, uint32_t timeoutMs, LogBase& log, SocketParams& params);
    bool scReceiveBytes(DataBuffer& out, uint32_t timeoutMs, SocketParams& params, LogBase& log, bool& endOfSession);
    bool shutdownChannel(bool forceClose, bool sendCloseNotify, uint32_t timeoutMs, LogBase& log,
                         ProgressMonitor* monitor);
    void closeEndpoint(LogBase& log);
    bool checkServerCert(LogBase& log);
    bool checkServerCertRequirement(LogBase& log);
    void checkObjectValidity() const { m_engine.checkParamsValidity(); }

    void setBindAddress(const char* address, uint32_t port);
    bool setKeepAlive(bool on, LogBase& log) { return m_endpoint.setKeepAlive(on, log); }
    bool isConnected(LogBase& log) { return m_endpoint.isConnected(log); }
    bool isSocketInvalid();
    bool waitForReadable(uint32_t timeoutMs, SocketParams& params, LogBase& log);
    TarnvikSocket* getSocket() { return m_endpoint.getSocket(); }
    // The own socket's options; the socket is made when there is none yet, so sizes set
    // before a connect apply to it.
    void setTcpNoDelay(bool on, LogBase& log);
    void setSendBufSize(uint32_t size, LogBase& log);
    void setRecvBufSize(uint32_t size, LogBase& log);
    void logSocketOptions(LogBase& log);

    Certificate* serverCert() const { return m_serverCert; }
    bool wasSessionReused() const { return m_engine.wasSessionReused(); }
    TlsProtocol& engine() { return m_engine; }
    // The source of issuers and roots for the chain check; null restores the system stores.
    void setIssuerSource(TlsIssuerSource* source) { m_issuerSource = source; }
    // Server side: the chain an accepted connection presents (a reference is kept) and
    // the CA names its CertificateRequest lists; without names no certificate is asked for.
    void setServerCertChain(CertChainHolder* chain);
    void addAcceptableClientCaDn(const char* distinguishedName) {
        m_acceptableClientCaDns.emplace_back(distinguishedName);
    }

    StringBuffer m_reqName;
    StringBuffer m_reqValue;
    int m_connectFailReason = 0;
    bool m_requireSslCertVerify = false;

private:
    bool afterHandshake(const char* suffix, bool checkReuse, LogBase& log);
    void captureServerCert(LogBase& log);
    void releaseServerCert();
    template <typename Operation>
    void withOwnSocket(LogBase& log, Operation operation);

    TlsEndpoint m_endpoint;
    TlsProtocol m_engine;
    Certificate* m_serverCert = nullptr;
    StringBuffer m_hostName;
    StringBuffer m_bindAddress;
    uint32_t m_bindPort = 0;
    TlsIssuerSource* m_issuerSource = nullptr;

    bool serverHandshake(int sslProtocol, uint32_t timeoutMs, SocketParams& params, LogBase& log);
    CertChainHolder* m_serverChain = nullptr;
    std::vector<std::string> m_acceptableClientCaDns;
};
