/*
 * Opens an SMTP session or reuses the one already open. SmtpConnect compares the request with the
 * recorded session (host, port, login, password, token, domain) and reuses a live match, sending
 * RSET when asked. Otherwise connectNew connects, reads the 220 greeting with one retry and
 * upgrades with STARTTLS when set. It then sends EHLO (HELO only when EHLO is refused) and logs
 * in. The session is recorded only after all of that succeeds, and closeSmtpConnection forgets it
 * whenever it drops the socket.
 */
#include "email/smtp/SmtpConnImpl.h"

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/SocketParams.h"
#include "net/proxy/SspiProvider.h"
#include "net/socket/LocalHostname.h"
#include "net/socket/TarnvikSocket.h"
#include "pki/x509/Certificate.h"

namespace {

// 220 is both the greeting and the answer to STARTTLS; 250 accepts EHLO, HELO and RSET.
constexpr int kGreeting = 220;
constexpr int kOk = 250;

// An idle timeout of 0 stands for the socket's six-hour wait.
uint32_t defaultedWait(uint32_t idleTimeoutMs) {
    return idleTimeoutMs != 0 ? idleTimeoutMs : TarnvikSocket::kSixHoursMs;
}

void logHostAndPort(const char* format, const StringBuffer& host, int port, LogBase& log) {
    StringBuffer line;
    line.append(format);
    line.append(host.getString());
    line.appendChar(':');
    line.appendInt(port);
    log.logInfo(line.getString());
}

}  // namespace

// True when the server advertised at least one mechanism, or chooseMethod forced one; when it is
// false, loginAfterEhlo falls back to LOGIN.
bool SmtpAuthFlags::any() const {
    return authCramMd5 || authAnonymous || authPlain || authLogin || authDigestMd5 || authGssapi || authKerberosV4 ||
           authNtlm || authMsn || authXoauth2;
}

SmtpConnImpl::SmtpConnImpl() {
    // The recorded password is kept in a secure buffer, and the certificate chain owns the holders
    // appended to it.
    m_connectedPassword.setSecure(true);
    m_clientCertChain.ownsItems = true;
}

// A live connection gets QUIT, with the idle wait capped at 5000 ms (0, the six-hour default,
// included), so a silent server cannot hold the destructor long. A closed connection gets nothing.
SmtpConnImpl::~SmtpConnImpl() {
    LogNull quiet;
    if (!m_connection.isConnected(quiet)) return;
    if (m_idleTimeoutMs == 0 || m_idleTimeoutMs > 5000) m_idleTimeoutMs = 5000;
    sendQuit(quiet, nullptr);
}

bool SmtpConnImpl::SmtpConnect(const char* host, int port, XString& login, XString& password, XString& accessToken,
                               XString& domain, XString& authMethod, bool sendRsetOnReuse, uint32_t connectTimeoutMs,
                               uint32_t idleTimeoutMs, Certificate* clientCert, SystemCerts* systemCerts,
                               const SmtpProxies& proxies, SocketParams& sp, LogBase& log) {
    LogContextExitor context(log, "SmtpConnect");
    const uint32_t startTick = Psdk::getTickCount();
    Credentials c;
    // The password's buffer is made secure before the password is copied in. Login, password,
    // domain and method are trimmed; the access token is not.
    c.password.setSecure(true);
    c.login.copyFromX(login);
    c.login.trimWhitespace();
    c.password.copyFromX(password);
    c.password.trimWhitespace();
    c.accessToken.copyFromX(accessToken);
    c.domain.copyFromX(domain);
    c.domain.trimWhitespace();
    c.method.copyFromX(authMethod);
    c.method.trimWhitespace();
    StringBuffer hostName(host);
    hostName.trimWhitespace();
    m_lastStatus = 0;
    m_idleTimeoutMs = idleTimeoutMs;

    // A match needs the same host, port and every credential, and a socket that is still open.
    if (checkForExistingConnection(hostName, port, c.login, c.password, c.accessToken, c.domain, sendRsetOnReuse, sp,
                                   log)) {
        m_connection.logConnectionType(log);
        return true;
    }
    log.logElapsedMs("checkForExistingConnection", startTick);
    return connectNew(hostName, port, c, connectTimeoutMs, clientCert, systemCerts, proxies, sp, log);
}

bool SmtpConnImpl::checkForExistingConnection(const StringBuffer& host, int port, XString& login, XString& password,
                                              XString& accessToken, XString& domain, bool sendRset, SocketParams& sp,
                                              LogBase& log) {
    // The host is lowercased and trimmed exactly as recordSession stores it, so case and
    // surrounding spaces never block reuse.
    StringBuffer lowerHost;
    lowerHost.setSb(host);
    lowerHost.toLowerCase();
    lowerHost.trimWhitespace();
    if (!lowerHost.equalsSb(m_connectedHost) || port != m_connectedPort || !login.equalsX(m_connectedUser) ||
        !password.equalsX(m_connectedPassword) || !accessToken.equalsX(m_connectedToken) ||
        !domain.equalsX(m_connectedDomain)) {
        // A connection logged in for a different session must not be kept, so it is dropped and
        // its record forgotten.
        log.logInfo("Need new SMTP connection");
        closeSmtpConnection();
        return false;
    }
    // Same session but the socket is gone: connectNew will forget the stale record.
    if (!m_connection.isConnected(log)) {
        log.logInfo(m_implicitTls || m_startTls ? "No secure connection, need new SMTP connection."
                                                : "No connection, need new SMTP connection.");
        return false;
    }
    // RSET discards any half-finished transaction on the reused session. A failure drops the
    // connection, and SmtpConnect then connects anew.
    if (sendRset) {
        log.logInfo("Sending RSET command..");
        const uint32_t startTick = Psdk::getTickCount();
        StringBuffer rset("RSET\r\n"), reply;
        bool sent;
        int lines, code;
        if (!smtpSendGet(rset, kOk, sp, log, sent, lines, code, reply)) {
            log.logError("RSET failed.");
            closeSmtpConnection();
            return false;
        }
        log.logElapsedMs("rset", startTick);
    }
    log.logInfo("Using existing/open SMTP connection to send email.");
    return true;
}

bool SmtpConnImpl::connectNew(const StringBuffer& host, int port, Credentials& c, uint32_t connectTimeoutMs,
                              Certificate* clientCert, SystemCerts* systemCerts, const SmtpProxies& proxies,
                              SocketParams& sp, LogBase& log) {
    // Whatever was open is not the session asked for; a failed connect leaves none recorded.
    forgetSession();
    {
        LogNull quiet;
        // Any leftover socket is closed quietly, waiting at most 100 ms.
        m_connection.sockClose(true, true, 100, sp.progressMonitor, quiet);
    }
    m_sessionLog.clear();
    const uint32_t waitMs = defaultedWait(m_idleTimeoutMs);
    // NTLM with a blank login or password gets "default", which auth_ntlm takes as the SSPI path.
    if (c.method.equalsIgnoreCaseAnsi("ntlm")) {
        if (c.login.isEmpty()) c.login.setFromUtf8("default");
        if (c.password.isEmpty()) c.password.setFromUtf8("default");
    }
    if (c.login.isEmpty()) log.logInfo("No SMTP login provided.");
    if (c.password.isEmpty()) log.logInfo("No SMTP password provided.");
    // An access token logs in without a password (XOAUTH2).
    if (c.login.isEmpty() || (c.password.isEmpty() && c.accessToken.isEmpty())) {
        c.method.setFromUtf8("NONE");
        c.login.clear();
        c.password.secureClear();
        log.logInfo("Skipping SMTP authentication because no login/password provided.");
    }
    if (host.getSize() == 0) {
        log.logError("No hostname");
        return false;
    }
    logHostAndPort("Connecting to SMTP server ", host, port, log);
    log.logDataSb("smtp_host", host);
    log.logDataLong("smtp_port", port);
    if (!c.domain.isEmpty()) log.logDataX("domain", c.domain);
    log.logData("smtp_user", c.login.isEmpty() ? "NULL" : c.login.getUtf8());
    if (!c.method.isEmpty()) log.logDataX("auth-method", c.method);
    m_connection.setIdleTimeoutMs(waitMs);
    // Without the system certificate store, the connect fails before any socket is opened.
    if (systemCerts == nullptr) {
        log.logError("No system certs!");
        log.logError("Failed to connect to SMTP server. (5)");
        return false;
    }

    // The chain is rebuilt on each connect, so a previous certificate is dropped even when none is
    // given now.
    m_clientCertChain.removeAllObjects();
    if (clientCert != nullptr && !CertificateHolder::appendNewCertHolder(clientCert, m_clientCertChain, log)) {
        log.logError("Failed to connect to SMTP server. (5)");
        return false;
    }
    m_connection.setClientCertChain(&m_clientCertChain);

    uint32_t startTick = Psdk::getTickCount();
    if (!connectSocket(host, port, connectTimeoutMs, proxies, sp, log)) {
        log.logError("Failed to connect to SMTP server. (5)");
        return false;
    }
    applySocketOptions(true, log);
    log.logElapsedMs("socketConnect", startTick);
    startTick = Psdk::getTickCount();
    if (!readGreeting(host, port, waitMs, proxies, sp, log)) return false;
    log.logElapsedMs("initialResponse", startTick);

    StringBuffer ehlo("EHLO ");
    StringBuffer name;
    name.setSb(m_ehloName);
    // The EHLO name is the configured one, else the cached local hostname, else "localhost".
    if (name.getSize() == 0 && !getLocalHostnameCached(name, log)) name.clear();
    if (name.getSize() == 0) name.setString("localhost");
    ehlo.appendSb(name);
    log.logDataSb("ehloCommand", ehlo);
    ehlo.append("\r\n");

    // With STARTTLS, EHLO goes once in the clear before the upgrade, then again inside TLS from
    // helloAndLogin.
    if (m_startTls && !startTlsUpgrade(host, ehlo, waitMs, sp, log)) return false;
    bool esmtp = true;
    startTick = Psdk::getTickCount();
    if (!helloAndLogin(host, ehlo, c, esmtp, sp, log)) return false;
    logHostAndPort(esmtp ? "CONNECTED to ESMTP server " : "CONNECTED to SMTP server ", host, port, log);
    if (esmtp) log.logElapsedMs("authentication", startTick);
    // The session is recorded only now, so a failed connect leaves no record that
    // checkForExistingConnection could match.
    recordSession(host, port, c);
    m_connection.logConnectionType(log);
    return true;
}

bool SmtpConnImpl::connectSocket(const StringBuffer& host, int port, uint32_t connectTimeoutMs,
                                 const SmtpProxies& proxies, SocketParams& sp, LogBase& log) {
    bool nameNotResolved = false;
    int failReason = 0;
    m_connection.setRequireSslCertVerify(m_requireSslCertVerify);
    // With implicit TLS the handshake happens inside this connect, before any SMTP reply is read.
    return m_connection.socket2Connect(host.getString(), uint32_t(port), m_preferIpv6, m_implicitTls, m_tlsOption,
                                       connectTimeoutMs, sp, nameNotResolved, failReason, proxies.socks,
                                       proxies.httpProxy, log);
}

void SmtpConnImpl::applySocketOptions(bool logThem, LogBase& log) {
    m_connection.setTcpNoDelay(true, log);
    m_connection.setKeepAlive(true, log);
    // Buffer sizes are set only when configured; 0 leaves them unset.
    if (m_sendBufferSize != 0) m_connection.setSoSndBuf(uint32_t(m_sendBufferSize), log);
    if (m_receiveBufferSize != 0) m_connection.setSoRcvBuf(uint32_t(m_receiveBufferSize), log);
    if (logThem) m_connection.logSocketOptions(log);
}

// One retry on a fresh connection: servers that drop the first connection of a burst
// usually greet the next one. A server that never greeted holds no session to QUIT:
// its connection is dropped.
bool SmtpConnImpl::readGreeting(const StringBuffer& host, int port, uint32_t waitMs, const SmtpProxies& proxies,
                                SocketParams& sp, LogBase& log) {
    StringBuffer greeting;
    if (readFullReply(kGreeting, greeting, sp, log)) return true;
    if (sp.aborted) {
        closeSmtpConnection();
        return false;
    }
    log.logError("Failed to get initial SMTP response..");
    log.logInfo("Will re-try one time...");
    // The failed socket is closed with a drain of at most 100 ms. The idle wait also serves as the
    // reconnect timeout.
    m_connection.sockClose(true, true, waitMs < 100 ? waitMs : 100, sp.progressMonitor, log);
    if (!connectSocket(host, port, waitMs, proxies, sp, log)) {
        log.logError("Failed to reconnect to SMTP server..");
        return false;
    }
    // The retry socket gets the same options without logging them again.
    applySocketOptions(false, log);
    greeting.clear();
    if (!readFullReply(kGreeting, greeting, sp, log)) {
        log.logError("Failed to get initial SMTP response again.");
        closeSmtpConnection();
        return false;
    }
    log.logDataSbTrimmed("InitialResponse2", greeting);
    return true;
}

// Any failure here closes the connection: TLS was asked for, so nothing more may go
// to this server in the clear, not even QUIT.
bool SmtpConnImpl::startTlsUpgrade(const StringBuffer& host, const StringBuffer& ehlo, uint32_t waitMs,
                                   SocketParams& sp, LogBase& log) {
    log.logInfo("Will be using STARTTLS...");
    bool ok = false;
    StringBuffer reply;
    if (!sendCmdToSmtp(ehlo, sp, log)) {
        log.logError("Failed to send EHLO (1)");
    } else if (!readFullReply(kOk, reply, sp, log)) {
        log.logError("Failed to get EHLO response (1)");
        if (reply.getSize() != 0) log.logDataSbTrimmed("ehloResponse", reply);
    } else {
        log.logDataSbTrimmed("ehloResponse", reply);
        StringBuffer startTls("STARTTLS\r\n"), line;
        int code;
        if (!sendCmdToSmtp(startTls, sp, log)) {
            log.logError("Failed to send STARTTLS");
        } else if (!expectCommandResponseString(kGreeting, line, sp, log, code)) {
            log.logError("Failed to receive STARTTLS response");
        } else if (!convertToTls(host, waitMs, sp, log)) {
            log.logError("Failed to establish TLS connection.");
        } else {
            log.logInfo("TLS connection established.");
            ok = true;
        }
    }
    if (!ok) closeSmtpConnection();
    return ok;
}

bool SmtpConnImpl::convertToTls(const StringBuffer& host, uint32_t waitMs, SocketParams& sp, LogBase& log) {
    // Bytes that came after the 220 belong to no reply of the encrypted session: a
    // command injected there in the clear must never be read as the server's answer.
    m_connection.getReadBuffer()->clear();
    return m_connection.convertToTls(host.getString(), m_tlsOption, waitMs, sp, log);
}

// EHLO is sent once. HELO is tried only when the server refused EHLO, not when the socket failed.
// On both paths chooseMethod runs after the server's reply, so the advertised mechanisms are
// already known.
bool SmtpConnImpl::helloAndLogin(const StringBuffer& host, const StringBuffer& ehlo, Credentials& c, bool& esmtp,
                                 SocketParams& sp, LogBase& log) {
    const uint32_t startTick = Psdk::getTickCount();
    if (!sendCmdToSmtp(ehlo, sp, log)) {
        log.logError("Failed to send Hello (EHLO)");
        return false;
    }
    log.logElapsedMs("sendEhlo", startTick);
    StringBuffer fullReply;
    bool refused = false;
    if (readEhloReply(fullReply, refused, c.method, sp, log)) {
        log.logDataSbTrimmed("fullEhloResponse", fullReply);
        esmtp = true;
        chooseMethod(c, log);
        return loginAfterEhlo(c, sp, log);
    }
    if (!refused) return false;
    esmtp = false;
    if (!heloPath(host, ehlo, sp, log)) return false;
    chooseMethod(c, log);
    return loginAfterHelo(c, sp, log);
}

bool SmtpConnImpl::readEhloReply(StringBuffer& fullReply, bool& refused, XString& authMethod, SocketParams& sp,
                                 LogBase& log) {
    refused = false;
    // SIZE support is reset for each EHLO, so only the current server's reply can set it.
    m_sizeSupported = false;
    StringBuffer line;
    for (;;) {
        int code;
        if (!expectCommandResponseString(kOk, line, sp, log, code)) {
            // A socket error or a stop is not a refusal, so no HELO follows.
            if (sp.hasAnyError()) return false;
            // The rest of a refusal must not be read as the answer to HELO.
            refused = readRestOfReply(line, sp, log);
            return false;
        }
        if (fullReply.getSize() + line.getSize() > kMaxReplyBytes) {
            log.logError("SMTP reply too long.");
            return false;
        }
        fullReply.appendSb(line);
        noteEhloLine(line, authMethod);
        const unsigned char fourth = line.charAt(3);
        if (fourth == ' ' || fourth == '\r' || fourth == '\n' || fourth == 0) return true;
    }
}

// Takes the text after the four-byte "250-" prefix. "250-AUTH PLAIN LOGIN" yields "AUTH PLAIN
// LOGIN", which sets authPlain and authLogin, because each name must follow a space ('=' also
// works for LOGIN). Flags are only ever added here; chooseMethod is what clears them.
void SmtpConnImpl::noteEhloLine(const StringBuffer& line, XString& authMethod) {
    StringBuffer text;
    if (line.getSize() > 4) text.appendN(line.getString() + 4, line.getSize() - 4);
    text.trimWhitespace();
    if (text.equalsIgnoreCase("AUTH")) {
        // A bare AUTH line lists no mechanism, so a method that is still unset becomes "NONE".
        if (authMethod.isEmpty()) authMethod.setFromUtf8("NONE");
        return;
    }
    if (text.beginsWithNoCase("DSN")) {
        m_dsnSupported = true;
        return;
    }
    if (text.equalsIgnoreCase("SIZE") || text.beginsWithNoCase("SIZE ")) {
        m_sizeSupported = true;
        return;
    }
    if (!text.beginsWithNoCase("AUTH ") && !text.beginsWithNoCase("AUTH=")) return;
    if (text.containsSubstringNoCase(" LOGIN") || text.containsSubstringNoCase("=LOGIN")) m_auth.authLogin = true;
    if (text.containsSubstringNoCase(" NTLM")) m_auth.authNtlm = true;
    if (text.containsSubstringNoCase(" MSN")) m_auth.authMsn = true;
    if (text.containsSubstringNoCase(" GSSAPI")) m_auth.authGssapi = true;
    if (text.containsSubstringNoCase(" ANONYMOUS")) m_auth.authAnonymous = true;
    if (text.containsSubstringNoCase(" PLAIN")) m_auth.authPlain = true;
    if (text.containsSubstringNoCase(" CRAM-MD5")) m_auth.authCramMd5 = true;
    if (text.containsSubstringNoCase(" DIGEST-MD5")) m_auth.authDigestMd5 = true;
    if (text.containsSubstringNoCase(" XOAUTH2")) m_auth.authXoauth2 = true;
    if (text.containsSubstringNoCase(" KERBEROS_V4")) m_auth.authKerberosV4 = true;
}

// HELO keeps the name from the EHLO line. When that is refused, the rest of the refusal is read
// and HELO is sent again with the server's host name.
bool SmtpConnImpl::heloPath(const StringBuffer& host, const StringBuffer& ehlo, SocketParams& sp, LogBase& log) {
    log.logError("EHLO failed, sending HELO...");
    StringBuffer helo;
    helo.setSb(ehlo);
    helo.replaceFirst("EHLO", "HELO");
    if (!sendCmdToSmtp(helo, sp, log)) {
        log.logError("Failed to send Hello");
        return false;
    }
    StringBuffer reply;
    int code;
    if (!expectCommandResponseString(kOk, reply, sp, log, code)) {
        log.logError("Failed to get response to Hello (HELO)");
        // The rest of a multi-line refusal is drained, so it is not read as the answer to the
        // second HELO.
        if (!sp.hasAnyError()) readRestOfReply(reply, sp, log);
        LogContextExitor context(log, "HeloUsingSmtpHostname");
        StringBuffer byHost("HELO ");
        byHost.appendSb(host);
        byHost.append("\r\n");
        if (!sendCmdToSmtp(byHost, sp, log)) {
            log.logError("Failed to send Hello");
            return false;
        }
        if (!readReplyNotingDsn(kOk, reply, sp, log)) {
            log.logError("Failed to get response to 2nd-try Hello (HELO)");
            return false;
        }
    }
    log.logDataSbTrimmed("HeloResponse", reply);
    return true;
}

// The host is stored lowercased and trimmed, the same form that checkForExistingConnection
// compares against.
void SmtpConnImpl::recordSession(const StringBuffer& host, int port, Credentials& c) {
    m_connectedHost.setSb(host);
    m_connectedHost.toLowerCase();
    m_connectedHost.trimWhitespace();
    m_connectedPort = port;
    m_connectedUser.copyFromX(c.login);
    m_connectedPassword.copyFromX(c.password);
    m_connectedToken.copyFromX(c.accessToken);
    m_connectedDomain.copyFromX(c.domain);
}

// Resets the record to an empty host on port 25, wiping the stored password and token rather than
// only emptying them.
void SmtpConnImpl::forgetSession() {
    m_connectedHost.clear();
    m_connectedPort = 25;
    m_connectedUser.clear();
    m_connectedPassword.secureClear();
    m_connectedToken.secureClear();
    m_connectedDomain.clear();
}

void SmtpConnImpl::setDsnParams(const char* notify, const char* envid, const char* ret) {
    // The values go into command lines: a line break in one would start a command of its own.
    StringBuffer* targets[] = {&m_dsnNotify, &m_dsnEnvid, &m_dsnRet};
    const char* values[] = {notify, envid, ret};
    for (int i = 0; i < 3; ++i) {
        targets[i]->setString(values[i]);
        targets[i]->removeCharOccurrences('\r');
        targets[i]->removeCharOccurrences('\n');
        targets[i]->trimWhitespace();
    }
}

void SmtpConnImpl::setClientIpAddress(const char* text) { m_connection.setBindAddress(text, 0); }

// A connection dropped after a failure or a stop owes the server no long goodbye: a server
// that neither reads nor closes would otherwise hold the caller for the whole idle time.
void SmtpConnImpl::closeSmtpConnection() {
    LogNull quiet;
    // kDropDrainMs bounds the wait, and the session record is forgotten along with the socket.
    m_connection.sockClose(true, true, kDropDrainMs, nullptr, quiet);
    forgetSession();
}

bool SmtpConnImpl::isSmtpConnected(LogBase& log) { return m_connection.isConnected(log); }

// QUIT must be answered with 221. The monitor may be null, as it is when called from the
// destructor.
bool SmtpConnImpl::sendQuit(LogBase& log, ProgressMonitor* monitor) {
    SocketParams sp(monitor);
    StringBuffer quit("QUIT\r\n"), reply;
    bool sent;
    int lines, code;
    return smtpSendGet(quit, 221, sp, log, sent, lines, code, reply);
}
