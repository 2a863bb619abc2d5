// The copy of an e-mail that goes on the wire, and its MIME text.
#include "email/api/ClsEmail.h"
#include "email/api/ClsMailMan.h"
#include "email/message/Email2.h"
#include "email/message/EmailRender.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/Psdk.h"

namespace {

// The output is cleared first, so a missing field leaves it empty; the result tells whether the
// field was found.
bool fieldValue(Email2& email, const char* name, StringBuffer& out, LogBase& log) {
    out.clear();
    return email.getHeaderField(name, out, log);
}

// The pseudo-fields a caller sets on an e-mail become real fields of the copy, or go.
void resolvePseudoFields(Email2& copy, LogBase& log) {
    StringBuffer value;
    // Only the exact text "YES" counts. A Disposition-Notification-To already present, unless
    // blank, is kept, and the pseudo-field is removed only in this case.
    if (fieldValue(copy, "TVX-ReturnReceipt", value, log) && value.equals("YES")) {
        StringBuffer existing;
        fieldValue(copy, "Disposition-Notification-To", existing, log);
        existing.trimWhitespace();
        if (existing.getSize() == 0) {
            StringBuffer from;
            copy.getFromAddress(from);
            StringBuffer angled("<");
            angled.appendSb(from);
            angled.appendChar('>');
            copy.setHeaderField("Disposition-Notification-To", angled.getString(), log);
        }
        copy.removeHeaderField("TVX-ReturnReceipt");
    }
    // Distribution lists are expected to be handled before this point; a leftover field is logged
    // and removed so it does not go out.
    if (copy.hasHeaderField("TVX-FileDistList")) {
        log.logError(
            "Error: Found TVX-FileDistList header that should not be present at this point in the email sending "
            "process.");
        fieldValue(copy, "TVX-FileDistList", value, log);
        log.logDataSb("distListFilePath", value);
        copy.removeHeaderField("TVX-FileDistList");
    }
    // These two are always removed from the copy; the envelope sender is taken from the e-mail's
    // bounce address instead.
    copy.removeHeaderField("TVX-Bounce-Address");
    copy.removeHeaderField("Return-Path");
    // An empty TVX-Bcc is left in place and no Bcc is set.
    if (fieldValue(copy, "TVX-Bcc", value, log) && value.getSize() != 0) {
        copy.setHeaderField("Bcc", value.getString(), log);
        copy.removeHeaderField("TVX-Bcc");
    }
}

}  // namespace

// The Message-ID is generated on the e-mail's own message before copying, so both the caller's
// e-mail and the copy carry it. An e-mail reported as replaced counts as invalid and gives null.
// When signing or encrypting, the plain copy is deleted and the secured one, possibly null, is
// returned instead.
Email2* ClsMailMan::createEmailForSending(ClsEmail& email, LogBase& log) {
    LogContextExitor context(log, "createEmailForSending");
    XString signingAlg;
    email.getSigningHashAlg(signingAlg);
    log.logDataX("xSigningAlg", signingAlg);

    bool replaced = false;
    Email2* model = email.getEmailForSending(replaced);
    if (!model) {
        log.logError("Internal email is null");
        return nullptr;
    }
    if (replaced) {
        log.logError("Email object was invalid.");
        return nullptr;
    }
    if (autoGenMsgId) {
        log.logInfo("Auto-generating Message-ID");
        model->generateMessageId(log);
    } else {
        log.logInfo("Not auto-generating Message-ID");
    }

    Email2* copy = nullptr;
    if (email.hasReplacePatterns()) {
        copy = email.cloneWithReplacements(log);
        if (!copy) log.logError("Failed to clone with replacements.");
    } else {
        copy = model->clone2(log);
    }
    if (!copy) return nullptr;
    resolvePseudoFields(*copy, log);

    const bool sign = model->getSendSigned(), encrypt = model->getSendEncrypted();
    log.logDataLong("sendSigned", sign ? 1 : 0);
    log.logDataLong("sendEncrypted", encrypt ? 1 : 0);
    if (!sign && !encrypt) return copy;
    // The e-mail's certificates are merged into the manager's holder so that createSecureEmail,
    // which looks only in the manager's certs, can find them.
    if (email.certs.getSystemCerts() != certs.getSystemCerts()) certs.mergeFromHolder(&email.certs, log);
    // The manager's settings win only when they name a provider.
    const CryptoSettings2& settings = smimeSettings.providerName.getSize() != 0 ? smimeSettings : email.cryptoSettings;
    Email2* secured = createSecureEmail(email.smimeCryptAlg, email.smimeKeyLength, email.smimeHashAlg, *copy,
                                        settings, log);
    delete copy;
    return secured;
}

// The output is cleared first, so a failure leaves it empty. The DKIM warning is only logged, and
// the send still goes ahead. The prepared copy is deleted once it has been rendered.
bool ClsMailMan::renderToMime(ClsEmail& email, StringBuffer& out, LogBase& log) {
    LogContextExitor context(log, "renderToMime");
    const uint32_t startTick = Psdk::getTickCount();
    out.clear();
    Email2* copy = createEmailForSending(email, log);
    if (!copy) {
        log.logError("Failed to prepare email");
        return false;
    }
    if (copy->hasHeaderField("DKIM-Signature") || copy->hasHeaderField("DomainKey-Signature")) {
        log.logError("Warning: DKIM/DomainKey signatures will become invalid when email is sent by calling SendEmail.");
        log.logError("DKIM signed email MUST be sent using the SendMimeBytes or SendMime methods.");
    }
    copy->removeHeaderField("return-path");
    const bool rendered = assembleMimeBody(copy, copy, out, "TVX-", log, 0, false, log.verboseLogging);
    delete copy;
    log.logElapsedMs("renderToMime", startTick);
    return rendered;
}
