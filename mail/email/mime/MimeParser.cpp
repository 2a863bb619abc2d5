/*
 * Parses MIME text into a tree of MimeMessage2 entities. The end of each header is found first,
 * repairing bare LF, stray CR and mixed line endings when needed. The header is then loaded, and
 * the body is either split on its boundary into child entities, each loaded by recursion, or
 * decoded by its transfer encoding and stored as a leaf. A Load record travels down the recursion:
 * its flags and log are copied into each child, its depth grows by one per level, and its
 * charsetClue is one buffer shared by the whole load. Text bodies are converted to UTF-8 by
 * setBodyBytes and the base64 and quoted-printable decoders. loadMimeFromText parses with
 * line-ending repair on, and loadMimeFromBytes with it off.
 */
#include "email/mime/MimeParser.h"

#include <cstring>
#include <strings.h>

#include "email/mime/HtmlHelp.h"
#include "email/mime/MimeMessage2.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"
#include "text/Uu.h"

namespace {

// Text with no end of header is loaded whole as a header only up to this many bytes.
constexpr uint32_t kMaxHeaderOnlyText = 20000000;

// What one load carries to every entity it parses.
struct Load {
    bool repairLineEndings;
    bool isUtf8;
    // One buffer shared by every entity of the load, and filled at most once, by the first leaf
    // with a charset that is neither UTF-8 nor code page 20127.
    StringBuffer& charsetClue;
    LogBase& log;
    // Counts multipart levels; the root is 0.
    int depth;
    bool wasReally1252;   // set by the quoted-printable decoder of the leaf being stored
};

// Two-byte searches ("\n\n", "\r\r") run over whole messages and mostly find nothing;
// memchr on the first byte is many times faster there than memmem, and stays linear.
const char* find(const char* p, uint32_t n, const char* what, uint32_t k) {
    // A pattern longer than the text, or an empty one, finds nothing.
    if (k == 0 || n < k) return nullptr;
    if (k != 2) return static_cast<const char*>(memmem(p, n, what, k));
    // Searching up to last keeps at[1] inside the text. For "ab\n\n" (n=4) memchr scans three
    // bytes, finds '\n' at 2, and at[1] is the second '\n'.
    const char* const last = p + n - 1;   // a match starts before the last byte
    for (const char* at = p; at < last;) {
        at = static_cast<const char*>(std::memchr(at, what[0], size_t(last - at)));
        if (!at) return nullptr;
        if (at[1] == what[1]) return at;
        ++at;
    }
    return nullptr;
}
const char* find(const char* p, uint32_t n, const char* what) {
    return find(p, n, what, static_cast<uint32_t>(std::strlen(what)));
}

bool convertToUtf8(int codePage, const unsigned char* p, uint32_t n, DataBuffer& out) {
    LogNull quiet;
    EncodingConvert converter;
    // The target code page is 65001, UTF-8.
    return converter.EncConvert(codePage, 65001, p, n, out, quiet);
}

// Only the first 8192 bytes are checked, so later 8-bit bytes go unseen.
bool first8kAre7bit(const DataBuffer& body) { return body.is7bit(8192); }

bool hasUtf8Pair(const DataBuffer& body) {
    const unsigned char* d = body.getData();
    // A 0xC2 or 0xC3 byte followed by a byte of 0x80 or more is the UTF-8 form of a character from
    // U+0080 to U+00FF.
    for (uint32_t i = 0; i + 1 < body.getSize(); ++i)
        if ((d[i] == 0xC2 || d[i] == 0xC3) && d[i + 1] >= 0x80) return true;
    return false;
}

void replaceBodyWithUtf8(DataBuffer& body, int codePage) {
    DataBuffer utf8;
    // The result of the conversion is not checked, and the body becomes whatever the converter
    // produced.
    convertToUtf8(codePage, body.getData(), body.getSize(), utf8);
    body.clear();
    body.takeBuffer(utf8);
}

// ---------------------------------------------------------------- the end of the header

// Copies the text with every CR dropped and every LF written as CR LF.
void toCrlfCopy(const char* text, uint32_t n, StringBuffer& out) {
    out.clear();
    out.appendN(text, n);
    out.toCrlf();
}

// The searches read the text up to its first zero byte; the body runs on to its length.
struct HeaderEnd {
    // text and length may later be redirected to one of the repaired copies, and then the body is
    // taken from that copy too.
    HeaderEnd(const char* t, uint32_t n) : text(t), length(n) {}
    const char* text;
    uint32_t length;
    uint32_t searchLength = 0;
    const char* end = nullptr;
    const char* terminator = "\r\n\r\n";
    // end points into text, so text must stay valid while the entity and its children are parsed;
    // keeping the copies as members ensures that.
    StringBuffer repaired;   // a repaired copy lives as long as the load
    StringBuffer repairedAgain;

    void use(const StringBuffer& copy) {
        text = copy.getString();
        // After the switch the body length is the copy's full size, and the terminator is reset to
        // CRLF CRLF.
        length = searchLength = copy.getSize();
        terminator = "\r\n\r\n";
        end = find(text, length, terminator);
    }
};

void findEndOfHeader(HeaderEnd& h, bool repair, LogBase& log) {
    const bool detail = log.verboseMime;
    const char* const original = h.text;
    // Searches stop at the first zero byte, so a NUL inside the header area hides any terminator
    // after it.
    const uint32_t originalLength = static_cast<uint32_t>(strnlen(h.text, h.length));
    h.searchLength = originalLength;
    // A text starting with CRLF has an empty header, and end is set to its very start.
    if (h.length >= 2 && h.text[0] == '\r' && h.text[1] == '\n') {
        h.end = h.text;
        if (detail) log.logInfo("MIME is missing initial header because it begins with CRLF");
    }
    if (!h.end) h.end = find(h.text, h.searchLength, "\r\n\r\n");
    // The LF LF search is made only with repair on, and it covers the whole text, the body
    // included.
    const char* lflf = repair ? find(h.text, h.searchLength, "\n\n") : nullptr;
    if (lflf && !h.end) {
        if (detail) log.logInfo("Double CRLF not found, but found double-LF");
        // A double LF counts as the end only when a CRLF appears before it. The copy made below
        // then replaces this result anyway, because lflf is set.
        if (find(h.text, static_cast<uint32_t>(lflf - h.text), "\r\n")) {
            if (detail) log.logInfo("Also found CRLF.  The MIME contains a mixture of bare-LF's and CRLF's");
            h.end = lflf;
        }
    }
    // With repair off, an LF LF before the first CRLF CRLF ends the header there, with "\n\n" as
    // the terminator.
    if (h.end && !repair) {
        if (const char* earlier = find(h.text, static_cast<uint32_t>(h.end - h.text), "\n\n")) {
            if (log.verboseLogging) log.logInfo("Found LFLF prior to first double CRLF!");
            h.end = earlier;
            h.terminator = "\n\n";
        }
    }
    // With repair on, any LF LF in the text makes the whole text a CRLF copy, which is searched
    // again for CRLF CRLF.
    if (h.end && lflf && repair) {
        if (detail) log.logInfo("Converting all line endings to CRLF.");
        toCrlfCopy(h.text, h.searchLength, h.repaired);
        h.use(h.repaired);
    }
    // Tried in this order only while no end is found. For "\n\r\n" an earlier LF LF is preferred
    // when one exists.
    const char* const fallbacks[] = {"\r\n\r\r\n", "\r\n\r", "\n\r\n"};
    const char* const notes[] = {"Found CRLFCRCRLF.", "Found CRLFCR.", "Found LFCRLF."};
    for (int i = 0; i < 3 && !h.end; ++i) {
        h.end = find(h.text, h.searchLength, fallbacks[i]);
        if (!h.end) continue;
        h.terminator = fallbacks[i];
        if (detail) log.logInfo(notes[i]);
        if (i == 2) {
            if (const char* earlier = find(h.text, static_cast<uint32_t>(h.end - h.text), "\n\n")) {
                log.logInfo("Using LFLF instead..");
                h.end = earlier;
                h.terminator = "\n\n";
            }
        }
    }
    if (h.end) return;
    // A text whose only blank line is LF LF (with repair off, or with no CRLF before it) is
    // converted to CRLF and searched again.
    if (find(h.text, h.searchLength, "\n\n")) {
        if (detail) log.logInfo("Found LFLF, converting to CRLF");
        toCrlfCopy(h.text, h.searchLength, h.repaired);
        h.use(h.repaired);
        return;
    }
    if (detail) log.logInfo("Found CRCRLF. Fixing..");
    h.repaired.clear();
    h.repaired.appendN(h.text, h.searchLength);
    // The longer run is replaced first, so "\r\r\r\n" becomes one CRLF and not CR plus CRLF. For
    // example "A: b\r\r\r\n\r\nbody" becomes "A: b\r\n\r\nbody".
    h.repaired.replaceAll("\r\r\r\n", "\r\n");
    h.repaired.replaceAll("\r\r\n", "\r\n");
    h.use(h.repaired);
    // As a last try every CR of the original becomes CRLF: "A: b\r\rbody" gives "A:
    // b\r\n\r\nbody". If that fails too, end stays null and the caller treats the text as a header
    // only.
    if (!h.end && find(original, originalLength, "\r\r")) {
        if (detail) log.logInfo("Found CRCR.");
        h.repairedAgain.clear();
        h.repairedAgain.appendN(original, originalLength);
        h.repairedAgain.replaceAll("\r", "\r\n");
        h.use(h.repairedAgain);
    }
}

// ---------------------------------------------------------------- storing bodies

void setMimeBodyBase64(MimeMessage2& entity, const char* bytes, uint32_t n, const _tvCharset& charset, LogBase& log) {
    LogContextExitor context(log, "setMimeBodyBase64");
    DataBuffer& body = entity.getBodyRef();
    ContentCoding::decodeBase64(bytes, n, body);
    const int cp = charset.getCodePage();
    // No charset, or UTF-8, keeps the decoded bytes as they are.
    if (cp == 0 || cp == 65001) return;
    // A code page 1200 label on a body with no zero byte and a 7-bit start is kept unconverted.
    if (cp == 1200 && first8kAre7bit(body) && !body.containsChar(0)) return;
    replaceBodyWithUtf8(body, cp);
}

void setMimeBodyQP(MimeMessage2& entity, const char* bytes, uint32_t n, const _tvCharset& charset, Load& load) {
    LogContextExitor context(load.log, "setMimeBodyQP");
    DataBuffer& body = entity.getBodyRef();
    body.clear();
    ContentCoding::decodeQuotedPrintable(bytes, n, body);
    int cp = charset.getCodePage();
    const unsigned char* d = body.getData();
    const uint32_t size = body.getSize();
    // A UTF-8 byte order mark overrides the declared charset.
    if (size >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) cp = 65001;
    if (cp == 0 || cp == 65001) return;
    bool c1 = false;
    // For these code pages the UTF-8 and C1 scan below is skipped.
    const bool multiByte = cp == 1200 || cp == 1201 || cp == 932 || cp == 936 || cp == 949 || cp == 950 ||
                           cp == 28595 || cp == 51932 || cp == 51949 || cp == 52936;
    if (!multiByte && size >= 2) {
        const bool utf8Named = body.containsSubstring("utf-8", 8000);
        // The scan stops at the first 0xC2/0xC3 pair. That pair makes the body UTF-8 only if
        // "utf-8" appears in its first 8000 bytes. Bytes from 0x82 to 0x9F seen before that point
        // set c1.
        for (uint32_t i = 0; i + 1 < size; ++i) {
            if ((d[i] == 0xC2 || d[i] == 0xC3) && d[i + 1] >= 0x80) {
                if (utf8Named) cp = 65001;
                break;
            }
            if (d[i] >= 0x82 && d[i] <= 0x9F) c1 = true;
        }
    }
    // Example: a body labelled code page 28591 that holds a 0x93 byte is converted as 1252, and
    // the flag makes parseLeaf relabel the entity as windows-1252.
    if (c1 && cp == 28591) {
        cp = 1252;
        load.wasReally1252 = true;
    }
    if (cp == 65001) return;
    replaceBodyWithUtf8(body, cp);
}

void setMimeBodyByEncoding(MimeMessage2& entity, const StringBuffer& encoding, const char* bytes, uint32_t n,
                           const _tvCharset& charset, bool isText, Load& load) {
    LogContextExitor context(load.log, "setMimeBodyByEncoding");
    if (encoding.equalsIgnoreCase("base64")) {
        setMimeBodyBase64(entity, bytes, n, charset, load.log);
    } else if (encoding.equalsIgnoreCase("quoted-printable")) {
        setMimeBodyQP(entity, bytes, n, charset, load);
    } else if (encoding.equalsIgnoreCase("uuencode")) {
        StringBuffer text;
        text.appendN(bytes, n);
        DataBuffer decoded;
        Uu uu;   // a begin line is not required, but when there is one the data follows it
        if (!uu.decodeText(text.getString(), true, decoded)) uu.decodeText(text.getString(), false, decoded);
        setBodyBytes(entity, decoded.getData(), decoded.getSize(), charset, isText, load.log);
        // The body is stored decoded, and the label is changed to base64.
        entity.setTransferEncoding("base64", load.log);
    } else {
        // 7bit, 8bit, binary, empty and unknown encodings store the bytes as given. With isUtf8
        // set, the charset is forced to UTF-8 so that no conversion happens.
        _tvCharset utf8;
        if (load.isUtf8) utf8.setByCodePage(65001);
        setBodyBytes(entity, bytes, n, load.isUtf8 ? utf8 : charset, isText, load.log);
        StringBuffer mediaType;
        entity.getContentType(mediaType);
        // A message/rfc822 part that arrived as binary is relabelled 8bit.
        if (encoding.equalsIgnoreCase("binary") && mediaType.equalsIgnoreCase("message/rfc822"))
            entity.setTransferEncoding("8bit", load.log);
    }
}

// ---------------------------------------------------------------- splitting bodies

bool loadEntity(MimeMessage2& entity, const char* text, uint32_t length, Load& load);

// The next delimiter: the first opening one anywhere after q, else the first closing one.
// Both start with "--" and the boundary, so one pass over a large part finds either.
const char* nextDelimiter(const char* q, uint32_t rest, const StringBuffer& open, const StringBuffer& close,
                          bool& closing) {
    // prefix is "--" plus the boundary, common to both delimiters. For boundary "b" it is "--b",
    // the opening delimiter is "--b\r\n" (or "--b\n") and the closing one is "--b--".
    const uint32_t prefix = close.getSize() - 2;
    const char* const end = q + rest;
    const char* firstClose = nullptr;
    for (const char* at = find(q, rest, close.getString(), prefix); at != nullptr;
         at = find(at + 1, static_cast<uint32_t>(end - at - 1), close.getString(), prefix)) {
        const auto left = static_cast<uint32_t>(end - at);
        if (left >= open.getSize() && std::memcmp(at, open.getString(), open.getSize()) == 0) {
            closing = false;
            return at;
        }
        // Only the first closing delimiter is kept. When no opening one follows, the result is
        // that closing delimiter, or null if there is none; closing is true in both cases.
        if (!firstClose && left >= close.getSize() && std::memcmp(at, close.getString(), close.getSize()) == 0)
            firstClose = at;
    }
    closing = true;
    return firstClose;
}

void parseMultipart(MimeMessage2& entity, const char* body, uint32_t n, Load& load, bool firstSigned) {
    LogBase& log = load.log;
    const bool detail = log.verboseMime;
    StringBuffer boundary;
    entity.getBoundary(boundary);
    StringBuffer open("--"), close("--");
    open.appendSb(boundary);
    open.append("\r\n");
    close.appendSb(boundary);
    close.append("--");
    bool bareLf = false, usedAnsi = false;
    if (detail) log.logData("findBoundary", open.getString());
    // The CRLF form of the delimiter is tried first. The bare-LF form is kept only if it is found,
    // and otherwise the CRLF form is restored for the retries.
    const char* p = find(body, n, open.getString(), open.getSize());
    if (!p) {
        if (detail) log.logInfo("Did not find boundary ending in CRLF, re-checking for bare-LF...");
        open.shorten(2);
        open.appendChar('\n');
        p = find(body, n, open.getString(), open.getSize());
        if (p) {
            bareLf = true;
        } else {
            open.shorten(1);
            open.append("\r\n");
        }
    }
    if (!p) {
        if (detail) log.logError("Still did not find boundary...");
        // Retry: a boundary holding "=_alternative" is looked for with a space after it. If that
        // form appears, it becomes the entity's boundary.
        if (open.containsSubstring("=_alternative")) {
            StringBuffer candidate;
            candidate.setSb(boundary);
            candidate.replaceFirst("=_alternative", "=_alternative ");
            if (find(body, n, candidate.getString(), candidate.getSize())) {
                entity.setBoundary(candidate.getString(), log);
                open.setString("--");
                open.appendSb(candidate);
                open.append("\r\n");
                close.setString("--");
                close.appendSb(candidate);
                close.append("--");
                p = find(body, n, open.getString(), open.getSize());
            }
        }
    }
    // A boundary with 8-bit bytes is retried in its ANSI form. The boundary is rewritten to 7 bits
    // after the loop.
    if (!p && !boundary.is7bit(0)) {
        if (detail) log.logInfo("Still looking for the boundary: Searching using ANSI instead...");
        StringBuffer ansi;
        ansi.setSb(boundary);
        ansi.utf8ToAnsi();
        open.setString("--");
        open.appendSb(ansi);
        open.append("\r\n");
        close.setString("--");
        close.appendSb(ansi);
        close.append("--");
        p = find(body, n, open.getString(), open.getSize());
        usedAnsi = true;
    }
    // With no boundary found, the whole body is stored as text on the multipart entity and no
    // parts are made.
    if (!p) {
        if (detail) log.logInfo("No boundary found -- loading the body with all that follows.");
        setBodyBytes(entity, body, n, entity.charset(), true, log);
        return;
    }
    if (detail) log.logInfo("The boundary string was found, continuing to parse MIME...");
    const char* const end = body + n;
    for (;;) {
        const char* q = p + open.getSize();
        const uint32_t rest = static_cast<uint32_t>(end - q);
        bool lastPass = false;
        const char* x = nextDelimiter(q, rest, open, close, lastPass);
        // The line break before a delimiter belongs to the delimiter; adjacent
        // delimiters make the length negative.
        const int64_t partLength = x ? (x - q) - (bareLf ? 1 : 2) : static_cast<int64_t>(rest);
        // Parts of four bytes or fewer are skipped. For boundary "b", "--b\r\nHi\r\n--b--" gives x
        // - q = 4 and a length of 2, so no part is made.
        if (partLength > 4) {
            MimeMessage2* child = MimeMessage2::createNew();
            if (!child) break;
            // The child shares the clue buffer and the log, and starts with a fresh wasReally1252.
            Load childLoad{load.repairLineEndings, load.isUtf8, load.charsetClue, log, load.depth + 1, false};
            loadEntity(*child, q, static_cast<uint32_t>(partLength), childLoad);
            // Only the first stored part keeps its raw bytes, before any parsing, as signed text.
            if (firstSigned) {
                child->setRawSignedText(q, static_cast<uint32_t>(partLength));
                firstSigned = false;
            }
            // A child that cannot be appended is deleted and the splitting stops. Parts already
            // appended stay.
            if (!entity.appendPart(child)) {
                delete child;
                break;
            }
        }
        // A closing delimiter, or the lack of any delimiter (when the rest became the last part),
        // ends the split.
        if (lastPass || !x) break;
        p = x;
    }
    if (usedAnsi) {
        StringBuffer sevenBit;
        for (uint32_t i = 0; i < boundary.getSize(); ++i) {
            unsigned char b = boundary.charAt(i);
            // Each byte above 0x80 is moved down by 0x80 and clamped to '0'..'z': 0xE9 becomes
            // 'i', and 0x81 becomes '0'. A byte of exactly 0x80 is kept.
            if (b > 0x80) {
                const int shifted = b - 0x80;
                b = static_cast<unsigned char>(shifted < '0' ? '0' : shifted > 'z' ? 'z' : shifted);
            }
            sevenBit.appendChar(static_cast<char>(b));
        }
        entity.setBoundary(sevenBit.getString(), log);
    }
}

void parseLeaf(MimeMessage2& entity, const StringBuffer& encoding, const char* body, uint32_t n,
               const StringBuffer& contentType, Load& load) {
    LogBase& log = load.log;
    const bool detail = log.verboseMime;
    _tvCharset charset;
    charset.copyFrom(entity.charset());
    if (detail) {
        log.logData("contentType", contentType.getString());
        log.logData("charset", charset.getName());
    }
    const int cp = charset.getCodePage();
    // Only the first leaf with a charset other than none, UTF-8 or code page 20127 fills the
    // shared clue.
    if (load.charsetClue.getSize() == 0 && cp != 0 && cp != 65001 && cp != 20127) {
        load.charsetClue.append(charset.getName());
        if (detail) log.logData("charsetClue", load.charsetClue.getString());
    }
    // Media types that carry no characters, and attachments below, lose their charset, so their
    // bodies are stored without conversion.
    if (contentType.containsSubstringNoCase("image/") || contentType.containsSubstringNoCase("audio/") ||
        contentType.containsSubstringNoCase("video/") || contentType.containsSubstringNoCase("application/")) {
        if (detail) {
            log.logInfo("clearing charset based on content-type.");
            log.logInfo("treating body as binary (non-character) data.");
        }
        charset.clear();
    }
    const bool attachment = entity.isAttachment();
    if (attachment) {
        if (detail) log.logInfo("treating body as binary data because of attachment status.");
        charset.clear();
    }
    if (detail) log.logDataLong("bIsAttachment", attachment ? 1 : 0);
    const bool hasNul = std::memchr(body, 0, n) != nullptr;
    bool isText = false;
    if (!attachment) {
        // For text/ and application/xml types a zero byte rules out text unless the charset is
        // code page 1200 or 1201. With no content type, any zero byte rules it out, and other
        // types are never text.
        if (contentType.containsSubstringNoCase("text/") || contentType.containsSubstringNoCase("application/xml"))
            isText = !(charset.getCodePage() != 1200 && charset.getCodePage() != 1201 && hasNul);
        else if (contentType.getSize() == 0)
            isText = !hasNul;
    }
    _tvCharset bodyCharset;
    // Code page 20127 bodies are decoded as 28591.
    if (charset.getCodePage() == 20127)
        bodyCharset.setByCodePage(28591);
    else
        bodyCharset.copyFrom(charset);
    load.wasReally1252 = false;

    // An HTML body with no charset is decoded once to read its META tag. It is decoded again below
    // with the charset found there, and only the entity's charset changes, not its header.
    if (!attachment && contentType.containsSubstringNoCase("text/html") && charset.getCodePage() == 0) {
        if (detail) log.logInfo("No charset specified.  Trying to get HTML charset via META tag..");
        setMimeBodyByEncoding(entity, encoding, body, n, bodyCharset, isText, load);
        const DataBuffer& decoded = entity.getBodyRef();
        StringBuffer html;
        html.appendN(reinterpret_cast<const char*>(decoded.getData()), decoded.getSize());
        StringBuffer metaCharset;
        HtmlHelp::findMetaCharset(html.getString(), metaCharset);
        if (metaCharset.getSize()) {
            if (detail) log.logData("charsetFromMetaTag", metaCharset.getString());
            if (metaCharset.equalsIgnoreCase("unicode") || metaCharset.equalsIgnoreCase("utf-16")) {
                // A "unicode" or "utf-16" META on a body with no zero byte in its first 1000
                // decoded bytes is read as windows-1252.
                const uint32_t probe = decoded.getSize() < 1000 ? decoded.getSize() : 1000;
                if (!std::memchr(decoded.getData(), 0, probe)) {
                    if (detail) log.logInfo("Must not really be unicode HTML, no zero bytes found...");
                    metaCharset.setString("windows-1252");
                }
            }
            _tvCharset named;
            named.setByName(metaCharset.getString());
            entity.setCharsetOnly(named);
            bodyCharset.copyFrom(named);
        }
    }
    if (detail) {
        log.logData("encoding", encoding.getString());
        log.logDataLong("entireBodyLen", static_cast<int32_t>(n));
        log.logData("charset", bodyCharset.getName());
        log.logDataLong("isText", isText ? 1 : 0);
    }
    setMimeBodyByEncoding(entity, encoding, body, n, bodyCharset, isText, load);
    if (detail) log.logDataLong("wasReally1252", load.wasReally1252 ? 1 : 0);
    // This rewrites the Content-Type header with the windows-1252 charset.
    if (load.wasReally1252) entity.setCharsetName("windows-1252", log);

    const char* start = body;
    const char* const end = body + n;
    while (start < end && (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n')) ++start;
    // A body starting "<x-html>" after leading whitespace is relabelled. All other parameters are
    // passed as null, so the field becomes "text/html; charset=us-ascii" and the entity's charset
    // is cleared.
    if (end - start >= 8 && strncasecmp(start, "<x-html>", 8) == 0 && !entity.isMediaType("text/html"))
        entity.setContentType("text/html", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, log);
}

void parseMimeBody(MimeMessage2& entity, const StringBuffer& encoding, const char* body, uint32_t n, Load& load) {
    LogContextExitor context(load.log, "parseMimeBody");
    // Read before any branch, so the first part of a multipart/signed body keeps its raw bytes.
    const bool firstSigned = entity.isMultipartSigned();
    if (!body) {
        entity.clearBody();
        return;
    }
    StringBuffer contentType;
    entity.header().getFieldValueN("content-type", 12, contentType);
    StringBuffer boundary;
    entity.getBoundary(boundary);
    // A multipart type without a boundary falls through and is stored as a leaf.
    if (entity.isMultipart() && boundary.getSize() != 0) {
        // At the depth limit the body is stored whole as text, and nothing deeper is made.
        if (load.depth >= kMaxMimeDepth) {
            load.log.logError("MIME nested too deeply: this multipart keeps its body unsplit.");
            setBodyBytes(entity, body, n, entity.charset(), true, load.log);
            return;
        }
        parseMultipart(entity, body, n, load, firstSigned);
        return;
    }
    parseLeaf(entity, encoding, body, n, contentType, load);
}

bool loadEntity(MimeMessage2& entity, const char* text, uint32_t length, Load& load) {
    LogBase& log = load.log;
    LogContextExitor context(log, "loadMimeComplete");
    const bool detail = log.verboseMime;
    // Clearing first means a failed or empty load leaves no old fields, body or parts behind.
    entity.clear();
    if (!text) return false;
    HeaderEnd h(text, length);
    findEndOfHeader(h, load.repairLineEndings, log);
    const int knownCodePage = load.isUtf8 ? 65001 : 0;
    if (h.end) {
        if (detail) log.logInfo("Found end-of-header.");
        const uint32_t terminatorLength = static_cast<uint32_t>(std::strlen(h.terminator));
        if (h.end > h.text) {
            // The header text passed includes its terminator. An end at the very start (text
            // opening with CRLF) loads no header, so every field stays empty.
            entity.header().loadMimeHeaderText(h.text, static_cast<uint32_t>(h.end - h.text) + terminatorLength,
                                               h.terminator, knownCodePage, load.charsetClue, log);
            entity.refreshFromHeader(log);
        }
        const char* const end = h.text + h.length;
        const char* body = h.end;
        // Up to two line breaks, each CRLF or LF, are skipped from the terminator. "\r\n\r\n" and
        // "\n\n" both leave the body starting right after the blank line.
        for (int breaks = 0; breaks < 2; ++breaks) {
            if (end - body >= 2 && body[0] == '\r' && body[1] == '\n')
                body += 2;
            else if (body < end && body[0] == '\n')
                body += 1;
        }
        // A header with nothing after it gets no body, and the result is still true.
        if (body < end) {
            StringBuffer encoding;
            entity.getTransferEncoding(encoding);
            parseMimeBody(entity, encoding, body, static_cast<uint32_t>(end - body), load);
        }
        return true;
    }
    if (detail) log.logInfo("End-of-header not found.");
    if (h.length >= 2 && h.text[0] == '\r' && h.text[1] == '\n') {
        if (detail) log.logInfo("Parsing MIME assuming an empty header.  The default content-type is text/plain.");
        // With no end of header and a text that opens with CRLF, a text/plain header is assumed
        // and the whole text becomes the body.
        static const char kDefault[] = "Content-Type: text/plain";
        entity.header().loadMimeHeaderText(kDefault, sizeof(kDefault) - 1, nullptr, 0, load.charsetClue, log);
        entity.refreshFromHeader(log);
        setBodyBytes(entity, h.text, h.length, entity.charset(), true, log);
        return true;
    }
    if (detail) log.logInfo("Assuming the entire MIME message is a header with no body.");
    // A header-only text of more than 20,000,000 bytes is rejected; the entity is left cleared and
    // the result is false.
    if (h.length > kMaxHeaderOnlyText) {
        log.logError("Header larger than 20MB?  This cannot be MIME...");
        entity.clear();
        return false;
    }
    entity.header().loadMimeHeaderText(h.text, h.length, nullptr, knownCodePage, load.charsetClue, log);
    entity.refreshFromHeader(log);
    return true;
}

}   // namespace

void setBodyBytes(MimeMessage2& entity, const void* bytes, uint32_t length, const _tvCharset& charset, bool isText,
                  LogBase& log) {
    (void)log;
    DataBuffer& body = entity.getBodyRef();
    body.clear();
    if (bytes && length) body.append(bytes, length);
    // Non-text bodies are kept byte for byte.
    if (!isText) return;
    int cp = charset.getCodePage();
    if (cp == 65001) return;
    const bool sevenBit = first8kAre7bit(body);
    // With no charset, a 7-bit body is kept. Otherwise a 0xC2/0xC3 pair makes it UTF-8, and
    // anything else is converted from code page 28591.
    if (cp == 0) {
        if (sevenBit) return;
        cp = hasUtf8Pair(body) ? 65001 : 28591;
    }
    // A single-byte label (code page 20127, 28591 to 28605, or 1250 to 1258) on an 8-bit body that
    // passes looksLikeUtf8 is kept as UTF-8. An example is a windows-1252 label on text holding C3
    // A9.
    if ((cp == 20127 || (cp >= 28591 && cp <= 28605) || (cp >= 1250 && cp <= 1258)) && !sevenBit &&
        body.looksLikeUtf8(cp))
        cp = 65001;
    if (cp == 0 || cp == 65001) return;
    replaceBodyWithUtf8(body, cp);
}

bool loadMimeComplete(MimeMessage2& entity, const char* text, uint32_t length, bool repairLineEndings,
                      StringBuffer& charsetClue, LogBase& log, bool isUtf8) {
    // The root entity starts at depth 0 with the flag cleared.
    Load load{repairLineEndings, isUtf8, charsetClue, log, 0, false};
    return loadEntity(entity, text, length, load);
}

void loadMimeFromText(MimeMessage2& entity, const StringBuffer& text, LogBase& log, bool isUtf8) {
    StringBuffer clue;
    // Line-ending repair is on, and the charset clue is discarded after the load.
    loadMimeComplete(entity, text.getString(), text.getSize(), true, clue, log, isUtf8);
}

bool loadMimeFromBytes(MimeMessage2& entity, const DataBuffer& bytes, LogBase& log) {
    StringBuffer clue;
    // Line-ending repair is off and the bytes are not taken as UTF-8; the clue is discarded.
    return loadMimeComplete(entity, reinterpret_cast<const char*>(bytes.getData()), bytes.getSize(), false, clue, log,
                            false);
}
