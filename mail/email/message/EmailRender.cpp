/*
 * Renders an e-mail part tree as MIME text and adjusts leaf parts on the way. assembleMimeBody
 * chooses a header charset for each part. It may relabel an unlabelled 8-bit text body and switch
 * long-lined text to quoted-printable, then writes the header and blank line. A leaf then goes to
 * getEncodedBody; a multipart instead recurses into each sub-part between boundary lines.
 * getEncodedBody converts a text body from UTF-8 to the part's charset, sets the HTML meta
 * charset, brings line breaks to CR LF where an encoding needs it, and applies the transfer
 * encoding.
 */
#include "email/message/EmailRender.h"

#include "email/message/Email2.h"
#include "email/message/PartKinds.h"
#include "email/mime/HtmlHelp.h"
#include "foundation/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "text/EncodingConvert.h"

namespace {

constexpr int kLatin1 = 28591;
constexpr int kUtf8 = 65001;

// True when any byte has its top bit set, so the body is not pure 7-bit; an empty body gives
// false.
bool hasHighByte(const DataBuffer& body) {
    for (uint32_t i = 0; i < body.getSize(); ++i)
        if (body.byteAt(i) & 0x80) return true;
    return false;
}

// A text body with 8-bit bytes and no charset gets one: UTF-8 stays (labelled iso-8859-1
// when every character fits it, so the pinned Latin-1 output holds), anything else is read
// as ISO-8859-1.
void labelUnlabelledTextBody(Email2& part, const _tvCharset& headerCharset, bool verbose, LogBase& log) {
    DataBuffer& body = part.bodyData();
    const StringBuffer& type = part.contentType();
    // Left alone: attachments, typed parts whose header charset is known (an untyped part goes on
    // even with a charset), multiparts, non-text types, 7-bit bodies, and bodies holding a NUL
    // byte.
    if (part.disposition().equalsIgnoreCase("attachment")) return;
    if (type.getSize() && headerCharset.getCodePage() != 0) return;
    if (part.getNumParts() != 0) return;
    if (type.getSize() && !type.containsSubstringNoCase("text/")) return;
    if (!hasHighByte(body) || body.containsChar(0)) return;
    bool latin1Only = true;
    // Bytes that are not well-formed multi-byte UTF-8 are read as ISO-8859-1 and converted into
    // the internal UTF-8; a failed or empty conversion leaves the body as it was.
    if (!isMultiByteUtf8(body, latin1Only)) {
        DataBuffer utf8;
        EncodingConvert conv;
        LogNull quiet;
        if (conv.EncConvert(kLatin1, kUtf8, body.getData(), body.getSize(), utf8, quiet) && utf8.getSize()) {
            body.takeBuffer(utf8);
            if (verbose) log.logInfo("Converted email body from iso-8859-1 to utf-8");
        }
    }
    _tvCharset label;
    // The label is the charset written on output: getEncodedBody converts the UTF-8 body back into
    // it, so latin1Only picks ISO-8859-1 and anything else keeps UTF-8.
    label.setByCodePage(latin1Only ? kLatin1 : kUtf8);
    StringBuffer current;
    part.getContentType(current);
    // The current type is set again with the new charset label; a part with no type becomes
    // text/plain.
    part.setContentType(current.getSize() ? current.getString() : "text/plain", nullptr, nullptr, nullptr, label,
                        nullptr, nullptr, nullptr, log);
    // 8-bit text with no encoding gets quoted-printable, whose output is 7-bit; a set encoding is
    // kept.
    if (part.transferEncoding().getSize() == 0) part.setTransferEncoding("quoted-printable", log);
}

// A text written as it is goes onto SMTP, which takes CR and LF only together
// (RFC 5321 2.3.8): a lone CR or LF becomes CR LF.
void appendWithCrLf(const DataBuffer& text, StringBuffer& out) {
    const char* p = reinterpret_cast<const char*>(text.getData());
    const char* end = p + text.getSize();
    // Copies each run up to a CR or LF, then writes one CR LF for the break, taking CR LF as a
    // single break; e.g. "a\rb\nc\r\n" becomes "a\r\nb\r\nc\r\n".
    while (p < end) {
        const char* run = p;
        while (p < end && *p != '\r' && *p != '\n') ++p;
        out.appendN(run, static_cast<uint32_t>(p - run));
        if (p == end) break;
        out.append("\r\n");
        p += p[0] == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1;
    }
}

// True at the first LF without a CR before it or CR without an LF after it, a CR as the last byte
// included; each CR LF pair is stepped over whole.
bool hasLoneLineBreak(const DataBuffer& text) {
    const unsigned char* p = text.getData();
    const uint32_t n = text.getSize();
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] == '\n') return true;
        if (p[i] == '\r') {
            if (i + 1 == n || p[i + 1] != '\n') return true;
            ++i;
        }
    }
    return false;
}

constexpr uint32_t kMaxLineBytes = 998;   // RFC 5322 2.1.1, without the CR LF

// Empty, 7bit and 8bit, in any case, all mean the body bytes go out unencoded.
bool writtenAsItIs(const StringBuffer& encoding) {
    return encoding.getSize() == 0 || encoding.equalsIgnoreCase("7bit") || encoding.equalsIgnoreCase("8bit");
}

// Counts bytes since the last CR or LF; the 999th byte of a line gives true, so a 998-byte line
// passes.
bool hasLongLine(const DataBuffer& body) {
    uint32_t run = 0;
    for (uint32_t i = 0; i < body.getSize(); ++i) {
        const unsigned char b = body.byteAt(i);
        run = b == '\r' || b == '\n' ? 0 : run + 1;
        if (run > kMaxLineBytes) return true;
    }
    return false;
}

// A text line longer than SMTP carries would be refused or broken by the server; such a
// text leaf is written quoted-printable, whose lines are short.
void encodeLongLines(Email2& part, LogBase& log) {
    // Only leaves whose body would go out unencoded are checked.
    if (part.getNumParts() != 0 || !writtenAsItIs(part.transferEncoding())) return;
    const StringBuffer& type = part.contentType();
    // An untyped part counts as text here; a set type must begin with text/.
    if (type.getSize() != 0 && !type.beginsWithNoCase("text/")) return;
    if (hasLongLine(part.bodyData())) part.setTransferEncoding("quoted-printable", log);
}

// The root's charset holds for every part; without one, the root part borrows its HTML body's
// charset, else its plain body's, a deeper part uses its own, and the fallback charset name comes
// last.
void headerCharsetFor(Email2& part, Email2& root, int32_t depth, _tvCharset& cs) {
    cs.copyFrom(root.charset());
    if (cs.getCodePage() == 0) {
        if (depth == 0) {
            if (Email2* html = part.getHtmlBodyPart()) cs.copyFrom(html->charset());
            if (cs.getCodePage() == 0)
                if (Email2* plain = part.getPlainBodyPart()) cs.copyFrom(plain->charset());
        } else {
            cs.copyFrom(part.charset());
        }
    }
    if (cs.getCodePage() == 0) cs.setByName(part.fallbackCharsetName().getString());
}

}  // namespace

bool isMultiByteUtf8(const DataBuffer& body, bool& latin1Only) {
    const unsigned char* p = body.getData();
    const uint32_t n = body.getSize();
    bool multiByte = false;
    latin1Only = true;
    for (uint32_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) { ++i; continue; }
        // The lead byte fixes the length: F0 to F4 four, E0 to EF three, C2 to DF two;
        // continuation bytes, C0, C1, bytes above F4 and a sequence cut off by the end all give
        // false.
        uint32_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (len == 0 || b > 0xF4 || i + len > n) return false;
        // The mask keeps the lead byte's payload: for two bytes 0xFF >> 3 = 0x1F. C3 A9 gives
        // 0x03, then (0x03 << 6) | 0x29 = 0xE9, which fits Latin-1; E2 82 AC gives 0x20AC and
        // clears latin1Only.
        uint32_t cp = b & (0xFF >> (len + 1));
        for (uint32_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        // Overlong forms, values past 0x10FFFF and UTF-16 surrogates are refused.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp > 0xFF) latin1Only = false;
        multiByte = true;
        i += len;
    }
    // Pure ASCII and an empty body give false, with latin1Only true.
    return multiByte;
}

bool assembleMimeBody(Email2* part, Email2* root, StringBuffer& out, const char* skipPrefix, LogBase& log,
                      int32_t depth, bool contentHeadersOnly, bool verbose) {
    LogContextExitor context(log, "assembleMimeBody");
    // A part holding a signed rendering is written as exactly that text, header included, so
    // clear-signed content matches what was signed; the content-only form skips this.
    if (!contentHeadersOnly && part->signedRendering().getSize()) return out.appendSb(part->signedRendering());
    if (log.verboseLogging) log.logDataSb("contentType", part->contentType());
    _tvCharset headerCharset;
    headerCharsetFor(*part, *root, depth, headerCharset);
    const bool attachment = isEmailAttachment(*part, false, log);
    // An attachment with its own charset encodes its header fields in that charset instead.
    if (attachment && part->charset().getCodePage() != 0) headerCharset.copyFrom(part->charset());
    // Both steps run before the header is written because they can change Content-Type and
    // Content-Transfer-Encoding.
    labelUnlabelledTextBody(*part, headerCharset, verbose, log);
    encodeLongLines(*part, log);
    if (part->contentType().equals("multipart/alternative")) part->removeHeaderField("Content-Transfer-Encoding");

    part->header().getMimeHeader(out, skipPrefix, headerCharset, contentHeadersOnly, log);
    // Ends the last field and adds the blank line; renderSignedContent finds the header's end by
    // this CR LF CR LF.
    out.append("\r\n\r\n");
    if (part->getNumParts() == 0) return getEncodedBody(part, out, log, attachment);

    // Each sub-part follows its dash-boundary line and is rendered with all its fields; the CR LF
    // after it goes before the next delimiter. A null sub-part is skipped.
    for (int32_t i = 0; i < part->getNumParts(); ++i) {
        Email2* sub = part->getPart(i);
        if (!sub) continue;
        out.append("--");
        out.appendSb(part->boundary());
        out.append("\r\n");
        assembleMimeBody(sub, root, out, skipPrefix, log, depth + 1, false, verbose);
        out.append("\r\n");
    }
    out.append("--");
    out.appendSb(part->boundary());
    out.append("--\r\n");
    if (verbose) log.logInfo("Email assembled.");
    return true;
}

bool getEncodedBody(Email2* part, StringBuffer& out, LogBase& log, bool isAttachment) {
    LogContextExitor context(log, "getEncodedBody");
    const StringBuffer& type = part->contentType();
    const int cp = part->charset().getCodePage();
    if (log.verboseLogging) {
        log.logDataSb("contentType", type);
        log.logDataLong("cp", cp);
    }
    const DataBuffer* source = &part->bodyData();
    DataBuffer converted;
    // Only non-attachment text in a known charset other than UTF-8 is converted; other bodies go
    // out as stored.
    if (!isAttachment && type.beginsWithNoCase("text/") && cp != 0 && cp != kUtf8) {
        EncodingConvert conv;
        LogNull quiet;
        const DataBuffer& body = part->bodyData();
        // Code page 20127 is converted to the platform ANSI code page rather than to itself.
        if (cp == 20127) {
            conv.EncConvert(kUtf8, Psdk::getAnsiCodePage(), body.getData(), body.getSize(), converted, quiet);
        } else {
            if (log.verboseLogging) log.logInfo("Converting from utf-8...");
            conv.EncConvert(kUtf8, cp, body.getData(), body.getSize(), converted, quiet);
            // HTML gets a document structure and a meta charset matching the part's label,
            // replacing any other meta charset; code pages 1200 and 1201 skip this.
            if (type.beginsWithNoCase("text/html") && cp != 1200 && cp != 1201) {
                StringBuffer html;
                html.appendDb(converted);
                HtmlHelp::ensureHtmlStructure(html);
                StringBuffer declared;
                HtmlHelp::getCharsetFromMeta(html, declared);
                if (!declared.equalsIgnoreCase(part->charset().getName())) {
                    HtmlHelp::removeCharsetMetaTags(html, quiet);
                    addCharsetMetaTag(html, part->charset().getName(), quiet);
                }
                converted.clear();
                converted.appendSb(html);
            }
        }
        source = &converted;
    }
    const StringBuffer& encoding = part->transferEncoding();
    // A text's line breaks are CR LF in its canonical form (RFC 2045 6.7, RFC 2046 4.1.1),
    // which base64 and quoted-printable carry as they find it; a lone LF would arrive as
    // "=0A" or inside one long line. Two-byte Unicode text has no such byte lines.
    DataBuffer canonical;
    // Only for base64 and quoted-printable; text that goes out unencoded gets the same CR LF
    // treatment below.
    if (!isAttachment && type.beginsWithNoCase("text/") && cp != 1200 && cp != 1201 && !writtenAsItIs(encoding) &&
        hasLoneLineBreak(*source)) {
        StringBuffer lines;
        appendWithCrLf(*source, lines);
        canonical.appendSb(lines);
        source = &canonical;
    }
    ContentCoding coding;
    // Any other encoding name falls to the last two branches: text is written with CR LF breaks,
    // other types byte for byte.
    if (encoding.equalsIgnoreCase("base64")) coding.encodeBase64(source->getData(), source->getSize(), out);
    else if (encoding.equalsIgnoreCase("quoted-printable"))
        coding.encodeQuotedPrintable(source->getData(), source->getSize(), out);
    else if (type.beginsWithNoCase("text/")) appendWithCrLf(*source, out);
    else out.appendDb(*source);
    return true;
}
