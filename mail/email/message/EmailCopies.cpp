// Copies of an e-mail, replacement pairs, and the file name an attachment is saved under.
#include <initializer_list>

#include "email/message/Email2.h"
#include "email/message/EmailLoad.h"
#include "email/message/EmailRender.h"
#include "email/mime/Rfc822Address.h"
#include "foundation/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringPair.h"
#include "pki/crypt/CryptoSettings2.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/Certificate.h"
#include "text/EncodingConvert.h"

namespace {

// A copy keeps its S/MIME layers as they are, so no settings or stores are consulted.
Email2* copyThroughText(Email2& email, LogBase& log) {
    StringBuffer text;
    // The copy is built by rendering the whole tree to MIME text and parsing it again. Because
    // freeText is true, that text is released once parsed.
    assembleMimeBody(&email, &email, text, nullptr, log, 0, false, false);
    CryptoSettings2 settings;
    SystemCertsHolder certs;
    return createFromMimeText(text, true, false, settings, certs.getSystemCerts(), log, false);
}

const StringPair* pairAt(const ExtPtrArray& pairs, int32_t i) {
    return static_cast<const StringPair*>(pairs.elementAt(i));
}

}  // namespace

// Send flags, micalg, security results, certificate lists, the signing certificate and the Bcc
// addresses are copied onto the reparsed copy after it is built. Returns null when the reparse
// fails.
Email2* Email2::clone2(LogBase& log) {
    LogContextExitor context(log, "clone2");
    Email2* copy = copyThroughText(*this, log);
    if (!copy) return nullptr;
    copy->m_sendSigned = m_sendSigned;
    copy->m_sendEncrypted = m_sendEncrypted;
    if (m_micalgParam.getSize()) copy->setMicalg(m_micalgParam.getString());
    copy->setSecurityResults(m_receivedSecure, m_signaturesValid, m_decryptedAll, m_numPartsSigned, m_numPartsEncrypted);
    copy->setSignaturesIntact(m_signaturesIntact);
    CertificateHolder::copyCertHolders(m_signerCerts, copy->m_signerCerts);
    CertificateHolder::copyCertHolders(m_decryptCerts, copy->m_decryptCerts);
    CertificateHolder::copyCertHolders(m_encryptCerts, copy->m_encryptCerts);
    copy->setSigningCert(m_signingCert);
    for (int32_t i = 0; i < m_bccAddrs.getSize(); ++i) {
        auto* address = static_cast<Rfc822Address*>(m_bccAddrs.elementAt(i));
        // Each Bcc address is cloned so the copy holds its own; null entries and failed clones are
        // skipped.
        if (Rfc822Address* clone = address ? Rfc822Address::clone(*address) : nullptr) copy->m_bccAddrs.appendPtr(clone);
    }
    return copy;
}

// Works like clone2 but applies pairs to the copy. Bcc addresses travel as a list string, and only
// the send flags, the signing certificate and the encryption certificates are carried over.
Email2* Email2::cloneAndReplace(const ExtPtrArray& pairs, LogBase& log) {
    LogContextExitor context(log, "cloneAndReplace");
    Email2* copy = copyThroughText(*this, log);
    if (!copy) return nullptr;
    StringBuffer bcc;
    getBccList(bcc, log);
    copy->addRecipientsFromList(3, bcc.getString(), log);
    copy->m_sendSigned = m_sendSigned;
    copy->m_sendEncrypted = m_sendEncrypted;
    copy->replaceStrings(pairs, log);
    copy->setSigningCert(m_signingCert);
    CertificateHolder::copyCertHolders(m_encryptCerts, copy->m_encryptCerts);
    return copy;
}

// Pairs are applied in order, so a later pair sees earlier results: "a" to "b" followed by "b" to
// "c" turns "a" into "c". Pairs with an empty name are skipped.
void Email2::applyReplacements(const ExtPtrArray& pairs, StringBuffer& text) {
    for (int32_t i = 0; i < pairs.getSize(); ++i) {
        const StringPair* pair = pairAt(pairs, i);
        if (pair && *pair->getName()) text.replaceAll(pair->getName(), pair->getValue());
    }
}

// Applies every pair to this part's text body, its header values, and its From, To, Cc and Bcc
// addresses, then to every sub-part recursively. Does nothing for an empty list.
void Email2::replaceStrings(const ExtPtrArray& pairs, LogBase& log) {
    LogContextExitor context(log, "replaceStrings");
    if (pairs.getSize() == 0) return;
    flushRecipientFields();
    for (int32_t i = 0; i < pairs.getSize(); ++i) {
        const StringPair* pair = pairAt(pairs, i);
        if (!pair || !*pair->getName()) continue;
        // Bodies are rewritten only for text content types, and only when at least one replacement
        // was made.
        if (m_contentType.beginsWithNoCase("text")) {
            StringBuffer body;
            body.appendDb(m_bodyData);
            if (body.replaceAll(pair->getName(), pair->getValue()) > 0) {
                m_bodyData.clear();
                m_bodyData.appendSb(body);
            }
        }
        m_header.replaceInValues(pair->getName(), pair->getValue(), log);
        if (m_fromAddr) m_fromAddr->replaceStrings(pair->getName(), pair->getValue());
        for (ExtPtrArray* list : {&m_toAddrs, &m_ccAddrs, &m_bccAddrs})
            for (int32_t k = 0; k < list->getSize(); ++k)
                if (auto* a = static_cast<Rfc822Address*>(list->elementAt(k))) a->replaceStrings(pair->getName(), pair->getValue());
    }
    for (int32_t i = 0; i < getNumParts(); ++i)
        if (Email2* part = getPart(i)) part->replaceStrings(pairs, log);
}

// Name order: the disposition filename, then the name parameter, then a Content-Location holding a
// '.', then "attachedFile." with an extension for the content type. When no extension is known,
// the result is "attachedFile.dat".
void Email2::getAttachmentFilename(StringBuffer& out, LogBase& log) const {
    out.clear();
    StringBuffer location;
    if (m_filename.getSize()) out.appendSb(m_filename);
    else if (m_nameParam.getSize()) out.appendSb(m_nameParam);
    else if (m_header.getFieldValue("Content-Location", location) && location.containsChar('.')) out.appendSb(location);
    else {
        out.append("attachedFile.");
        if (!extensionForContentType(m_contentType.getString(), out)) out.append("dat");
    }
    // RFC 2047 encoded words are decoded, and text with ISO-2022-JP escape sequences is converted
    // from code page 50222 to UTF-8.
    if (out.containsSubstringNoCase("?Q?") || out.containsSubstringNoCase("?B?")) ContentCoding::decodeRfc2047(out, log);
    if (out.containsSubstring("\x1b$B") || out.containsSubstring("\x1b(B")) out.convertEncoding(50222, 65001);
}
