/*
 * Implements the mail manager's SMTP settings and the SendEmail entry point. The setters normalise
 * or protect their input under the object's lock: the host is lowered and stripped, and secrets
 * are stored encrypted with m_secureKey. SendEmail clears the previous good and bad address lists.
 * It then either sends to each address in a file named by the e-mail's TVX-FileDistList header or
 * sends the e-mail once, and reports through a progress monitor.
 */
#include "email/api/ClsMailMan.h"

#include <new>

#include "email/api/ClsEmail.h"
#include "foundation/AllocSeam.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "pki/x509/Certificate.h"

namespace {

// Only ASCII letters: a byte of a multi-byte UTF-8 character must stay as it is.
void lowerAsciiLetters(StringBuffer& text) {
    // Bytes outside A–Z, including every byte of 0x80 or above, are copied unchanged.
    StringBuffer lowered;
    for (uint32_t i = 0; i < text.getSize(); ++i) {
        const unsigned char c = text.charAt(i);
        lowered.appendByte(c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c);
    }
    text.takeFrom(lowered);
}

}  // namespace

ClsMailMan* ClsMailMan::createNewObject() {
    if (AllocSeam::allocationFails()) return nullptr;
    return new (std::nothrow) ClsMailMan();
}

ClsMailMan::~ClsMailMan() {
    CritSecExitor lock(this);
    m_badAddresses.removeAllStrings();
    m_goodAddresses.removeAllStrings();
    put_ClientCert(nullptr);
}

void ClsMailMan::closeConnections() {
    CritSecExitor lock(this);
    m_badAddresses.removeAllStrings();
    m_goodAddresses.removeAllStrings();
    m_smtp.closeSmtpConnection();
    m_pop3.reset(nullptr, m_log);
}

void ClsMailMan::put_SmtpHost(XString& host) {
    CritSecExitor lock(this);
    StringBuffer text(host.getUtf8());
    lowerAsciiLetters(text);
    text.replaceFirst("http://", "");
    text.replaceFirst("https://", "");
    text.removeCharOccurrences('/');
    m_smtpHost.takeFrom(text);
}

void ClsMailMan::put_SmtpUsername(XString& login) {
    CritSecExitor lock(this);
    m_smtpUsername.copyFromX(login);
}

void ClsMailMan::put_SmtpPassword(XString& password) {
    password.setSecure(true);
    CritSecExitor lock(this);
    m_smtpPassword.setSecString(m_secureKey, password.getUtf8(), m_log);
}

void ClsMailMan::put_SmtpAccessToken(XString& token) {
    token.setSecure(true);
    CritSecExitor lock(this);
    m_smtpAccessToken.setSecString(m_secureKey, token.getUtf8(), m_log);
}

// Takes the new reference before releasing the old one; passing the current certificate returns at
// once, and null only releases.
void ClsMailMan::put_ClientCert(Certificate* cert) {
    CritSecExitor lock(this);
    if (cert == m_clientCert) return;
    if (cert != nullptr) cert->incRefCount();
    if (m_clientCert != nullptr) m_clientCert->decRefCount();
    m_clientCert = cert;
}

bool ClsMailMan::SendEmail(ClsEmail& email, ProgressEvent* progress) { return SendEmail(email, progress, m_log); }

bool ClsMailMan::SendEmail(ClsEmail& email, ProgressEvent* progress, LogBase& log) {
    CritSecExitor lock(this);
    enterMethodLog("SendEmail", log);
    m_badAddresses.removeAllStrings();
    m_goodAddresses.removeAllStrings();
    ProgressMonitorPtr monitorOwner(progress, uint32_t(abortCheckIntervalMs), 0);
    ProgressMonitor* monitor = monitorOwner.getMonitor();

    bool success = false;
    // The distribution-list header is removed while the list is sent and put back afterwards. When
    // the file fails to load, nothing is sent, success stays false and the header stays.
    if (email.hasHeaderField("TVX-FileDistList", log)) {
        StringBuffer path;
        email.getHeaderField("TVX-FileDistList", path, log);
        ClsStringArray list;
        if (list.LoadFromFile(path.getString(), log)) {
            email.removeHeaderField("TVX-FileDistList");
            success = sendToDL(list, email, monitor, log);
            email.addHeaderFieldUtf8("TVX-FileDistList", path.getString(), log);
        }
    } else {
        success = sendEmailInner(email, true, monitor, log);
    }
    // Only a successful send consumes the monitor's remaining progress.
    if (success && monitor) monitor->consumeRemaining(log);
    logSuccessFailureTo(success, log);
    log.leaveContext();
    return success;
}
