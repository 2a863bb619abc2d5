/*
 * Decides which parts of an e-mail tree count as attachments. The Email2 multipart predicates
 * classify containers by Content-Type. isEmailAttachment runs an ordered rule list in which the
 * first matching rule decides, and under verbose logging it logs that rule's reason through
 * attachmentReason. isStrictAttachment and isAttachmentPart are shorter rule sets.
 * collectAttachments walks the tree, choosing for each container kind which test a child gets and
 * which children it descends into, and getNumAttachments counts what it gathers.
 */
#include "email/message/PartKinds.h"

#include <initializer_list>

#include "email/message/Email2.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"

namespace {

// Every multipart kind test starts at an 'm' and compares ASCII case-insensitively.
bool multipartIs(const StringBuffer& type, const char* name) {
    // The first-character test rejects non-multipart types before the full comparison.
    unsigned char first = type.charAt(0);
    return (first == 'm' || first == 'M') && type.equalsIgnoreCase(name);
}

// An attached .mht file: disposition attachment and a filename ending in .mht in any case.
bool isMht(const Email2& part) {
    StringBuffer name;
    name.appendSb(part.filename());
    name.toLowerCase();
    return part.disposition().equalsIgnoreCase("attachment") && name.endsWith(".mht");
}

// Logs the reason only under verbose logging, then returns answer unchanged.
bool decide(const Email2& part, LogBase& log, const char* reason, bool answer) {
    if (log.verboseLogging) attachmentReason(part, log, reason);
    return answer;
}

}  // namespace

bool Email2::isMultipartMixed() const {
    // x-mixed-replace counts as mixed.
    return multipartIs(m_contentType, "multipart/mixed") || multipartIs(m_contentType, "multipart/x-mixed-replace");
}
bool Email2::isMixedKind() const {
    for (const char* name : {"multipart/mixed", "multipart/x-mixed-replace", "multipart/encrypted", "multipart/*",
                             "multipart/voice-message"})
        if (multipartIs(m_contentType, name)) return true;
    return false;
}
bool Email2::isMultipart() const {
    unsigned char first = m_contentType.charAt(0);
    // Any type beginning with multipart in any case; the slash and subtype are not checked.
    return (first == 'm' || first == 'M') && m_contentType.beginsWithNoCase("multipart");
}
bool Email2::isMultipartAlternative() const { return multipartIs(m_contentType, "multipart/alternative"); }
bool Email2::isMultipartFaxMessage() const { return multipartIs(m_contentType, "multipart/fax-message"); }
bool Email2::isMultipartRelated() const { return multipartIs(m_contentType, "multipart/related"); }

// Logs the part's type, Subject, From, disposition, filename and name, each only when present,
// then the reason.
void attachmentReason(const Email2& part, LogBase& log, const char* reason) {
    LogContextExitor context(log, "attachmentReason");
    log.logDataSb("contentType", part.contentType());
    StringBuffer subject;
    if (part.header().getFieldValue("Subject", subject) && subject.getSize()) log.logDataSb("subject", subject);
    StringBuffer from;
    if (part.header().getFieldValue("From", from) && from.getSize()) log.logDataSb("from", from);
    if (part.disposition().getSize()) log.logDataSb("disposition", part.disposition());
    if (part.filename().getSize()) log.logDataSb("filename", part.filename());
    if (part.nameParam().getSize()) log.logDataSb("name", part.nameParam());
    log.logInfo(reason);
}

// Rules are tried in order and the first match decides. A pkcs7-signature without
// disposition=attachment is no even though it is application/. An inline image/png with no
// filename is yes under a mixed parent and no elsewhere.
static bool attachmentDecision(const Email2& part, bool underMixed, LogBase& log) {
    const StringBuffer& type = part.contentType();
    const bool attachment = part.disposition().equalsIgnoreCase("attachment");
    if (type.beginsWithNoCase("multipart/")) return decide(part, log, "No (multipart enclosure)", false);
    if (type.equalsIgnoreCase("message/rfc822")) {
        if (isMht(part)) return decide(part, log, "Yes (MHT)", true);
        return decide(part, log, "No (message/rfc822)", false);
    }
    if (type.containsSubstringNoCase("pkcs7-signature")) {
        if (attachment) return decide(part, log, "Yes (pkcs7-signature AND disposition=attachment)", true);
        return decide(part, log, "No (pkcs7-signature)", false);
    }
    if (attachment) return decide(part, log, "Yes (disposition=attachment)", true);
    // Case-sensitive prefix, unlike the multipart test above.
    if (type.beginsWith("application/")) return decide(part, log, "Yes (content-type=application)", true);
    if (part.disposition().equalsIgnoreCase("inline")) {
        if (part.isMultipart()) return decide(part, log, "No (multipart enclosure)", false);
        if (part.filename().getSize()) return decide(part, log, "Yes, inline AND has filename", true);
        // underMixed matters only here and in the Content-Class rule below.
        if (underMixed && (type.beginsWith("image/") || type.beginsWith("application/") ||
                           type.beginsWith("audio/") || type.beginsWith("video/")))
            return decide(part, log, "Yes, under multipart-mixed AND image/application/audio/video", true);
        if (type.beginsWith("image/") && type.containsSubstring("-tiff"))
            return decide(part, log, "Yes, image/*-tiff", true);
        return decide(part, log, "No, inline AND no filename", false);
    }
    if (underMixed && type.equals("text/plain") &&
        part.headerFieldValueMatches("Content-Class", "*content-classes:message*", false, log))
        return decide(part, log, "Yes, because of Content-Class header.", true);
    // A name parameter alone is not enough; it needs base64 with it.
    if (part.nameParam().getSize() && part.transferEncoding().equalsIgnoreCase("base64"))
        return decide(part, log, "Yes, has name attribute and base64 encoding.", true);
    const StringBuffer& name = part.nameParam();
    if (name.endsWithNoCase(".pem") || name.endsWithNoCase(".pmi") || name.endsWithNoCase(".gtr"))
        return decide(part, log, "Yes, special name file suffixes: pem, pmi, gtr", true);
    return decide(part, log, "No, attachment is not indicated.", false);
}

bool isEmailAttachment(const Email2& part, bool underMixed, LogBase& log) {
    // The log context opens only under verbose logging; the decision is the same either way.
    LogContextExitor context(log.verboseLogging ? &log : nullptr, "isEmailAttachment");
    return attachmentDecision(part, underMixed, log);
}

bool isStrictAttachment(const Email2& part, LogBase& log) {
    const StringBuffer& type = part.contentType();
    // Non-application types must say attachment in their disposition; application types pass
    // unless their name holds both '?' and '&'.
    if (type.beginsWithNoCase("multipart/") || type.equalsIgnoreCase("message/rfc822")) return false;
    if (!type.beginsWith("application/")) {
        if (part.disposition().equalsIgnoreCase("attachment")) return true;
        log.logInfo("Not strict attachment because 'attachment' keyword not found in disposition.");
        return false;
    }
    if (part.nameParam().containsChar('?') && part.nameParam().containsChar('&')) {
        log.logInfo("Not strict attachment because of special chars in name attribute.");
        return false;
    }
    return true;
}

// No log and no underMixed. It can disagree with isEmailAttachment: an inline image with a
// filename but no name parameter is yes there and no here.
bool isAttachmentPart(const Email2& part) {
    const StringBuffer& type = part.contentType();
    if (type.beginsWithNoCase("multipart/")) return false;
    if (type.equalsIgnoreCase("message/rfc822")) return isMht(part);
    if (part.disposition().equalsIgnoreCase("attachment")) return true;
    if (part.nameParam().getSize() && part.transferEncoding().equalsIgnoreCase("base64")) return true;
    if (part.nameParam().endsWithNoCase(".pem")) return true;
    return type.equalsIgnoreCase("application/edifact") || type.equalsIgnoreCase("application/smil");
}

void collectAttachments(Email2* part, bool underMixed, ExtPtrArray& list, LogBase& log) {
    if (!part) return;
    // A leaf that passes is taken and not looked into; a multipart is never taken itself.
    if (!part->isMultipart() && isEmailAttachment(*part, underMixed, log)) {
        list.appendPtr(part);
        return;
    }
    // The container kinds exclude one another in this order, so at most one flag is set.
    const bool mixed = part->isMixedKind();
    const bool related = !mixed && part->isMultipartRelated();
    const bool alternative = !mixed && !related && part->isMultipartAlternative();
    const bool fax = !mixed && !related && !alternative && part->isMultipartFaxMessage();
    const bool isSigned = !mixed && !related && !alternative && !fax && part->contentType().equals("multipart/signed");
    bool seenAlternativeOrRelated = false;
    for (int32_t i = 0; i < part->getNumParts(); ++i) {
        Email2* sub = part->getPart(i);
        if (!sub) continue;
        // Inside a mixed container, once an alternative or related child has been seen, every
        // later non-multipart sibling is taken without a test.
        if (mixed && seenAlternativeOrRelated && !sub->isMultipart()) {
            if (log.verboseLogging) attachmentReason(*sub, log, "Yes (follows multipart/mixed)");
            list.appendPtr(sub);
            continue;
        }
        // Set after the check above, so only later siblings are affected.
        if (sub->isMultipartAlternative() || sub->isMultipartRelated()) seenAlternativeOrRelated = true;
        const bool subRelatedOrFax = sub->isMultipartRelated() || sub->isMultipartFaxMessage();
        // Mixed tests each child as under mixed and descends into related, fax, mixed and
        // alternative children. Related and fax use the strict test. Alternative and signed
        // descend into every child with underMixed false, as mixed is false there. Other
        // containers add nothing.
        if (mixed && isEmailAttachment(*sub, true, log)) list.appendPtr(sub);
        else if ((related || fax) && isStrictAttachment(*sub, log)) {
            if (log.verboseLogging) attachmentReason(*sub, log, "Yes (multipart related/fax AND strict attachment)");
            list.appendPtr(sub);
        } else if (mixed && (subRelatedOrFax || sub->isMultipartMixed() || sub->isMultipartAlternative()))
            collectAttachments(sub, true, list, log);
        else if (alternative || isSigned) collectAttachments(sub, mixed, list, log);
    }
}

int32_t getNumAttachments(Email2* email, LogBase& log) {
    if (!email) return 0;
    ExtPtrArray list;
    // The root's own kind decides whether its children count as under mixed; the list is emptied
    // before the count is returned.
    collectAttachments(email, email->isMixedKind(), list, log);
    const int32_t n = list.getSize();
    list.clearPointers();
    return n;
}
