// Connecting the mail manager's session: the settings corrected by AutoFix, then the
// session's connect with them.
#include "email/api/ClsMailMan.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/Psdk.h"
#include "foundation/SocketParams.h"

namespace {

// Mail services whose port 587 takes only STARTTLS; AutoFix switches their settings to it.
constexpr const char* kStartTlsOnlyProviders[] = {"gmail.com", "outlook.com", "comcast.net"};

// Matches case-insensitively anywhere in the host, so "smtp.gmail.com" counts, and so does any
// host that merely contains one of the listed names.
bool isStartTlsOnlyProvider(const StringBuffer& host) {
    for (const char* name : kStartTlsOnlyProviders)
        if (host.containsSubstringNoCase(name)) return true;
    return false;
}

// Each correction is logged together with the hint on how to turn corrections off.
void autoFixed(LogBase& log, const char* what) {
    log.logInfo(what);
    log.logInfo("To prevent auto-fix, set the AutoFix property = False/0");
}

}  // namespace

// The POP3 and IMAP ports are mapped to 25 first, so they then fall into the port-25 branch below.
// For example, port 143 with SmtpSsl on ends as port 25 with implicit TLS off. A message is logged
// only when a setting actually changes, but the setters always run. Ports other than 465, 25 and
// 587, and 587 for servers not in the list, are left as they are.
void ClsMailMan::AutoFix(LogBase& log) {
    if (m_smtpPort == 110) {
        autoFixed(log, "AutoFix: Port 110 is for POP3.  Using port 25 for SMTP.");
        m_smtpPort = 25;
    } else if (m_smtpPort == 143) {
        autoFixed(log, "AutoFix: Port 143 is for IMAP.  Using port 25 for SMTP.");
        m_smtpPort = 25;
    }
    if (m_smtpPort == 465) {
        if (m_smtp.startTls() || !m_smtp.implicitTls())
            autoFixed(log, "AutoFix: SMTP port 465 is typically for implicit SSL/TLS.");
        m_smtp.setStartTls(false);
        m_smtp.setImplicitTls(true);
    } else if (m_smtpPort == 25) {
        // Only implicit TLS is cleared here; a STARTTLS setting on port 25 is kept.
        if (m_smtp.implicitTls()) autoFixed(log, "AutoFix: SMTP port 25 is typically for unencrypted or explicit SSL/TLS.");
        m_smtp.setImplicitTls(false);
    } else if (m_smtpPort == 587 && isStartTlsOnlyProvider(m_smtpHost)) {
        if (m_smtp.implicitTls() || !m_smtp.startTls())
            autoFixed(log, "AutoFix: SMTP port 587 requires explicit SSL/TLS for this mail server.");
        m_smtp.setStartTls(true);
        m_smtp.setImplicitTls(false);
    }
}

// The stored password and access token are decrypted with m_secureKey into secure strings only
// when they are set; unset ones stay empty. The settings are logged before AutoFix runs, so the
// log shows the caller's values, not the corrected ones.
bool ClsMailMan::smtpConnect(SocketParams& sp, LogBase& log) {
    LogContextExitor context(log, "smtpConnect");
    const uint32_t startTick = Psdk::getTickCount();
    XString password, accessToken;
    password.setSecure(true);
    accessToken.setSecure(true);
    if (!m_smtpPassword.isEmpty()) m_smtpPassword.getSecString(m_secureKey, password, log);
    if (!m_smtpAccessToken.isEmpty()) m_smtpAccessToken.getSecString(m_secureKey, accessToken, log);
    SuspendedCounting suspended(sp.progressMonitor);

    log.logDataSb("SmtpHost", m_smtpHost);
    log.logDataLong("SmtpPort", m_smtpPort);
    log.logDataX("SmtpUsername", m_smtpUsername);
    log.logDataLong("SmtpSsl", m_smtp.implicitTls() ? 1 : 0);
    log.logDataLong("StartTLS", m_smtp.startTls() ? 1 : 0);
    // This hint is logged even when AutoFix later switches the mode, because it is checked first.
    if (m_smtpPort == 587 && m_smtp.implicitTls())
        log.logInfo(
            "Port 587 is the customary explicit SSL/TLS SMTP port.  For explicit SSL/TLS, set SmtpSsl equal to "
            "0/false, and set StartTLS equal to 1/true");
    if (!smtpAuthMethod.isEmpty()) log.logDataX("SmtpAuthMethod", smtpAuthMethod);
    if (autoFix) AutoFix(log);

    if (clientIpAddress.getSize() != 0) log.logDataSb("ClientIpAddress", clientIpAddress);
    m_smtp.setClientIpAddress(clientIpAddress.getString());
    m_smtp.setDsnParams(dsnNotify.getString(), dsnEnvid.getString(), dsnRet.getString());
    m_smtp.setRequireSslCertVerify(m_requireSslCertVerify);

    // Seconds become milliseconds for the session; the default of 30 gives 30000.
    const uint32_t idleMs = uint32_t(idleTimeoutSeconds) * 1000;
    // This object supplies both the SOCKS and the HTTP proxy settings, since it inherits both
    // client classes.
    SmtpProxies proxies;
    proxies.socks = this;
    proxies.httpProxy = this;
    const bool connected =
        m_smtp.SmtpConnect(m_smtpHost.getString(), m_smtpPort, m_smtpUsername, password, accessToken, smtpDomain,
                           smtpAuthMethod, rsetOnReuse, uint32_t(connectTimeoutSeconds) * 1000, idleMs,
                           m_clientCert, certs.getSystemCerts(), proxies, sp, log);
    // Socket details are logged only on failure; the elapsed time is logged either way.
    if (!connected) sp.logSocketResults("smtpConnect", log);
    log.logElapsedMs("checkOrMakeSmtpConnection", startTick);
    return connected;
}
