#pragma once
// The SMTP client session: one connection to one mail server, its greeting and
// EHLO/HELO handshake, the login with what the server offers, and the mail transaction
// (MAIL, RCPT, DATA, the dot-stuffed data, the terminator). The connection stays open
// after a send; the next connect to the same server with the same credentials reuses
// it (after RSET when asked). Once STARTTLS or implicit TLS is asked for, nothing goes
// to the server in the clear after a TLS start that failed. A message counts as sent
// only when the server answered 2xx to its terminator. The transcript (sessionLog)
// and the log never show a password, a PLAIN message or an access token unless
// verbose logging is on. Every operation answers bool and writes into the log given
// last; the transaction also leaves a fail reason. No lock: the mail manager's guards it.
// The SSPI logins (NTLM with the logged-on user, MSN) send their tokens through the
// session as its PackageExchange3.
#include <cstdint>
#include <memory>

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/proxy/PackageExchange3.h"
#include "net/socket/Socket2.h"

class Certificate;
class ClsStringArray;
class DataBuffer;
class LogBase;
class ProgressMonitor;
class SocketParams;
class ClsSocksClient;
class ClsHttpProxyClient;
class SspiProvider;
class SystemCerts;

// The proxies a session connects through; null where none is set.
struct SmtpProxies {
    ClsSocksClient* socks = nullptr;
    ClsHttpProxyClient* httpProxy = nullptr;
};

// The mechanisms the server listed after AUTH, or the one an explicit method forces.
struct SmtpAuthFlags {
    bool authCramMd5 = false;
    bool authAnonymous = false;
    bool authPlain = false;
    bool authLogin = false;
    bool authDigestMd5 = false;
    bool authGssapi = false;
    bool authKerberosV4 = false;
    bool authNtlm = false;
    bool authMsn = false;
    bool authXoauth2 = false;

    bool any() const;
    void clear() { *this = SmtpAuthFlags(); }
};

class SmtpConnImpl : public PackageExchange3 {
public:
    // Fail reasons of the transaction.
    enum FailReason : int {
        kBadSender = 1, kAborted = 2, kNoRecipients = 3, kMailNotSent = 4, kMailNoReply = 5, kMailRefused = 6,
        kRcptNotSent = 7, kRcptNoReply = 8, kNoMemory = 11, kDataNotSent = 12, kDataNoReply = 13,
        kDataRefused = 14, kMessageNotSent = 15, kTerminatorNotSent = 16, kTerminatorNoReply = 17,
        kMessageRefused = 18, kInProgress = 888, kNothingSent = 999
    };

    // The most a multi-line reply may hold: a server that never ends one is refused.
    static constexpr uint32_t kMaxReplyBytes = 1024 * 1024;
    static constexpr uint32_t kDropDrainMs = 100;

    SmtpConnImpl();
    ~SmtpConnImpl() override;   // QUIT when still connected, waiting at most 5 s
    SmtpConnImpl(const SmtpConnImpl&) = delete;
    SmtpConnImpl& operator=(const SmtpConnImpl&) = delete;

    // Connection and handshake. True when a session is ready: reused, or newly made
    // and logged in (or without a login when none is asked for or none is possible).
    // A new connection needs the system certificates (null: "No system certs!", no connect).
    // clientCert (with its private key; may be null) answers a TLS server's certificate
    // request on a new connection.
    bool SmtpConnect(const char* host, int port, XString& login, XString& password, XString& accessToken,
                     XString& domain, XString& authMethod, bool sendRsetOnReuse, uint32_t connectTimeoutMs,
                     uint32_t idleTimeoutMs, Certificate* clientCert, SystemCerts* systemCerts,
                     const SmtpProxies& proxies, SocketParams& sp, LogBase& log);
    bool checkForExistingConnection(const StringBuffer& host, int port, XString& login, XString& password,
                                    XString& accessToken, XString& domain, bool sendRset, SocketParams& sp,
                                    LogBase& log);
    void setDsnParams(const char* notify, const char* envid, const char* ret);
    void setClientIpAddress(const char* text);
    void closeSmtpConnection();   // without QUIT, waiting at most kDropDrainMs for the server's close
    bool isSmtpConnected(LogBase& log);
    void clearSessionLog() { m_sessionLog.clear(); }
    const StringBuffer& getSessionLog() const { return m_sessionLog; }
    bool sendQuit(LogBase& log, ProgressMonitor* monitor);

    // The mail transaction. recipients holds StringBuffers; bad gets the refused
    // addresses, good the accepted ones once the server took the message. The sent-mail
    // log (path may be empty) gets the message once the server accepted it.
    bool smtpSendMime(const StringBuffer& sender, const ExtPtrArray& recipients, const StringBuffer& mime,
                      SocketParams& sp, LogBase& log, const char* sentLogPath, ClsStringArray& bad,
                      ClsStringArray& good, int& acceptedCount, int& triedCount, bool& reconnect);
    bool smtpTransaction(const StringBuffer& sender, const ExtPtrArray& recipients, const DataBuffer& mime,
                         SocketParams& sp, LogBase& log, const char* sentLogPath, ClsStringArray& bad,
                         ClsStringArray& good, int& acceptedCount, int& triedCount, bool& reconnect);
    // Appends the message, stuffed as it was sent, between the log's marker lines.
    static bool logSentMime(const char* path, const DataBuffer& mime, LogBase& log);

    // Commands and replies. Commands carry their CR LF; the secret form shows a masked
    // text in the transcript and the log.
    bool sendCmdToSmtp(const StringBuffer& command, SocketParams& sp, LogBase& log);
    bool sendSecretCmdToSmtp(const StringBuffer& command, SocketParams& sp, LogBase& log);
    bool readReplyLine(StringBuffer& line, SocketParams& sp, LogBase& log);
    bool expectCommandResponseString(int expected, StringBuffer& line, SocketParams& sp, LogBase& log, int& code);
    bool smtpGetResponse(int expected, SocketParams& sp, LogBase& log, int& lineCount, int& code,
                         StringBuffer& lastLine);
    bool readFullReply(int expected, StringBuffer& reply, SocketParams& sp, LogBase& log);
    bool readReplyNotingDsn(int expected, StringBuffer& lastLine, SocketParams& sp, LogBase& log);
    bool smtpSendGet(const StringBuffer& command, int expected, SocketParams& sp, LogBase& log, bool& sent,
                     int& lineCount, int& code, StringBuffer& lastLine);
    // The EHLO reply, line by line, noting the mechanisms and DSN. refused: the server
    // answered but not with 2xx (the HELO fallback follows); authMethod becomes "NONE"
    // when the server lists AUTH without mechanisms and none was chosen.
    bool readEhloReply(StringBuffer& fullReply, bool& refused, XString& authMethod, SocketParams& sp, LogBase& log);

    // One round of an SSPI login: sends the token, answers the server's.
    bool exchangePackage(DataBuffer& serverToken, const DataBuffer& token, SocketParams& sp, LogBase& log) override;
    bool sendFinal(const DataBuffer& token, SocketParams& sp, LogBase& log) override;

    // Settings and state.
    void setImplicitTls(bool on) { m_implicitTls = on; }
    void setStartTls(bool on) { m_startTls = on; }
    bool implicitTls() const { return m_implicitTls; }
    bool startTls() const { return m_startTls; }
    // Handed to the connection before every new connect.
    void setRequireSslCertVerify(bool on) { m_requireSslCertVerify = on; }
    void setEhloName(const char* name) { m_ehloName.setString(name); }
    // The packages the next SSPI login looks up (owned, used once); null or unset: the system's.
    void setSspiProvider(SspiProvider* provider);
    int getFailReason() const { return m_failReason; }
    int getLastStatus() const { return m_lastStatus; }
    bool isDsnSupported() const { return m_dsnSupported; }
    bool isSizeSupported() const { return m_sizeSupported; }
    const SmtpAuthFlags& authFlags() const { return m_auth; }
    Socket2& connection() { return m_connection; }

private:
    // The connect's inputs, trimmed, as the login uses them.
    struct Credentials {
        XString login, password, accessToken, domain, method;
    };

    bool connectNew(const StringBuffer& host, int port, Credentials& c, uint32_t connectTimeoutMs,
                    Certificate* clientCert, SystemCerts* systemCerts, const SmtpProxies& proxies, SocketParams& sp,
                    LogBase& log);
    bool connectSocket(const StringBuffer& host, int port, uint32_t connectTimeoutMs, const SmtpProxies& proxies,
                       SocketParams& sp, LogBase& log);
    void applySocketOptions(bool logThem, LogBase& log);
    bool readGreeting(const StringBuffer& host, int port, uint32_t waitMs, const SmtpProxies& proxies,
                      SocketParams& sp, LogBase& log);
    bool startTlsUpgrade(const StringBuffer& host, const StringBuffer& ehlo, uint32_t waitMs, SocketParams& sp,
                         LogBase& log);
    bool convertToTls(const StringBuffer& host, uint32_t waitMs, SocketParams& sp, LogBase& log);
    bool helloAndLogin(const StringBuffer& host, const StringBuffer& ehlo, Credentials& c, bool& esmtp,
                       SocketParams& sp, LogBase& log);
    bool heloPath(const StringBuffer& host, const StringBuffer& ehlo, SocketParams& sp, LogBase& log);
    void noteEhloLine(const StringBuffer& line, XString& authMethod);
    void recordSession(const StringBuffer& host, int port, Credentials& c);
    void forgetSession();
    bool sendCommand(const StringBuffer& command, StringBuffer& display, SocketParams& sp, LogBase& log);
    bool readRestOfReply(const StringBuffer& firstLine, SocketParams& sp, LogBase& log);

    // The login.
    void chooseMethod(Credentials& c, LogBase& log);
    bool loginAfterEhlo(Credentials& c, SocketParams& sp, LogBase& log);
    bool loginAfterHelo(Credentials& c, SocketParams& sp, LogBase& log);
    bool auth_login(XString& login, XString& password, SocketParams& sp, LogBase& log);
    bool auth_plain(XString& login, XString& password, SocketParams& sp, LogBase& log);
    bool auth_cram_md5(XString& login, XString& password, SocketParams& sp, LogBase& log);
    bool auth_xoauth2(XString& login, XString& accessToken, SocketParams& sp, LogBase& log);
    bool auth_ntlm(XString& domain, XString& login, XString& password, SocketParams& sp, LogBase& log,
                   bool& packageMissing);
    bool ntlmLoginOwn(XString& domain, XString& login, XString& password, SocketParams& sp, LogBase& log);
    bool auth_msn(XString& domain, XString& login, XString& password, SocketParams& sp, LogBase& log,
                  bool& packageMissing);
    bool sspiLogin(const char* package, const char* context, XString& domain, XString& login, XString& password,
                   SocketParams& sp, LogBase& log, bool& packageMissing);
    bool loginFallingBackFromSspi(const char* method, XString& login, XString& password, SocketParams& sp,
                                  LogBase& log);

    // The transaction.
    bool mailFrom(const StringBuffer& sender, uint32_t messageSize, SocketParams& sp, LogBase& log, bool& reconnect);
    bool rcptTo(const ExtPtrArray& recipients, SocketParams& sp, LogBase& log, ClsStringArray& bad,
                ClsStringArray& accepted, int& acceptedCount, int& triedCount);
    bool sendEnvelopeCommand(const StringBuffer& command, SocketParams& sp, LogBase& log, bool& sent, int& lines,
                             int& code, StringBuffer& reply);
    bool sendMessageData(const DataBuffer& mime, SocketParams& sp, LogBase& log, const char* sentLogPath);
    bool smtpSendData(const DataBuffer& mime, SocketParams& sp, LogBase& log, bool& outOfMemory);
    void skipDataProgress(uint32_t mimeSize, SocketParams& sp, LogBase& log);
    bool monitorShowsAbort(SocketParams& sp);

    int m_failReason = kNothingSent;
    bool m_preferIpv6 = false;
    int m_tlsOption = 0;
    bool m_implicitTls = false;
    bool m_startTls = false;
    bool m_requireSslCertVerify = false;
    StringBuffer m_sessionLog;
    StringBuffer m_connectedHost;
    int m_connectedPort = 25;
    XString m_connectedUser;
    XString m_connectedPassword;
    XString m_connectedToken;
    XString m_connectedDomain;
    Socket2 m_connection;
    ExtPtrArray m_clientCertChain;   // CertificateHolder items the connection shows when asked
    uint32_t m_idleTimeoutMs = 0;
    uint32_t m_maxSendChunk = 32767;
    int m_lastStatus = 0;
    bool m_dsnSupported = false;
    bool m_sizeSupported = false;   // the last EHLO listed SIZE: MAIL FROM declares the message size
    StringBuffer m_dsnEnvid;
    StringBuffer m_dsnNotify;
    StringBuffer m_dsnRet;
    SmtpAuthFlags m_auth;
    StringBuffer m_ehloName;
    int m_sendBufferSize = 0;
    int m_receiveBufferSize = 0;
    std::unique_ptr<SspiProvider> m_sspiProvider;
};
