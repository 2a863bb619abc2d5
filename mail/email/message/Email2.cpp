/*
 * Builds and queries the MIME entity tree of an e-mail. The factories make either an empty part or
 * a full new message with its default header fields. Setters keep the cached content values and
 * the header fields in step. The tree walkers find parts by multipart kind or gather the text
 * bodies. Header reads go through header(), which first writes pending To and Cc changes into the
 * header. The destructor releases the sub-parts, the recipient lists and the certificate lists,
 * and drops the one counted reference on the signing certificate.
 */
#include "email/message/Email2.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "crypto/TarnvikRand.h"
#include "email/message/PartKinds.h"
#include "email/mime/DateParser.h"
#include "email/mime/Rfc822Address.h"
#include "pki/x509/Certificate.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"

Email2::Email2() { m_date.setCurrentUtc(); }

Email2::~Email2() {
    setSigningCert(nullptr);
    m_encryptCerts.removeAllObjects();
    m_signerCerts.removeAllObjects();
    m_decryptCerts.removeAllObjects();
    m_subParts.removeAllObjects();
    m_toAddrs.removeAllObjects();
    m_ccAddrs.removeAllObjects();
    m_bccAddrs.removeAllObjects();
    delete m_fromAddr;
}

void Email2::setSigningCert(Certificate* cert) {
    // Setting the same certificate again returns early, so its count is never lowered while it is
    // still held. The new certificate is counted before the old one is released.
    if (cert == m_signingCert) return;
    if (cert) cert->incRefCount();
    if (m_signingCert) m_signingCert->decRefCount();
    m_signingCert = cert;
}

Email2* Email2::createBare() {
    Email2* part = new (std::nothrow) Email2();
    if (part) part->minimizeMemory();
    return part;
}

Email2* Email2::createNew() {
    Email2* email = new (std::nothrow) Email2();
    if (!email) return nullptr;
    email->writeDefaultFields();
    email->minimizeMemory();
    return email;
}

void Email2::writeDefaultFields() {
    // A LogNull discards every message, so failures while writing the defaults, including a failed
    // Message-ID, leave no trace and do not stop creation.
    LogNull log;
    m_header.setField("MIME-Version", "1.0", log);
    StringBuffer now;
    DateParser::generateCurrentDateForMime(now);
    setDate(now.getString(), log);
    generateMessageId(log);
    setContentType("text/plain", nullptr, nullptr, nullptr, _tvCharset(), nullptr, nullptr, nullptr, log);
    setTransferEncoding("7bit", log);
    m_header.setField("X-Priority", "3 (Normal)", log);
}

void Email2::reducedComputerName(bool trim, StringBuffer& out) {
    StringBuffer name;
    Psdk::getComputerName(name);
    StringBuffer reduced;
    // Each byte is kept if it is an ASCII letter or digit. It is shifted down by 0x80 if it falls
    // in one of the three high ranges, and otherwise replaced by '0'. For example, "ab c" becomes
    // "ab0c".
    for (uint32_t i = 0; i < name.getSize(); ++i) {
        unsigned char b = name.charAt(i);
        bool ascii = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
        if (ascii) reduced.appendByte(b);
        else if ((b >= 0xC1 && b <= 0xDA) || (b >= 0xE1 && b <= 0xFA) || (b >= 0xB0 && b <= 0xB9))
            reduced.appendByte(static_cast<unsigned char>(b - 0x80));
        else reduced.appendChar('0');
    }
    if (trim) reduced.trimWhitespace();
    // An empty computer name gives "unknown".
    out.append(reduced.getSize() ? reduced.getString() : "unknown");
}

// A draw that fails, or that comes back all zero, is made once more after a reseed; the
// two error texts tell which of the two retries failed.
bool Email2::generateMessageId(LogBase& log) {
    TarnvikRand::initialize();
    uint8_t bytes[20] = {};
    if (!TarnvikRand::randomBytes(20, bytes)) {
        TarnvikRand::reseedFromTickCount();
        if (!TarnvikRand::randomBytes(20, bytes)) {
            log.logError("Failed to generate random bytes for email Message-ID");
            return false;
        }
    }
    // An all-zero draw is treated like a failure and redrawn once after a reseed. A second
    // all-zero draw is used as it is.
    bool allZero = true;
    for (uint8_t b : bytes) allZero = allZero && b == 0;
    if (allZero) {
        TarnvikRand::reseedFromTickCount();
        if (!TarnvikRand::randomBytes(20, bytes)) {
            log.logError("Failed to generate random bytes for email Message-ID.");
            return false;
        }
    }
    // appendHex writes two digits per byte. toUpperCase runs before the '@' is appended, so only
    // the hex digits are upper-cased, never the computer name.
    StringBuffer id("<");
    id.appendHex(bytes, sizeof bytes);
    id.toUpperCase();
    id.appendChar('@');
    reducedComputerName(true, id);
    id.appendChar('>');
    m_header.setField("Message-ID", id.getString(), log);
    return true;
}

bool Email2::getHeaderField(const char* name, StringBuffer& out, LogBase&) const {
    return header().getFieldValue(name, out);
}

bool Email2::headerFieldValueMatches(const char* name, const char* pattern, bool caseInsensitive,
                                     LogBase& log) const {
    return header().fieldValueMatches(name, pattern, caseInsensitive, log);
}

void Email2::setHeaderFieldEx(const char* name, const char* value, bool prepend, LogBase& log) {
    // A null or empty name is ignored; a null value is written as empty.
    if (!name || !*name) return;
    StringBuffer clean(value ? value : "");
    // CR and LF are stripped so that a value cannot break into a further header line.
    clean.removeCharOccurrences('\n');
    clean.removeCharOccurrences('\r');
    const char* v = clean.getString();
    StringBuffer n(name);
    // Fields that have cached values go through their setters, so the cache and the header stay in
    // step. Any other field goes straight to the header, with the prepend choice passed through.
    if (n.equalsIgnoreCase("Content-Transfer-Encoding")) setTransferEncoding(v, log);
    else if (n.equalsIgnoreCase("Content-ID")) setContentId(v, log);
    else if (n.equalsIgnoreCase("Date")) setDate(v, log);
    else if (n.equalsIgnoreCase("From")) {
        // A From value containing '@' is parsed as a full address. Without one it is taken as a
        // display name only and also stored raw. For example, "Sales Desk" sets the name and the
        // From field but no address.
        if (clean.containsChar('@')) {
            setFromFullAddress(v, log);
        } else {
            setFromName(v, log);
            m_header.setField("From", v, log);
        }
    } else if (n.equalsIgnoreCase("Reply-To")) setReplyTo(v, log);
    else header().setFieldEx(name, v, prepend, true, log);
}

void Email2::removeHeaderField(const char* name) {
    if (!name || !*name) return;
    // The field is removed first, then the cached values it described are reset. For To and Cc
    // this also empties recipient kinds 1 and 2, since the header is rebuilt from those lists.
    header().removeField(name, true);
    StringBuffer n(name);
    if (n.equalsIgnoreCase("to")) clearRecipients(1);
    else if (n.equalsIgnoreCase("cc")) clearRecipients(2);
    else if (n.equalsIgnoreCase("content-type")) {
        // Content-Type carries the name, protocol, micalg, boundary, smime-type and charset
        // parameters, so all of them are cleared with it, and format=flowed is reset.
        m_contentType.clear();
        m_nameParam.clear();
        m_protocolParam.clear();
        m_micalgParam.clear();
        m_boundary.clear();
        m_smimeType.clear();
        m_charset.clear();
        m_formatFlowed = false;
    } else if (n.equalsIgnoreCase("Content-Disposition")) {
        m_disposition.clear();
        m_filename.clear();
    } else if (n.equalsIgnoreCase("Content-Transfer-Encoding")) {
        m_transferEncoding.clear();
    } else if (n.equalsIgnoreCase("Content-ID")) {
        m_contentId.clear();
    } else if (n.equalsIgnoreCase("From")) {
        m_fromName.clear();
        delete m_fromAddr;
        m_fromAddr = nullptr;
    }
}

void Email2::getTermValue(const char* term, StringBuffer& out) {
    if (!term) return;
    if (StringBuffer(term).equalsIgnoreCase("body")) {
        getFirstBodyData(out);
        return;
    }
    header().getFieldValue(term, out);
}

void Email2::setDate(const char* dateText, LogBase& log) {
    const char* text = dateText ? dateText : "";
    // The text is parsed into m_date, and the Date field keeps the text exactly as given.
    DateParser::parseRfc822Date(text, m_date, log);
    m_header.setField("Date", text, log);
}

Email2* Email2::getPart(int32_t i) const { return static_cast<Email2*>(m_subParts.elementAt(i)); }

bool Email2::appendPart(Email2* part) { return part && m_subParts.appendPtr(part); }

bool Email2::isOfKind(PartKind kind) const {
    switch (kind) {
    case PartKind::Mixed: return isMultipartMixed();
    case PartKind::Alternative: return isMultipartAlternative();
    case PartKind::Related: return isMultipartRelated();
    }
    return false;
}

Email2* Email2::findPartOfKind(PartKind kind, int32_t depth) {
    // The search checks this part first, then all direct children, and only then the children's
    // sub-trees, so a shallow match wins over a deeper one.
    if (isOfKind(kind)) return this;
    // Started at depth 0, the calls reach depth 4, where only the part itself is tested. The
    // deepest level examined is therefore the fourth below the start.
    if (depth > 3) return nullptr;
    const int32_t n = getNumParts();
    for (int32_t i = 0; i < n; ++i) {
        Email2* part = getPart(i);
        if (part && part->isOfKind(kind)) return part;
    }
    for (int32_t i = 0; i < n; ++i) {
        Email2* part = getPart(i);
        if (!part || part->getNumParts() == 0) continue;
        if (Email2* found = part->findPartOfKind(kind, depth + 1)) return found;
    }
    return nullptr;
}

void Email2::addTextBodyOnce(ExtPtrArray& list, Email2* part) {
    for (int32_t i = 0; i < list.getSize(); ++i) {
        auto* held = static_cast<Email2*>(list.elementAt(i));
        // Only one part is kept per content type, compared without regard to case. A second
        // text/plain part is skipped even if it is a different part, so the first one found wins.
        if (held == part || (held && held->m_contentType.equalsIgnoreCaseSb(part->m_contentType))) return;
    }
    list.appendPtr(part);
}

static bool isTextLeaf(const Email2& part) {
    return !isAttachmentPart(part) && part.contentType().beginsWith("text/");
}

void Email2::collectTextBodies(Email2* part, Email2* root, ExtPtrArray& list) {
    if (!part) return;
    // A root with neither Content-Type nor Content-Disposition is a plain message and counts as
    // its own text body.
    if (part == root && part->m_contentType.getSize() == 0 && part->m_disposition.getSize() == 0) {
        addTextBodyOnce(list, part);
        return;
    }
    const int32_t n = part->getNumParts();
    // In multipart/mixed, related parts are searched first, then alternative parts, then nested
    // mixed parts, then the direct text leaves. Since only the first part of each type is kept, an
    // HTML body inside a related part wins over one beside it.
    if (part->isMultipartMixed()) {
        for (int32_t i = 0; i < n; ++i)
            if (Email2* sub = part->getPart(i); sub && sub->isMultipartRelated()) collectTextBodies(sub, root, list);
        for (int32_t i = 0; i < n; ++i)
            if (Email2* sub = part->getPart(i); sub && sub->isMultipartAlternative())
                collectTextBodies(sub, root, list);
        for (int32_t i = 0; i < n; ++i)
            if (Email2* sub = part->getPart(i); sub && sub->isMultipartMixed()) collectTextBodies(sub, root, list);
        for (int32_t i = 0; i < n; ++i) {
            Email2* sub = part->getPart(i);
            if (sub && !sub->isMultipart() && isTextLeaf(*sub)) addTextBodyOnce(list, sub);
        }
        return;
    }
    // For multipart/signed, only the first child whose type lacks "pkcs7" is searched, so the
    // signature part is never taken as a body.
    if (part->m_contentType.equalsIgnoreCase("multipart/signed")) {
        for (int32_t i = 0; i < n; ++i) {
            Email2* sub = part->getPart(i);
            if (sub && !sub->m_contentType.containsSubstringNoCase("pkcs7")) {
                collectTextBodies(sub, root, list);
                return;
            }
        }
        return;
    }
    if (n == 0) {
        if (isTextLeaf(*part)) addTextBodyOnce(list, part);
        return;
    }
    // Alternative and related parts search their nested alternative or related parts and their
    // text leaves, in order. Only alternative parts then also search their mixed children. Other
    // multipart types with children yield nothing.
    if (part->isMultipartAlternative() || part->isMultipartRelated()) {
        for (int32_t i = 0; i < n; ++i) {
            Email2* sub = part->getPart(i);
            if (!sub) continue;
            if (sub->isMultipartAlternative() || sub->isMultipartRelated()) collectTextBodies(sub, root, list);
            else if (!sub->isMultipart() && isTextLeaf(*sub)) addTextBodyOnce(list, sub);
        }
        if (part->isMultipartAlternative())
            for (int32_t i = 0; i < n; ++i)
                if (Email2* sub = part->getPart(i); sub && sub->isMultipartMixed()) collectTextBodies(sub, root, list);
    }
}

static Email2* firstBodyOfType(Email2* email, const char* type) {
    ExtPtrArray list;
    Email2::collectTextBodies(email, email, list);
    Email2* found = nullptr;
    for (int32_t i = 0; i < list.getSize() && !found; ++i) {
        auto* part = static_cast<Email2*>(list.elementAt(i));
        if (part && part->contentTypeEquals(type)) found = part;
    }
    list.clearPointers();
    return found;
}

Email2* Email2::getHtmlBodyPart() { return firstBodyOfType(this, "text/html"); }
Email2* Email2::getPlainBodyPart() { return firstBodyOfType(this, "text/plain"); }

bool Email2::getFirstBodyData(StringBuffer& out) {
    const int32_t n = getNumParts();
    if (n == 0) {
        // A leaf of an application, image, video or audio type reads as empty: out is cleared,
        // even of text it already held, and true is returned.
        for (const char* media : {"application", "image", "video", "audio"})
            if (m_contentType.beginsWith(media)) {
                out.clear();
                return true;
            }
        return out.appendDb(m_bodyData);
    }
    if (isMultipart()) {
        Email2* first = getPart(0);
        // A multipart part reads from its first part, or from the second when only the first is an
        // attachment. For example, parts [file.pdf, text] read the text.
        if (first && isAttachmentPart(*first) && n > 1 && getPart(1) && !isAttachmentPart(*getPart(1)))
            first = getPart(1);
        return first ? first->getFirstBodyData(out) : false;
    }
    // A non-multipart type with sub-parts takes the first childless, non-attachment child
    // directly. Otherwise it descends into the first child.
    for (int32_t i = 0; i < n; ++i) {
        Email2* sub = getPart(i);
        if (sub && sub->getNumParts() == 0 && !isAttachmentPart(*sub)) return out.appendDb(sub->m_bodyData);
    }
    return getPart(0) ? getPart(0)->getFirstBodyData(out) : false;
}

int32_t Email2::findBodyCharsetCodePage() {
    // A code page of 0 means none. The e-mail's own charset is tried first, then the HTML body's,
    // then the plain body's, which may itself be 0.
    if (int32_t cp = m_charset.getCodePage()) return cp;
    if (Email2* html = getHtmlBodyPart(); html && html->m_charset.getCodePage()) return html->m_charset.getCodePage();
    if (Email2* plain = getPlainBodyPart()) return plain->m_charset.getCodePage();
    return 0;
}

void Email2::setSecurityResults(bool receivedSecure, bool signaturesValid, bool decryptedAll,
                                int32_t numPartsSigned, int32_t numPartsEncrypted) {
    m_receivedSecure = receivedSecure;
    m_signaturesValid = signaturesValid;
    m_decryptedAll = decryptedAll;
    m_numPartsSigned = numPartsSigned;
    m_numPartsEncrypted = numPartsEncrypted;
}

void Email2::minimizeMemory() {
    for (StringBuffer* sb : {&m_fromName, &m_contentType, &m_disposition, &m_transferEncoding, &m_contentId,
                             &m_nameParam, &m_protocolParam, &m_micalgParam, &m_boundary, &m_smimeType, &m_filename,
                             &m_typeParam})
        sb->minimizeMemory();
}
