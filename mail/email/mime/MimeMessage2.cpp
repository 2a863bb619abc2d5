/*
 * Holds one MIME entity and keeps its header and its parsed content fields in step. The
 * Content-Type setters store the fields directly and compose the header field from them. The
 * disposition, transfer-encoding and generic header setters write the field and then re-read it
 * through the matching parse method. Each parse method clears its fields and fetches the header
 * value with its encoded words decoded. ParamString then sets quoted strings aside as
 * placeholders, blanks are stripped, and "name=value" pairs are split, with each placeholder
 * resolved back. Sub-entities live in m_subParts, which owns them, and the type tests read only
 * the parsed fields, the body and the header.
 */
#include "email/mime/MimeMessage2.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "crypto/TarnvikRand.h"
#include "email/mime/ExtendedParameter.h"
#include "email/mime/Rfc822Address.h"
#include "foundation/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "foundation/ParamString.h"
#include "text/Uu.h"

namespace {

// Quoted strings set aside as "<[[n]]>" so separators inside them are not read.
const char* quotedText(const ParamString& params, const StringBuffer& value) {
    // A value that does not start with the placeholder marker yields null, so resolvePlaceholder
    // leaves it as it is. The number after the marker is the index ParamString gave the quoted
    // text.
    if (!value.beginsWith("<[[")) return nullptr;
    return params.getParam(std::atoi(value.getString() + 3));
}

void resolvePlaceholder(const ParamString& params, StringBuffer& value) {
    if (const char* quoted = quotedText(params, value)) value.setString(quoted);
}

// Reads "name=value" pairs separated by ";" from a text without blanks.
template <typename Take>
void readParameters(const char* p, bool skipRepeatedEquals, Take take) {
    // Each turn takes the text before the next "=" as the name and the text up to the next ";" as
    // the value. "a=1;;b=2" yields (a, 1) and then (b, 2), because runs of ";" are skipped. A
    // remainder without any "=" ends the loop without calling take.
    while (*p) {
        const char* eq = std::strchr(p, '=');
        if (!eq) return;
        StringBuffer name;
        name.appendN(p, static_cast<uint32_t>(eq - p));
        p = eq + 1;
        // With this set, "filename==x" gives the value "x" rather than "=x".
        if (skipRepeatedEquals)
            while (*p == '=') ++p;
        const char* semi = std::strchr(p, ';');
        const char* end = semi ? semi : p + std::strlen(p);
        StringBuffer value;
        value.appendN(p, static_cast<uint32_t>(end - p));
        p = end;
        while (*p == ';') ++p;
        take(name, value);
    }
}

}   // namespace

// Marking the array as owning its items ties the sub-entities' lifetime to this entity; clear()
// drops them through removeAllObjects.
MimeMessage2::MimeMessage2() { m_subParts.ownsItems = true; }

MimeMessage2* MimeMessage2::createNew() { return new (std::nothrow) MimeMessage2(); }

void MimeMessage2::clear() {
    // Every content field, the header, the body, the signed text and the parts are emptied, so the
    // entity is as newly built.
    for (StringBuffer* sb : {&m_contentType, &m_disposition, &m_transferEncoding, &m_nameParam, &m_filename,
                             &m_protocolParam, &m_micalgParam, &m_boundary, &m_contentId, &m_smimeType, &m_typeParam})
        sb->clear();
    m_charset.clear();
    m_flowed = false;
    m_header.clear();
    m_bodyData.clear();
    m_rawSignedText.clear();
    m_subParts.removeAllObjects();
}

void MimeMessage2::generateMimeBoundary(StringBuffer& out) {
    // For example "------------" followed by "03070905..." when the random digits are 3, 7, 9, 5.
    out.setString("------------");
    for (int i = 0; i < 12; ++i) {
        out.appendChar('0');
        out.appendChar(static_cast<char>('0' + TarnvikRand::randomInt(0, 9)));
    }
}

void MimeMessage2::initMultipartAlternative(LogBase& log) {
    // clear() runs first, so any earlier header, body and parts are gone and the new Content-Type
    // is the only field set here.
    clear();
    StringBuffer boundary;
    generateMimeBoundary(boundary);
    setContentType("multipart/alternative", nullptr, nullptr, nullptr, nullptr, boundary.getString(), nullptr,
                   nullptr, log);
}

void MimeMessage2::getTextCharset(StringBuffer& out) const {
    // For any other media type the buffer is left unchanged, even if a charset was parsed.
    if (m_contentType.beginsWithNoCase("text") || m_contentType.beginsWithNoCase("message"))
        out.append(m_charset.getName());
}

void MimeMessage2::getHeaderText(StringBuffer& out, LogBase& log) const {
    m_header.getMimeHeader(out, nullptr, m_charset, false, log);
}

// ---------------------------------------------------------------- Content-Type

void MimeMessage2::setContentType(const char* mediaType, const char* name, const char* protocol, const char* micalg,
                                  const _tvCharset* charset, const char* boundary, const char* smimeType,
                                  const char* type, LogBase& log) {
    // Here "text" types with no charset get "charset=us-ascii" written into the header. m_charset
    // still stays empty, because only the header text gets the default.
    composeContentType(true, mediaType, name, protocol, micalg, charset, boundary, smimeType, type, log);
}

void MimeMessage2::setContentTypeNoDefault(const char* mediaType, const char* name, const char* protocol,
                                           const char* micalg, const _tvCharset* charset, const char* boundary,
                                           const char* smimeType, const char* type, LogBase& log) {
    composeContentType(false, mediaType, name, protocol, micalg, charset, boundary, smimeType, type, log);
}

void MimeMessage2::composeContentType(bool textDefault, const char* mediaType, const char* name, const char* protocol,
                                      const char* micalg, const _tvCharset* charset, const char* boundary,
                                      const char* smimeType, const char* type, LogBase& log) {
    // The arguments may be this entity's own fields, so they are copied first.
    StringBuffer media(mediaType ? mediaType : ""), nameText(name ? name : ""), protocolText(protocol ? protocol : ""),
        micalgText(micalg ? micalg : ""), boundaryText(boundary ? boundary : ""),
        smimeText(smimeType ? smimeType : ""), typeText(type ? type : "");
    _tvCharset cs;
    if (charset) cs.copyFrom(*charset);
    // The fields are set from the copies, and with no charset given m_charset is cleared. The
    // header is not re-parsed, so these fields and the composed text agree only as far as the
    // composition below keeps them.
    m_contentType.setSb(media);
    m_nameParam.setSb(nameText);
    m_protocolParam.setSb(protocolText);
    m_micalgParam.setSb(micalgText);
    m_boundary.setSb(boundaryText);
    m_smimeType.setSb(smimeText);
    m_typeParam.setSb(typeText);
    m_charset.copyFrom(cs);

    StringBuffer v;
    v.setSb(media);
    const char* charsetName = cs.getName();
    // Worked case: "text/plain" with no charset gives "text/plain; charset=us-ascii;", and the
    // trailing ";" is cut further down. "text/rfc822-headers" and the NoDefault path get no
    // charset.
    if (textDefault && media.beginsWithNoCase("text") && !*charsetName && !media.containsSubstringNoCase("rfc822-headers"))
        charsetName = "us-ascii";
    if (*charsetName)
        v.append3("; charset=", charsetName, ";");
    else
        v.appendChar(';');
    // The type parameter is written only when the text so far does not contain "multipart".
    if (typeText.getSize() && !v.containsSubstring("multipart")) v.append3(" type=\"", typeText.getString(), "\";");
    // Every parameter after the first goes on its own folded line ("\r\n\t"), each ending in ";".
    if (boundaryText.getSize()) v.append3("\r\n\tboundary=\"", boundaryText.getString(), "\";");
    if (nameText.getSize()) {
        v.append("\r\n\tname=");
        appendQuotedParamValue(v, nameText.getString());
        v.appendChar(';');
    }
    if (protocolText.getSize()) v.append3("\r\n\tprotocol=\"", protocolText.getString(), "\";");
    if (micalgText.getSize()) v.append3("\r\n\tmicalg=", micalgText.getString(), ";");
    if (smimeText.getSize()) v.append3("\r\n\tsmime-type=", smimeText.getString(), ";");
    // Only the last ";" is removed. For example "multipart/mixed;\r\n\tboundary=\"b\";" ends as
    // "multipart/mixed;\r\n\tboundary=\"b\"".
    v.trimWhitespace();
    if (v.lastChar() == ';') {
        v.shorten(1);
        v.trimWhitespace();
    }
    m_header.setField("Content-Type", v.getString(), log);
}

void MimeMessage2::setMediaType(const char* mediaType, LogBase& log) {
    // Passing the entity's own fields is possible because composeContentType copies its arguments
    // before overwriting them.
    setContentType(mediaType, m_nameParam.getString(), m_protocolParam.getString(), m_micalgParam.getString(),
                   &m_charset, m_boundary.getString(), m_smimeType.getString(), m_typeParam.getString(), log);
}

void MimeMessage2::setCharset(const _tvCharset& charset, LogBase& log) {
    setContentType(m_contentType.getString(), m_nameParam.getString(), m_protocolParam.getString(),
                   m_micalgParam.getString(), &charset, m_boundary.getString(), m_smimeType.getString(),
                   m_typeParam.getString(), log);
}

void MimeMessage2::setCharsetName(const char* name, LogBase& log) {
    _tvCharset charset;
    charset.setByName(name);
    setCharset(charset, log);
}

void MimeMessage2::setBoundary(const char* boundary, LogBase& log) {
    // A null boundary becomes empty, which drops the boundary parameter from the field.
    StringBuffer trimmed(boundary ? boundary : "");
    trimmed.trimWhitespace();
    setContentType(m_contentType.getString(), m_nameParam.getString(), m_protocolParam.getString(),
                   m_micalgParam.getString(), &m_charset, trimmed.getString(), m_smimeType.getString(),
                   m_typeParam.getString(), log);
}

void MimeMessage2::setNameParam(const char* name, LogBase& log) {
    StringBuffer trimmed(name ? name : "");
    trimmed.trimWhitespace();
    // The NoDefault path means renaming a text part adds no us-ascii charset that was not already
    // there.
    setContentTypeNoDefault(m_contentType.getString(), trimmed.getString(), m_protocolParam.getString(),
                            m_micalgParam.getString(), &m_charset, m_boundary.getString(), m_smimeType.getString(),
                            m_typeParam.getString(), log);
}

// ---------------------------------------------------------------- Content-Disposition and the rest

void MimeMessage2::setDispositionAndFilename(const char* disposition, const char* filename, LogBase& log) {
    StringBuffer d(disposition ? disposition : ""), f(filename ? filename : "");
    // When both are empty the field is set with no value. In either case the parse that follows
    // rebuilds m_disposition and m_filename from the header, so the disposition ends up
    // lowercased.
    if (d.getSize() || f.getSize()) {
        m_disposition.setSb(d);
        m_filename.setSb(f);
        StringBuffer v;
        v.setSb(d);
        if (f.getSize()) {
            v.append("; filename=");
            appendQuotedParamValue(v, f.getString());
        }
        m_header.setField("Content-Disposition", v.getString(), log);
    } else {
        m_header.setField("Content-Disposition", nullptr, log);
    }
    parseContentDisposition(log);
}

void MimeMessage2::setFilename(const char* filename, LogBase& log) {
    StringBuffer d;
    d.setSb(m_disposition);
    d.trimWhitespace();
    // A filename given with no disposition makes the part an "attachment": setFilename("a.pdf") on
    // a bare entity writes "attachment; filename=" followed by the quoted name.
    if (filename && *filename && d.getSize() == 0) d.setString("attachment");
    setDispositionAndFilename(d.getString(), filename, log);
}

void MimeMessage2::setDisposition(const char* disposition, LogBase& log) {
    StringBuffer f;
    f.setSb(m_filename);
    f.trimWhitespace();
    // An empty or null disposition clears the filename as well, since the field is rebuilt from
    // two empty texts.
    if (disposition && *disposition)
        setDispositionAndFilename(disposition, f.getString(), log);
    else
        setDispositionAndFilename("", "", log);
}

void MimeMessage2::setTransferEncoding(const char* encoding, LogBase& log) {
    m_transferEncoding.setString(encoding ? encoding : "");
    m_header.setField("Content-Transfer-Encoding", encoding ? encoding : "", log);
    // Re-parsing trims the stored value and cuts it at the first ";".
    parseTransferEncoding(log);
}

void MimeMessage2::setHeaderField(const char* name, const char* value, LogBase& log) {
    if (!name) return;
    StringBuffer n(name), v(value ? value : "");
    n.trimWhitespace();
    v.trimWhitespace();
    // A value that is empty after trimming removes the field instead of setting it.
    if (v.getSize())
        m_header.setField(n.getString(), v.getString(), log);
    else
        m_header.removeField(n.getString(), true);
    // Names are matched case-insensitively, so "CONTENT-TYPE" also refreshes the parsed
    // Content-Type fields.
    if (n.equalsIgnoreCase("content-type"))
        parseContentType(log);
    else if (n.equalsIgnoreCase("content-disposition"))
        parseContentDisposition(log);
    else if (n.equalsIgnoreCase("content-id"))
        parseContentId();
    else if (n.equalsIgnoreCase("content-transfer-encoding"))
        parseTransferEncoding(log);
}

void MimeMessage2::refreshFromHeader(LogBase& log) {
    parseContentType(log);
    parseContentId();
    parseContentDisposition(log);
    parseTransferEncoding(log);
}

// The log is not used; a LogNull below keeps header lookups quiet.
void MimeMessage2::parseContentType(LogBase& log) {
    (void)log;
    // Every field is cleared first, so a missing header leaves them all empty and m_flowed false.
    for (StringBuffer* sb :
         {&m_contentType, &m_protocolParam, &m_micalgParam, &m_typeParam, &m_boundary, &m_smimeType, &m_nameParam})
        sb->clear();
    m_charset.clear();
    m_flowed = false;
    LogNull quiet;
    StringBuffer v;
    getHeaderFieldDecoded("content-type", v, quiet);
    ParamString params;
    params.setString(v.getString(), true);
    const char* p = params.getString();
    if (!p) return;
    // The media type ends at the first ";", blank, tab or CR, and is stored lowercased without
    // blanks.
    const char* end = std::strpbrk(p, "; \t\r");
    if (!end) end = p + std::strlen(p);
    m_contentType.appendN(p, static_cast<uint32_t>(end - p));
    m_contentType.toLowerCase();
    m_contentType.removeCharOccurrences(' ');
    m_contentType.removeCharOccurrences('\t');
    p = end;
    while (*p && std::strchr("; \t\r\n", *p)) ++p;
    StringBuffer rest(p);
    // Blanks are removed so readParameters can split on "=" and ";" alone. Quoted values are not
    // affected, because they sit behind placeholders at this point.
    rest.removeCharOccurrences(' ');
    rest.removeCharOccurrences('\t');
    ExtendedParameter extendedName;
    // Only protocol, micalg, smime-type and type are lowercased. Boundary and name keep their
    // case, and a repeated parameter overwrites the earlier one.
    readParameters(rest.getString(), false, [&](const StringBuffer& name, StringBuffer& value) {
        resolvePlaceholder(params, value);
        if (name.equalsIgnoreCase("protocol")) {
            m_protocolParam.setSb(value);
            m_protocolParam.toLowerCase();
        } else if (name.equalsIgnoreCase("micalg")) {
            m_micalgParam.setSb(value);
            m_micalgParam.toLowerCase();
        } else if (name.equalsIgnoreCase("boundary")) {
            m_boundary.setSb(value);
        } else if (name.equalsIgnoreCase("charset")) {
            m_charset.setByName(value.getString());
        } else if (name.equalsIgnoreCase("smime-type")) {
            m_smimeType.setSb(value);
            m_smimeType.toLowerCase();
        } else if (name.equalsIgnoreCase("name")) {
            m_nameParam.setSb(value);
        } else if (name.equalsIgnoreCase("type")) {
            m_typeParam.setSb(value);
            m_typeParam.toLowerCase();
        } else if (name.equalsIgnoreCase("format")) {
            m_flowed = value.equalsIgnoreCase("flowed");
        } else {
            // Names not matched above go to ExtendedParameter, which collects the pieces belonging
            // to "name".
            extendedName.take("name", name, value);
        }
    });
    // The RFC 2231 form carries the charset, so it wins over a plain name beside it.
    if (extendedName.hasPieces()) extendedName.decode(m_nameParam);
}

void MimeMessage2::parseContentDisposition(LogBase& log) {
    // Unlike the Content-Type parse, lookups here log to the caller's log.
    m_disposition.clear();
    m_filename.clear();
    StringBuffer v;
    getHeaderFieldDecoded("content-disposition", v, log);
    ParamString params;
    params.setString(v.getString(), true);
    StringBuffer text(params.getString() ? params.getString() : "");
    text.removeCharOccurrences(' ');
    text.removeCharOccurrences('\t');
    const char* p = text.getString();
    // The disposition is the text before the first ";", lowercased, with blanks already removed;
    // "Attachment ; filename=a" gives "attachment".
    const char* semi = std::strchr(p, ';');
    const char* end = semi ? semi : p + std::strlen(p);
    m_disposition.appendN(p, static_cast<uint32_t>(end - p));
    m_disposition.toLowerCase();
    p = end;
    while (*p == ';') ++p;
    ExtendedParameter extendedFilename;
    // Repeated "=" signs are skipped here, so "filename==a.txt" still gives "a.txt".
    readParameters(p, true, [&](const StringBuffer& name, StringBuffer& value) {
        resolvePlaceholder(params, value);
        if (name.equalsIgnoreCase("filename"))
            m_filename.setSb(value);
        else
            extendedFilename.take("filename", name, value);
    });
    // Pieces of an extended filename, when present, replace any plain filename read above.
    if (extendedFilename.hasPieces()) extendedFilename.decode(m_filename);
}

void MimeMessage2::parseContentId() {
    LogNull quiet;
    StringBuffer v;
    getHeaderFieldDecoded("content-id", v, quiet);
    v.trimWhitespace();
    // Only the text before the first ";" is kept.
    v.truncateAtFirstChar(';');
    m_contentId.setSb(v);
}

void MimeMessage2::parseTransferEncoding(LogBase& log) {
    StringBuffer v;
    getHeaderFieldDecoded("content-transfer-encoding", v, log);
    v.trimWhitespace();
    // For example " Base64 ; x" is stored as "Base64"; the case is kept.
    v.truncateAtFirstChar(';');
    m_transferEncoding.setSb(v);
}

bool MimeMessage2::getHeaderFieldDecoded(const char* name, StringBuffer& out, LogBase& log) const {
    out.clear();
    // On a null name or an absent field the result is false, with out left empty.
    if (!name || !m_header.getFieldValue(name, out)) return false;
    if (!out.containsChar('?')) return true;
    // The Q marker is checked before any decoding, because decoding can remove it. Text with both
    // B and Q words is passed to the decoder twice.
    const bool q = out.containsSubstring("?Q?") || out.containsSubstring("?q?");
    if (out.containsSubstring("?B?") || out.containsSubstring("?b?")) ContentCoding::decodeRfc2047(out, log);
    if (q) ContentCoding::decodeRfc2047(out, log);
    return true;
}

void MimeMessage2::getHeaderAddresses(const char* name, ExtPtrArray& out, LogBase& log) const {
    StringBuffer value;
    getHeaderFieldDecoded(name, value, log);
    // An absent or empty field leaves out untouched.
    if (value.getSize()) createRfc822Addresses(value.getString(), out, false, log);
}

// ---------------------------------------------------------------- body and parts

void MimeMessage2::setBodyRaw(const void* bytes, uint32_t length) {
    m_bodyData.clear();
    // Null bytes or a zero length leave the body empty.
    if (bytes && length) m_bodyData.append(bytes, length);
}

void MimeMessage2::copyBody(DataBuffer& out) const {
    out.clear();
    out.appendBuffer(m_bodyData);
}

void MimeMessage2::moveBody(DataBuffer& out) {
    out.clear();
    // After the call out holds the body. It is cleared first, so nothing of its old content
    // remains.
    out.takeBuffer(m_bodyData);
}

void MimeMessage2::setRawSignedText(const void* bytes, uint32_t length) {
    m_rawSignedText.clear();
    if (bytes && length) m_rawSignedText.append(bytes, length);
}

MimeMessage2* MimeMessage2::getPart(int32_t i) const { return static_cast<MimeMessage2*>(m_subParts.elementAt(i)); }

// A null part is refused with false; otherwise the result is whatever the array's append reports.
bool MimeMessage2::appendPart(MimeMessage2* part) { return part && m_subParts.appendPtr(part); }

void MimeMessage2::insertFirstPart(MimeMessage2* part) {
    if (part) m_subParts.insertAt(0, part);
}

MimeMessage2* MimeMessage2::removePart(int32_t i) { return static_cast<MimeMessage2*>(m_subParts.removeAt(i)); }

void MimeMessage2::replacePart(int32_t i, MimeMessage2* part) {
    // An index outside the current parts is ignored and the array is left as it was.
    if (i < 0 || i >= m_subParts.getSize()) return;
    m_subParts.setAt(i, part);
}

bool MimeMessage2::isMultipartSigned() const {
    if (!m_contentType.equalsIgnoreCase("multipart/signed")) return false;
    LogNull quiet;
    StringBuffer protocol;
    // The protocol is read from the header, not from m_protocolParam. A missing protocol therefore
    // still counts as signed, and only "application/pgp-signature" is excluded.
    m_header.getParamValue("content-type", "protocol", protocol, quiet);
    return !protocol.equalsIgnoreCase("application/pgp-signature");
}

bool MimeMessage2::isGroupWise() const {
    // Both tests must hold: a body longer than three bytes whose third byte is '2', and an
    // X-Mailer field containing "GroupWise" in any case.
    if (m_bodyData.getSize() <= 3 || m_bodyData.byteAt(2) != '2') return false;
    StringBuffer mailer;
    return m_header.getFieldValue("X-Mailer", mailer) && mailer.containsSubstringNoCase("GroupWise");
}

bool MimeMessage2::isPkcs7Enveloped() const {
    const bool pkcs7 =
        m_contentType.equalsIgnoreCase("application/pkcs7-mime") || m_contentType.equalsIgnoreCase("application/x-pkcs7-mime");
    // For the two PKCS #7 media types this test and isPkcs7SignedData are exact opposites, so
    // exactly one of them is true.
    return pkcs7 && !m_smimeType.equalsIgnoreCase("signed-data") && !isGroupWise();
}

bool MimeMessage2::isPkcs7SignedData() const {
    const bool pkcs7 =
        m_contentType.equalsIgnoreCase("application/pkcs7-mime") || m_contentType.equalsIgnoreCase("application/x-pkcs7-mime");
    return pkcs7 && (isGroupWise() || m_smimeType.equalsIgnoreCase("signed-data"));
}

MimeMessage2* MimeMessage2::takeAppleDoubleDataPart() {
    // Index 1 is taken, so at least two parts are needed. The part is removed from the array and
    // handed to the caller.
    if (!m_contentType.equalsIgnoreCase("multipart/appledouble") || m_subParts.getSize() < 2) return nullptr;
    return removePart(1);
}

void MimeMessage2::decodeXUUencodeBody(LogBase& log) {
    // Only "X-UUencode" in any case is handled; every other encoding returns at once.
    if (!m_transferEncoding.equalsIgnoreCase("X-UUencode")) return;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(m_bodyData.getData()), m_bodyData.getSize());
    DataBuffer decoded;
    Uu uu;
    uu.decodeText(text.getString(), true, decoded);
    m_bodyData.clear();
    m_bodyData.takeBuffer(decoded);
    // The field and the header are both rewritten here, so no re-parse is needed.
    m_transferEncoding.setString("base64");
    m_header.setField("Content-Transfer-Encoding", "base64", log);
}
