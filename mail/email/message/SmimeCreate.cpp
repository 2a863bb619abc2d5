/*
 * Builds S/MIME forms of an e-mail. createSignedData and createPkcs7Mime render the e-mail's
 * content, sign it with the content included or encrypt it for recipient certificates, and wrap
 * the DER result as the base64 body of a new application/pkcs7-mime e-mail that takes the source's
 * headers, charset and certificates. createMultipartSigned renders the whole e-mail once, strips
 * its envelope fields and signs that text detached. It builds a multipart/signed root whose first
 * part renders as exactly that text and whose second holds the signature. Each creator returns a
 * new e-mail for the caller to own, or null on failure.
 */
#include "email/message/SmimeCreate.h"

#include <cstring>
#include <initializer_list>
#include <memory>

#include "crypto/hash/HashAlgorithms.h"
#include "email/message/Email2.h"
#include "email/message/EmailRender.h"
#include "email/message/PartKinds.h"
#include "email/mime/MimeField.h"
#include "email/mime/MimeMessage2.h"
#include "email/mime/Rfc822Address.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/MemoryDataSource.h"
#include "foundation/XString.h"
#include "pki/crypt/CryptoSettings2.h"
#include "pki/pkcs7/CryptoApiMessages.h"
#include "pki/pkcs7/Pkcs7Envelope.h"
#include "pki/pkcs7/Pkcs7Sign.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/Certificate.h"

namespace {

// Case-insensitive membership test.
bool nameIn(const char* name, std::initializer_list<const char*> names) {
    StringBuffer n(name);
    for (const char* candidate : names)
        if (n.equalsIgnoreCase(candidate)) return true;
    return false;
}

// The content of an opaque or enveloped form: the root's content fields and its body.
void renderContent(Email2& email, StringBuffer& out, LogBase& log) {
    // With contentHeadersOnly set, the root's From, To, Subject and such stay out of the content,
    // and the root skips the signed-rendering shortcut.
    assembleMimeBody(&email, &email, out, nullptr, log, 0, true, false);
}

// The e-mail's own charset, or that of its HTML body, or of its plain body.
void contentCharset(Email2& email, _tvCharset& out) {
    out.copyFrom(email.charset());
    if (out.getCodePage() != 0) return;
    Email2* body = email.getHtmlBodyPart();
    // An HTML body without a code page is passed over for the plain body.
    if (!body || body->charset().getCodePage() == 0) body = email.getPlainBodyPart();
    if (body) out.copyFrom(body->charset());
}

// Fills charset as contentCharset does and gives the result that charset's name as fallback, or
// the e-mail's own fallback name when the name is empty.
void applyResultCharset(Email2& email, Email2& result, _tvCharset& charset) {
    contentCharset(email, charset);
    const char* name = charset.getName();
    result.setFallbackCharsetName(*name ? name : email.fallbackCharsetName().getString());
}

void micalgOrSha1(Email2& email, StringBuffer& out) {
    email.getMicalg(out);
    // Used for the micalg parameter of Content-Type, which is never left empty.
    if (out.getSize() == 0) out.append("sha1");
}

void carryCertificates(Email2& email, Email2& result) {
    // The new e-mail keeps the signing and encryption certificates the source was set up with.
    result.setSigningCert(email.signingCert());
    CertificateHolder::copyCertHolders(email.encryptCerts(), result.encryptCerts());
}

// The e-mail's signing certificate, looked up by its From address when it has none.
Certificate* signerOf(Email2& email, SystemCerts* certs, LogBase& log) {
    if (Certificate* cert = email.signingCert()) return cert;
    StringBuffer from;
    email.getFromAddress(from);
    Certificate* found = certs ? certs->findByEmailAddr(from.getString(), false, log) : nullptr;
    // A found certificate is stored on the e-mail, so later calls skip the lookup; without a
    // certificate store nothing is found.
    if (found) email.setSigningCert(found);
    return found;
}

// Whether the signer's private key can be read; notExportable tells of a key its store
// keeps to itself.
bool hasReadableKey(Certificate& signer, bool& notExportable, LogBase& log) {
    DataBuffer key;
    // Holds private key DER, so the buffer is marked secure; only its size is used.
    key.setSecure(true);
    notExportable = false;
    certGetPrivateKeyAsDER(signer, key, notExportable, log);
    return key.getSize() != 0;
}

bool signContent(const StringBuffer& content, bool detached, bool useCryptoApi, Certificate& signer, int hashId,
                 bool includeChain, bool includeRoot, const ClsCades& cades, const CryptoSettings2& settings,
                 SystemCerts* certs, DataBuffer& der, LogBase& log) {
    // detached false embeds the content in the signature for the opaque form; true signs it apart
    // for multipart/signed. The non-CryptoAPI path builds a one-signer signature whose list owns
    // its holder.
    if (useCryptoApi)
        return msCryptoSignature(settings, signer, detached, certs, content.getString(), content.getSize(), hashId,
                                 der, log);
    ExtPtrArray signers;
    signers.ownsItems = true;
    if (!CertificateHolder::appendNewCertHolder(&signer, signers, log)) return false;
    MemoryDataSource source;
    source.setSource(content.getString(), content.getSize());
    return createPkcs7Signature(source, detached, hashId, includeChain, includeRoot, cades, signers, certs, der, log);
}

// Ties a recipient kind number of Email2 to the log tags for its addresses and certificate DNs.
struct RecipientKind {
    int32_t kind;
    const char* addrTag;
    const char* dnTag;
};
constexpr RecipientKind kRecipientKinds[] = {
    {1, "toAddr", "to_certDN"}, {2, "ccAddr", "cc_certDN"}, {3, "bccAddr", "bcc_certDN"}};

// Every recipient's certificate into found; false when any recipient has none (all are
// still looked up, so the log names every address that lacks one).
bool findRecipientCerts(Email2& email, SystemCerts* certs, ExtPtrArray& found, LogBase& log) {
    bool all = true;
    for (const RecipientKind& k : kRecipientKinds) {
        for (int32_t i = 0; i < email.getNumRecipients(k.kind); ++i) {
            StringBuffer address;
            if (!email.getRecipientAddress(k.kind, i, address) || address.getSize() == 0) continue;
            log.logDataSb(k.addrTag, address);
            LogNull discarded;
            // Lookup detail goes to a discarded log; only the address and the outcome are logged.
            Certificate* cert = certs ? certs->findByEmailAddr(address.getString(), true, discarded) : nullptr;
            if (!cert) {
                log.logDataSb("NoCertificateFound", address);
                all = false;
                continue;
            }
            XString dn;
            cert->getSubjectDN(dn, discarded);
            log.logDataX(k.dnTag, dn);
            CertificateHolder::appendNewCertHolder(cert, found, log);
        }
    }
    return all;
}

// The signed content of a clear-signed e-mail: the e-mail rendered once, with the
// envelope fields taken out of its header. Its body is not parsed back: the signed part
// renders as exactly this text, and takes its tree from the e-mail itself.
void renderSignedContent(Email2& email, const _tvCharset& charset, StringBuffer& text, LogBase& log) {
    // Every field except TVX- ones is written, so the body and sub-parts come out exactly as they
    // will be sent.
    assembleMimeBody(&email, &email, text, "TVX-", log, 0, false, false);
    const char* start = text.getString();
    const char* end = strstr(start, "\r\n\r\n");
    uint32_t headerLength = text.getSize();
    // headerLength runs through the CR LF ending the last field: "A: 1\r\n\r\nbody" gives end at
    // offset 4 and headerLength 6.
    if (end) headerLength = uint32_t(end - start) + 2;
    else log.logInfo("Warning: End of MIME header not found.");

    MimeHeader header;
    header.loadMimeHeaderText(start, headerLength, nullptr, 0, StringBuffer(), log);
    // Envelope fields describe the message, not the signed content; createMultipartSigned gives
    // the root its own copies.
    for (const char* name : {"subject", "to", "cc", "from", "date", "return-path", "TVX-Bounce-Address", "X-Mailer",
                             "Message-ID", "MIME-Version", "X-Priority", "X-RCPT-TO", "Status", "X-UIDL", "Importance",
                             "X-MimeOLE", "X-MSMail-Priority"})
        header.removeField(name, true);
    StringBuffer type;
    header.getFieldValue("Content-Type", type);
    // For a single text body only Content-Type and Content-Transfer-Encoding stay; the loop runs
    // backwards so a removal moves no field not yet visited.
    if (type.equalsIgnoreCase("text/html") || type.equalsIgnoreCase("text/plain") || type.equalsIgnoreCase("text/xml")) {
        for (int32_t i = header.getNumFields() - 1; i >= 0; --i) {
            StringBuffer name;
            header.getNameAt(i, name);
            if (!name.equalsIgnoreCase("Content-Type") && !name.equalsIgnoreCase("Content-Transfer-Encoding"))
                header.removeFieldAt(i);
        }
    }

    // The new header replaces the old in place: the body runs to megabytes, the header to
    // a few lines.
    StringBuffer contentHeader;
    header.getMimeHeader(contentHeader, "TVX-", charset, false, log);
    if (end) {
        // Replaces the header without its final CR LF, so the blank line and body stay in place;
        // with no blank line found the text becomes the new header and a blank line alone.
        text.replaceChunk(0, headerLength - 2, contentHeader.getString(), contentHeader.getSize());
    } else {
        text.setString(contentHeader.getString());
        text.append("\r\n\r\n");
    }
}

}  // namespace

void Email2::copyHeadersFrom(Email2& target, Email2& source, LogBase& log) {
    // Copies the header and every parsed content field; the charset is copied by code page. When
    // the source has a From, the target's From and its recipients of kinds 1 to 3 are cleared
    // first and From is parsed again from the source's full address.
    target.m_header.copyFrom(source.header(), log);
    target.m_contentType.setSb(source.m_contentType);
    target.m_disposition.setSb(source.m_disposition);
    target.m_transferEncoding.setSb(source.m_transferEncoding);
    target.m_contentId.setSb(source.m_contentId);
    target.m_nameParam.setSb(source.m_nameParam);
    target.m_protocolParam.setSb(source.m_protocolParam);
    target.m_micalgParam.setSb(source.m_micalgParam);
    target.m_boundary.setSb(source.m_boundary);
    target.m_smimeType.setSb(source.m_smimeType);
    target.m_filename.setSb(source.m_filename);
    target.m_typeParam.setSb(source.m_typeParam);
    target.m_formatFlowed = source.m_formatFlowed;
    target.m_charset.setByCodePage(source.m_charset.getCodePage());
    StringBuffer from;
    source.getFromFullAddress(from);
    if (from.getSize()) {
        delete target.m_fromAddr;
        target.m_fromAddr = nullptr;
        for (int32_t kind = 1; kind <= 3; ++kind) target.clearRecipients(kind);
        target.m_fromAddr = createRfc822Address(from, log);
    }
    copyRecipientsFrom(target, source);
    target.m_date.copyFrom(source.m_date);
}

void Email2::copyOtherHeaderFields(Email2& target, MimeHeader& source, LogBase& log) {
    const std::initializer_list<const char*> kKept = {
        "to", "bcc", "cc", "subject", "received", "from", "date", "mime-version", "content-type", "message-id",
        "x-uidl", "reply-to", "return-path", "TVX-Bounce-Address", "X-Priority", "Disposition-Notification-To",
        "content-transfer-encoding", "Content-Disposition", "Content-ID"};
    // Names are gathered and removed after the loop, since removing inside it would shift the
    // indexes being walked. Non-kept fields with empty values are removed from source without
    // being copied.
    ExtPtrArray moved;
    for (int32_t i = 0; i < source.getNumFields(); ++i) {
        MimeField* field = source.getFieldAt(i);
        StringBuffer name;
        if (!field || !source.getNameAt(i, name) || nameIn(name.getString(), kKept)) continue;
        StringBuffer value;
        field->getValueSb(value);
        if (value.getSize()) target.setHeaderField(name.getString(), value.getString(), log);
        if (StringBuffer* copy = StringBuffer::createNewCopy(name)) moved.appendPtr(copy);
    }
    for (int32_t i = 0; i < moved.getSize(); ++i) source.removeField(moved.sbAt(i)->getString(), true);
    moved.removeAllSbs();
}

// The part takes its content from source and the signed text as its rendering, which
// assembleMimeBody writes verbatim, so what is sent matches the signature.
Email2* Email2::createSignedPart(Email2& source, StringBuffer& text, LogBase& log) {
    Email2* part = createPlacedPart();
    if (!part) return nullptr;
    part->takeContentFrom(source, log);
    part->takeSignedRendering(text);
    return part;
}

Email2* createSignedData(Email2& email, bool includeChain, bool includeRoot, const ClsCades& cades,
                         const char* fileName, const CryptoSettings2& settings, SystemCerts* certs, LogBase& log) {
    LogContextExitor context(log, "createSignedData");
    StringBuffer content;
    // The content is rendered before the signer is found; renderContent can already relabel body
    // parts of the e-mail.
    renderContent(email, content, log);

    Certificate* signer = signerOf(email, certs, log);
    if (!signer) {
        log.logError("Failed to find certificate for digital signature");
        StringBuffer from;
        email.getFromAddress(from);
        log.logDataSb("email_address", from);
        return nullptr;
    }
    bool notExportable = false;
    const bool keyReadable = hasReadableKey(*signer, notExportable, log);
    // CryptoAPI signs when the settings select a GOST provider or the key cannot be read; unlike
    // createMultipartSigned, a missing key still goes on here.
    const bool useCryptoApi = settings.isGostProvider() || !keyReadable;
    if (!keyReadable) {
        if (notExportable) {
            log.logInfo("A private key exists, but it is not exportable.  Will use CryptoAPI for signing.");
        } else {
            log.logError("No private key seems to be available for signing (1)");
            log.logInfo("Continuing anyway just in case it's a hardware CSP...");
            log.logInfo("Will use CryptoAPI for signing.");
        }
    }
    StringBuffer micalg;
    email.getMicalg(micalg);
    log.logDataSb("micalg", micalg);
    // The hash comes from micalg as it stands, even empty; Content-Type's micalg falls back to
    // sha1 below, while setMicalg runs only when one was named.
    const int hashId = hashIdFromName(micalg.getString());

    DataBuffer der;
    if (!signContent(content, false, useCryptoApi, *signer, hashId, includeChain, includeRoot, cades, settings, certs,
                     der, log)) {
        log.logError("Failed to create digitally signed email.");
        return nullptr;
    }
    // unique_ptr frees the result on any early return; release hands it to the caller.
    std::unique_ptr<Email2> result(Email2::createNew());
    if (!result) return nullptr;
    Email2::copyHeadersFrom(*result, email, log);
    if (micalg.getSize()) result->setMicalg(micalg.getString());
    result->setDisposition("attachment", fileName, log);
    result->setTransferEncoding("base64", log);
    _tvCharset charset;
    applyResultCharset(email, *result, charset);
    StringBuffer contentMicalg;
    micalgOrSha1(email, contentMicalg);
    result->setContentType("application/pkcs7-mime", "smime.p7m", nullptr, contentMicalg.getString(), charset, nullptr,
                           "signed-data", nullptr, log);
    result->bodyData().takeBuffer(der);
    carryCertificates(email, *result);
    return result.release();
}

Email2* createPkcs7Mime(Email2& email, int32_t algorithmId, int32_t keyLength, const char* fileName,
                        const CryptoSettings2& settings, SystemCerts* certs, LogBase& log) {
    LogContextExitor context(log, "createPkcs7Mime");
    StringBuffer content;
    renderContent(email, content, log);

    // Certificates set on the e-mail are used as they are; otherwise every recipient address must
    // yield one or nothing is encrypted.
    const bool explicitCerts = email.encryptCerts().getSize() > 0;
    ExtPtrArray found;
    found.ownsItems = true;
    if (explicitCerts) {
        log.logInfo("Using explicit certificates for encryption.");
    } else {
        log.logInfo("Searching for encryption certificates based on recipient email addresses.");
        if (!findRecipientCerts(email, certs, found, log)) {
            log.logError("Failed to find one or more certificates for encryption");
            return nullptr;
        }
    }
    const ExtPtrArray& recipients = explicitCerts ? email.encryptCerts() : found;
    DataBuffer der;
    bool encrypted;
    if (settings.isGostProvider()) {
        log.logInfo("Must use MS Crypto API for encryption...");
        // This path takes no algorithmId or keyLength.
        encrypted = msEncrypt(settings, content.getString(), content.getSize(), der, recipients, log);
    } else {
        if (explicitCerts) log.logInfo("Using explicitly specified certificates...");
        MemoryDataSource source;
        source.setSource(content.getString(), content.getSize());
        encrypted = createPkcs7Enveloped(source, false, algorithmId, keyLength, recipients, certs, der, log);
    }
    if (!encrypted) {
        log.logError("Failed to encrypt message");
        return nullptr;
    }
    std::unique_ptr<Email2> result(Email2::createNew());
    if (!result) return nullptr;
    Email2::copyHeadersFrom(*result, email, log);
    result->setDisposition("attachment", fileName, log);
    result->setTransferEncoding("base64", log);
    _tvCharset charset;
    applyResultCharset(email, *result, charset);
    result->setContentType("application/pkcs7-mime", "smime.p7m", nullptr, nullptr, charset, nullptr,
                           "enveloped-data", nullptr, log);
    result->bodyData().takeBuffer(der);
    carryCertificates(email, *result);
    return result.release();
}

Email2* createMultipartSigned(Email2& email, bool includeChain, bool includeRoot, const ClsCades& cades,
                              const char* fileName, const CryptoSettings2& settings, SystemCerts* certs,
                              LogBase& log) {
    LogContextExitor context(log, "createMultipartSigned");
    // Counted before rendering; the count only decides the X-MS-Has-Attach field at the end.
    const bool hasAttachments = getNumAttachments(&email, log) > 0;

    _tvCharset charset;
    // The e-mail's code page, or for multipart/alternative its first part's when that has one.
    charset.setByCodePage(email.charset().getCodePage());
    if (email.isMultipartAlternative()) {
        Email2* first = email.getPart(0);
        if (first && first->charset().getCodePage() != 0) charset.setByCodePage(first->charset().getCodePage());
    }

    StringBuffer subject, fromAddress, fromFull;
    const MimeHeader& original = email.header();
    if (MimeField* field = original.findField("Subject")) field->getValueSb(subject);
    email.getFromAddress(fromAddress);
    log.logDataSb("fromEmailAddress", fromAddress);
    email.getFromFullAddress(fromFull);
    constexpr const char* kCarried[] = {"Reply-To", "Return-Path", "TVX-Bounce-Address", "X-Priority",
                                        "Disposition-Notification-To", "Message-ID", "X-Mailer"};
    StringBuffer carried[7];
    // name only supplies the field name's length for getFieldValueN.
    for (int i = 0; i < 7; ++i) {
        StringBuffer name(kCarried[i]);
        original.getFieldValueN(kCarried[i], name.getSize(), carried[i]);
    }

    StringBuffer signedText;
    // The signed text is fixed here; later changes to the e-mail's header do not reach it.
    renderSignedContent(email, charset, signedText, log);

    std::unique_ptr<Email2> root(Email2::createNew());
    if (!root) return nullptr;
    StringBuffer boundary, micalg;
    MimeMessage2::generateMimeBoundary(boundary);
    micalgOrSha1(email, micalg);
    // A fresh boundary, application/pkcs7-signature and a micalg that defaults to sha1.
    root->setContentType("multipart/signed", nullptr, "application/pkcs7-signature", micalg.getString(), charset,
                         boundary.getString(), nullptr, nullptr, log);
    root->setHeaderField("Subject", subject.getString(), log);
    // A multipart root carries no transfer encoding of its own.
    root->removeHeaderField("Content-Transfer-Encoding");
    Email2::copyRecipientsFrom(*root, email);
    root->setFromFullAddress(fromFull.getString(), log);
    for (int i = 0; i < 7; ++i)
        if (carried[i].getSize()) root->setHeaderField(kCarried[i], carried[i].getString(), log);
    // Moves the remaining non-standard fields to the root; the e-mail's own header loses them.
    Email2::copyOtherHeaderFields(*root, email.header(), log);

    Certificate* signer = email.signingCert();
    if (signer) {
        log.logInfo("Using pre-specified certificate.");
    } else {
        log.logInfo("Searching for certificate based on email address..");
        signer = signerOf(email, certs, log);
    }
    if (!signer) {
        log.logError("Failed to find certificate for detached digital signature");
        log.logDataSb("email_address", fromAddress);
        return nullptr;
    }
    bool notExportable = false;
    const bool keyReadable = hasReadableKey(*signer, notExportable, log);
    if (!keyReadable && notExportable)
        log.logInfo("A private key exists, but it is not exportable.  Will use CryptoAPI for signing.");
    const bool useCryptoApi = (!keyReadable && notExportable) || settings.isGostProvider();
    // Unlike createSignedData, a signer with no readable key and no exportable-key report ends
    // here.
    if (!keyReadable && !notExportable) {
        log.logError("No private key is available for signing (2)");
        XString dn;
        signer->getSubjectDN(dn, log);
        log.logDataX("CertificateDN", dn);
        return nullptr;
    }
    StringBuffer hashName;
    email.getMicalg(hashName);
    log.logDataSb("micalg", hashName);
    if (useCryptoApi) log.logInfo("Signing with MS Crypto API...");
    DataBuffer der;
    if (!signContent(signedText, true, useCryptoApi, *signer, hashIdFromName(hashName.getString()), includeChain,
                     includeRoot, cades, settings, certs, der, log)) {
        log.logError("Failed to create digitally signed email.");
        return nullptr;
    }
    std::unique_ptr<Email2> signature(Email2::createNew());
    if (!signature) return nullptr;
    // Clears fields a new e-mail may carry, so the signature part has only those set next.
    for (const char* name : {"MIME-Version", "date", "message-id", "x-mailer", "x-priority", "content-type",
                             "content-transfer-encoding"})
        signature->removeHeaderField(name);
    signature->setTransferEncoding("base64", log);
    signature->setContentType("application/pkcs7-signature", "smime.p7s", nullptr, nullptr, _tvCharset(), nullptr,
                              nullptr, nullptr, log);
    signature->setDisposition("attachment", fileName, log);
    signature->bodyData().takeBuffer(der);

    // Last, so that a failure before it leaves the e-mail with its content.
    std::unique_ptr<Email2> content(Email2::createSignedPart(email, signedText, log));
    if (!content) return nullptr;

    // Each part leaves its unique_ptr only after appendPart succeeds, so a failed append frees it
    // together with root.
    if (!root->appendPart(content.get())) return nullptr;
    content.release();
    if (!root->appendPart(signature.get())) return nullptr;
    signature.release();
    carryCertificates(email, *root);
    if (hasAttachments) root->setHeaderField("X-MS-Has-Attach", "yes", log);
    return root.release();
}
