#pragma once
// The mail manager: the SMTP settings and the one SMTP session that turns an e-mail
// object into a delivery. A send prepares a copy of the e-mail (new Message-ID, the
// "TVX-" pseudo-fields turned into real ones or dropped), renders it, connects or
// reuses the open connection and sends it once to the To, Cc and Bcc addresses; a
// server that refuses with 421 "maximum allowed messages" gets one reconnect and one
// retry. An e-mail carrying "TVX-FileDistList" goes to the addresses of that file
// instead, one transaction each or in Bcc batches of 100. Everything is traced into the
// object's log, its last-error text. SendEmail holds the object's lock throughout.
#include <cstdint>

#include "email/smtp/SmtpConnImpl.h"
#include "foundation/ClsBase.h"
#include "foundation/ClsStringArray.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikCritSec.h"
#include "foundation/XString.h"
#include "foundation/tvSecureData.h"
#include "net/proxy/ClsHttpProxyClient.h"
#include "net/proxy/ClsSocksClient.h"
#include "net/socket/Pop3.h"
#include "pki/crypt/CryptoSettings2.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/SigningOptions.h"

class ClsEmail;
class Email2;
class ExtPtrArray;
class LogBase;
class ProgressEvent;
class ProgressMonitor;
class SocketParams;

class ClsMailMan : public ClsBase, public ClsSocksClient, public ClsHttpProxyClient, public TarnvikCritSec {
public:
    static ClsMailMan* createNewObject();   // null when memory runs out
    ~ClsMailMan() override;                  // QUIT when still connected
    ClsMailMan(const ClsMailMan&) = delete;
    ClsMailMan& operator=(const ClsMailMan&) = delete;

    // Forgets the address lists and drops the connections (SMTP without QUIT, POP3).
    virtual void closeConnections();

    // The host is stored with ASCII letters lower-cased, the first "http://" and then the
    // first "https://" removed, and every "/" removed.
    void put_SmtpHost(XString& host);
    void put_SmtpPort(int32_t port) { m_smtpPort = port; }
    void put_SmtpSsl(bool on) { m_smtp.setImplicitTls(on); }
    void put_StartTLS(bool on) { m_smtp.setStartTls(on); }
    void put_SmtpUsername(XString& login);
    void put_SmtpPassword(XString& password);   // kept encrypted in memory; the text is marked secure
    void put_RequireSslCertVerify(bool on) { m_requireSslCertVerify = on; }
    bool get_RequireSslCertVerify() const { return m_requireSslCertVerify; }
    void get_SmtpHost(StringBuffer& out) const { out.setSb(m_smtpHost); }
    int32_t get_SmtpPort() const { return m_smtpPort; }
    bool get_SmtpSsl() const { return m_smtp.implicitTls(); }
    bool get_StartTLS() const { return m_smtp.startTls(); }

    // True when the server accepted the e-mail; progress may be null.
    bool SendEmail(ClsEmail& email, ProgressEvent* progress);
    bool SendEmail(ClsEmail& email, ProgressEvent* progress, LogBase& log);

    // The steps of a send; the caller holds the lock.
    bool sendEmailInner(ClsEmail& email, bool resetProgress, ProgressMonitor* monitor, LogBase& log);
    bool sendToDL(ClsStringArray& list, ClsEmail& email, ProgressMonitor* monitor, LogBase& log);
    bool renderToMime(ClsEmail& email, StringBuffer& out, LogBase& log);
    Email2* createEmailForSending(ClsEmail& email, LogBase& log);   // owned by the caller; null on failure
    bool smtpConnect(SocketParams& sp, LogBase& log);
    void AutoFix(LogBase& log);
    bool sendMimeWithRetry(const StringBuffer& sender, const ExtPtrArray& recipients, const StringBuffer& mime,
                           bool resetProgress, SocketParams& sp, LogBase& log);

    // Addresses refused, and accepted in delivered transactions, by the last SendEmail.
    ClsStringArray& badAddresses() { return m_badAddresses; }
    ClsStringArray& goodAddresses() { return m_goodAddresses; }
    SmtpConnImpl& session() { return m_smtp; }
    Logger& log() { return m_log; }

    // Settings the program leaves at their defaults.
    bool autoFix = true;
    bool rsetOnReuse = true;
    bool autoGenMsgId = true;
    int32_t abortCheckIntervalMs = 0;
    int32_t idleTimeoutSeconds = 30;
    int32_t connectTimeoutSeconds = 30;
    bool sendIndividual = true;
    StringBuffer sentMailLogPath;   // every accepted message is appended here; empty: none
    XString smtpDomain;
    XString smtpAuthMethod;
    StringBuffer clientIpAddress;
    StringBuffer dsnNotify, dsnEnvid, dsnRet;
    // S/MIME: the part file names, opaque instead of clear signing, the chain that goes
    // with a signature, the CAdES options, and the certificates and keys searched first
    // (the stores a TLS connection is checked against too).
    StringBuffer encryptedFileName{"smime.p7m"};
    StringBuffer opaqueSignedFileName{"smime.p7m"};
    StringBuffer detachedSigFileName{"smime.p7s"};
    bool opaqueSign = false;
    bool signIncludeChain = true;
    bool signIncludeRoot = true;
    ClsCades cades;
    SystemCertsHolder certs;
    // Provider settings for S/MIME that take the place of the e-mail's own once a provider
    // is named in them.
    CryptoSettings2 smimeSettings;

    // The signed and/or encrypted form of the copy, as the e-mail asks; null on failure.
    Email2* createSecureEmail(int32_t algorithmId, int32_t keyLength, int32_t hashId, Email2& copy,
                              const CryptoSettings2& settings, LogBase& log);

private:
    ClsMailMan() = default;
    bool sendOneBatch(ClsEmail& email, const StringBuffer& sender, SocketParams& sp, const char* statusName,
                      const char* failure, bool& stop, LogBase& log);
    bool transactionAfterConnect(const StringBuffer& sender, const ExtPtrArray& recipients, const StringBuffer& mime,
                                 SocketParams& sp, const char* statusName, const char* elapsedName, bool& reconnect,
                                 LogBase& log);

    DataBuffer m_secureKey;
    SmtpConnImpl m_smtp;
    XString m_smtpUsername;
    tvSecureString m_smtpAccessToken;
    tvSecureString m_smtpPassword;
    StringBuffer m_smtpHost{"localhost"};
    int32_t m_smtpPort = 25;
    bool m_requireSslCertVerify = false;
    Pop3 m_pop3;   // only closed here
    ClsStringArray m_badAddresses;
    ClsStringArray m_goodAddresses;
};
