// RFC 2047 encoded words and RFC 2231 parameter values.
#include <cstring>
#include <strings.h>

#include "foundation/ArrayAlloc.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"
#include "text/UrlEncoding.h"

namespace {

// Mail programs label these charsets' text with B words.
constexpr const char* kBWordCharsets[] = {
    "shift_jis", "shift-jis", "Windows-31J", "iso-2022-jp", "euc-jp",      "euc-kr",       "iso-2022-kr", "gb2312",
    "gbk",       "hz-gb-2312", "euc-cn",     "cp-936",      "euc-tw",      "big5",         "cp-950",      "cp-932",
    "tis-620",   "windows-874", "iso-8859-9", "windows-1254", "iso-8859-6", "windows-1256", "cp-1256",
};

// Conversion messages go to a LogNull and are dropped; every caller here ignores the returned
// flag, so a failed conversion just leaves out with whatever EncConvert wrote.
bool convertBytes(int from, int to, const void* bytes, uint32_t n, DataBuffer& out) {
    LogNull quiet;
    EncodingConvert converter;
    return converter.EncConvert(from, to, static_cast<const uint8_t*>(bytes), n, out, quiet);
}

// A run counts as blank only when every byte is a space or tab; writeWords checks for length 0
// before calling, so the empty case never reaches here.
bool isBlankRun(const char* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t') return false;
    return true;
}

// Folded white space, which separates two encoded words without being part of the text.
bool isLinearWhiteSpace(const char* p, uint32_t n) {
    // CR and LF count too, so a folded break such as "?=\r\n =?" between two words is recognised
    // as a separator.
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') return false;
    return true;
}

// Matches "?Q?", "?q?", "?B?" or "?b?", the middle of an encoded word. The memchr pass skips the
// scan when no '?' is present, and the bound i + 3 <= n keeps p[i + 2] inside the n bytes.
bool holdsEncodedWordMarker(const char* p, uint32_t n) {
    if (!std::memchr(p, '?', n)) return false;
    for (uint32_t i = 0; i + 3 <= n; ++i) {
        if (p[i] == '?' && p[i + 2] == '?' && (p[i + 1] == 'Q' || p[i + 1] == 'q' || p[i + 1] == 'B' || p[i + 1] == 'b'))
            return true;
    }
    return false;
}

// Bounded search of [p, end): memchr jumps to the next copy of the first character and memcmp
// checks the rest; the loop's ++p steps past a failed candidate. Example: "=?" in "a=b=?x" tries
// index 1, fails, then matches at 3.
const char* findText(const char* p, const char* end, const char* what) {
    const size_t n = std::strlen(what);
    if (static_cast<size_t>(end - p) < n) return nullptr;
    for (const char* last = end - n; p <= last; ++p) {
        p = static_cast<const char*>(std::memchr(p, what[0], static_cast<size_t>(last - p) + 1));
        if (!p) return nullptr;
        if (std::memcmp(p, what, n) == 0) return p;
    }
    return nullptr;
}

// Cuts a long value into word-sized pieces: 30 UTF-16 units, then on to the next space,
// so every later piece begins with a space. Each piece goes back to the value's page.
template <typename WriteWord>
void forEachPiece(const void* bytes, uint32_t length, int codePage, WriteWord writeWord) {
    // Cutting in UTF-16 units (page 1200, little-endian, hence the 0x20 then 0 test) counts
    // characters rather than bytes, so no multibyte character is split.
    DataBuffer utf16;
    convertBytes(codePage, 1200, bytes, length, utf16);
    const uint32_t units = utf16.getSize() / 2;
    if (units == 0) return;
    const auto* u = utf16.getData();
    bool first = true;
    for (uint32_t start = 0; start < units;) {
        // Example: 70 units with spaces at 35 and 50. The first piece is [0,35): the cut at 30
        // runs on to the space at 35. The second starts there, cuts at 65, finds no space and runs
        // to 70. Without any space, the rest of the value is one piece.
        uint32_t end = start + 30 < units ? start + 30 : units;
        while (end < units && !(u[2 * end] == 0x20 && u[2 * end + 1] == 0)) ++end;
        DataBuffer piece;
        convertBytes(1200, codePage, u + 2 * start, 2 * (end - start), piece);
        writeWord(piece, first);
        first = false;
        start = end;
    }
}

// A value as one word, or as several joined by CR LF TAB when it is longer than 60
// bytes; blank values stay as they are.
template <typename WriteWord>
void writeWords(const void* bytes, uint32_t length, int codePage, StringBuffer& out, WriteWord writeWord) {
    // The blank check comes first so a whitespace-only value is never encoded. The 60 limit counts
    // bytes in the value's own page, and only longer values are converted; code page 0 is read as
    // UTF-8 (65001) only on that path.
    if (!bytes || length == 0) return;
    if (isBlankRun(static_cast<const char*>(bytes), length)) {
        out.appendN(static_cast<const char*>(bytes), length);
        return;
    }
    if (length <= 60) {
        writeWord(bytes, length);
        return;
    }
    forEachPiece(bytes, length, codePage == 0 ? 65001 : codePage, [&](const DataBuffer& piece, bool first) {
        if (!first) out.append("\r\n\t");
        writeWord(piece.getData(), piece.getSize());
    });
}

// One decoded unit of a header value: a plain run, or an encoded word's bytes with its charset.
struct Segment {
    // Points into the walked header value and is valid only during the emit call; nothing is
    // owned.
    const char* bytes;
    uint32_t length;
    const char* charset;   // null for a plain run
    uint32_t charsetLength;
    bool base64;
};

// Walks a header value, handing every plain run and encoded word to emit in order. The
// blanks between two encoded words and the blanks leading the whole value go; a plain
// run next to a word keeps its blanks. A malformed word ends the walk.
template <typename Emit>
void walkEncodedWords(const char* value, uint32_t length, Emit emit) {
    // afterWord records that an encoded word has been emitted. Trace for "=?utf-8?Q?a?=
    // =?utf-8?Q?b?= c": "a" is emitted, the single space before the next "=?" is dropped, "b" is
    // emitted, then " c" follows with its blank, because no "=?" comes after it.
    const char* p = value;
    const char* const end = value + length;
    bool afterWord = false;
    while (p < end) {
        const char* open = findText(p, end, "=?");
        const char* runEnd = open ? open : end;
        const bool atStart = p == value;
        const char* run = p;
        // Dropping needs a following "=?", so blanks after the last word stay. Only blanks at the
        // very start of the value are trimmed, and there CR and LF are kept.
        if (afterWord && open && isLinearWhiteSpace(run, static_cast<uint32_t>(runEnd - run))) {
            run = runEnd;
        } else if (atStart) {
            while (run < runEnd && (*run == ' ' || *run == '\t')) ++run;
        }
        if (run < runEnd) emit(Segment{run, static_cast<uint32_t>(runEnd - run), nullptr, 0, false});
        if (!open) return;
        // The charset runs to the first '?'. Any letter other than B or b selects the Q decoder.
        // Each early return drops everything from this "=?" onward, while runs already emitted
        // remain.
        const char* charset = open + 2;
        const char* q1 = static_cast<const char*>(std::memchr(charset, '?', static_cast<size_t>(end - charset)));
        if (!q1 || q1 + 1 >= end) return;
        const bool base64 = q1[1] == 'B' || q1[1] == 'b';
        if (q1 + 2 >= end || q1[2] != '?' || q1 + 3 >= end) return;
        const char* text = q1 + 3;
        // The search for "?=" begins after "?X?", so the closing mark cannot match the markers
        // themselves.
        const char* close = findText(text, end, "?=");
        if (!close) return;
        emit(Segment{text, static_cast<uint32_t>(close - text), charset, static_cast<uint32_t>(q1 - charset), base64});
        afterWord = true;
        p = close + 2;
    }
}

// Empty words add nothing. A null block from either decoder adds nothing, and each block is handed
// back with freeByteArray.
void decodeWordBytes(const Segment& s, DataBuffer& out) {
    if (s.length == 0) return;
    if (s.base64) {
        uint32_t n = 0;
        unsigned char* bytes = ContentCoding::decodeBase64ToBytes(s.bytes, s.length, n);
        if (bytes) out.append(bytes, n);
        freeByteArray(bytes);
    } else {
        uint32_t n = 0;
        unsigned char* bytes = ContentCoding::qDecode(s.bytes, s.length, &n);
        if (bytes) out.append(bytes, n);
        freeByteArray(bytes);
    }
}

// A word's charset name without an RFC 2231 language ("utf-8*en"); "8bit" reads as UTF-8.
void wordCharsetName(const Segment& s, StringBuffer& name) {
    // Example: "utf-8*en" becomes "utf-8".
    name.appendN(s.charset, s.charsetLength);
    name.truncateAtFirstChar('*');
    if (name.equalsIgnoreCase("8bit")) name.setString("utf-8");
}

// Output goes to a separate buffer because every Segment points into value's own storage; value is
// replaced only after the walk. Plain runs are copied as they are, and comma marking touches only
// decoded words.
void decodeConverting(StringBuffer& value, LogBase* log, bool markCommas, bool& commaFound) {
    commaFound = false;
    DataBuffer result;
    result.ensureBuffer(value.getSize() + 1);
    walkEncodedWords(value.getString(), value.getSize(), [&](const Segment& s) {
        if (!s.charset) {
            result.append(s.bytes, s.length);
            return;
        }
        DataBuffer raw;
        decodeWordBytes(s, raw);
        StringBuffer name;
        wordCharsetName(s, name);
        DataBuffer utf8;
        if (name.equalsIgnoreCase("utf-8")) {
            utf8.takeBuffer(raw);
        } else {
            StringBuffer lookup;
            lookup.setSb(name);
            const int codePage = _tvCharset::charsetNameToCodePage(lookup);
            // Code page 0 means the name is unknown, so the word's bytes are kept unconverted.
            if (codePage != 0) {
                convertBytes(codePage, 65001, raw.getData(), raw.getSize(), utf8);
            } else {
                utf8.takeBuffer(raw);
                if (log && log->verboseMime)
                    log->logData(s.base64 ? "invalidBCharset" : "invalidQCharset", name.getString());
            }
        }
        // Marking after conversion means the test looks for ',' in UTF-8.
        if (markCommas && utf8.containsChar(',')) {
            commaFound = true;
            utf8.replaceAllOccurrences(",", 1, "_COMMA_", 7);
        }
        result.appendBuffer(utf8);
    });
    value.clear();
    value.appendN(reinterpret_cast<const char*>(result.getData()), result.getSize());
}

}   // namespace

// ---------------------------------------------------------------- encoding

void ContentCoding::encodeRfc2047B(const void* bytes, uint32_t length, const char* charset, StringBuffer& out) {
    // Unlike the Q word, a B word has no default charset and is skipped without one.
    if (!bytes || length == 0 || !charset) return;
    out.append2("=?", charset);
    out.append("?B?");
    encodeBase64NoCrLf(bytes, length, out);
    out.append("?=");
}

void ContentCoding::encodeRfc2047Q(const void* bytes, uint32_t length, const char* charset, StringBuffer& out) const {
    if (!bytes || length == 0) return;
    if (!charset || !*charset) charset = "utf-8";
    uint32_t n = 0;
    // escapeCommas chooses between the two Q coders; the resulting block is freed after it is
    // copied.
    char* q = escapeCommas ? qEncodeEscapingCommas(bytes, length, &n) : qEncode(bytes, length, &n);
    out.append2("=?", charset);
    out.append("?Q?");
    if (q) out.appendN(q, n);
    out.append("?=");
    freeByteArray(q);
}

void ContentCoding::encodeQWords(const void* bytes, uint32_t length, int codePage, const char* charset,
                                 StringBuffer& out) const {
    writeWords(bytes, length, codePage, out, [&](const void* p, uint32_t n) { encodeRfc2047Q(p, n, charset, out); });
}

void ContentCoding::encodeBWords(const void* bytes, uint32_t length, int codePage, const char* charset,
                                 StringBuffer& out) const {
    // Only code pages 50220 to 50225 take the escape-byte test. Bytes of 0x80 and above always
    // need encoding; for those pages ESC, '$' and '[' do as well, and for all others CR and LF do.
    // Example: "Hello" in page 65001 is appended unchanged, while null bytes append nothing.
    const auto* s = static_cast<const uint8_t*>(bytes);
    const bool iso2022 = codePage >= 50220 && codePage <= 50225;
    bool needsEncoding = false;
    for (uint32_t i = 0; s && i < length && !needsEncoding; ++i) {
        needsEncoding = s[i] >= 0x80 || (iso2022 ? (s[i] == 0x1B || s[i] == '$' || s[i] == '[')
                                                 : (s[i] == '\r' || s[i] == '\n'));
    }
    if (!needsEncoding) {
        if (s) out.appendN(static_cast<const char*>(bytes), length);
        return;
    }
    writeWords(bytes, length, codePage, out, [&](const void* p, uint32_t n) { encodeRfc2047B(p, n, charset, out); });
}

void ContentCoding::encodeRfc2047Word(const void* bytes, uint32_t length, const char* charset,
                                      StringBuffer& out) const {
    if (!bytes || length == 0) return;
    // Only the first 100 bytes are inspected for an existing word.
    if (holdsEncodedWordMarker(static_cast<const char*>(bytes), length < 100 ? length : 100)) {
        out.appendN(static_cast<const char*>(bytes), length);
        return;
    }
    bool useB = false;
    // Names are compared case-insensitively; a null charset gives a Q word, which encodeRfc2047Q
    // labels "utf-8".
    for (const char* name : kBWordCharsets) useB = useB || (charset && strcasecmp(charset, name) == 0);
    if (useB)
        encodeRfc2047B(bytes, length, charset, out);
    else
        encodeRfc2047Q(bytes, length, charset, out);
}

// ---------------------------------------------------------------- decoding

void ContentCoding::decodeRfc2047(StringBuffer& value, LogBase& log) {
    bool commaFound = false;
    // Passing the log lets unknown charsets be reported under verboseMime.
    decodeConverting(value, &log, false, commaFound);
}

void ContentCoding::decodeRfc2047MarkCommas(StringBuffer& value, LogBase& log, bool& commaFound) {
    (void)log;   // unknown charsets go unreported here, as the address repair follows
    // With a null log nothing is reported; commaFound is reset to false before the walk.
    decodeConverting(value, nullptr, true, commaFound);
}

void ContentCoding::decodeRfc2047Raw(const StringBuffer& value, DataBuffer& out) {
    // Nothing is converted or cleared: decoded word bytes and plain runs are appended to what out
    // already holds.
    walkEncodedWords(value.getString(), value.getSize(), [&](const Segment& s) {
        if (s.charset)
            decodeWordBytes(s, out);
        else
            out.append(s.bytes, s.length);
    });
}

void ContentCoding::decodeRfc2231Value(const StringBuffer& value, const char* charset, StringBuffer& out,
                                       StringBuffer& valueCharset) {
    // Cleared first, so valueCharset stays empty when the value has no "''".
    valueCharset.clear();
    StringBuffer text;
    int codePage = 0;
    // Only the form with an empty language (two adjacent apostrophes) is split. Example:
    // "utf-8''%E2%82%AC" gives valueCharset "utf-8" and the text "%E2%82%AC"; an empty name, as in
    // "''abc", uses the ANSI code page.
    const char* marks = std::strstr(value.getString(), "''");
    if (marks) {
        const char* firstMark = std::strchr(value.getString(), '\'');
        valueCharset.appendN(value.getString(), static_cast<uint32_t>(firstMark - value.getString()));
        valueCharset.toLowerCase();
        StringBuffer lookup;
        lookup.setSb(valueCharset);
        codePage = valueCharset.getSize() == 0 ? Psdk::getAnsiCodePage() : _tvCharset::charsetNameToCodePage(lookup);
        text.append(marks + 2);
    } else {
        StringBuffer lookup(charset ? charset : "utf-8");
        codePage = _tvCharset::charsetNameToCodePage(lookup);
        text.setSb(value);
    }
    // Unknown charset names fall back to UTF-8.
    if (codePage == 0) codePage = 65001;
    DataBuffer bytes;
    // Percent-decoding happens only when a '%' is present; otherwise the text's bytes are used as
    // they are.
    if (text.containsChar('%'))
        urlDecode(text, bytes);
    else
        bytes.appendSb(text);
    // Text already in UTF-8 is appended without a conversion pass.
    if (codePage == 65001) {
        out.appendN(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize());
        return;
    }
    DataBuffer utf8;
    convertBytes(codePage, 65001, bytes.getData(), bytes.getSize(), utf8);
    out.appendN(reinterpret_cast<const char*>(utf8.getData()), utf8.getSize());
}
