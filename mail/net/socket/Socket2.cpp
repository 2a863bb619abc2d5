/*
 * A single connection object that carries bytes over whichever transport is live: a plain TCP
 * socket, a TLS channel over it, or an SSH direct-tcpip channel inside a tunnel, with or without
 * TLS on top. socket2Connect chooses the route: a SOCKS4, SOCKS5 or HTTP proxy when one is set up,
 * otherwise connect2 for direct TCP, implicit TLS or the tunnel. Send, receive and status calls
 * all dispatch on the same state. A tunnel without TLS goes to the SSH transport and its channel,
 * m_tlsOn goes to the TLS channel, and anything else goes to m_socket. The TLS channel is created
 * on first need and then reused, and it picks up the current certificate requirements each time it
 * is fetched.
 */
#include "net/socket/Socket2.h"

#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "net/proxy/ClsHttpProxyClient.h"
#include "net/proxy/ClsSocksClient.h"
#include "net/proxy/HttpProxyConnect.h"
#include "net/proxy/SocksConnect.h"
#include "net/socket/HostnameText.h"
#include "net/socket/SocketErrors.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshTransport.h"
#include "net/tls/SChannelTarnvik.h"

Socket2::Socket2() : Output(Output::kSocket) {}

Socket2::~Socket2() {
    LogNull quiet;
    // Closes quietly, without a caller's log, and waits at most 60 ms, or the idle time-out when
    // that is shorter.
    sockClose(true, false, m_idleTimeoutMs < 60 ? m_idleTimeoutMs : 60, nullptr, quiet);
    // The TLS channel may hold the tunnel's channel: it goes before the transport.
    delete m_tls;
    delete m_sshChannel;
    // A carrier built by startTlsInTunnel shares the transport without owning it, so only the
    // owning object deletes it.
    if (m_ownsSshTransport) delete m_sshTransport;
}

// The certificate-requirement settings are copied on every call, not only when the channel is
// created, so later changes reach an existing channel.
SChannelTarnvik* Socket2::tlsChannel(LogBase& log) {
    if (m_tls == nullptr) {
        m_tls = new (std::nothrow) SChannelTarnvik;
        if (m_tls == nullptr) {
            log.logError("Out of memory for the TLS channel.");
            return nullptr;
        }
        // Buffer sizes set before the first TLS start hold for the TLS socket too.
        m_tls->setSendBufSize(m_socket.getSoSndBuf(), log);
        m_tls->setRecvBufSize(m_socket.getSoRcvBuf(), log);
    }
    m_tls->m_requireSslCertVerify = m_requireSslCertVerify;
    m_tls->m_reqName.setSb(m_reqName);
    m_tls->m_reqValue.setSb(m_reqValue);
    return m_tls;
}

// 0 when no TLS channel has been created yet.
int Socket2::getTlsFailReason() const { return m_tls != nullptr ? m_tls->m_connectFailReason : 0; }

void Socket2::setServerCertRequirement(const char* name, const char* value) {
    m_reqName.setString(name);
    m_reqValue.setString(value);
}

// Returns nullptr when allocation fails instead of throwing.
Socket2* Socket2::createNewObject() { return new (std::nothrow) Socket2; }

namespace {
// The values only tell the routes apart; the SOCKS ones equal the SOCKS version they come from.
enum Road { kSocks4Road = 4, kSocks5Road = 5, kHttpProxyRoad = 1 };
}

bool Socket2::socket2Connect(const char* host, uint32_t port, bool preferIpv6, bool tlsWanted, int tlsProtocol,
                             uint32_t connectTimeoutMs, SocketParams& params, bool& nameNotResolved,
                             int& failReason, ClsSocksClient* socks, ClsHttpProxyClient* httpProxy, LogBase& log) {
    LogContextExitor context(log, "socket2Connect");
    m_matchBuffer.clear();
    nameNotResolved = false;
    failReason = kConnectOk;
    // A proxy is told the target's port in 16 bits too.
    if (!checkPortNumber(port, log)) {
        failReason = kConnectInternalError;
        logConnectFailReason(failReason, log);
        return false;
    }
    const int socksVersion = socks != nullptr ? socks->getVersion() : 0;
    int road = 0;
    // A SOCKS client of version 4 or 5 takes precedence over an HTTP proxy. Any other SOCKS
    // version falls through to the HTTP proxy check and then to a direct connect.
    if (socksVersion == 4) road = kSocks4Road;
    else if (socksVersion == 5) road = kSocks5Road;
    else if (httpProxy != nullptr && httpProxy->hasHttpProxy()) road = kHttpProxyRoad;
    if (road != 0)
        return proxyRoad(road, host, port, preferIpv6, tlsWanted, tlsProtocol, connectTimeoutMs, params,
                         nameNotResolved, failReason, socks, httpProxy, log);
    return connect2(host, port, preferIpv6, tlsWanted, tlsProtocol, connectTimeoutMs, params, nameNotResolved,
                    failReason, log);
}

bool Socket2::proxyRoad(int road, const char* host, uint32_t port, bool preferIpv6, bool tlsWanted, int tlsProtocol,
                        uint32_t connectTimeoutMs, SocketParams& params, bool& nameNotResolved, int& failReason,
                        ClsSocksClient* socks, ClsHttpProxyClient* httpProxy, LogBase& log) {
    LogContextExitor context(log, road == kSocks4Road ? "socks4Connect" : road == kSocks5Road ? "socks5Connect"
                                                                                             : "httpProxyRoad");
    // Emptied so bytes buffered from a previous connection are not read as this one's.
    m_sourceBuffer.clear();
    const char* bind = m_bindAddress.getString();
    bool ok;
    if (road == kSocks4Road)
        ok = Socks4Connect(m_socket, host, port, preferIpv6, bind, connectTimeoutMs, m_idleTimeoutMs, params, log,
                           nameNotResolved, failReason, *socks);
    else if (road == kSocks5Road)
        ok = Socks5Connect(m_socket, host, port, preferIpv6, bind, connectTimeoutMs, m_idleTimeoutMs, params, log,
                           nameNotResolved, failReason, *socks);
    else
        ok = httpProxyConnect(tlsWanted, m_socket, host, port, preferIpv6, bind, connectTimeoutMs, m_idleTimeoutMs,
                              params, log, nameNotResolved, failReason, *httpProxy);
    if (!ok) return false;
    // No-delay is applied only once the proxy connect has succeeded, since before that no live
    // socket exists to set it on.
    if (m_tcpNoDelay) m_socket.setTcpNoDelay(true, log);
    if (!tlsWanted) return true;
    if (convertToTls(host, tlsProtocol, m_idleTimeoutMs, params, log)) return true;
    // The TLS channel's reason replaces whatever the proxy connect reported, because the proxy
    // step itself succeeded.
    failReason = getTlsFailReason();
    if (road == kSocks4Road) {
        // The TCP connection stays open; the next connect or the destructor closes it.
        log.logError("Failed to establish SSL/TLS channel after SOCKS4 connection.");
        return false;
    }
    log.logError(road == kSocks5Road ? "Failed to establish SSL/TLS channel after SOCKS5 connection."
                                     : "Failed to establish SSL/TLS channel after HTTP proxy connection.");
    m_socket.terminateConnection(m_idleTimeoutMs, params.progressMonitor, log);
    return false;
}

bool Socket2::convertToTls(const char* host, int tlsProtocol, uint32_t maxWaitMs, SocketParams& params,
                           LogBase& log) {
    // Resets the per-call flags so results from an earlier operation do not show through.
    params.initFlags();
    SChannelTarnvik* channel = tlsChannel(log);
    if (channel == nullptr) return false;
    // m_tlsOn stays false until the handshake succeeds, so a failure leaves sends and receives on
    // the plain socket.
    m_tlsOn = false;
    m_matchBuffer.clear();
    m_sourceBuffer.clear();
    if (!channel->convertToTls(host, tlsProtocol, m_socket, maxWaitMs, params, log, m_clientCerts)) {
        logConnectFailReason(channel->m_connectFailReason, log);
        // The connection comes back as it is, for the caller to close or keep.
        TarnvikSocket* taken = channel->getSocket();
        // The TLS channel may have taken the TCP socket over. Moving it back keeps m_socket as the
        // live connection after a failure.
        if (taken != nullptr) m_socket.takeSocketFrom(*taken);
        return false;
    }
    m_tlsOn = true;
    return true;
}

bool Socket2::startTlsOverChannel(Socket2* inner, const char* host, int tlsProtocol, uint32_t maxWaitMs,
                                  SocketParams& params, LogBase& log) {
    SChannelTarnvik* channel = tlsChannel(log);
    if (channel == nullptr) {
        // inner is deleted here only when no TLS channel can be had; otherwise it is passed to
        // startTlsOverSsh.
        delete inner;
        return false;
    }
    m_tlsOn = false;
    m_matchBuffer.clear();
    m_sourceBuffer.clear();
    if (!channel->startTlsOverSsh(host, tlsProtocol, inner, maxWaitMs, params, log, m_clientCerts)) return false;
    m_tlsOn = true;
    return true;
}

bool Socket2::connect2(const char* host, uint32_t port, bool preferIpv6, bool tlsWanted, int tlsProtocol,
                       uint32_t connectTimeoutMs, SocketParams& params, bool& nameNotResolved, int& failReason, LogBase& log) {
    LogContextExitor context(log, "connect2");
    params.initFlags();
    m_host.setString(host);
    // The trimmed host stays in m_host, because the tunnel and TLS steps read it later.
    m_host.trimWhitespace();
    if (log.verboseLogging) {
        log.logDataSb("hostname", m_host);
        log.logDataUint32("port", port);
        log.logDataLong("ssl", tlsWanted ? 1 : 0);
    }
    m_socket.setBindAddress(m_bindAddress.getString(), m_bindPort);
    failReason = kConnectOk;
    m_tlsOn = false;
    // With a tunnel, a new direct-tcpip channel takes the place of the TCP connect, so preferIpv6
    // and connectTimeoutMs play no part. 32768 is the channel's maximum packet size.
    if (m_sshTransport != nullptr) {
        if (m_sshTransport->hostKeyMismatch) {
            log.logError("The SSH server's host key is not the one expected: no channel is opened.");
            failReason = kConnectSshHostKeyMismatch;
            logConnectFailReason(failReason, log);
            return false;
        }
        if (!sshOpenChannel(m_host.getString(), port, 32768, params.progressMonitor, log)) return false;
        // When TLS is wanted, it runs on top of the channel just opened.
        return !tlsWanted || startTlsInTunnel(tlsProtocol, params, failReason, log);
    }
    if (tlsWanted) {
        SChannelTarnvik* channel = tlsChannel(log);
        if (channel == nullptr) return false;
        channel->setBindAddress(m_bindAddress.getString(), m_bindPort);
        // With implicit TLS, the TLS channel makes the TCP connection itself, so m_socket is not
        // connected on this path.
        const bool ok = channel->connectImplicitSsl(m_host.getString(), port, preferIpv6, tlsProtocol,
                                                    connectTimeoutMs, m_idleTimeoutMs, params, log, nameNotResolved,
                                                    m_clientCerts);
        // Copied on success as well, so failReason always holds the channel's own value.
        failReason = channel->m_connectFailReason;
        if (!ok) {
            logConnectFailReason(failReason, log);
            return false;
        }
        if (m_tcpNoDelay) channel->setTcpNoDelay(true, log);
        m_tlsOn = true;
        return true;
    }
    const bool ok = m_socket.connectSocket(m_host.getString(), port, preferIpv6, connectTimeoutMs, params,
                                           nameNotResolved, log);
    if (ok && m_tcpNoDelay) m_socket.setTcpNoDelay(true, log);
    // Copied on success too, so failReason reflects the socket's value either way.
    failReason = m_socket.getConnectFailReason();
    if (!ok) logConnectFailReason(failReason, log);
    return ok;
}

bool Socket2::adoptConnected(int fd, LogBase& log) {
    // Adopts an already connected descriptor as a plain connection, dropping any TLS state and
    // buffered bytes first.
    m_tlsOn = false;
    m_matchBuffer.clear();
    m_sourceBuffer.clear();
    m_socket.setAcceptedConnection(false);
    return m_socket.adoptConnected(fd, log);
}

bool Socket2::adoptAccepted(int fd, LogBase& log) {
    if (!adoptConnected(fd, log)) return false;
    // The accepted flag is set only after adoption succeeds; adoptConnected cleared it before
    // trying.
    m_socket.setAcceptedConnection(true);
    return true;
}

bool Socket2::setServerCertChain(CertChainHolder* chain, LogBase& log) {
    // Server-side setup creates the TLS channel if needed, so the chain is in place before any
    // handshake.
    SChannelTarnvik* channel = tlsChannel(log);
    if (channel == nullptr) return false;
    channel->setServerCertChain(chain);
    return true;
}

bool Socket2::addSslAcceptableClientCaDn(const char* distinguishedName, LogBase& log) {
    SChannelTarnvik* channel = tlsChannel(log);
    if (channel == nullptr || distinguishedName == nullptr) return false;
    channel->addAcceptableClientCaDn(distinguishedName);
    return true;
}

void Socket2::sockClose(bool /*forceClose*/, bool sendCloseNotify, uint32_t maxWaitMs, ProgressMonitor* monitor,
                        LogBase& log) {
    // Only a tunnel without TLS closes just its channel. With TLS inside the tunnel, the TLS
    // shutdown and the socket termination below run instead.
    if (m_sshTransport != nullptr && !m_tlsOn) {
        // Only the channel ends; the tunnel stays open for the next connect.
        if (m_sshChannel == nullptr) return;
        SocketParams params(monitor);
        log.logInfo("Closing SSH Channel. (SSH tunnel remains open.)");
        bool disconnected = false;
        m_sshTransport->closeChannel(*m_sshChannel, params, log, disconnected);
        delete m_sshChannel;
        m_sshChannel = nullptr;
        return;
    }
    if (m_tlsOn) {
        m_tls->shutdownChannel(true, sendCloseNotify, maxWaitMs, log, monitor);
        m_tlsOn = false;
    } else if (m_tls != nullptr) {
        m_tls->closeEndpoint(log);   // an implicit TLS connect whose handshake failed
    }
    // Runs in every case that is not a bare tunnel, including after a TLS shutdown.
    m_socket.terminateConnection(maxWaitMs, monitor, log);
}

// TLS inside the tunnel: the open channel moves to a connection object of its own, which
// the TLS channel adopts and deletes with its pipe; the transport stays this object's.
bool Socket2::startTlsInTunnel(int tlsProtocol, SocketParams& params, int& failReason, LogBase& log) {
    log.logInfo("Setting up SSL/TLS to run through an SSH tunnel...");
    SChannelTarnvik* channel = tlsChannel(log);
    Socket2* carrier = channel != nullptr ? createNewObject() : nullptr;
    if (carrier == nullptr) {
        // The same reason is reported whether the TLS channel or the carrier could not be made.
        failReason = 100;
        logConnectFailReason(failReason, log);
        return false;
    }
    carrier->m_sshTransport = m_sshTransport;
    carrier->m_ownsSshTransport = false;
    carrier->m_sshChannel = m_sshChannel;
    carrier->m_idleTimeoutMs = m_idleTimeoutMs;
    // Clearing m_sshChannel means this object no longer closes or deletes the moved channel.
    // m_sshTransport stays set, but once m_tlsOn is true the dispatch goes to TLS.
    m_sshChannel = nullptr;
    const bool ok = channel->startTlsOverSsh(m_host.getString(), tlsProtocol, carrier, m_idleTimeoutMs, params, log,
                                             m_clientCerts);
    failReason = channel->m_connectFailReason;
    if (!ok) {
        // m_sshChannel is already null here, so the failed channel is left to the carrier and the
        // TLS endpoint.
        channel->closeEndpoint(log);
        logConnectFailReason(failReason, log);
        return false;
    }
    m_tlsOn = true;
    return true;
}

void Socket2::takeSshTunnel(SshTransport* transport, SshChannel* channel) {
    // Old objects are deleted unless they are the ones passed in, and the old transport only when
    // this object owned it. From here on this object owns both.
    if (transport != m_sshTransport && m_ownsSshTransport) delete m_sshTransport;
    m_ownsSshTransport = true;
    if (channel != m_sshChannel) delete m_sshChannel;
    m_sshTransport = transport;
    m_sshChannel = channel;
}

bool Socket2::sshOpenChannel(const char* host, uint32_t port, uint32_t maxPacketSize, ProgressMonitor* monitor,
                             LogBase& log) {
    LogContextExitor context(log, "sshOpenChannel");
    if (m_sshTransport == nullptr) {
        log.logError("No SSH connection established!");
        return false;
    }
    StringBuffer target(host);
    target.trimWhitespace();
    // Any earlier channel is closed, unless the server has already closed it, and deleted before a
    // new one opens, so at most one channel is held.
    if (m_sshChannel != nullptr) {
        if (!m_sshChannel->closeReceived) {
            log.logInfo("Closing SSH Channel. (SSH tunnel remains open.)");
            SocketParams params(monitor);
            bool disconnected = false;
            m_sshTransport->closeChannel(*m_sshChannel, params, log, disconnected);
        }
        delete m_sshChannel;
        m_sshChannel = nullptr;
    }
    SshChannel* channel = new (std::nothrow) SshChannel;
    if (channel == nullptr) {
        log.logError("Failed to allocated new SSH channel");
        return false;
    }
    channel->clientChannelNum = SshChannel::nextClientChannelNum();
    // A direct-tcpip channel asks the SSH server to connect to the target host and port on the
    // client's behalf.
    channel->channelType.setString("direct-tcpip");
    channel->clientInitialWindowSize = SshChannel::kDefaultWindow;
    channel->clientMaxPacketSize = maxPacketSize;
    channel->directTcpHost.setString(target.getString());
    channel->directTcpPort = port;
    log.logInfo("Opening new SSH channel within SSH tunnel.");
    SocketParams params(monitor);
    uint32_t replyType = 0, failCode = 0;
    StringBuffer failReason;
    bool disconnected = false;
    if (m_sshTransport->openChannel(*channel, replyType, failCode, failReason, params, log, disconnected)) {
        log.logInfo("[SSH] Direct TCP/IP channel successfully opened.");
        log.logDataUint32("SshChannelNum", channel->clientChannelNum);
        m_sshChannel = channel;
        return true;
    }
    log.logError("Failed to open direct-tcpip channel");
    log.logDataUint32("failCode", failCode);
    log.logDataSb("failReason", failReason);
    delete channel;
    if (disconnected) {
        log.logError("SSH server disconnected.");
        // With the transport gone, later calls on this object take the plain socket path.
        delete m_sshTransport;
        m_sshTransport = nullptr;
    }
    return false;
}

void Socket2::sockCloseBrief(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, ProgressMonitor* monitor) {
    LogNull quiet;
    // Caps the wait at 100 ms and discards all logging.
    sockClose(forceClose, sendCloseNotify, maxWaitMs < 100 ? maxWaitMs : 100, monitor, quiet);
}

bool Socket2::sendBytes2(const void* bytes, uint32_t count, uint32_t chunkSize, uint32_t idleTimeoutMs,
                         SocketParams& params, LogBase& log) {
    bool ok;
    if (m_sshTransport != nullptr && !m_tlsOn) {
        if (m_sshChannel == nullptr) {
            log.logError("No SSH channel.");
            return false;
        }
        // Only this variant passes the idle time-out to the transport before sending.
        m_sshTransport->setIdleTimeoutMs(idleTimeoutMs);
        ok = m_sshTransport->sendChannelData(*m_sshChannel, bytes, count, chunkSize, params, log);
    } else if (m_tlsOn) {
        ok = m_tls->scSendBytes(bytes, count, idleTimeoutMs, log, params);
    } else {
        ok = m_socket.sendBytes(bytes, count, chunkSize, idleTimeoutMs, params, log);
    }
    // A send that succeeded is still reported as a failure when the monitor asks to abort
    // afterwards.
    if (ok && params.progressMonitor != nullptr && params.progressMonitor->abortCheck()) {
        log.logError("Socket SendBytes2 aborted by application.");
        ok = false;
    }
    return ok;
}

bool Socket2::sendBytes(const DataBuffer& data, uint32_t chunkSize, uint32_t idleTimeoutMs, SocketParams& params,
                        LogBase& log) {
    bool ok;
    if (m_sshTransport != nullptr && !m_tlsOn) {
        if (m_sshChannel == nullptr) {
            log.logError("No SSH channel.");
            return false;
        }
        ok = m_sshTransport->sendChannelData(*m_sshChannel, data.getData(), data.getSize(), chunkSize, params, log);
    } else if (m_tlsOn) {
        ok = m_tls->scSendBytes(data.getData(), data.getSize(), idleTimeoutMs, log, params);
    } else {
        ok = m_socket.sendDb(data, chunkSize, idleTimeoutMs, params, log);
    }
    if (ok && params.progressMonitor != nullptr && params.progressMonitor->abortCheck()) {
        log.logError("Socket SendBytes aborted by application.");
        ok = false;
    }
    return ok;
}

bool Socket2::writeRaw(const void* bytes, uint32_t count, ProgressMonitor* monitor, LogBase& log) {
    SocketParams params(monitor);
    // Sends in 4096-byte chunks with the object's own idle time-out.
    return sendBytes2(bytes, count, 4096, m_idleTimeoutMs, params, log);
}

bool Socket2::receiveBytes(DataBuffer& out, uint32_t maximum, uint32_t timeoutMs, SocketParams& params,
                           LogBase& log) {
    params.initFlags();
    bool ok;
    if (m_sshTransport != nullptr && !m_tlsOn) {
        if (m_sshChannel == nullptr) {
            log.logError("No SSH channel for reading.");
            return false;
        }
        LogContextExitor context(log, "sshReadChannelData_1");
        DataBuffer received;
        bool eof = false, closed = false, disconnected = false;
        // maximum limits only the plain-socket read; the SSH and TLS reads ignore it.
        ok = m_sshTransport->readChannelData(*m_sshChannel, timeoutMs, true, false, false, timeoutMs, received,
                                             received, eof, closed, params, log, disconnected, false);
        // Appended even when the read fails, so data that arrived before the failure is kept.
        out.appendBuffer(received);
        if (eof) {
            params.sshChannelEof = true;
            log.logInfo("Received EOF on SSH channel.");
        }
        if (closed) {
            params.sshChannelClosed = true;
            log.logInfo("Received Close on SSH channel.");
        }
        if (disconnected) log.logInfo("Disconnected on SSH channel.");
    } else if (m_tlsOn) {
        bool endOfSession = false;
        ok = m_tls->scReceiveBytes(out, timeoutMs, params, log, endOfSession);
        // The end of a TLS session marks the connection closed only when the read also failed.
        if (!ok && endOfSession) params.connectionClosed = true;
    } else {
        ok = m_socket.receiveToDb(out, maximum, timeoutMs, params, log);
    }
    if (ok && params.progressMonitor != nullptr && params.progressMonitor->abortCheck()) {
        log.logError("Socket ReceiveBytes aborted by application.");
        ok = false;
    }
    return ok;
}

bool Socket2::receiveMore(DataBuffer& into, uint32_t, uint32_t idleTimeoutMs, SocketParams& params, LogBase& log) {
    // The size argument is ignored; each read asks for up to kSourceChunk bytes.
    return receiveBytes(into, kSourceChunk, idleTimeoutMs, params, log);
}

bool Socket2::receiveUntilMatch(const char* match, StringBuffer& out, uint32_t idleTimeoutMs, SocketParams& params,
                                LogBase& log) {
    StringBuffer matchText(match);
    // The same idle time-out is passed for both time-out arguments.
    return receiveUntilMatchSb(matchText, out, idleTimeoutMs, idleTimeoutMs, params, log);
}

bool Socket2::readSourceChunk(void* buffer, uint32_t maximum, uint32_t& bytesRead, bool& endOfStream,
                              ProgressMonitor* monitor, LogBase& log) {
    bytesRead = 0;
    endOfStream = false;
    if (buffer == nullptr || maximum == 0) return false;
    SocketParams params(monitor);
    // Bytes already buffered are served first, and a receive runs only when the buffer is empty.
    // For example, with 10000 bytes buffered and a maximum of 4096, 4096 bytes are copied and 5904
    // stay for the next call.
    if (m_sourceBuffer.getSize() != 0 || receiveBytes(m_sourceBuffer, kSourceChunk, kSourceIdleTimeoutMs, params, log)) {
        const uint32_t n = m_sourceBuffer.getSize() < maximum ? m_sourceBuffer.getSize() : maximum;
        std::memcpy(buffer, m_sourceBuffer.getData(), n);
        m_sourceBuffer.removeHead(n);
        bytesRead = n;
        // Reports any error flag raised by this call's receive, while the bytes already in hand
        // are still returned.
        endOfStream = params.hasAnyError();
        return true;
    }
    params.logSocketResults("receiveBytesFailure", log);
    log.logDataUint32("numBytesInBufferAfterFail", m_sourceBuffer.getSize());
    endOfStream = true;
    return false;
}

bool Socket2::endOfStream() {
    LogNull quiet;
    // End of stream means the connection is no longer up on whichever transport is active.
    return !isConnected(quiet);
}

bool Socket2::isConnected(LogBase& log) {
    if (m_sshTransport != nullptr && !m_tlsOn) {
        // Behind the tunnel the connection is the channel: it ends, as a TCP connection
        // ends at the peer's FIN, once the server's EOF or CLOSE has come and no data
        // sent before it waits unread.
        if (m_sshChannel == nullptr) return false;
        if ((m_sshChannel->eofReceived || m_sshChannel->closeReceived) && !m_sshTransport->hasQueuedData(*m_sshChannel))
            return false;
        return m_sshTransport->isConnected(log);
    }
    return m_tlsOn ? m_tls->isConnected(log) : m_socket.isConnected(log);
}

bool Socket2::waitForData(uint32_t timeoutMs, SocketParams& params, LogBase& log) {
    if (m_sshTransport != nullptr && !m_tlsOn) return m_sshTransport->waitForData(timeoutMs, params, log);
    return m_tlsOn ? m_tls->waitForReadable(timeoutMs, params, log) : m_socket.waitReadable(timeoutMs, params, log);
}

bool Socket2::isInvalid() {
    if (m_sshTransport != nullptr && !m_tlsOn) return m_sshTransport->isInvalid();
    return m_tlsOn ? m_tls->isSocketInvalid() : m_socket.isInvalid();
}

TarnvikSocket& Socket2::getUnderlyingSocket() {
    if (m_sshTransport != nullptr && !m_tlsOn) return m_sshTransport->getSocket();
    if (m_tlsOn) {
        if (TarnvikSocket* socket = m_tls->getSocket()) return *socket;
    }
    // Falls back to m_socket when the TLS channel holds no socket.
    return m_socket;
}

// The size goes to every layer that exists now; a TLS channel created later copies it from
// m_socket.
void Socket2::setSoSndBuf(uint32_t size, LogBase& log) {
    m_socket.setSoSndBuf(size, log);
    if (m_tls != nullptr) m_tls->setSendBufSize(size, log);
    if (m_sshTransport != nullptr) m_sshTransport->setSoSndBuf(size, log);
}

void Socket2::setSoRcvBuf(uint32_t size, LogBase& log) {
    m_socket.setSoRcvBuf(size, log);
    if (m_tls != nullptr) m_tls->setRecvBufSize(size, log);
    if (m_sshTransport != nullptr) m_sshTransport->setSoRcvBuf(size, log);
}

void Socket2::logSocketOptions(LogBase& log) {
    m_socket.logSocketOptions(log);
    if (m_tls != nullptr) m_tls->logSocketOptions(log);
    if (m_sshTransport != nullptr) m_sshTransport->logSocketOptions(log);
}

void Socket2::setIdleTimeoutMs(uint32_t ms) {
    // With a tunnel, only the transport's time-out changes. m_idleTimeoutMs keeps its old value,
    // which the connects and closes here still use.
    if (m_sshTransport != nullptr) m_sshTransport->setIdleTimeoutMs(ms);
    else m_idleTimeoutMs = ms;
}

void Socket2::setTcpNoDelay(bool on, LogBase& log) {
    // Remembered so that later connects apply no-delay to the socket they make.
    m_tcpNoDelay = on;
    if (m_tlsOn) m_tls->setTcpNoDelay(on, log);
    else m_socket.setTcpNoDelay(on, log);
    if (m_sshTransport != nullptr) m_sshTransport->setTcpNoDelay(on, log);
}

bool Socket2::setKeepAlive(bool on, LogBase& log) {
    return m_tlsOn ? m_tls->setKeepAlive(on, log) : m_socket.setKeepAlive(on, log);
}

void Socket2::setBindAddress(const char* address, uint32_t port) {
    m_bindAddress.setString(address);
    // The cleaned address is stored for later connects and also passed to m_socket at once.
    cleanBindAddress(m_bindAddress);
    m_bindPort = port;
    m_socket.setBindAddress(m_bindAddress.getString(), port);
}

void Socket2::logConnectionType(LogBase& log) {
    log.logData("ConnectionType", m_tlsOn ? "SSL/TLS" : m_sshTransport != nullptr ? "SSH Tunnel" : "Unencrypted TCP/IP");
}
