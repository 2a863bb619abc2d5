/*
 * Removes the S/MIME layers of a parsed MIME tree in place, recording in UnwrapInfo what was seen,
 * verified, trusted and decrypted. unwrapSecurity resets the results and enters unwrapInner2,
 * which caps the recursion depth and hands each entity to unwrapAt. unwrapAt picks the layer kind:
 * multipart/signed, enveloped data or opaque signed data. After each layer the entity takes the
 * protected content through takeContentOf and is examined again, so stacked layers peel one by
 * one; plain multiparts recurse into their sub-parts. A failed layer stops work on that entity and
 * leaves it as it stands.
 */
#include "email/message/SmimeUnwrap.h"

#include <cstring>
#include <utility>

#include "email/message/Email2.h"
#include "email/message/UnwrapContentTypes.h"
#include "email/mime/MimeMessage2.h"
#include "email/mime/MimeParser.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/MemoryDataSource.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/pkcs7/CryptoApiMessages.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/pkcs7/Pkcs7Envelope.h"
#include "pki/x509/Certificate.h"

namespace {

// Layers inside layers re-enter the loop; a message built to nest them without end stops
// here instead of exhausting the stack.
constexpr int32_t kMaxUnwrapNesting = 64;

// The entity takes the place of what it carried: source's sub-entities, body and content
// fields, while the entity's other header fields stay.
void takeContentOf(MimeMessage2& entity, MimeMessage2& source, LogBase& log) {
    // Parts are always taken from index 0 until none remain; a part the entity refuses is deleted
    // so it is not leaked.
    while (source.getNumParts() > 0) {
        MimeMessage2* part = source.removePart(0);
        if (part && !entity.appendPart(part)) delete part;
    }
    source.moveBody(entity.getBodyRef());
    // The entity's own content fields go first so that, after the merge, the only content type,
    // encoding and disposition left describe the content just moved in.
    for (const char* name : {"content-disposition", "content-type", "content-transfer-encoding"})
        entity.header().removeField(name, true);
    entity.header().mergeFrom(source.header(), log);
    // Values the entity derives from its header are read again, so that checks such as
    // isMultipartSigned see the new type.
    entity.refreshFromHeader(log);
}

bool isSignatureType(const MimeMessage2& part) {
    return part.isMediaType("application/x-pkcs7-signature") || part.isMediaType("application/pkcs7-signature");
}

// A signed layer that cannot even be read proves nothing, so it must not leave the
// message looking verified.
void signedLayerUnreadable(UnwrapInfo& info) { info.allSignaturesValid = false; }

// The file name as a quoted string: the sender chose it, and it goes into a header that is
// parsed next.
void appendQuotedString(const StringBuffer& text, StringBuffer& out) {
    out.appendChar('"');
    for (uint32_t i = 0; i < text.getSize(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text.getString()[i]);
        // Control characters are dropped and backslash and quote are escaped, so a name such as
        // a"b becomes "a\"b" and cannot end the parameter early.
        if (c < 0x20 || c == 0x7F) continue;
        if (c == '\\' || c == '"') out.appendChar('\\');
        out.appendChar(static_cast<char>(c));
    }
    out.appendChar('"');
}

// An intact signature from a signer who is not trusted still shows its content, but the
// message is not verified.
void noteSignerTrust(const Pkcs7& pkcs7, UnwrapInfo& info, LogBase& log) {
    const Pkcs7_SignedData* sd = pkcs7.signedData;
    // Trust holds only when a certificate check both ran and passed; missing signed data counts as
    // untrusted.
    if (sd && sd->certCheckDone && sd->certCheckPassed) return;
    log.logError("The signature is intact, but the signer is not trusted.");
    info.allSignersTrusted = false;
}

void unwrapAt(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, LogBase& log);

}  // namespace

UnwrapInfo::UnwrapInfo() {
    // Both lists delete their CertificateHolders when UnwrapInfo is destroyed, so anything
    // appended to them must not be freed elsewhere.
    signerCerts.ownsItems = true;
    decryptCerts.ownsItems = true;
}

UnwrapInfo::~UnwrapInfo() = default;

void unwrapSecurity(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, LogBase& log) {
    info.securityLayersSeen = false;
    info.allSignaturesValid = true;
    info.allSignersTrusted = true;
    info.allDecrypted = true;
    info.numSigned = 0;
    info.numEncrypted = 0;
    unwrapInner2(entity, info, certs, log);
}

void unwrapInner2(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, LogBase& log) {
    // The depth count is per thread and covers the whole recursion: every unwrapAt, including
    // those reached through nested unwrapMultipartSigned calls, passes through here.
    thread_local int32_t nesting = 0;
    if (nesting >= kMaxUnwrapNesting) {
        log.logError("Security layers nested too deeply; the rest is left as it is.");
        return;
    }
    ++nesting;
    unwrapAt(entity, info, certs, log);
    --nesting;
}

namespace {

void unwrapAt(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, LogBase& log) {
    LogContextExitor context(log, "unwrapInner2");
    StringBuffer mailer;
    entity.header().getFieldValue("X-Mailer", mailer);
    // The mailer is read once, from this entity's header, and it decides how repeated enveloped
    // layers are handled below.
    const bool groupWise = mailer.containsSubstringNoCase("GroupWise");
    if (groupWise) log.logInfo("X-Mailer is GroupWise...");
    bool envelopedSeen = false;

    // Each pass peels one layer and then looks at the same entity again. If the passes run out,
    // the sub-parts of whatever is left are not visited.
    for (int32_t pass = 0; pass < kMaxUnwrapPasses; ++pass) {
        if (entity.isMultipartSigned()) {
            log.logInfo("Unwrapping multipart/signed...");
            unwrapMultipartSigned(entity, info, certs, log);
            if (!info.allSignaturesValid) return;
        } else if (entity.isPkcs7Enveloped()) {
            // In GroupWise mail, any enveloped layer after the first is treated as opaque signed
            // data instead of being decrypted.
            if (groupWise && envelopedSeen) {
                unwrapSignedData(entity, info, certs, log);
                if (!info.allSignaturesValid) return;
                continue;
            }
            envelopedSeen = true;
            log.logInfo("Unwrapping enveloped (encrypted or signed)...");
            bool wasSignedData = false;
            unenvelope(entity, info, certs, wasSignedData, log);
            // unenvelope reports whether the layer was really signed data, and the matching flag
            // decides whether to stop.
            if (wasSignedData ? !info.allSignaturesValid : !info.allDecrypted) return;
        } else if (entity.isPkcs7SignedData()) {
            unwrapSignedData(entity, info, certs, log);
            if (!info.allSignaturesValid) return;
        } else {
            // No further layer on this entity: each sub-part is unwrapped on its own, and this
            // entity is finished.
            for (int32_t i = 0; i < entity.getNumParts(); ++i)
                if (MimeMessage2* part = entity.getPart(i)) unwrapInner2(*part, info, certs, log);
            return;
        }
    }
}

}  // namespace

void unwrapMultipartSigned(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, LogBase& log) {
    LogContextExitor context(log, "unwrapMultipartSigned");
    info.securityLayersSeen = true;
    info.numSigned++;
    // A clear-signed entity must hold exactly the content and the signature. Any other shape marks
    // the signature invalid and leaves the entity untouched.
    if (entity.getNumParts() != 2) {
        log.logError("unwrap multipart/signed: number of parts is not equal to 2");
        log.logDataLong("num_parts", entity.getNumParts());
        signedLayerUnreadable(info);
        return;
    }
    MimeMessage2* signature = entity.getPart(0);
    MimeMessage2* content = entity.getPart(1);
    if (!signature || !content) {
        log.logError("unwrap multipart/signed -- missing subparts");
        signedLayerUnreadable(info);
        return;
    }
    // The signature is looked for first at index 0, then at index 1. If neither part has a
    // signature type, the layer is unreadable.
    if (!isSignatureType(*signature)) std::swap(signature, content);
    if (!isSignatureType(*signature)) {
        log.logError("unwrap multipart/signed: unexpected content type");
        log.logData("content_type", signature->contentTypeText());
        signedLayerUnreadable(info);
        return;
    }

    // The exact bytes the content part was parsed from are verified, not a re-serialized form,
    // because the signature covers those bytes.
    const DataBuffer& signedText = content->getRawSignedText();
    // With a GOST provider, verification goes through CryptoAPI and the signer certificates are
    // gathered there into signerCerts; otherwise the PKCS7 code verifies them.
    bool useCryptoApi = info.settings.isGostProvider();
    bool valid = false;
    if (!useCryptoApi) {
        Pkcs7 pkcs7;
        if (pkcs7.loadPkcs7Der(signature->getBodyRef(), nullptr, 2, useCryptoApi, certs, log)) {
            MemoryDataSource source;
            source.setSource(signedText.getData(), signedText.getSize());
            valid = verifyDetachedSignature(pkcs7, source, certs, log);
            if (valid) noteSignerTrust(pkcs7, info, log);
            collectSignerCerts(pkcs7, info, log);
        } else if (!useCryptoApi) {
            log.logError("Failed to create PKCS7 from DER.");
            signedLayerUnreadable(info);
            return;
        }
    }
    if (useCryptoApi)
        valid = msVerifyDetachedSignature(info.settings, signature->getBodyRef(), signedText.getData(),
                                          signedText.getSize(), info.signerCerts, log);
    // A detached signature that fails only clears allSignaturesValid. The content is still
    // unwrapped and moved up, and unwrapAt stops after this call returns.
    if (!valid) {
        log.logError("Failed to verify detached digital signature");
        info.allSignaturesValid = false;
    }

    // Layers inside the content are peeled before the content replaces this entity, so the entity
    // receives the already unwrapped tree.
    unwrapInner2(*content, info, certs, log);
    // Index 1 is removed before index 0 so that index 0 stays valid; whichever part was the
    // content is kept and the other is deleted.
    MimeMessage2* second = entity.removePart(1);
    MimeMessage2* first = entity.removePart(0);
    MimeMessage2* kept = first == content ? first : second;
    delete (kept == first ? second : first);
    takeContentOf(entity, *kept, log);
    delete kept;
}

void unwrapSignedData(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, LogBase& log) {
    LogContextExitor context(log, "unwrapSignedData");
    info.securityLayersSeen = true;
    info.numSigned++;
    bool useCryptoApi = info.settings.isGostProvider();
    bool valid = false;
    DataBuffer content;
    if (!useCryptoApi) {
        Pkcs7 pkcs7;
        if (pkcs7.loadPkcs7Der(entity.getBodyRef(), nullptr, 2, useCryptoApi, certs, log)) {
            valid = pkcs7.verifyOpaqueSignature(content, certs, log);
            if (valid) noteSignerTrust(pkcs7, info, log);
            collectSignerCerts(pkcs7, info, log);
        } else if (!useCryptoApi) {
            log.logError("Failed to create PKCS7 from DER..");
            signedLayerUnreadable(info);
            return;
        }
    }
    if (useCryptoApi) valid = msVerifySignature(info.settings, entity.getBodyRef(), content, info.signerCerts, log);
    // Unlike the detached case, a failed opaque signature returns before any replacement, so the
    // entity keeps its signed-data body.
    if (!valid) {
        log.logError("Failed to verify signature (Unwrap Signed Data)");
        info.allSignaturesValid = false;
        return;
    }
    // Taken as text: trailing NUL bytes are dropped.
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(content.getData()), content.getSize());
    MimeMessage2* inner = MimeMessage2::createNew();
    if (!inner) return;
    // The recovered content is parsed as a MIME entity, whose content then replaces this entity's
    // content.
    loadMimeFromText(*inner, text, log, false);
    takeContentOf(entity, *inner, log);
    delete inner;
}

bool unenvelope(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, bool& wasSignedData, LogBase& log) {
    LogContextExitor context(log, "unenvelope");
    wasSignedData = false;
    info.securityLayersSeen = true;
    Pkcs7 pkcs7;
    bool useCryptoApi = false;
    // A body that does not load as PKCS7 counts as a failed decryption, even though its kind was
    // never learned.
    if (!pkcs7.loadPkcs7Der(entity.getBodyRef(), nullptr, 3, useCryptoApi, certs, log)) {
        log.logError("Not PKCS7 DER");
        info.allDecrypted = false;
        return false;
    }
    DataBuffer content, certDer;
    bool keyNotExportable = false;
    bool opened = unEnvelope3(pkcs7, false, certs, content, certDer, keyNotExportable, wasSignedData, log);
    ExtPtrArray used;
    used.ownsItems = true;
    if (!opened && keyNotExportable) {
        log.logInfo("Decrypting using CryptoAPI to avoid private key export");
        LogContextExitor msContext(log, "msDecrypt2");
        // The CryptoAPI fallback is tried only when the first attempt failed because the private
        // key could not be exported; the certificate it used comes back in used.
        opened = msDecrypt1(entity.getBodyRef(), content, &used, log);
    }
    if (!opened) log.logError("Failed to unenvelope message");
    // The CryptoAPI certificate takes precedence; the DER that unEnvelope3 returned is used only
    // when there is none.
    CertificateHolder* holder = used.getSize() ? static_cast<CertificateHolder*>(used.removeAt(0)) : nullptr;
    if (!holder && certDer.getSize()) holder = CertificateHolder::createFromDer(certDer.getData(), certDer.getSize(), nullptr, log);
    // The layer is counted whether or not it opened.
    if (wasSignedData) info.numSigned++;
    else info.numEncrypted++;

    if (holder) {
        if (Certificate* cert = holder->getCert()) {
            XString issuer, subject;
            cert->getIssuerDN(issuer, log);
            cert->getSubjectDN(subject, log);
            log.logDataX("cert_issuer", issuer);
            log.logDataX("cert_subject", subject);
        }
        // The certificate is recorded even when opening failed; the list owns it once appended,
        // and it is deleted only if the append fails.
        if (!info.decryptCerts.appendPtr(holder)) delete holder;
    }
    if (!opened) {
        if (wasSignedData) info.allSignaturesValid = false;
        else info.allDecrypted = false;
        return false;
    }
    // For enveloped signed data, opening it stands for the signature check here, so only trust and
    // signer certificates remain to be recorded.
    if (wasSignedData) {
        noteSignerTrust(pkcs7, info, log);
        collectSignerCerts(pkcs7, info, log);
    }
    log.logDataUint32("unenvelopedDataSize", content.getSize());
    LogContextExitor replaceContext(log, "replaceWithUnenveloped");
    replaceWithUnenveloped(entity, content, info, certs, log);
    return true;
}

void replaceWithUnenveloped(MimeMessage2& entity, DataBuffer& content, UnwrapInfo& info, SystemCerts* certs,
                            LogBase& log) {
    MimeMessage2* inner = MimeMessage2::createNew();
    if (!inner) return;
    StringBuffer name;
    entity.getNameParam(name);
    // Every ".p7m" is removed, not only a final one: "report.pdf.p7m" becomes "report.pdf", while
    // "smime.p7m" becomes "smime" and is parsed as MIME directly.
    if (name.endsWith(".p7m")) name.replaceAll(".p7m", "");
    if (name.containsChar('.')) {
        StringBuffer type;
        contentTypeFromFileName(entity, name.getString(), type, log);
        // A known type that mentions "mime" means the bytes are themselves a MIME entity, so only
        // other types get wrapped.
        if (type.getSize() && !type.containsSubstringNoCase("mime")) {
            log.logInfo("Unwrapped non-MIME document.");
            log.logDataSb("name", name);
            log.logDataSb("contentType", type);
            StringBuffer wrapped;
            wrapped.append("Content-Type: ");
            wrapped.appendSb(type);
            wrapped.append("\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=");
            appendQuotedString(name, wrapped);
            wrapped.append("\r\n\r\n");
            // The caller's buffer is replaced by a complete MIME entity: its headers, a blank
            // line, then the document in base64.
            ContentCoding::encodeBase64NoCrLf(content.getData(), content.getSize(), wrapped);
            content.clear();
            content.appendSb(wrapped);
        }
    }
    loadMimeFromBytes(*inner, content, log);
    // One opaque signed layer found right inside is verified here, before the content moves up;
    // unwrapAt's later passes examine the entity again afterwards.
    if (inner->isPkcs7SignedData()) unwrapSignedData(*inner, info, certs, log);
    takeContentOf(entity, *inner, log);
    delete inner;
}

void collectSignerCerts(Pkcs7& pkcs7, UnwrapInfo& info, LogBase&) {
    // Missing certificates are skipped; a holder the list refuses is deleted.
    for (int32_t i = 0; i < pkcs7.numSignerCerts(); ++i) {
        TarnvikX509* x509 = pkcs7.getSignerCert(i);
        if (!x509) continue;
        CertificateHolder* holder = CertificateHolder::createFromX509(x509);
        if (holder && !info.signerCerts.appendPtr(holder)) delete holder;
    }
}

void contentTypeFromFileName(MimeMessage2&, const char* fileName, StringBuffer& out, LogBase&) {
    out.clear();
    // Only the text after the last dot counts: "a.tar.gz" gives "gz", and "file." gives an empty
    // extension.
    const char* dot = fileName ? strrchr(fileName, '.') : nullptr;
    if (!dot) return;
    const char* extension = dot + 1;
    contentTypeForExtension(extension, out);
    // The main extension lookup wins; kUnwrapContentTypes is searched only when it finds nothing.
    if (out.getSize()) return;
    for (const UnwrapContentType& entry : kUnwrapContentTypes) {
        if (!StringBuffer(entry.extension).equalsIgnoreCase(extension)) continue;
        // The first matching entry ends the search. An application/octet-stream match leaves the
        // result empty, so the caller treats that extension as having no known type.
        if (strcmp(entry.contentType, "application/octet-stream") != 0) out.append(entry.contentType);
        return;
    }
}
