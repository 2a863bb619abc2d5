// The text bodies of an e-mail: where a body goes in the tree, the charset it gets and
// the charset declaration of an HTML body.
#include "email/message/Email2.h"
#include "email/message/PartKinds.h"
#include "email/mime/HtmlHelp.h"
#include "email/mime/MimeMessage2.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "text/EncodingConvert.h"
#include "text/UnicodeInfo.h"

namespace {

// A multipart type cannot label a single body. Any type beginning with "multipart/" in any case is
// logged and swapped for text/plain when isText is set, or application/octet-stream otherwise;
// every other type passes through unchanged. For example, "Multipart/Mixed" with isText false
// yields "application/octet-stream".
const char* checkedBodyType(const StringBuffer& contentType, bool isText, LogBase& log) {
    if (!contentType.beginsWithNoCaseN("multipart/", 10)) return contentType.getString();
    log.logError("Invalid body content type.");
    return isText ? "text/plain" : "application/octet-stream";
}

// Reads the body as UTF-8 (code page 65001) and reports whether it converts to codePage. The
// converted bytes and any log output are thrown away; only the success flag is used.
bool convertsTo(const DataBuffer& body, int codePage) {
    DataBuffer out;
    EncodingConvert conv;
    LogNull quiet;
    return conv.EncConvert(65001, codePage, body.getData(), body.getSize(), out, quiet);
}

// Returns true as soon as one byte has its top bit set, so pure 7-bit bodies and empty bodies give
// false.
bool hasHighByte(const DataBuffer& body) {
    for (uint32_t i = 0; i < body.getSize(); ++i)
        if (body.byteAt(i) & 0x80) return true;
    return false;
}

}  // namespace

// Puts a new body into the message and reports the part that received it through outPart. Once an
// alternative part exists, or an HTML text body meets an existing related part, the work goes to
// addAlternativeBody. Otherwise the body lands in this part, or among this part's sub-parts when
// it is multipart.
bool Email2::setBody(DataBuffer& body, bool isText, const StringBuffer& contentTypeIn, const char* preferred,
                     Email2** outPart, LogBase& log) {
    LogContextExitor context(log, "setBody");
    if (outPart) *outPart = nullptr;
    const StringBuffer contentType(checkedBodyType(contentTypeIn, isText, log));
    if (findPartOfKind(PartKind::Alternative, 0) ||
        (isText && contentType.equalsIgnoreCase("text/html") && findPartOfKind(PartKind::Related, 0)))
        return addAlternativeBody(body, isText, contentType, preferred, outPart, log);
    if (isText) {
        // The charset is chosen before the HTML is prepared, because prepHtmlBody writes a meta
        // tag only when m_charset already has a name.
        chooseCharsetIfNeeded(body, preferred, log);
        if (contentType.equalsIgnoreCase("text/html")) prepHtmlBody(body, log);
    }
    // A multipart message keeps its structure: this part acts as the holder and htmlFirst is
    // false, so only text/plain is put at the front.
    if (isMultipart()) return putAlternativeBody(this, false, body, isText, m_charset, contentType, outPart, log);
    if (outPart) *outPart = this;
    replaceBody(this, body, isText, contentType, log);
    return true;
}

// HTML goes into the existing related part when there is one, and is placed first there. Any other
// body, or HTML without a related part, goes into the alternative part, which is created on
// demand.
bool Email2::addAlternativeBody(DataBuffer& body, bool isText, const StringBuffer& contentTypeIn,
                                const char* preferred, Email2** outPart, LogBase& log) {
    LogContextExitor context(log, "addAlternativeBody");
    if (outPart) *outPart = nullptr;
    const StringBuffer contentType(checkedBodyType(contentTypeIn, isText, log));
    if (isText) chooseCharsetIfNeeded(body, preferred, log);
    Email2* holder = nullptr;
    if (isText && contentType.equalsIgnoreCase("text/html")) {
        prepHtmlBody(body, log);
        holder = findPartOfKind(PartKind::Related, 0);
    }
    const bool htmlFirst = holder != nullptr;
    if (!holder) {
        holder = findPartOfKind(PartKind::Alternative, 0);
        if (!holder) {
            if (!addAlternativeEnclosure(log)) return false;
            // The search runs again because addAlternativeEnclosure may have turned the first part
            // of a multipart/mixed message, not this part, into the alternative part.
            holder = findPartOfKind(PartKind::Alternative, 0);
        }
        if (!holder) {
            log.logError("No multipart/alternative enclosure.");
            return false;
        }
    }
    return putAlternativeBody(holder, htmlFirst, body, isText, m_charset, contentType, outPart, log);
}

// An existing sub-part of the holder that has the same content type and is not an attachment
// receives the bytes in place. Only when none matches is a new part built and inserted.
bool Email2::putAlternativeBody(Email2* holder, bool htmlFirst, DataBuffer& body, bool isText,
                                const _tvCharset& charset, const StringBuffer& contentType, Email2** outPart,
                                LogBase& log) {
    if (outPart) *outPart = nullptr;
    if (!holder) return false;
    // An attached file of the body's type keeps its bytes: the body gets a part of its own.
    for (int32_t i = 0; i < holder->getNumParts(); ++i) {
        Email2* sub = holder->getPart(i);
        if (!sub || isAttachmentPart(*sub) || !sub->contentTypeEquals(contentType.getString())) continue;
        sub->applyCharset(charset, log);
        sub->m_bodyData.takeBuffer(body);
        if (!isText) sub->setTransferEncoding("base64", log);
        else if (m_charset.getCodePage() != 0) sub->setEncodingForCodePage(m_charset.getCodePage(), log);
        if (outPart) *outPart = sub;
        return true;
    }
    Email2* part = createBodyPart(body, isText, contentType, log);
    if (!part) return false;
    // Ordering rule: text/plain always goes to index 0, and text/html only when it is placed into
    // a related holder; everything else is appended. Adding text/html to an alternative holding
    // [text/plain] gives [text/plain, text/html].
    const bool first = contentType.equalsIgnoreCase("text/plain") || (htmlFirst && contentType.equalsIgnoreCase("text/html"));
    if (first) holder->m_subParts.insertAt(0, part);
    else holder->m_subParts.appendPtr(part);
    if (outPart) *outPart = part;
    return true;
}

// Rewrites the Content-Type of target, giving it this message's charset only for text bodies. It
// then sets the transfer encoding and hands the bytes of body to target through takeBuffer.
bool Email2::replaceBody(Email2* target, DataBuffer& body, bool isText, const StringBuffer& contentType, LogBase& log) {
    LogContextExitor context(log, "replaceBody");
    if (!target) return false;
    const _tvCharset none;
    target->setContentType(contentType.getString(), nullptr, nullptr, nullptr, isText ? m_charset : none, nullptr,
                           nullptr, nullptr, log);
    // Binary bodies always get base64. Text bodies get 7bit for code page 20127 and
    // quoted-printable for any other non-zero code page, and keep their encoding when no code page
    // is known.
    if (!isText) target->setTransferEncoding("base64", log);
    else if (m_charset.getCodePage() != 0) target->setEncodingForCodePage(m_charset.getCodePage(), log);
    target->m_formatFlowed = contentType.equalsIgnoreCase("text/plain");
    target->m_bodyData.takeBuffer(body);
    return true;
}

// The new part is returned unattached, so the caller must insert it into a holder. Returns null
// when createBare fails.
Email2* Email2::createBodyPart(DataBuffer& body, bool isText, const StringBuffer& contentType, LogBase& log) {
    Email2* part = createBare();
    if (part) replaceBody(part, body, isText, contentType, log);
    return part;
}

// Turns a part into multipart/alternative: the current content of that part moves into a new inner
// part, which becomes its sub-part. The part is this one, or its first sub-part when this is
// multipart/mixed and has one.
bool Email2::addAlternativeEnclosure(LogBase& log) {
    LogContextExitor context(log, "addAlternativeEnclosure");
    if (log.verboseLogging) log.logInfo("Adding an alternative MIME enclosure...");
    Email2* target = this;
    if (isMultipartMixed() && getNumParts() > 0 && getPart(0)) target = getPart(0);
    Email2* inner = createBare();
    if (!inner) return false;
    inner->takeContentFrom(*target, log);
    // When inner is not multipart, target's sub-parts are moved under inner too, before inner is
    // appended to target.
    if (inner->isMultipart() == false) inner->m_subParts.takeAllFrom(target->m_subParts);
    target->m_subParts.appendPtr(inner);
    target->setNewMultipartType("multipart/alternative", nullptr, log);
    // The transfer encoding header described the content that now sits in inner, so it is dropped
    // from the new multipart wrapper.
    target->removeHeaderField("Content-Transfer-Encoding");
    return true;
}

// Acts only when no charset is set and the body has a byte above 0x7F. It tries, in order: the
// code page detected in the header, if the body converts to it; the charset suggested from the
// body's character scripts, with preferred taken into account; then 28591, 28592 and finally
// 65001. For example, a body holding UTF-8 "é" converts to 28591, so ISO-8859-1 is chosen when no
// suggestion is made.
void Email2::chooseCharsetIfNeeded(const DataBuffer& body, const char* preferred, LogBase& log) {
    if (m_charset.getCodePage() != 0 || body.getSize() == 0 || !hasHighByte(body)) return;
    LogContextExitor context(log, "chooseCharsetIfNeeded");
    _tvCharset chosen;
    const int detected = m_header.getDetectedCodePage();
    if (detected > 0) {
        if (log.verboseLogging) log.logDataLong("cpDetectedInHeader", detected);
        if (convertsTo(body, detected)) {
            if (log.verboseLogging) log.logInfo("Setting charset to what was detected in the MIME header.");
            chosen.setByCodePage(detected);
            applyCharset(chosen, log);
            return;
        }
    }
    DataBuffer utf16;
    EncodingConvert conv;
    LogNull quiet;
    // UTF-8 is converted to UTF-16 (1200) so that characters can be counted by script. The count
    // passed is in 16-bit units, hence the halved size.
    conv.EncConvert(65001, 1200, body.getData(), body.getSize(), utf16, quiet);
    UnicodeInfo info;
    info.countCharsByScript(reinterpret_cast<const char16_t*>(utf16.getData()), utf16.getSize() / 2);
    info.SuggestCharset(chosen, preferred, log, log.verboseLogging);
    if (chosen.getCodePage() != 0) {
        if (log.verboseLogging) log.logInfo("Setting charset after examining as Unicode.");
        applyCharset(chosen, log);
        return;
    }
    chosen.setByCodePage(convertsTo(body, 28591) ? 28591 : convertsTo(body, 28592) ? 28592 : 65001);
    applyCharset(chosen, log);
}

// Makes sure the HTML has its basic structure. When the HTML declares no charset in a meta tag but
// m_charset has a name, one is added. The body is rewritten only when either step changed the
// text.
void Email2::prepHtmlBody(DataBuffer& body, LogBase& log) {
    LogContextExitor context(log, "prepHtmlBody");
    StringBuffer html;
    html.appendDb(body);
    bool changed = HtmlHelp::ensureHtmlStructure(html);
    StringBuffer declared;
    HtmlHelp::getCharsetFromMeta(html, declared);
    if (declared.getSize() == 0 && *m_charset.getName()) changed = addCharsetMetaTag(html, m_charset.getName(), log) || changed;
    if (!changed) return;
    body.clear();
    body.appendSb(html);
}

// Stores charset and rewrites the Content-Type header from the cached parameters, so only the
// charset parameter changes. m_charset is copied here as well because setContentType copies it
// only for text, message and signed types.
void Email2::applyCharset(const _tvCharset& charset, LogBase& log) {
    m_charset.copyFrom(charset);
    StringBuffer type, name, protocol, micalg, boundary, smime, typeParam;
    _tvCharset current;
    getContentTypeParams(type, name, protocol, micalg, current, boundary, smime, typeParam);
    setContentType(type.getString(), name.getString(), protocol.getString(), micalg.getString(), charset,
                   boundary.getString(), smime.getString(), typeParam.getString(), log);
}

// A null name is treated as empty, here and in the two setters below.
void Email2::setCharsetByName(const char* name, LogBase& log) {
    _tvCharset cs;
    cs.setByName(name ? name : "");
    applyCharset(cs, log);
}
void Email2::setHtmlCharsetByName(const char* name, LogBase& log) {
    _tvCharset cs;
    cs.setByName(name ? name : "");
    setHtmlBodyCharset(cs, log);
}
void Email2::setPlainCharsetByName(const char* name, LogBase& log) {
    _tvCharset cs;
    cs.setByName(name ? name : "");
    setPlainBodyCharset(cs, log);
}

// Changes the declared charset of the HTML body without converting its bytes. Returns false when
// the charset has code page 0 or no HTML body is found.
bool Email2::setHtmlBodyCharset(const _tvCharset& charset, LogBase& log) {
    if (charset.getCodePage() == 0) return false;
    Email2* html = findHtmlBody();
    if (!html) return false;
    const int current = html->m_charset.getCodePage();
    // The meta tags are rewritten only when the code page changes and the current one is neither
    // 1200 nor 1201. Any existing charset meta tags are removed before the new one is added.
    if (current != charset.getCodePage() && current != 1200 && current != 1201) {
        StringBuffer text;
        text.appendDb(html->m_bodyData);
        HtmlHelp::ensureHtmlStructure(text);
        HtmlHelp::removeCharsetMetaTags(text, log);
        addCharsetMetaTag(text, charset.getName(), log);
        html->m_bodyData.clear();
        html->m_bodyData.appendSb(text);
    }
    html->applyCharset(charset, log);
    html->setEncodingForCodePage(charset.getCodePage(), log);
    return true;
}

// Only the Content-Type charset parameter of the plain body changes; its bytes and transfer
// encoding stay as they are.
bool Email2::setPlainBodyCharset(const _tvCharset& charset, LogBase& log) {
    if (charset.getCodePage() == 0) return false;
    Email2* plain = findPlainBody();
    if (!plain) return false;
    plain->applyCharset(charset, log);
    return true;
}

void Email2::setEncodingForCodePage(int codePage, LogBase& log) {
    // Code page 20127 gets 7bit; every other code page, including 0, gets quoted-printable.
    setTransferEncoding(codePage == 20127 ? "7bit" : "quoted-printable", log);
}

// Inside multipart/alternative the plain part is looked up directly; other multipart types are
// followed through their first sub-part only. For mixed[alternative[plain, html], pdf] this
// returns the plain part, but a text/plain part at index 1 of a mixed message is not found.
Email2* Email2::findPlainBody() {
    if (isMultipartAlternative()) return getPlainBodyPart();
    if (isMultipart()) return getPart(0) ? getPart(0)->findPlainBody() : nullptr;
    return contentTypeEquals("text/plain") ? this : nullptr;
}

// Uses the same descent as findPlainBody, ending at a text/html part.
Email2* Email2::findHtmlBody() {
    if (isMultipartAlternative()) return getHtmlBodyPart();
    if (isMultipart()) return getPart(0) ? getPart(0)->findHtmlBody() : nullptr;
    return contentTypeEquals("text/html") ? this : nullptr;
}
