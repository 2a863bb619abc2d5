// The setters that keep Content-Type, Content-Disposition, Content-Transfer-Encoding and
// Content-ID in step with the cached values of the part.
#include "email/message/Email2.h"

#include <initializer_list>

#include "foundation/LogBase.h"

namespace {

// Adds "; name=value;" to v, writing a separator only when v does not already end in ';'. The
// trailing ';' is trimmed by setContentType at the end.
void appendParam(StringBuffer& v, const char* name, const char* value, bool quoted) {
    if (v.lastChar() != ';') v.appendChar(';');
    v.append3(" ", name, "=");
    if (quoted) appendQuotedParamValue(v, value);
    else v.append(value);
    v.appendChar(';');
}

bool given(const char* text) { return text && *text; }

void trimEncoding(StringBuffer& sb) { sb.trimWhitespace(); }

}  // namespace

// Rebuilds the Content-Type header and the cached parameters together. Every cached parameter is
// cleared first and set again only from a non-empty argument, so passing null drops that
// parameter. An empty contentType keeps the current type, or uses text/plain when there is none.
// For example, "text/plain" with a named charset gives text/plain; charset="name".
void Email2::setContentType(const char* contentType, const char* name, const char* protocol, const char* micalg,
                            const _tvCharset& charset, const char* boundary, const char* smimeType,
                            const char* type, LogBase& log) {
    StringBuffer newType;
    if (given(contentType)) newType.append(contentType);
    else newType.append(m_contentType.getSize() ? m_contentType.getString() : "text/plain");
    m_contentType.setSb(newType);
    for (StringBuffer* sb : {&m_nameParam, &m_protocolParam, &m_micalgParam, &m_boundary, &m_smimeType, &m_typeParam})
        sb->clear();
    StringBuffer v;
    v.appendSb(newType);
    const bool isSigned = newType.containsSubstring("multipart/signed");
    const bool typeIsText = given(type) && StringBuffer(type).beginsWithNoCaseN("text", 4);
    // A charset parameter is written only for text, message and type-text values, never for
    // multipart/signed, and only when its code page is non-zero. m_charset is still updated in all
    // four of these cases.
    if (newType.beginsWithNoCaseN("text", 4) || typeIsText || isSigned || newType.beginsWithNoCaseN("message", 7)) {
        if (!isSigned && charset.getCodePage() != 0) v.append3("; charset=\"", charset.getName(), "\";");
        m_charset.copyFrom(charset);
    } else {
        v.appendChar(';');
    }
    // The type parameter is skipped when the value built so far contains multipart.
    if (given(type) && !v.containsSubstring("multipart")) {
        appendParam(v, "type", type, true);
        m_typeParam.setString(type);
    }
    if (given(name)) {
        appendParam(v, "name", name, true);
        m_nameParam.setString(name);
    }
    if (given(protocol)) {
        appendParam(v, "protocol", protocol, true);
        m_protocolParam.setString(protocol);
    }
    if (given(micalg)) {
        appendParam(v, "micalg", micalg, false);
        m_micalgParam.setString(micalg);
    }
    if (given(smimeType)) {
        appendParam(v, "smime-type", smimeType, false);
        m_smimeType.setString(smimeType);
    }
    if (given(boundary)) {
        appendParam(v, "boundary", boundary, true);
        m_boundary.setString(boundary);
    }
    // format=flowed needs both the flag and an explicitly passed text/plain type.
    if (m_formatFlowed && given(contentType) && StringBuffer(contentType).equalsIgnoreCase("text/plain")) {
        if (v.lastChar() != ';') v.appendChar(';');
        v.append(" format=flowed;");
    }
    // Removes the trailing separator so the header never ends in ';'.
    v.trimWhitespace();
    if (v.lastChar() == ';') v.shorten(1);
    v.trimWhitespace();
    m_header.setField("Content-Type", v.getString(), log);
}

// Null arguments become empty. The filename parameter is written only when the trimmed filename is
// non-empty.
void Email2::setDisposition(const char* disposition, const char* filename, LogBase& log) {
    m_disposition.setString(disposition ? disposition : "");
    m_filename.setString(filename ? filename : "");
    m_filename.trimWhitespace();
    StringBuffer v(disposition ? disposition : "");
    if (m_filename.getSize()) {
        v.append("; filename=");
        appendQuotedParamValue(v, filename);
    }
    m_header.setField("Content-Disposition", v.getString(), log);
}

// The cached encoding is trimmed; the header gets the value as passed.
void Email2::setTransferEncoding(const char* encoding, LogBase& log) {
    m_transferEncoding.setString(encoding ? encoding : "");
    trimEncoding(m_transferEncoding);
    m_header.setField("Content-Transfer-Encoding", encoding ? encoding : "", log);
}

// "text/" is matched case-sensitively at the start; "edifact" is matched anywhere, in any case.
static bool takesTextEncoding(const Email2& part) {
    return part.contentType().beginsWith("text/") || part.contentType().containsSubstringNoCase("edifact");
}

// Walks depth-first over every descendant, not just the direct sub-parts.
static void setTextTransferEncodingInTree(Email2& part, const char* encoding, LogBase& log) {
    for (int32_t i = 0; i < part.getNumParts(); ++i) {
        Email2* sub = part.getPart(i);
        if (!sub) continue;
        if (takesTextEncoding(*sub)) sub->setTransferEncoding(encoding, log);
        setTextTransferEncodingInTree(*sub, encoding, log);
    }
}

// A part that does not take a text encoding only updates its cached value, not its header. The
// descendants are handled either way.
void Email2::setTextTransferEncoding(const char* encoding, LogBase& log) {
    if (takesTextEncoding(*this)) {
        setTransferEncoding(encoding, log);
    } else {
        m_transferEncoding.setString(encoding ? encoding : "");
        trimEncoding(m_transferEncoding);
    }
    setTextTransferEncodingInTree(*this, encoding, log);
}

void Email2::setContentId(const char* id, LogBase& log) {
    m_contentId.setString(id ? id : "");
    m_header.setField("Content-ID", id ? id : "", log);
}

// Appends to the outputs, so callers pass empty buffers to get only these values.
void Email2::getDisposition(StringBuffer& disposition, StringBuffer& filename) const {
    disposition.appendSb(m_disposition);
    filename.appendSb(m_filename);
}

void Email2::getContentTypeParams(StringBuffer& contentType, StringBuffer& name, StringBuffer& protocol,
                                  StringBuffer& micalg, _tvCharset& charset, StringBuffer& boundary,
                                  StringBuffer& smimeType, StringBuffer& type) const {
    contentType.setSb(m_contentType);
    name.setSb(m_nameParam);
    protocol.setSb(m_protocolParam);
    micalg.clear();
    // micalg is returned only for content types containing pkcs7; otherwise it comes back empty.
    if (m_contentType.containsSubstringNoCase("pkcs7")) micalg.setSb(m_micalgParam);
    charset.copyFrom(m_charset);
    boundary.setSb(m_boundary);
    smimeType.setSb(m_smimeType);
    type.setSb(m_typeParam);
}
