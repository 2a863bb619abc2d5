// Attachment and related parts, their identifiers, and the tree changes that give them
// a place under the root.
#include <initializer_list>
#include <new>

#include "email/message/Email2.h"
#include "email/message/EmailRender.h"
#include "email/mime/ContentTypeTable.h"
#include "email/mime/MimeMessage2.h"
#include "foundation/FileAccess.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/RandomUuid.h"
#include "foundation/XString.h"

// Looks up the type for a file extension given without its dot. The table is read as pairs from
// index 0: the type at an even index and its extension right after it. An empty type ends the
// table. The first character must match exactly and the rest is compared ignoring case. When
// nothing matches, out is left untouched.
void contentTypeForExtension(const char* extension, StringBuffer& out) {
    if (!extension || !*extension) return;
    for (uint32_t i = 0;; i += 2) {
        const char* type = contentTypeTableEntry(i);
        if (!*type) return;
        const char* ext = contentTypeTableEntry(i + 1);
        if (ext[0] == extension[0] && StringBuffer(ext + 1).equalsIgnoreCase(extension + 1)) {
            out.append(type);
            return;
        }
    }
}

// Does the reverse lookup over the same pairs, comparing the whole type ignoring case. Returns
// false for a null type or an unknown type; otherwise it returns whatever the append returns.
bool extensionForContentType(const char* contentType, StringBuffer& out) {
    if (!contentType) return false;
    for (uint32_t i = 0;; i += 2) {
        const char* type = contentTypeTableEntry(i);
        if (!*type) return false;
        if (StringBuffer(type).equalsIgnoreCase(contentType)) return out.append(contentTypeTableEntry(i + 1));
    }
}

namespace {

// The text after the last slash, else after the last backslash, else the whole path.
void fileNameOf(const char* path, StringBuffer& out) {
    // Forward slashes take priority over backslashes: "a\b/c\d.txt" yields "c\d.txt", because the
    // last '/' is found first.
    StringBuffer p(path);
    const char* cut = p.findLastChar('/');
    if (!cut) cut = p.findLastChar('\\');
    out.append(cut ? cut + 1 : path);
}

void contentTypeByName(const char* contentType, const char* path, StringBuffer& out) {
    if (contentType && *contentType) {
        out.append(contentType);
        return;
    }
    // The last dot is searched in the whole path, not only in the file name. A missing dot gives
    // application/octet-stream directly. An unknown extension appends nothing.
    StringBuffer p(path ? path : "");
    const char* dot = p.findLastChar('.');
    if (!dot) {
        out.append("application/octet-stream");
        return;
    }
    StringBuffer ext(dot + 1);
    // The extension is lowered because the first character is compared exactly in the table
    // lookup.
    ext.toLowerCase();
    contentTypeForExtension(ext.getString(), out);
}

// Any type that starts with "text", in any case (for example "text/html"), gets quoted-printable.
// Every other type gets base64.
const char* encodingFor(const StringBuffer& contentType) {
    return contentType.beginsWithNoCaseN("text", 4) ? "quoted-printable" : "base64";
}

// Builds an attachment header without a body. The caller owns the result and fills in the body.
Email2* makeAttachment(const char* fileName, const char* contentType, LogBase& log) {
    StringBuffer type;
    contentTypeByName(contentType, fileName, type);
    type.trimWhitespace();
    // Catches both an unknown extension and a type made only of whitespace.
    if (type.getSize() == 0) type.append("application/octet-stream");
    StringBuffer name;
    fileNameOf(fileName, name);
    Email2* part = Email2::createPlacedPart();
    if (!part) return nullptr;
    part->setContentType(type.getString(), name.getString(), nullptr, nullptr, _tvCharset(), nullptr, nullptr,
                         nullptr, log);
    part->setTransferEncoding(encodingFor(type), log);
    part->setDisposition("attachment", name.getString(), log);
    return part;
}

// A text that is not plain ASCII says how its bytes read, or a reader shows them garbled:
// UTF-8 when they are well-formed UTF-8, else the process ANSI code page. The bytes
// themselves go out as they are.
void declareTextCharset(Email2& part, LogBase& log) {
    const DataBuffer& body = part.bodyData();
    // Only a text part with no code page set yet and at least one byte outside 7-bit ASCII is
    // changed. A code page of 0 counts as no charset declared.
    if (!part.contentType().beginsWithNoCase("text/") || part.charset().getCodePage() != 0 || body.is7bit(0)) return;
    bool latin1Only = false;
    _tvCharset charset;
    // 65001 is the UTF-8 code page.
    charset.setByCodePage(isMultiByteUtf8(body, latin1Only) ? 65001 : Psdk::getAnsiCodePage());
    // The type and name are copied first, because setContentType rewrites the very fields these
    // strings come from.
    const StringBuffer type(part.contentType().getString()), name(part.nameParam().getString());
    part.setContentType(type.getString(), name.getString(), nullptr, nullptr, charset, nullptr, nullptr, nullptr, log);
}

}  // namespace

// Made by createNew, so Content-Type and Content-Transfer-Encoding stand where the
// setters overwrite them.
Email2* Email2::createPlacedPart() {
    // The removed fields belong to a message's top-level header, not to a part inside it.
    Email2* part = createNew();
    if (!part) return nullptr;
    for (const char* name : {"Date", "X-Mailer", "X-Priority", "MIME-Version", "Message-ID", "Date"})
        part->m_header.removeField(name, true);
    return part;
}

// The id takes the form "<CID-uuid@host>". The return value reports only whether the UUID was
// made; the id is set even when that fails.
bool Email2::generateContentId(LogBase& log) {
    StringBuffer uuid;
    const bool ok = generateRandomUuid(uuid);
    StringBuffer id("<CID-");
    id.appendSb(uuid);
    id.appendChar('@');
    reducedComputerName(false, id);
    id.appendChar('>');
    if (log.verboseLogging) log.logDataSb("generatedContentId", id);
    // The setter logs into a discarded log, so only the verbose line above reaches the caller's
    // log.
    LogNull quiet;
    setContentId(id.getString(), quiet);
    return ok;
}

Email2* Email2::createAttachmentFromFile(XString& path, const char* contentType, LogBase& log) {
    const char* utf8 = path.getUtf8();
    // A missing file returns null before any part is created.
    if (!fileExists(utf8, log)) return nullptr;
    Email2* part = makeAttachment(utf8, contentType, log);
    if (!part) return nullptr;
    // The body is emptied so the file's bytes become its only content.
    part->m_bodyData.clear();
    LogContextExitor context(log, "loadIntoAttachmentBody");
    if (!part->m_bodyData.loadFileX(path, log)) {
        // On a failed load the half-built part is freed here; the caller receives nothing to own.
        delete part;
        return nullptr;
    }
    declareTextCharset(*part, log);
    return part;
}

Email2* Email2::createAttachmentFromData(const char* fileName, const char* contentType, const void* bytes,
                                        uint32_t length, LogBase& log) {
    // Without a name the part is called "attach.dat", so its type comes from the "dat" extension
    // unless contentType is given.
    const char* name = fileName && *fileName ? fileName : "attach.dat";
    Email2* part = makeAttachment(name, contentType, log);
    if (!part) return nullptr;
    // A zero length leaves the body empty and never reads bytes.
    if (length && !part->m_bodyData.append(bytes, length)) {
        delete part;
        return nullptr;
    }
    declareTextCharset(*part, log);
    return part;
}

Email2* Email2::createRelatedFromFile(XString& path, const char* contentType, LogBase& log) {
    const char* utf8 = path.getUtf8();
    if (!utf8 || !*utf8) return nullptr;
    if (!fileExists(utf8, log)) {
        log.logData("filename", utf8);
        log.logError("File does not exist, or cannot open file.");
        return nullptr;
    }
    Email2* part = createPlacedPart();
    if (!part) return nullptr;
    // A failed Content-ID is only logged; the part is still built and returned.
    if (!part->generateContentId(log)) log.logError("Failed to generate Content-ID for related item (1)");
    StringBuffer type;
    contentTypeByName(contentType, utf8, type);
    StringBuffer name;
    fileNameOf(utf8, name);
    // A related part gets no Content-Disposition and no charset check, unlike an attachment.
    part->setTransferEncoding(encodingFor(type), log);
    part->setContentType(type.getString(), name.getString(), nullptr, nullptr, _tvCharset(), nullptr, nullptr,
                         nullptr, log);
    LogContextExitor context(log, "loadIntoRelatedBody");
    if (!part->m_bodyData.loadFileX(path, log)) {
        delete part;
        return nullptr;
    }
    return part;
}

Email2* Email2::createRelatedContainer(LogBase& log) {
    Email2* part = createNew();
    if (!part) return nullptr;
    part->setNewMultipartType("multipart/related", nullptr, log);
    return part;
}

void Email2::setNewMultipartType(const char* type, const char* typeParam, LogBase& log) {
    StringBuffer boundary;
    // Each call makes a fresh boundary, so a part that changes type never keeps a boundary from
    // before.
    MimeMessage2::generateMimeBoundary(boundary);
    setContentType(type, nullptr, nullptr, nullptr, _tvCharset(), boundary.getString(), nullptr, typeParam, log);
}

void Email2::removeContainerFields() {
    for (const char* name : {"X-Mailer", "Mime-Version", "Date", "Message-ID", "Content-Transfer-Encoding", "X-Priority"})
        removeHeaderField(name);
}

// A new part takes this e-mail's content: its Content-Type values, its encoding, and its
// sub-parts or its body.
void Email2::takeContentFrom(Email2& email, LogBase& log) {
    // The Content-Type is copied before the branch, so isMultipart() tests the type just taken
    // from email.
    m_formatFlowed = email.m_formatFlowed;
    setContentType(email.m_contentType.getString(), email.m_nameParam.getString(), email.m_protocolParam.getString(),
                   email.m_micalgParam.getString(), email.m_charset, email.m_boundary.getString(),
                   email.m_smimeType.getString(), email.m_typeParam.getString(), log);
    setTransferEncoding(email.m_transferEncoding.getString(), log);
    if (isMultipart()) {
        // Sub-parts or body are moved, not copied, and email is left without them.
        m_subParts.takeAllFrom(email.m_subParts);
    } else {
        m_bodyData.takeBuffer(email.m_bodyData);
    }
}

void Email2::convertToMultipartMixed(LogBase& log) {
    LogContextExitor context(log, "convertToMultipartMixed");
    if (log.verboseLogging) log.logInfo("Converting to multipart/mixed...");
    // The current content must move into a child before the root's type is changed below.
    // Otherwise the root's body would sit under a multipart type.
    Email2* inner = createPlacedPart();
    if (!inner) return;
    inner->takeContentFrom(*this, log);
    m_subParts.appendPtr(inner);
    setNewMultipartType("multipart/mixed", nullptr, log);
    // A multipart root carries no transfer encoding of its own.
    removeHeaderField("Content-Transfer-Encoding");
}

// The root's children go into a new multipart/related child, and the root becomes multipart/mixed.
void Email2::wrapRelatedInMixed(LogBase& log) {
    Email2* container = createRelatedContainer(log);
    if (!container) return;
    container->removeContainerFields();
    container->m_subParts.takeAllFrom(m_subParts);
    // The root must be mixed before addAttachmentPart is called. Otherwise that call would come
    // back here again.
    setNewMultipartType("multipart/mixed", nullptr, log);
    StringBuffer ignored;
    addAttachmentPart(container, ignored, log);
}

// Takes ownership of part and returns its Content-Type through outContentType. A plain text root
// becomes mixed[text, part]; an existing mixed root just gains part at the end.
bool Email2::addAttachmentPart(Email2* part, StringBuffer& outContentType, LogBase& log) {
    outContentType.clear();
    if (!part) return false;
    if (!isMultipartMixed()) {
        if (isMultipartRelated()) wrapRelatedInMixed(log);
        else convertToMultipartMixed(log);
    }
    outContentType.appendSb(part->m_contentType);
    m_subParts.appendPtr(part);
    return true;
}

bool Email2::addFileAttachment(XString& path, const char* contentType, StringBuffer& outContentType, LogBase& log) {
    Email2* part = createAttachmentFromFile(path, contentType, log);
    if (!part) return false;
    return addAttachmentPart(part, outContentType, log);
}

void Email2::addRelatedPart(Email2* part, LogBase& log) {
    if (!part) return;
    // The first related part found anywhere takes the new item, and the tree is left as it is.
    if (Email2* related = findPartOfKind(PartKind::Related, 0)) {
        related->m_subParts.appendPtr(part);
        return;
    }
    if (!isMultipartMixed()) {
        wrapInRelated(part, log);
        return;
    }
    Email2* container = createRelatedContainer(log);
    if (!container) return;
    container->removeContainerFields();
    // The first alternative child is preferred as the body; failing that, the first non-multipart
    // child. Once body is set, both loops stop. Example: mixed[alternative, pdf] becomes
    // mixed[related[alternative, part], pdf].
    int32_t body = -1;
    for (int32_t i = 0; i < getNumParts() && body < 0; ++i)
        if (getPart(i) && getPart(i)->isMultipartAlternative()) body = i;
    for (int32_t i = 0; i < getNumParts() && body < 0; ++i)
        if (getPart(i) && !getPart(i)->isMultipart()) body = i;
    if (body >= 0) container->m_subParts.appendPtr(m_subParts.removeAt(body));
    container->m_subParts.appendPtr(part);
    // Index 0 keeps the related body ahead of the attachments.
    m_subParts.insertAt(0, container);
}

void Email2::wrapInRelated(Email2* part, LogBase& log) {
    StringBuffer remembered;
    // The root's old type becomes the type parameter of the new multipart/related. For example, a
    // text/html root becomes related with type=text/html, holding [html, part].
    remembered.appendSb(m_contentType);
    Email2* inner = createPlacedPart();
    if (inner) {
        inner->takeContentFrom(*this, log);
        // An empty text/plain body is dropped instead of kept as an empty child.
        if (remembered.equalsIgnoreCase("text/plain") && inner->m_bodyData.getSize() == 0) delete inner;
        else m_subParts.appendPtr(inner);
    }
    m_subParts.appendPtr(part);
    setNewMultipartType("multipart/related", remembered.getString(), log);
    removeHeaderField("Content-Transfer-Encoding");
}
