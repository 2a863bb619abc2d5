/*
 * Builds Email2 trees from MIME text or from parsed MimeMessage2 entities. createFromMimeText
 * parses the text, then loadFromMimeTextProcessing reshapes the entity: it merges To, Cc and Bcc,
 * splits a lone attachment into multipart/mixed, and groups loose plain and HTML bodies into
 * multipart/alternative. createFromMimeObject then copies the header, the cached content
 * parameters and the body into a new Email2, and recurses into every sub-part. Along the way it
 * can remove S/MIME layers, turn uuencoded files or an attachment-only message into attachment
 * parts, and unpack AppleDouble parts.
 */
#include "email/message/EmailLoad.h"

#include <initializer_list>
#include <new>

#include "email/message/Email2.h"
#include "email/message/SmimeUnwrap.h"
#include "email/mime/MimeMessage2.h"
#include "email/mime/MimeParser.h"
#include "email/mime/Rfc822Address.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "text/EncodingConvert.h"
#include "pki/crypt/CryptoSettings2.h"
#include "text/Uu.h"

namespace {

// Matches a loose text body: a non-attachment leaf of the given media type with no filename.
bool isLooseTextBody(MimeMessage2& part, const char* type) {
    StringBuffer filename;
    part.getFilename(filename);
    return !part.isAttachment() && !part.isMultipart() && part.isMediaType(type) && filename.getSize() == 0;
}

// A message that is nothing but an attachment gets an empty text part before it.
void splitOnlyAttachment(MimeMessage2& entity, LogBase& log) {
    StringBuffer type, disposition;
    entity.getContentType(type);
    entity.getDisposition(disposition);
    StringBuffer lower;
    lower.appendSb(type);
    lower.toLowerCase();
    // The disposition must be exactly "attachment" (case-sensitive), and the type must not be
    // multipart, pkcs7 or edifact.
    if (!disposition.equals("attachment") || lower.beginsWith("multipart") || lower.containsSubstring("pkcs7") ||
        lower.containsSubstring("edifact"))
        return;
    // The empty text part is appended before the attachment so it becomes the first part.
    MimeMessage2* text = MimeMessage2::createNew();
    if (!text) return;
    text->setMediaType("text/plain", log);
    entity.appendPart(text);
    MimeMessage2* attachment = MimeMessage2::createNew();
    if (!attachment) return;
    attachment->setMediaType(type.getString(), log);
    StringBuffer name, textCharset, filename, encoding;
    entity.getNameParam(name);
    if (name.getSize()) attachment->setNameParam(name.getString(), log);
    entity.getTextCharset(textCharset);
    // With no charset parameter, a code page found in the header goes to both new parts; otherwise
    // the named charset goes to the attachment only.
    if (textCharset.getSize() == 0 && entity.getHeaderCodePage() != 0) {
        _tvCharset cs;
        cs.setByCodePage(entity.getHeaderCodePage());
        text->setCharset(cs, log);
        attachment->setCharset(cs, log);
    } else if (textCharset.getSize()) {
        attachment->setCharsetName(textCharset.getString(), log);
    }
    attachment->setDisposition("attachment", log);
    entity.getFilename(filename);
    if (filename.getSize()) attachment->setFilename(filename.getString(), log);
    entity.getTransferEncoding(encoding);
    if (encoding.getSize()) attachment->setTransferEncoding(encoding.getString(), log);
    const DataBuffer& body = entity.getBodyRef();
    // The attachment gets the entity's body bytes, treated as text when the type begins with
    // "text/".
    setBodyBytes(*attachment, body.getData(), body.getSize(), attachment->charset(), type.beginsWith("text/"), log);
    entity.appendPart(attachment);
    StringBuffer boundary;
    MimeMessage2::generateMimeBoundary(boundary);
    // The entity itself becomes the multipart/mixed wrapper with a fresh boundary. Its name,
    // transfer encoding and disposition now belong to the attachment and are removed, and
    // refreshFromHeader brings the cached values in line with the edited header.
    entity.clearBody();
    entity.setMediaType("multipart/mixed", log);
    entity.setBoundary(boundary.getString(), log);
    entity.setNameParam("", log);
    entity.header().removeField("content-transfer-encoding", true);
    entity.header().removeField("content-disposition", true);
    entity.refreshFromHeader(log);
}

// Only the first 50000 bytes are looked at: a file sent in a plain body starts near the
// top, and scanning a large body for it twice would cost more than it finds.
bool hasUuencodedFiles(const DataBuffer& body, bool onlyOutlookMarks) {
    constexpr uint32_t kSpan = 50000;
    if (!body.containsSubstring("begin 6", kSpan)) return false;
    // In Outlook-marks mode any "<<" within the span is enough. Otherwise one of four permission
    // modes must follow "begin", as in "begin 644 a.txt".
    if (onlyOutlookMarks) return body.containsSubstring("<<", kSpan);
    for (const char* mode : {"begin 666", "begin 600", "begin 664", "begin 644"})
        if (body.containsSubstring(mode, kSpan)) return true;
    return false;
}

// The S/MIME layers of the entity are removed and what they showed is kept with the
// e-mail; true when a layer was met.
bool unwrapInto(Email2& email, MimeMessage2& entity, const CryptoSettings2& settings, SystemCerts* certs,
                       LogBase& log) {
    LogContextExitor context(log, "unwrapSecurity");
    if (log.verboseLogging) {
        StringBuffer value;
        if (entity.getHeaderFieldDecoded("From", value, log) && value.getSize()) log.logDataSb("FromHeader", value);
        if (entity.getHeaderFieldDecoded("To", value, log) && value.getSize()) log.logDataSb("ToHeader", value);
    }
    UnwrapInfo info;
    info.settings.copyFrom(settings);
    unwrapSecurity(entity, info, certs, log);
    // The overall validity flag needs both valid signatures and trusted signers, while
    // setSignaturesIntact records validity alone.
    email.setSecurityResults(info.securityLayersSeen, info.allSignaturesValid && info.allSignersTrusted,
                             info.allDecrypted, info.numSigned, info.numEncrypted);
    email.setSignaturesIntact(info.allSignaturesValid);
    // The old certificate lists are emptied, and the pointers are moved out of info one at a time
    // from the front.
    email.signerCerts().removeAllObjects();
    email.decryptCerts().removeAllObjects();
    while (info.signerCerts.getSize()) email.signerCerts().appendPtr(info.signerCerts.removeAt(0));
    while (info.decryptCerts.getSize()) email.decryptCerts().appendPtr(info.decryptCerts.removeAt(0));
    // Results and certificates are stored even when no layer was seen.
    if (!info.securityLayersSeen) return false;

    const bool signedSeen = info.numSigned != 0, encryptedSeen = info.numEncrypted != 0;
    if (signedSeen && encryptedSeen) log.logInfo("A signed and encrypted email was received");
    else if (signedSeen) log.logInfo("A digitally signed email was received");
    else if (encryptedSeen) log.logInfo("An encrypted email was received");
    if (!info.allSignaturesValid) log.logError("Not all signatures were valid");
    else if (signedSeen && !info.allSignersTrusted)
        log.logError("All signatures are intact, but not every signer is trusted");
    else if (signedSeen) log.logInfo("All signatures are valid");
    if (!info.allDecrypted) log.logError("Not all data was decrypted");
    else if (encryptedSeen) log.logInfo("All data successfully decrypted");
    if (signedSeen) log.logDataLong("num_parts_signed", info.numSigned);
    if (encryptedSeen) log.logDataLong("num_parts_encrypted", info.numEncrypted);
    return true;
}

}  // namespace

// With freeText the caller's text is released right after parsing, since only the entity is used
// afterwards. Bodies are moved, not copied, into the new e-mail.
Email2* createFromMimeText(StringBuffer& text, bool freeText, bool unwrap, const CryptoSettings2& settings,
                           SystemCerts* certs, LogBase& log, bool isUtf8) {
    LogContextExitor context(log, "createFromMimeText");
    MimeMessage2 entity;
    loadMimeFromText(entity, text, log, isUtf8);
    if (freeText) {
        text.reset();
        text.minimizeMemory();
    }
    loadFromMimeTextProcessing(entity, log);
    return createFromMimeObject(entity, true, unwrap, settings, log, certs);
}

void loadFromMimeTextProcessing(MimeMessage2& entity, LogBase& log) {
    LogContextExitor context(log, "loadFromMimeTextProcessing");
    // splitOnlyAttachment runs before the check below because it can turn a lone attachment into
    // multipart/mixed.
    for (const char* name : {"to", "cc", "bcc"}) entity.mergeHeaderField(name, log);
    splitOnlyAttachment(entity, log);
    if (!entity.isMultipartMixed()) return;
    bool plain = false, html = false;
    for (int32_t i = 0; i < entity.getNumParts(); ++i) {
        MimeMessage2* part = entity.getPart(i);
        if (!part) continue;
        plain = plain || isLooseTextBody(*part, "text/plain");
        html = html || isLooseTextBody(*part, "text/html");
    }
    // Both kinds of loose text body must be present before they are grouped.
    if (plain && html) makeTextAlternative(entity, log);
}

// With exactly two parts, which the caller has found to be the loose plain and HTML bodies, the
// entity itself is relabeled multipart/alternative. Otherwise the first loose plain body and the
// first loose HTML body move into a new alternative part placed first: mixed[plain, pdf, html]
// becomes mixed[alternative[plain, html], pdf].
void makeTextAlternative(MimeMessage2& entity, LogBase& log) {
    if (entity.getNumParts() == 2) {
        entity.setMediaType("multipart/alternative", log);
        return;
    }
    MimeMessage2* alternative = MimeMessage2::createNew();
    if (!alternative) return;
    alternative->initMultipartAlternative(log);
    bool plainTaken = false, htmlTaken = false;
    // i is not advanced after removePart because the next part shifts into index i.
    for (int32_t i = 0; i < entity.getNumParts();) {
        MimeMessage2* part = entity.getPart(i);
        const bool plain = part && !plainTaken && isLooseTextBody(*part, "text/plain");
        const bool html = part && !htmlTaken && isLooseTextBody(*part, "text/html");
        if (!plain && !html) {
            ++i;
            continue;
        }
        plainTaken = plainTaken || plain;
        htmlTaken = htmlTaken || html;
        alternative->appendPart(entity.removePart(i));
    }
    entity.insertFirstPart(alternative);
}

// Builds one Email2 from entity and, recursively, from its sub-parts. message/rfc822 entities are
// never unwrapped. With moveBodies the body bytes leave the entity; otherwise they are copied.
Email2* createFromMimeObject(MimeMessage2& entity, bool moveBodies, bool unwrap, const CryptoSettings2& settings,
                             LogBase& log, SystemCerts* certs) {
    LogContextExitor context(log, "createFromMimeObject");
    const bool isMessage = entity.isMediaType("message/rfc822");
    Email2* email = Email2::createBare();
    if (!email) return nullptr;
    bool secured = false;
    if (unwrap && !isMessage) secured = unwrapInto(*email, entity, settings, certs, log);

    StringBuffer from;
    entity.getHeaderFieldDecoded("From", from, log);
    if (from.getSize()) {
        // A From value that does not parse as an address is kept whole as the name.
        if (Rfc822Address* address = createRfc822Address(from, log)) email->m_fromAddr = address;
        else email->m_fromName.setSb(from);
    }
    if (secured) {
        StringBuffer fromText, messageId;
        if (email->m_fromAddr) fromText.append(email->m_fromAddr->getAddress());
        else fromText.setSb(from);
        log.logDataSb("from", fromText);
        entity.header().getFieldValue("Message-ID", messageId);
        // Angle brackets are stripped so the logged Message-ID is the bare identifier.
        messageId.removeCharOccurrences('<');
        messageId.removeCharOccurrences('>');
        messageId.trimWhitespace();
        log.logDataSb("message_id", messageId);
    }
    entity.getHeaderAddresses("To", email->m_toAddrs, log);
    entity.getHeaderAddresses("Cc", email->m_ccAddrs, log);
    entity.getHeaderAddresses("Bcc", email->m_bccAddrs, log);
    StringBuffer date;
    entity.getHeaderFieldDecoded("Date", date, log);
    if (date.getSize() == 0) entity.getHeaderFieldDecoded("Delivery-Date", date, log);
    if (date.getSize()) email->setDate(date.getString(), log);

    email->m_header.clear();
    StringBuffer headerText;
    entity.getHeaderText(headerText, log);
    // The header is reloaded from the entity's header text as UTF-8 (65001), replacing whatever
    // the cleared header held before.
    email->m_header.loadMimeHeaderText(headerText.getString(), headerText.getSize(), nullptr, 65001, StringBuffer(), log);

    entity.getContentType(email->m_contentType);
    entity.getDisposition(email->m_disposition);
    entity.getTransferEncoding(email->m_transferEncoding);
    entity.getContentId(email->m_contentId);
    entity.getNameParam(email->m_nameParam);
    entity.getProtocol(email->m_protocolParam);
    entity.getMicalg(email->m_micalgParam);
    StringBuffer textCharset;
    entity.getTextCharset(textCharset);
    // An empty charset, "default" and "x-user-defined" all leave the part with no charset.
    if (textCharset.getSize() == 0 || textCharset.equalsIgnoreCase("default") ||
        textCharset.equalsIgnoreCase("x-user-defined"))
        email->m_charset.clear();
    else
        email->m_charset.setByName(textCharset.getString());
    entity.getBoundary(email->m_boundary);
    entity.getSmimeType(email->m_smimeType);
    entity.getFilename(email->m_filename);
    entity.getTypeParam(email->m_typeParam);
    email->m_formatFlowed = entity.isFlowed();

    StringBuffer hasAttach;
    email->m_header.getFieldValue("X-MS-Has-Attach", hasAttach);
    const bool hasAttachments = hasAttach.equalsIgnoreCase("yes");

    ExtPtrArray uuFiles, uuNames;
    uuFiles.ownsItems = uuNames.ownsItems = true;
    int32_t uuCount = 0;
    // message/rfc822 bodies are never scanned. The stricter "<<" test is used only when there is
    // no content type and X-MS-Has-Attach is yes.
    if (!email->m_contentType.equalsIgnoreCase("message/rfc822") &&
        hasUuencodedFiles(entity.getBodyRef(), email->m_contentType.getSize() == 0 && hasAttachments)) {
        Uu uu;
        uuCount = uu.decodeAllFromBuffer(entity.getBodyRef(), uuFiles, uuNames);
    }

    // This branch handles an attachment-only message: no uuencoded files, X-MS-Has-Attach is yes,
    // the type is not pkcs7-mime, and the disposition is attachment with a filename. The body
    // becomes an attachment part, and this part turns into text/plain without a disposition or
    // transfer encoding.
    if (uuCount == 0 && hasAttachments && !email->m_contentType.containsSubstringNoCase("pkcs7-mime") &&
        email->m_disposition.equals("attachment") && email->m_filename.getSize()) {
        log.logInfo("This email has no body and is simply an attachment...");
        DataBuffer bytes;
        entity.moveBody(bytes);
        Email2* part = Email2::createAttachmentFromData(email->m_filename.getString(), email->m_contentType.getString(),
                                                        bytes.getData(), bytes.getSize(), log);
        email->removeHeaderField("content-disposition");
        email->removeHeaderField("content-transfer-encoding");
        email->setContentType("text/plain", nullptr, nullptr, nullptr, _tvCharset(), nullptr, nullptr, nullptr, log);
        StringBuffer ignored;
        email->addAttachmentPart(part, ignored, log);
    } else if (uuCount > 0) {
        StringBuffer ignored;
        for (int32_t i = 0; i < uuCount; ++i) {
            const DataBuffer* bytes = static_cast<const DataBuffer*>(uuFiles.elementAt(i));
            Email2* part = Email2::createAttachmentFromData(uuNames.sbAt(i)->getString(), nullptr, bytes->getData(),
                                                            bytes->getSize(), log);
            if (part) email->addAttachmentPart(part, ignored, log);
        }
        // The text before the first file is what the sender wrote.
        const DataBuffer& body = entity.getBodyRef();
        // For a body "Hi\r\nbegin 644 a.bin ..." the plain body becomes "Hi\r\n"; without a match
        // no text body is set.
        if (const unsigned char* begin = body.findBytes("begin 6", 7)) {
            DataBuffer text;
            text.append(body.getData(), uint32_t(begin - body.getData()));
            email->setBody(text, true, StringBuffer("text/plain"), nullptr, nullptr, log);
        }
    } else if (moveBodies) {
        entity.moveBody(email->m_bodyData);
    } else {
        entity.copyBody(email->m_bodyData);
    }
    // A loaded e-mail is never marked for signing or encryption on send.
    email->m_sendSigned = false;
    email->m_sendEncrypted = false;
    convertUtf16HtmlBody(*email, log);

    for (int32_t i = 0; i < entity.getNumParts(); ++i) {
        MimeMessage2* part = entity.getPart(i);
        if (!part) continue;
        // An AppleDouble part is replaced by its data part, which is marked as an attachment. The
        // wrapper is deleted only after replacePart, so the entity no longer points to it.
        if (part->isMediaType("multipart/appledouble")) {
            MimeMessage2* data = part->takeAppleDoubleDataPart();
            if (!data) continue;
            data->setDisposition("attachment", log);
            entity.replacePart(i, data);
            delete part;
            part = data;
        }
        // X-UUencode bodies are decoded before the part is converted, so the sub-part gets the
        // decoded bytes.
        if (part->transferEncodingText() && StringBuffer(part->transferEncodingText()).equalsIgnoreCase("X-UUencode"))
            part->decodeXUUencodeBody(log);
        if (Email2* sub = createFromMimeObject(*part, moveBodies, unwrap, settings, log, certs))
            email->m_subParts.appendPtr(sub);
    }
    return email;
}

// Treats an HTML body without a charset as UTF-16 when it contains '<' followed by a zero byte, as
// little-endian UTF-16 markup does, and converts it to UTF-8. Files whose name contains ".doc" are
// left alone.
void convertUtf16HtmlBody(Email2& email, LogBase& log) {
    if (!email.contentType().equals("text/html") || *email.charset().getName()) return;
    StringBuffer filename;
    email.getAttachmentFilename(filename, log);
    if (filename.containsSubstringNoCase(".doc")) return;
    if (!email.bodyData().findBytes("<\0", 2)) return;
    log.logInfo("Converting email body from utf-16 to utf-8...");
    // The charset is declared as utf-8 before the bytes are converted from 1200 to 65001 and
    // swapped into the body.
    email.setCharsetByName("utf-8", log);
    DataBuffer utf8;
    EncodingConvert conv;
    LogNull quiet;
    conv.EncConvert(1200, 65001, email.bodyData().getData(), email.bodyData().getSize(), utf8, quiet);
    email.bodyData().takeBuffer(utf8);
}
