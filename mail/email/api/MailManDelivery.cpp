// Delivery: one e-mail to its own recipients, or a distribution list entry by entry or
// in Bcc batches, each transaction retried once after a "maximum allowed messages" 421.
#include "email/api/ClsEmail.h"
#include "email/api/ClsMailMan.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/Psdk.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"

namespace {

// Up to 100 Bcc addresses go in one transaction, each SMTP command counts as 80 progress units,
// and the pause before a reconnect is one second.
constexpr int32_t kBccBatchSize = 100;
constexpr int64_t kUnitsPerCommand = 80;
constexpr uint32_t kReconnectPauseMs = 1000;

// Marks the status aborted when the application asked to stop.
bool abortRequested(SocketParams& sp, LogBase& log) {
    // Without a monitor, only a flag already set counts. Setting sp.aborted makes every later
    // check on the same status see the abort.
    if (!sp.aborted && !(sp.progressMonitor && sp.progressMonitor->abortCheck())) return false;
    sp.aborted = true;
    log.logError("SMTP send aborted by application callback");
    return true;
}

// The amount the percentages are of, logged and told to the application before the first.
void startProgress(ProgressMonitor& monitor, int64_t total, LogBase& log) {
    log.logDataInt64("progressTotal", total);
    monitor.progressReset(total, log);
    StringBuffer text;
    text.appendInt64(total);
    monitor.progressInfo("SendTotal", text.getString());
}

void clearRecipients(ClsEmail& email) {
    email.clearTo();
    email.clearCC();
    email.clearBcc();
}

}  // namespace

// The MIME is rendered before any connection is made, so a render failure never opens one. The
// recipient array owns its entries and frees them when it goes out of scope.
bool ClsMailMan::sendEmailInner(ClsEmail& email, bool resetProgress, ProgressMonitor* monitor, LogBase& log) {
    StringBuffer sender;
    email.getBounceAddress(sender);
    ExtPtrArray recipients;
    recipients.ownsItems = true;
    email.getAllRecipients(recipients, log);
    StringBuffer mime;
    if (!renderToMime(email, mime, log)) {
        log.logError("Failed to render email object to MIME");
        return false;
    }
    SocketParams sp(monitor);
    return sendMimeWithRetry(sender, recipients, mime, resetProgress, sp, log);
}

bool ClsMailMan::sendMimeWithRetry(const StringBuffer& sender, const ExtPtrArray& recipients,
                                   const StringBuffer& mime, bool resetProgress, SocketParams& sp, LogBase& log) {
    ProgressMonitor* monitor = sp.progressMonitor;
    if (monitor && resetProgress) {
        // For example, a 2000-byte message to 3 recipients gives 2000 + 3*80 + 180 = 2420 units.
        startProgress(*monitor, int64_t(mime.getSize()) + kUnitsPerCommand * recipients.getSize() + 180, log);
    }
    // When both TLS modes are set, one is dropped for good on the session: port 465 keeps implicit
    // TLS and any other port keeps STARTTLS. This runs before smtpConnect applies AutoFix.
    if (m_smtp.implicitTls() && m_smtp.startTls()) {
        if (m_smtpPort == 465) m_smtp.setStartTls(false);
        else m_smtp.setImplicitTls(false);
    }

    if (!smtpConnect(sp, log) || abortRequested(sp, log)) return false;
    bool reconnect = false;
    const bool sent = transactionAfterConnect(sender, recipients, mime, sp, "sendMimeB1", "smtpConversation",
                                              reconnect, log);
    // The reconnect flag comes from the session's send. Only one retry is made, and the flag from
    // the second attempt is ignored.
    if (!reconnect) return sent;

    log.logInfo("Reconnecting to the SMTP server and retrying...");
    // The one-second pause polls for an abort, and an abort during it ends the send as a failure.
    if (Psdk::sleepPollingAbort(kReconnectPauseMs, monitor) || (monitor && monitor->wasAborted())) {
        sp.aborted = true;
        log.logError("SMTP send aborted by application callback");
        return false;
    }
    // When the reconnect fails, the first attempt's result is returned.
    if (!smtpConnect(sp, log)) return sent;
    if (abortRequested(sp, log)) return false;
    return transactionAfterConnect(sender, recipients, mime, sp, "sendMimeB2", "smtpConversation2", reconnect, log);
}

// statusName and elapsedName label the log entries so the first and second attempts can be told
// apart. Refused and accepted addresses are appended to m_badAddresses and m_goodAddresses, and
// the accepted and tried counts are not used further.
bool ClsMailMan::transactionAfterConnect(const StringBuffer& sender, const ExtPtrArray& recipients,
                                         const StringBuffer& mime, SocketParams& sp, const char* statusName,
                                         const char* elapsedName, bool& reconnect, LogBase& log) {
    const uint32_t startTick = Psdk::getTickCount();
    int accepted = 0, tried = 0;
    const bool sent = m_smtp.smtpSendMime(sender, recipients, mime, sp, log, sentMailLogPath.getString(),
                                          m_badAddresses, m_goodAddresses, accepted, tried, reconnect);
    if (!sent) sp.logSocketResults(statusName, log);
    log.logElapsedMs(elapsedName, startTick);
    return sent;
}

// An empty list is logged as an error but answers true. The caller's e-mail is changed: its own
// recipients are cleared, and afterwards it holds those of the last entry or batch.
bool ClsMailMan::sendToDL(ClsStringArray& list, ClsEmail& email, ProgressMonitor* monitor, LogBase& log) {
    LogContextExitor context(log, "sendToDL");
    const int32_t count = list.get_Count();
    if (count == 0) {
        log.logError("The distribution list is empty");
        return true;
    }
    SocketParams sp(monitor);
    clearRecipients(email);
    StringBuffer sender;
    email.getBounceAddress(sender);
    XString entry;

    // Progress is measured only with a monitor, and the size of this first rendering stands for
    // every send.
    if (monitor) {
        list.getStringAt(0, entry);
        email.AddMultipleTo(entry);
        StringBuffer mime;
        if (!renderToMime(email, mime, log)) {
            log.logError("Failed to render email object to MIME (0)");
            return false;
        }
        // The entry served only to measure the message; left in place it would stand in
        // the To field of the first batch, shown to every recipient meant to be hidden.
        email.clearTo();
        // For example, 250 entries in batches give (250+99)/100 = 3 sends and a total of 250*80 +
        // 3*(80 + size + 100). Sent individually, they give 250 sends.
        const int64_t sends = sendIndividual ? count : (count + kBccBatchSize - 1) / kBccBatchSize;
        startProgress(*monitor, count * kUnitsPerCommand + sends * (kUnitsPerCommand + int64_t(mime.getSize()) + 100),
                      log);
    }

    bool result = false, stop = false;
    // Each entry goes into To on its own and may hold several addresses. The result is that of the
    // last send made.
    if (sendIndividual) {
        for (int32_t i = 0; i < count && !stop; ++i) {
            clearRecipients(email);
            list.getStringAt(i, entry);
            email.AddMultipleTo(entry);
            result = sendOneBatch(email, sender, sp, "sendToDistList",
                                  "Failed to send to email address in distribution list.", stop, log);
        }
        return result;
    }
    // Addresses collect in Bcc and go out every 100; the remainder is sent after the loop. For
    // example, 250 entries go as 100, 100 and 50, while exactly 200 leave nothing pending. The
    // recipients are cleared only when the loop continues.
    int32_t pending = 0;
    for (int32_t i = 0; i < count && !stop; ++i) {
        list.getStringAt(i, entry);
        email.AddMultipleBcc(entry);
        if (++pending < kBccBatchSize) continue;
        result = sendOneBatch(email, sender, sp, "sendToDistListBcc",
                              "Failed to send to email address in distribution list (BCC)", stop, log);
        pending = 0;
        if (stop) break;
        clearRecipients(email);
    }
    if (pending > 0 && !stop)
        result = sendOneBatch(email, sender, sp, "sendToDistListBcc",
                              "Failed to send to email address in distribution list (BCC)", stop, log);
    return result;
}

// Each batch is rendered again, so with autoGenMsgId each transaction gets its own Message-ID. On
// failure, a timeout, abort or fatal error is logged and stops the list. A failure whose reason is
// kNoRecipients lets the next entry or batch go on, and any other failure stops the list without
// further logging.
bool ClsMailMan::sendOneBatch(ClsEmail& email, const StringBuffer& sender, SocketParams& sp, const char* statusName,
                              const char* failure, bool& stop, LogBase& log) {
    StringBuffer mime;
    if (!renderToMime(email, mime, log)) {
        log.logError("Failed to render email object to MIME");
        stop = true;
        return false;
    }
    ExtPtrArray recipients;
    recipients.ownsItems = true;
    email.getAllRecipients(recipients, log);
    if (sendMimeWithRetry(sender, recipients, mime, false, sp, log)) return true;
    if (sp.timedOut || sp.aborted || sp.fatalError) {
        sp.logSocketResults(statusName, log);
        log.logError(failure);
        stop = true;
    } else if (m_smtp.getFailReason() != SmtpConnImpl::kNoRecipients) {
        stop = true;
    }
    return false;
}
