/*
 * Converts between bytes and text under a numbered mode held in m_mode, which put_EncodingMode
 * parses from a loose name and get_EncodingMode reports by its canonical name. Encoding goes
 * through encodeText and decoding through decodeBytes, two switches over the same ids that call
 * the codecs. The uuencode mode and filename feed the uuencoder, and each uudecode overwrites
 * them. The charset is read only when encoding Q and B words.
 */
#include "pki/crypt/ClsEncode.h"

#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "text/UrlEncoding.h"
#include "text/Uu.h"

namespace {

struct ModeName {
    int32_t id;
    const char* name;
};

// Each id's canonical name parses back to its own id through encodingModeFromName. For example,
// "modBase64" lower-cases to "modbase64" and reaches the modbase test.
constexpr ModeName kModeNames[] = {
    {1, "base64"},       {2, "qp"},           {3, "hex"},          {4, "url"},
    {6, "ansi"},         {7, "base32"},       {8, "uu"},           {10, "modBase64"},
    {11, "url_rfc1738"}, {12, "url_rfc2396"}, {13, "url_rfc3986"}, {14, "url_oauth"},
    {15, "q"},           {16, "b"},
};

}  // namespace

ClsEncode::ClsEncode() {
    m_uuMode.append("644");
    m_uuFilename.appendUtf8("file.dat");
    m_charset.appendUtf8("utf-8");
}

// The tests run in order and the first match wins, so the exact "q" and "b" must come before the
// "q" prefix. "Quoted-Printable" loses its '-' and becomes "quotedprintable", which is mode 2.
// Anything unmatched, including an empty name, gives base64.
int32_t ClsEncode::encodingModeFromName(XString& name) {
    StringBuffer n;
    n.append(name.getUtf8());
    n.removeCharOccurrences('-');
    n.removeCharOccurrences(' ');
    n.trimWhitespace();
    n.toLowerCase();
    if (n.beginsWith("base")) return n.containsSubstring("32") ? 7 : 1;
    if (n.equals("q")) return 15;
    if (n.equals("b")) return 16;
    if (n.beginsWith("q")) return 2;
    if (n.beginsWith("hex")) return 3;
    // Hyphens and spaces are already gone by this point, so only the underscore spellings select
    // 11 to 14. "url-rfc3986" becomes "urlrfc3986" and falls through to 4.
    if (n.beginsWith("ur")) {
        if (n.equalsIgnoreCase("url_rfc1738")) return 11;
        if (n.equalsIgnoreCase("url_rfc2396")) return 12;
        if (n.equalsIgnoreCase("url_rfc3986")) return 13;
        if (n.equalsIgnoreCase("url_oauth")) return 14;
        return 4;
    }
    if (n.beginsWith("an") || n.beginsWith("asc") || n.beginsWith("usasc")) return 6;
    if (n.beginsWith("modbase")) return 10;
    if (n.containsSubstringNoCase("uu")) return 8;
    return 1;
}

const char* ClsEncode::encodingModeName(int32_t id) {
    for (const ModeName& m : kModeNames)
        if (m.id == id) return m.name;
    return "base64";
}

void ClsEncode::put_EncodingMode(XString& name) { m_mode = encodingModeFromName(name); }

void ClsEncode::get_EncodingMode(XString& out) const {
    out.clear();
    out.appendUtf8(encodingModeName(m_mode));
}

void ClsEncode::logEncodingMode(LogBase& log) const { log.logData("EncodingMode", encodingModeName(m_mode)); }

// Ansi mode copies the bytes straight into the text. Every other mode encodes into a UTF-8 buffer
// first, and that buffer is appended even when the codec reports failure.
bool ClsEncode::encodeBinary(const DataBuffer& bytes, XString& out, bool append, LogBase&) {
    if (!append) out.clear();
    if (m_mode == 6) {
        out.appendAnsiN(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize());
        return true;
    }
    StringBuffer text;
    const bool ok = encodeText(bytes, text);
    out.appendSbUtf8(text);
    return ok;
}

bool ClsEncode::encodeText(const DataBuffer& bytes, StringBuffer& text) {
    const unsigned char* p = bytes.getData();
    const uint32_t n = bytes.getSize();
    switch (m_mode) {
        case 1: return ContentCoding::encodeBase64NoCrLf(p, n, text);
        case 2: return ContentCoding().encodeQuotedPrintable(p, n, text);
        case 3: return text.appendHex(p, n);
        // Plain url and oauth share the RFC 3986 encoder with mode 13, so all three give the same
        // text.
        case 4:
        case 13:
        case 14: urlEncodeRfc3986(p, n, text); return true;
        case 7: return ContentCoding::encodeBase32(p, n, text);
        case 8: {
            Uu uu;
            return uu.encode(bytes, m_uuMode.getString(), m_uuFilename.getAnsi(), text);
        }
        case 10: return ContentCoding::encodeModBase64(p, n, text);
        case 11: urlEncodeRfc1738(p, n, text); return true;
        case 12: urlEncodeRfc2396(p, n, text); return true;
        case 15: {
            ContentCoding coding;
            coding.escapeCommas = true;
            coding.encodeRfc2047Q(p, n, m_charset.getUtf8(), text);
            return true;
        }
        case 16: ContentCoding::encodeRfc2047B(p, n, m_charset.getUtf8(), text); return true;
        default: return true;
    }
}

// With append set, decoding goes to a scratch buffer, so the bytes already in out are not handed
// to the codec. The result is true whatever the codec made of the text.
bool ClsEncode::decodeBinary(XString& text, DataBuffer& out, bool append, LogBase& log) {
    if (append) {
        DataBuffer decoded;
        decodeBytes(text, decoded, log);
        out.appendBuffer(decoded);
    } else {
        out.clear();
        decodeBytes(text, out, log);
    }
    return true;
}

void ClsEncode::decodeBytes(XString& text, DataBuffer& out, LogBase& log) {
    switch (m_mode) {
        case 1:
        case 10: {
            text.trimWhitespace();
            // URL-safe base64 is mapped back to the standard alphabet inside the caller's string,
            // so "ab-_" becomes "ab+/". It then shares the base64 decoder.
            if (m_mode == 10) {
                text.replaceChar('-', '+');
                text.replaceChar('_', '/');
            }
            const StringBuffer& s = text.getUtf8Sb();
            ContentCoding::decodeBase64(s.getString(), s.getSize(), out);
            return;
        }
        case 2: {
            const StringBuffer& s = text.getUtf8Sb();
            ContentCoding::decodeQuotedPrintable(s.getString(), s.getSize(), out);
            return;
        }
        case 3: {
            text.trimWhitespace();
            const StringBuffer& s = text.getUtf8Sb();
            StringBuffer::hexToBytes(s.getString(), s.getSize(), out);
            return;
        }
        case 4:
        case 11:
        case 12:
        case 13:
        case 14: urlDecode(text.getUtf8Sb(), out); return;
        case 6: out.append(text.getAnsi(), text.getSizeAnsi()); return;
        case 7: {
            text.trimWhitespace();
            const StringBuffer& s = text.getUtf8Sb();
            ContentCoding::decodeBase32(s.getString(), s.getSize(), out);
            return;
        }
        case 8: {
            // Both settings are emptied first. A failed decode therefore leaves them empty instead
            // of keeping the old values, and a later uuencode uses those empty values.
            m_uuMode.clear();
            m_uuFilename.clear();
            Uu uu;
            StringBuffer mode, name;
            if (uu.decodeOne(text.getAnsi(), out, mode, name)) {
                m_uuMode.setSb(mode);
                m_uuFilename.appendAnsi(name.getString());
            }
            return;
        }
        case 15:
        case 16: {
            StringBuffer value(text.getUtf8());
            ContentCoding::decodeRfc2047(value, log);
            out.appendSb(value);
            return;
        }
        default: return;
    }
}

bool ClsEncode::decodeWithEncoding(XString& text, XString& encodingName, DataBuffer& out, bool append,
                                   LogBase& log) {
    // A temporary decoder gets this object's charset and uuencode settings. A uudecode through it
    // updates only the temporary, so this object's uuencode mode and filename stay as they were.
    ClsEncode decoder;
    decoder.m_charset.copyFromX(m_charset);
    decoder.m_uuMode.setSb(m_uuMode);
    decoder.m_uuFilename.copyFromX(m_uuFilename);
    decoder.put_EncodingMode(encodingName);
    decoder.decodeBinary(text, out, append, log);
    return true;
}
