/*
 * Parses raw MIME header text into an owned, ordered list of fields and writes such a list back
 * out as MIME text. loadMimeHeaderText finds where the header ends and repairs line ends. It then
 * asks decideCodePage for the page of any raw 8-bit bytes and unfolds the lines, and storeField
 * converts each field to UTF-8 and keeps it. getMimeHeader encodes each kept field for a charset,
 * falling back to the page saved by the last load. The remaining methods look up, set, merge and
 * remove fields by case-insensitive name, and some keep only the first field of a name.
 */
#include "email/mime/MimeHeader.h"

#include <cstring>
#include <strings.h>

#include "email/mime/MimeField.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/Wildcard.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"

namespace {

// Returns the first exact occurrence of what within n bytes, or null when n is shorter than what.
// memchr jumps to each candidate first byte, and memcmp confirms the rest.
const char* findBytes(const char* p, uint32_t n, const char* what) {
    const size_t k = std::strlen(what);
    if (n < k) return nullptr;
    const char* last = p + n - k;
    for (const char* q = p; q <= last; ++q) {
        q = static_cast<const char*>(std::memchr(q, what[0], static_cast<size_t>(last - q) + 1));
        if (!q) return nullptr;
        if (std::memcmp(q, what, k) == 0) return q;
    }
    return nullptr;
}

// Case-insensitive scan that tries every start offset where what still fits in n bytes.
const char* findNoCase(const char* p, uint32_t n, const char* what) {
    const size_t k = std::strlen(what);
    for (uint32_t i = 0; i + k <= n; ++i)
        if (strncasecmp(p + i, what, k) == 0) return p + i;
    return nullptr;
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// True when every CR or LF is the start of CR LF followed by a space or tab. For example, "a\r\n
// b" passes, while "a\nb" and a break in the last two bytes fail.
bool breaksAreFolds(const char* s, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!isLineBreak(s[i])) continue;
        if (i + 2 >= n || s[i] != '\r' || s[i + 1] != '\n' || !isBlank(s[i + 2])) return false;
        ++i;
    }
    return true;
}

// A line break in a written field that is not a fold (CR LF and a blank) would end the
// field: what follows would stand as a header line of its own, or end the header. Each
// such run of CR and LF becomes a fold, so its text stays in the field; one at the end
// is dropped.
void keepBreaksInsideField(StringBuffer& field) {
    const char* s = field.getString();
    const uint32_t n = field.getSize();
    // A field already made only of folds is left untouched. Otherwise "To: a\nb\r\n" becomes "To:
    // a\r\n b", and the trailing break is dropped.
    if (breaksAreFolds(s, n)) return;
    StringBuffer folded;
    for (uint32_t i = 0; i < n;) {
        if (!isLineBreak(s[i])) {
            folded.appendChar(s[i++]);
            continue;
        }
        while (i < n && isLineBreak(s[i])) ++i;
        if (i == n) break;
        // When a blank already follows the run, only CR LF is added and the blank is copied next,
        // so "a\n\n b" becomes "a\r\n b".
        folded.append(isBlank(s[i]) ? "\r\n" : "\r\n ");
    }
    field.takeFrom(folded);
}

// Conversion problems go to a LogNull, so trial conversions made by fits leave no log entries.
bool convertToUtf8(int codePage, const char* p, uint32_t n, DataBuffer& out) {
    LogNull quiet;
    EncodingConvert converter;
    return converter.EncConvert(codePage, 65001, reinterpret_cast<const uint8_t*>(p), n, out, quiet);
}

bool fits(int codePage, const StringBuffer& text) {
    DataBuffer scratch;
    // A page fits when the whole text converts to UTF-8 without error; page 0 never fits.
    return codePage != 0 && convertToUtf8(codePage, text.getString(), text.getSize(), scratch);
}

void convertInPlace(int codePage, StringBuffer& text) {
    DataBuffer utf8;
    // The success result is not checked; the text is replaced by whatever the converter produced.
    convertToUtf8(codePage, text.getString(), text.getSize(), utf8);
    text.clear();
    text.appendDb(utf8);
}

// The page named by the charset of the first encoded word of the given kind.
int encodedWordPage(const StringBuffer& header, char kind) {
    const char* h = header.getString();
    // The charset name runs from the first "=?" to the earliest "?Q?" or "?q?" (for kind 'Q')
    // after it. For example, "=?utf-8?Q?..." gives "utf-8", which charsetNameToCodePage maps. A
    // missing name gives 0.
    const char* open = std::strstr(h, "=?");
    if (!open) return 0;
    const char upper[4] = {'?', kind, '?', 0};
    const char lower[4] = {'?', static_cast<char>(kind + 32), '?', 0};
    const char* a = std::strstr(open + 2, upper);
    const char* b = std::strstr(open + 2, lower);
    const char* end = a && (!b || a < b) ? a : b;
    if (!end) return 0;
    StringBuffer name;
    name.appendN(open + 2, static_cast<uint32_t>(end - open - 2));
    return _tvCharset::charsetNameToCodePage(name);
}

bool isImprobableAnsi(unsigned char b) {
    // Counts as improbable when it appears as raw ANSI; decideCodePage uses the count to prefer
    // UTF-8.
    return b == 0x81 || b == 0x83 || (b >= 0x85 && b <= 0x8C) || (b >= 0xA4 && b <= 0xA8) ||
           (b >= 0xAA && b <= 0xAD) || (b >= 0xAF && b <= 0xBF);
}

struct NamedPage {
    const char* name;
    int codePage;
};
// Tried in this order against the whole text, so the first name found whose page fits the header
// wins.
constexpr NamedPage kNamedPages[] = {
    {"GB2312", 936}, {"shift_jis", 932}, {"Windows-31J", 932}, {"ks_c_5601-1987", 949},
    {"windows-874", 874}, {"big5", 950}, {"gbk", 936}, {"euc-kr", 51949},
};

}   // namespace

// The field array is marked as owning its MimeField objects.
MimeHeader::MimeHeader() { m_fields.ownsItems = true; }

void MimeHeader::clear() {
    m_fields.removeAllObjects();
    // Resets the saved page so getMimeHeader falls back to the charset it is given.
    m_detectedCodePage = 0;
}

int MimeHeader::decideCodePage(const StringBuffer& header, const char* text, uint32_t length, int knownCodePage,
                               const StringBuffer& charsetClue, LogBase& log) const {
    const bool detail = log.verboseMime;
    // Encoded words decide alone: Q is checked before B. The result is the page of the first
    // word's charset, which may be 0 if the name is unknown, and no later step runs.
    if (header.containsSubstring("?Q?") || header.containsSubstring("?q?")) {
        if (detail) log.logInfo("Header contains Q-encoding.");
        const int cp = encodedWordPage(header, 'Q');
        if (detail) log.logDataLong("DetectedCodePageQ", cp);
        return cp;
    }
    if (header.containsSubstring("?B?") || header.containsSubstring("?b?")) {
        if (detail) log.logInfo("Header contains B-encoding.");
        const int cp = encodedWordPage(header, 'B');
        if (detail) log.logDataLong("DetectedCodePageB", cp);
        return cp;
    }
    if (header.is7bit(0)) {
        if (detail) log.logInfo("Header is entirely 7-bit with no Q or B encodings");
        return 0;
    }
    if (detail) log.logInfo("Header contains 8bit chars");
    int cp = knownCodePage;
    // A caller-known page is used as given, without testing whether the header converts under it.
    if (cp != 0) return cp;

    const char* h = header.getString();
    const uint32_t hn = header.getSize();
    // First looks for a charset name inside the header itself. For example, "windows-1251" gives
    // digit '1', so page 1251 is used if the header converts under it.
    if (const char* w = findNoCase(h, hn, "windows-125")) {
        const char digit = w + 11 < h + hn ? w[11] : 0;
        if (digit >= '0' && digit <= '8' && fits(1250 + (digit - '0'), header)) {
            if (detail) log.logInfo("Detecting windows-125* code page.");
            cp = 1250 + (digit - '0');
        }
    } else if (const char* iso = findNoCase(h, hn, "iso-8859-")) {
        const char digit = iso + 9 < h + hn ? iso[9] : 0;
        if (digit >= '1' && digit <= '8' && fits(28590 + (digit - '0'), header)) {
            if (detail) log.logInfo("Detecting iso-8859-* code page.");
            cp = 28590 + (digit - '0');
        }
    } else if (findNoCase(h, hn, "koi8-r")) {
        if (fits(20866, header)) cp = 20866;
    } else if (findNoCase(h, hn, "koi8-u")) {
        if (fits(21866, header)) cp = 21866;
    }
    // tryName only acts while no page has been chosen. It searches the whole text, which can
    // extend past the header, and needs the header to convert.
    auto tryName = [&](const char* name, int page) {
        if (cp == 0 && findNoCase(text, length, name) && fits(page, header)) cp = page;
    };
    for (const NamedPage& np : kNamedPages) tryName(np.name, np.codePage);
    if (findNoCase(text, length, "iso-8859-")) {
        char name[] = "iso-8859-2";
        for (char d = '2'; d <= '9'; ++d) {
            name[9] = d;
            tryName(name, 28590 + (d - '0'));
        }
    }
    if (findNoCase(text, length, "windows-125")) {
        char name[] = "windows-1250";
        for (char d = '0'; d <= '7'; ++d) {
            name[11] = d;
            tryName(name, 1250 + (d - '0'));
        }
    }
    if (findNoCase(text, length, "koi8-")) {
        tryName("koi8-r", 20866);
        tryName("koi8-u", 21866);
    }
    if (cp != 0 && detail) log.logDataLong("DetectedCodePage", cp);
    // The clue is used without a fits test, and it is logged even when verbose MIME logging is
    // off.
    if (cp == 0 && charsetClue.getSize() != 0) {
        StringBuffer clue;
        clue.setSb(charsetClue);
        cp = _tvCharset::charsetNameToCodePage(clue);
        log.logData("usingCharsetClue", charsetClue.getString());
    }
    if (cp != 0) return cp;
    // A byte C2 or C3 followed by a byte of 0x80 or more is taken as a UTF-8 two-byte sequence,
    // for example C3 A9.
    for (uint32_t i = 0; i + 1 < hn; ++i) {
        const auto b = static_cast<unsigned char>(h[i]);
        if ((b == 0xC2 || b == 0xC3) && static_cast<unsigned char>(h[i + 1]) >= 0x80) {
            if (detail) log.logInfo("Probably utf-8");
            return 65001;
        }
    }
    if (detail) log.logInfo("No code page detected yet, check to see if header is valid ANSI...");
    cp = Psdk::getAnsiCodePage();
    if (fits(cp, header)) {
        if (detail) log.logInfo("All of the bytes are valid ANSI chars.");
        uint32_t high = 0, improbable = 0;
        for (uint32_t i = 0; i < hn; ++i) {
            const auto b = static_cast<unsigned char>(h[i]);
            if (b < 0x80) continue;
            ++high;
            if (isImprobableAnsi(b)) ++improbable;
        }
        if (detail) {
            log.logDataLong("num_8bit_chars", static_cast<int32_t>(high));
            log.logDataLong("num_improbable_ansi", static_cast<int32_t>(improbable));
        }
        // For example, 2 high bytes with 1 improbable switches to UTF-8, and so do 8 high bytes
        // with 3 improbable. With 20 high bytes and 3 improbable the ANSI page stays.
        if ((high <= 3 && improbable >= 1) || (high <= 10 && improbable >= 3) || improbable >= 4) {
            if (detail) log.logInfo("Using utf-8 because of improbable ANSI bytes...");
            cp = 65001;
        }
        return cp;
    }
    if (detail) log.logInfo("Not ANSI, checking some common code pages...");
    // Last resort when even the ANSI page fails: the first of two fixed pages that fits, else 0,
    // so storeField converts from the ANSI page.
    if (fits(28591, header)) return 28591;
    if (fits(28592, header)) return 28592;
    return 0;
}

void MimeHeader::loadMimeHeaderText(const char* text, uint32_t length, const char* endMarker, int knownCodePage,
                                    const StringBuffer& charsetClue, LogBase& log) {
    LogContextExitor context(log, "loadMimeHeaderText");
    clear();
    if (!text) return;
    const bool detail = log.verboseMime;
    if (detail) {
        log.logDataLong("alreadyKnownCodePage", knownCodePage);
        log.logData("charsetClue", charsetClue.getString());
    }
    // With no end marker given, the default end is CR LF CR LF, and the header excludes it.
    const char* marker = endMarker ? endMarker : "\r\n\r\n";
    StringBuffer header;
    const char* end = findBytes(text, length, marker);
    if (end) {
        header.appendN(text, static_cast<uint32_t>(end - text));
        // Line ends are rewritten only when no CR LF occurs at all, so a header with mixed endings
        // keeps them. The unfolding loop accepts CR, LF or CR LF.
        if (!header.containsSubstring("\r\n")) {
            if (detail) log.logInfo("No CRLF's found in header.  Converting line endings to CRLF.");
            header.toCrlf();
        }
    } else {
        const char* lflf = findBytes(text, length, "\n\n");
        const char* fallback = nullptr;
        // The first LF CR LF or CR LF CR found is used as the end, unless an LF LF comes earlier.
        // LF LF is used alone only when neither is present.
        if ((fallback = findBytes(text, length, "\n\r\n"))) {
            log.logInfo("Found LFCRLF to terminate MIME header, but not CRLFCRLF.");
            if (lflf && lflf < fallback) fallback = lflf;
        } else if ((fallback = findBytes(text, length, "\r\n\r"))) {
            log.logInfo("Found CRLFCR to terminate MIME header, but not CRLFCRLF.");
            if (lflf && lflf < fallback) fallback = lflf;
        } else if ((fallback = lflf)) {
            log.logInfo("Found LFLF to terminate MIME header, but not CRLFCRLF.");
        }
        if (fallback) {
            header.appendN(text, static_cast<uint32_t>(fallback - text));
        } else {
            if (detail) log.logInfo("No end-of-header double CRLF found.");
            // Without any end, the whole text is taken, its line ends are rewritten, and the text
            // is cut at the marker if it now appears.
            header.appendN(text, length);
            header.toCrlf();
            header.truncateAtSubstring(marker, false);
        }
        header.toCrlf();
    }

    int cp = decideCodePage(header, text, length, knownCodePage, charsetClue, log);
    const bool sevenBit = header.is7bit(0) && !header.containsSubstring("?Q?") &&
                          !header.containsSubstring("?q?") && !header.containsSubstring("?B?") &&
                          !header.containsSubstring("?b?");
    // Raw escape sequences in a header that is plain 7-bit, or already judged page 50220, are
    // decoded as a whole. Page 65001 is then recorded so storeField does not convert the fields a
    // second time.
    if ((sevenBit || cp == 50220) &&
        (header.containsSubstring("\x1b$B") || header.containsSubstring("\x1b(B"))) {
        if (detail) log.logInfo("Detected raw iso-2022-jp in header.");
        convertInPlace(50222, header);
        cp = 65001;
    }
    m_detectedCodePage = cp;
    if (detail) log.logDataLong("FinalCodePageDecision", cp);

    // Unfolding: a line that begins with a blank continues the field before it; its
    // blanks stay, as the white space between two encoded words goes when they decode.
    const char* h = header.getString();
    const uint32_t hn = header.getSize();
    StringBuffer field;
    bool haveField = false;
    MimeField* firstContentType = nullptr;
    for (uint32_t pos = 0; pos < hn;) {
        uint32_t eol = pos;
        while (eol < hn && h[eol] != '\r' && h[eol] != '\n') ++eol;
        const char* line = h + pos;
        const uint32_t n = eol - pos;
        pos = eol;
        if (pos < hn && h[pos] == '\r') ++pos;
        if (pos < hn && h[pos] == '\n') ++pos;
        if (n == 0) continue;
        // A line beginning with "From " is skipped rather than parsed as a field.
        if (n >= 5 && std::memcmp(line, "From ", 5) == 0) continue;
        if (line[0] == ' ' || line[0] == '\t') {
            // Continuation lines are joined without their line break. A continuation before any
            // field is dropped.
            if (haveField) field.appendN(line, n);
            continue;
        }
        // Storing happens only when the next field starts, so the last field needs the call after
        // the loop. A false result stops parsing and keeps only the fields stored so far.
        if (haveField && !storeField(field, cp, false, firstContentType, log)) return;
        field.clear();
        field.appendN(line, n);
        haveField = true;
    }
    if (haveField) storeField(field, cp, true, firstContentType, log);
}

bool MimeHeader::storeField(StringBuffer& fieldText, int codePage, bool last, MimeField*& firstContentType,
                            LogBase& log) {
    MimeField* field = MimeField::createNewObject();
    if (!field) {
        // Only allocation failures return false. Fields whose contents MimeField rejects are
        // deleted and reported as success, so loading goes on.
        log.logError(last ? "Out-of-memory for MimeField" : "Out of memory allocating MimeField.");
        return false;
    }
    const bool detail = log.verboseMime;
    // Fields that are 7-bit, or already UTF-8, are kept as they are. A field with a UTF-8 byte
    // order mark only loses the mark and is not converted.
    if (!fieldText.is7bit(0) && codePage != 65001) {
        if (fieldText.containsSubstring("\xEF\xBB\xBF")) {
            if (detail) log.logInfo("Detected utf-8 BOM in header field.");
            fieldText.replaceAll("\xEF\xBB\xBF", "");
        } else {
            if (detail) {
                log.logDataLong("detectedCodePage", codePage);
                log.logInfo(last ? "Converting header field to utf-8 (2)" : "Converting header field to utf-8 (1)");
            }
            // Page 0 means none was detected, so the system ANSI page is used for the conversion.
            convertInPlace(codePage != 0 ? codePage : Psdk::getAnsiCodePage(), fieldText);
        }
    }
    if (detail) log.logData(last ? "unfoldedHeaderField2" : "unfoldedHeaderField1", fieldText.getString());
    if (!field->mfSetContents(fieldText, log)) {
        delete field;
        return true;
    }
    if (field->nameEquals("content-type")) {
        // A later Content-Type replaces the first in its place.
        if (firstContentType) {
            // Takes the name and value of the later field; the parameters of the first
            // Content-Type are replaced, not merged.
            firstContentType->setNameValue(field->getName(), field->valueSb().getString(), log);
            delete field;
            return true;
        }
        firstContentType = field;
    }
    if (!m_fields.appendPtr(field)) {
        delete field;
        log.logError("Out of memory allocating MimeField.");
        return false;
    }
    return true;
}

void MimeHeader::getMimeHeader(StringBuffer& out, const char* leaveOut, const _tvCharset& charset, bool contentOnly,
                               LogBase& log) const {
    LogContextExitor context(log, "getMimeHeader", log.verboseMime);
    _tvCharset used;
    // The given charset wins when it names a page. Otherwise the page detected at load time is
    // used, if there is one.
    if (charset.getCodePage() != 0 || m_detectedCodePage == 0)
        used.copyFrom(charset);
    else
        used.setByCodePage(m_detectedCodePage);
    // Page 65000 is written out as 65001.
    if (used.getCodePage() == 65000) used.setByCodePage(65001);
    const uint32_t leaveOutLength = leaveOut ? static_cast<uint32_t>(std::strlen(leaveOut)) : 0;
    const uint32_t start = out.getSize();
    StringBuffer scratch, line, attr, valueText, spare;
    for (int32_t i = 0; i < m_fields.getSize(); ++i) {
        const MimeField* field = getFieldAt(i);
        if (!field) continue;
        // leaveOut is a case-insensitive name prefix, so "X-" leaves out every field whose name
        // starts with x-.
        if (leaveOutLength && field->nameSb().beginsWithNoCaseN(leaveOut, leaveOutLength)) continue;
        if (contentOnly && !field->nameEquals("Content-Type") && !field->nameEquals("Content-Transfer-Encoding") &&
            !field->nameEquals("Content-Disposition"))
            continue;
        scratch.clear();
        line.clear();
        attr.clear();
        valueText.clear();
        spare.clear();
        // Each scratch buffer is emptied first so no text carries over from the previous field.
        field->mfGetEncoded2(scratch, used, log, line, attr, valueText, spare);
        // A line break inside an encoded value could otherwise end the header early when the
        // output is parsed.
        keepBreaksInsideField(scratch);
        out.appendSb(scratch);
        out.append("\r\n");
    }
    while (out.getSize() >= start + 2 && out.lastChar() == '\n') out.shorten(2);
}

MimeField* MimeHeader::getFieldAt(int32_t i) const { return static_cast<MimeField*>(m_fields.elementAt(i)); }

bool MimeHeader::getNameAt(int32_t i, StringBuffer& out) const {
    const MimeField* field = getFieldAt(i);
    if (!field) return false;
    field->getNameSb(out);
    return true;
}

MimeField* MimeHeader::findField(const char* name) const {
    // A null or empty name finds nothing. Otherwise the first field of the name is returned, even
    // when more follow.
    if (!name || !*name) return nullptr;
    for (int32_t i = 0; i < m_fields.getSize(); ++i) {
        MimeField* field = getFieldAt(i);
        if (field && field->nameEquals(name)) return field;
    }
    return nullptr;
}

bool MimeHeader::getFieldValue(const char* name, StringBuffer& out) const {
    const MimeField* field = findField(name);
    if (!field) return false;
    field->getValueSb(out);
    return true;
}

// For a name that need not end with a terminating zero: the field name must be exactly n bytes
// long and match it ignoring case.
bool MimeHeader::getFieldValueN(const char* name, uint32_t n, StringBuffer& out) const {
    if (!name || n == 0) return false;
    for (int32_t i = 0; i < m_fields.getSize(); ++i) {
        const MimeField* field = getFieldAt(i);
        if (field && field->nameSb().getSize() == n && field->nameSb().equalsIgnoreCaseN(name, n)) {
            field->getValueSb(out);
            return true;
        }
    }
    return false;
}

bool MimeHeader::getParamValue(const char* fieldName, const char* paramName, StringBuffer& out, LogBase& log) const {
    (void)log;
    out.clear();
    const MimeField* field = findField(fieldName);
    // A quick reject when paramName does not occur anywhere in the value.
    if (!field || !paramName || !field->valueSb().containsSubstringNoCase(paramName)) return false;
    ExtPtrArray pieces;
    pieces.ownsItems = true;
    field->valueSb().split(pieces, ';', true, true);
    for (int32_t i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* piece = pieces.sbAt(i);
        // Pieces without "=", such as the leading "text/plain", are skipped. For example,
        // 'text/plain; charset="utf-8"' with paramName "charset" gives utf-8.
        if (!piece || !piece->containsChar('=')) continue;
        StringBuffer name, value;
        piece->splitNameValue(name, value, false);
        name.trimWhitespace();
        value.trimWhitespace();
        if (!name.equalsIgnoreCase(paramName)) continue;
        // Only one pair of surrounding quotes is removed; backslash escapes inside are kept as
        // written.
        if (value.getSize() >= 2 && value.beginsWith("\"") && value.endsWith("\"")) {
            value.shorten(1);
            value.removeChunk(0, 1);
        }
        out.appendSb(value);
        return true;
    }
    return false;
}

bool MimeHeader::fieldValueMatches(const char* name, const char* pattern, bool caseInsensitive, LogBase& log) const {
    (void)log;
    for (int32_t i = 0; i < m_fields.getSize(); ++i) {
        const MimeField* field = getFieldAt(i);
        if (field && field->nameEquals(name) &&
            wildcardMatch(field->valueSb().getString(), pattern, !caseInsensitive))
            return true;
    }
    return false;
}

void MimeHeader::appendField(MimeField* field) {
    // The header takes ownership in every case; a field that cannot be appended is deleted.
    if (field && !m_fields.appendPtr(field)) delete field;
}

void MimeHeader::prependField(MimeField* field) {
    if (field) m_fields.insertAt(0, field);
}

void MimeHeader::setFieldEx(const char* name, const char* value, bool atStart, bool keepEmpty, LogBase& log) {
    if (!name) return;
    if (!value || (!*value && !keepEmpty)) {
        removeField(name, true);
        return;
    }
    // Trimming is only used to test for blankness; a non-blank value is stored untrimmed.
    StringBuffer trimmed(value);
    trimmed.trimWhitespace();
    if (trimmed.getSize() == 0 && !keepEmpty) {
        removeField(name, true);
        return;
    }
    // An existing field keeps its position, and every later field of the same name is deleted.
    if (MimeField* field = findFirstRemoveDuplicates(name)) {
        field->setNameValue(name, value, log);
        return;
    }
    MimeField* field = MimeField::createNewObject();
    // If the field cannot be allocated, nothing is set and no error is logged.
    if (!field) return;
    field->setNameValue(name, value, log);
    if (atStart)
        prependField(field);
    else
        appendField(field);
}

void MimeHeader::setFieldFrom(const MimeField& field, LogBase& log) {
    // Goes through setField, so an empty value removes the field of that name instead of copying
    // it.
    setField(field.getName(), field.valueSb().getString(), log);
}

void MimeHeader::mergeFrom(const MimeHeader& other, LogBase& log) {
    // When other holds several fields of one name, they collapse into one field holding the last
    // value.
    for (int32_t i = 0; i < other.getNumFields(); ++i)
        if (const MimeField* field = other.getFieldAt(i)) setFieldFrom(*field, log);
}

void MimeHeader::copyFrom(const MimeHeader& other, LogBase& log) {
    (void)log;
    clear();
    for (int32_t i = 0; i < other.getNumFields(); ++i)
        if (const MimeField* field = other.getFieldAt(i)) appendField(MimeField::clone(*field));
}

MimeField* MimeHeader::findFirstRemoveDuplicates(const char* name) {
    if (!name || !*name) return nullptr;
    MimeField* first = nullptr;
    int32_t kept = 0;
    // One pass that keeps the first field of the name and deletes the later ones.
    for (int32_t i = 0; i < m_fields.getSize(); ++i) {
        auto* field = getFieldAt(i);
        if (field && field->nameEquals(name)) {
            if (first) {
                delete field;
                continue;
            }
            first = field;
        }
        // Compacts in place: kept never passes i, so a slot is only overwritten after it has been
        // read. Null entries are kept.
        m_fields.setAt(kept++, field);
    }
    while (m_fields.getSize() > kept) m_fields.pop();
    return first;
}

void MimeHeader::removeField(const char* name, bool all) {
    if (!name) return;
    int32_t kept = 0;
    bool removed = false;
    for (int32_t i = 0; i < m_fields.getSize(); ++i) {
        auto* field = getFieldAt(i);
        // When all is false, only the first field of the name is deleted.
        if (field && field->nameEquals(name) && (all || !removed)) {
            delete field;
            removed = true;
            continue;
        }
        m_fields.setAt(kept++, field);
    }
    while (m_fields.getSize() > kept) m_fields.pop();
}

// The removed field is deleted, not returned.
void MimeHeader::removeFieldAt(int32_t i) { delete m_fields.removeAt(i); }

void MimeHeader::mergeFields(const char* name, LogBase& log) {
    (void)log;
    MimeField* first = findField(name);
    if (!first) return;
    StringBuffer joined;
    bool any = false;
    for (int32_t i = 0; i < m_fields.getSize(); ++i) {
        const MimeField* field = getFieldAt(i);
        if (!field || !field->nameEquals(name)) continue;
        // Values are joined with a bare comma, so "a" and "b" become "a,b". The result replaces
        // the first field's value, and the later fields are then deleted.
        if (any) joined.appendChar(',');
        joined.appendSb(field->valueSb());
        any = true;
    }
    first->setValue(joined.getString());
    findFirstRemoveDuplicates(name);
}

void MimeHeader::replaceInValues(const char* text, const char* replacement, LogBase& log) {
    if (!text || !*text) return;
    for (int32_t i = 0; i < m_fields.getSize(); ++i) {
        MimeField* field = getFieldAt(i);
        if (!field || !field->valueSb().containsSubstring(text)) continue;
        StringBuffer value;
        value.setSb(field->valueSb());
        // A null replacement deletes each occurrence of text.
        value.replaceAll(text, replacement ? replacement : "");
        field->setValue(value.getString());
        if (log.verboseLogging) {
            StringBuffer line("updated ");
            line.append3(field->getName(), " to [", value.getString());
            line.append("]");
            log.logInfo(line.getString());
        }
    }
}

void appendQuotedParamValue(StringBuffer& out, const char* value) {
    out.appendChar('"');
    for (const char* p = value ? value : ""; *p; ++p) {
        // For example, a"b is written as "a\"b", and a null value gives "".
        if (*p == '"') out.appendChar('\\');
        out.appendChar(*p);
    }
    out.appendChar('"');
}
