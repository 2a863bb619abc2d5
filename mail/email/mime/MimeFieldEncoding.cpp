// Writing one header field for a charset: B or Q words by code page, structured values
// split into their main value and parameters, address display names encoded while the
// addresses stay plain, and long lines folded.
#include <cstring>
#include <initializer_list>

#include "email/mime/MimeField.h"
#include "email/mime/MimeHeader.h"
#include "email/mime/Rfc822Address.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"

namespace {

// Compares the field name against each listed name without regard to case; an empty list matches
// nothing.
bool nameIn(const MimeField& f, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (f.nameEquals(n)) return true;
    return false;
}

// Only these four names get the per-address handling in encodeFieldValue: commas escaped, a line
// break after every entry, and trimmed display names.
bool isAddressField(const MimeField& f) { return nameIn(f, {"To", "Cc", "Bcc", "From"}); }
// When encodeFieldValue finds no "<" or bare-address comma in what remains, these fields keep that
// text as given instead of having it written as encoded words.
bool isPlainAddressField(const MimeField& f) {
    return isAddressField(f) || nameIn(f, {"Return-Path", "TVX-Bounce-Address"});
}
// encodeFieldValue copies these values byte for byte, with no encoding and no folding.
bool isVerbatimField(const MimeField& f) { return nameIn(f, {"Received", "Content-Transfer-Encoding"}); }

// Free-text values are never split at ";" into parameters, are not scanned for addresses, and fold
// only at spaces.
bool isFreeTextField(const MimeField& f) {
    return nameIn(f, {"Subject", "Content-Location", "User-Agent", "Cookie", "Accept-Language", "Accept", "X-UIDL",
                      "Thread-Topic"}) ||
           f.nameSb().beginsWithNoCase("X-Ham-") || f.nameSb().beginsWithNoCase("X-Spam-");
}

// Code pages 50220 through 50230 inclusive are treated as ISO-2022 pages by the checks below.
bool isIso2022Page(int cp) { return cp >= 50220 && cp <= 50230; }

bool hasIso2022Designation(const char* p, uint32_t n) {
    // Looks for the byte pairs "(B" or "$)" anywhere in the text; text shorter than two bytes
    // never matches.
    for (uint32_t i = 0; i + 1 < n; ++i)
        if ((p[i] == '(' && p[i + 1] == 'B') || (p[i] == '$' && p[i + 1] == ')')) return true;
    return false;
}

bool convertUtf8(int toCodePage, const StringBuffer& value, DataBuffer& out) {
    // Conversion messages are discarded; the caller learns only the converter's success flag and
    // tries another route when it is false.
    LogNull quiet;
    EncodingConvert converter;
    return converter.EncConvert(65001, toCodePage, reinterpret_cast<const uint8_t*>(value.getString()),
                                value.getSize(), out, quiet);
}

void trimLine(StringBuffer& out) { out.trimWhitespace(); }

// Parameter values that RFC 2045 wants quoted; the encoded words written for
// non-ASCII values hold "=" and "?", so they are quoted too.
// A double quote inside a Q encoded word is written "=22", so that the word reads the same
// inside a quoted parameter value, where a bare quote would end or escape something.
void encodeQuotesInQWords(StringBuffer& text) {
    // Without a double quote or an "=?" there is nothing to rewrite, so the text is left
    // untouched.
    if (!text.containsChar('"') || !text.containsSubstring("=?")) return;
    StringBuffer out;
    const char* p = text.getString();
    while (*p) {
        // Each round finds the next "=?" and the "?" that ends its charset; without both, the
        // remainder is copied unchanged after the loop.
        const char* start = std::strstr(p, "=?");
        const char* charsetEnd = start ? std::strchr(start + 2, '?') : nullptr;
        if (!charsetEnd) break;
        // Only a "?Q?" or "?q?" word is rewritten; B words cannot contain a double quote.
        const bool qWord = (charsetEnd[1] == 'Q' || charsetEnd[1] == 'q') && charsetEnd[2] == '?';
        const char* close = qWord ? std::strstr(charsetEnd + 3, "?=") : nullptr;
        // For a non-Q or unclosed word, the text up to the charset's "?" is copied and scanning
        // resumes right after it. "=?x?B?..." therefore resumes at "B?...", where a later "=?" can
        // still be found.
        if (!close) {
            out.appendN(p, static_cast<uint32_t>(charsetEnd + 1 - p));
            p = charsetEnd + 1;
            continue;
        }
        // Copies the text before the word and the "=?charset?Q?" prefix unchanged.
        out.appendN(p, static_cast<uint32_t>(charsetEnd + 3 - p));
        // Example: =?utf-8?Q?a"b?= becomes =?utf-8?Q?a=22b?=, while quotes outside encoded words
        // are left alone.
        for (const char* q = charsetEnd + 3; q < close; ++q) {
            if (*q == '"') out.append("=22");
            else out.appendChar(*q);
        }
        out.append("?=");
        p = close + 2;
    }
    out.append(p);
    text.setSb(out);
}

bool needsQuotes(const StringBuffer& v) {
    for (uint32_t i = 0; i < v.getSize(); ++i) {
        // The check for a non-zero byte is needed because strchr, asked for 0, returns the
        // terminator of its set and would otherwise report a match.
        if (std::strchr(" \t'()-./;=,:@<>[]?\\\"", v.charAt(i)) && v.charAt(i) != 0) return true;
    }
    return false;
}

// MIME parameters (RFC 2045) take RFC 2231 values; an encoded word inside a quoted
// value is forbidden by RFC 2047 and shown raw by careful readers.
bool isMimeParameterField(const MimeField& f) { return nameIn(f, {"Content-Type", "Content-Disposition"}); }

bool needsExtendedValue(const char* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        // Returns true for any byte of 0x80 or above, any control byte below 0x20, or DEL.
        if (c >= 0x80 || c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// RFC 5987 attr-char: what an extended value may hold without a percent sign.
bool isAttrChar(unsigned char c) {
    // Accepts letters, digits and the listed marks; every other byte must be written as a %XX
    // triplet.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$&+-.^_`|~", c) != nullptr;
}

// name*=utf-8''%XX..., or numbered pieces "name*0*=utf-8''...;" CR LF TAB "name*1*=..."
// when long. A piece never ends inside a %XX triplet or a UTF-8 character, so each piece
// also decodes on its own.
void appendExtendedValue(StringBuffer& out, const StringBuffer& name, const char* utf8, uint32_t n) {
    // Each piece's value holds at most 56 characters. In the first piece this includes the seven
    // characters of "utf-8''", which leaves 49 there.
    constexpr uint32_t kPieceChars = 56;
    static const char kCharset[] = "utf-8''";
    static const char kHex[] = "0123456789ABCDEF";
    StringBuffer encoded;
    // Example: "é" is UTF-8 C3 A9 and becomes "%C3%A9", while "a" stays "a".
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (isAttrChar(c)) {
            encoded.appendChar(static_cast<char>(c));
        } else {
            encoded.appendChar('%');
            encoded.appendChar(kHex[c >> 4]);
            encoded.appendChar(kHex[c & 15]);
        }
    }
    const uint32_t charsetLength = sizeof kCharset - 1;
    // Short values are written in a single form, e.g. name*=utf-8''caf%C3%A9, with no piece
    // numbers.
    if (charsetLength + encoded.getSize() <= kPieceChars) {
        out.appendSb(name);
        out.append2("*=", kCharset);
        out.appendSb(encoded);
        return;
    }
    const char* e = encoded.getString();
    const uint32_t total = encoded.getSize();
    // A UTF-8 continuation byte (0x80 to 0xBF) always encodes as a triplet starting with 8, 9, A
    // or B. Reading at total hits the terminator, which never matches.
    auto isContinuation = [&](uint32_t at) {
        return e[at] == '%' && (e[at + 1] == '8' || e[at + 1] == '9' || e[at + 1] == 'A' || e[at + 1] == 'B');
    };
    uint32_t pos = 0;
    for (int32_t number = 0; pos < total; ++number) {
        // Example: 60 plain encoded characters go out as piece 0 with 49 characters after the
        // charset mark, then piece 1 with the remaining 11.
        const uint32_t room = number == 0 ? kPieceChars - charsetLength : kPieceChars;
        uint32_t end = pos;
        while (end < total) {
            // A triplet is counted as one three-character step, so the room check never cuts a %XX
            // apart.
            const uint32_t step = e[end] == '%' ? 3 : 1;
            if (end - pos + step > room) break;
            end += step;
        }
        // Back to the first byte of a character, over whole triplets only: invalid UTF-8
        // may put a continuation byte after a plain one.
        uint32_t start = end;
        while (end < total && start >= pos + 3 && e[start - 3] == '%' && isContinuation(start)) start -= 3;
        // If moving back would leave the piece empty, the cut stays where it is, so every round
        // makes progress even on runs of continuation bytes.
        if (start > pos) end = start;
        // Pieces after the first go on a folded continuation line, separated by ";".
        if (number != 0) out.append(";\r\n\t");
        out.appendSb(name);
        out.appendChar('*');
        out.appendInt(number);
        out.append("*=");
        // Only piece 0 names the charset; later pieces carry bare encoded text.
        if (number == 0) out.append(kCharset);
        out.appendN(e + pos, end - pos);
        pos = end;
    }
}

// "name*" or "name*N*" (attr holds it with its "="): the value is already in extended
// form. firstPiece: it may begin with the charset'language' marks.
bool isExtendedParameterName(const StringBuffer& attr, bool& firstPiece) {
    const char* name = attr.getString();
    uint32_t end = attr.getSize();
    // The name must end in "*=" and be at least three characters long. "filename*=" qualifies,
    // while "filename*0=" does not, because its value is not in extended form.
    if (end < 3 || name[end - 1] != '=' || name[end - 2] != '*') return false;
    end -= 2;
    uint32_t digits = end;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    const bool numbered = digits < end && digits > 0 && name[digits - 1] == '*';
    // Examples: "a*=" counts as unnumbered and first; "a*0*=" is numbered and first; "a*1*=" and
    // "a*10*=" are numbered but not first.
    firstPiece = !numbered || (end - digits == 1 && name[digits] == '0');
    return true;
}

// An extended value goes out as it came, never quoted (RFC 2231 has no quoted form of
// it); a byte it may not hold bare, such as a space a quoted value carried, is
// percent-encoded. Only a first piece keeps the two marks around charset and language.
void appendExtendedValueAsGiven(StringBuffer& out, const StringBuffer& value, bool firstPiece) {
    static const char kHex[] = "0123456789ABCDEF";
    // Up to two apostrophes pass bare in a first piece, as the charset'language' delimiters. Any
    // other apostrophe is percent-encoded.
    uint32_t marks = firstPiece ? 2 : 0;
    for (uint32_t i = 0; i < value.getSize(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value.charAt(i));
        if (c == '\'' && marks > 0) {
            --marks;
            out.appendChar('\'');
        } else if (isAttrChar(c) || c == '%') {
            out.appendChar(static_cast<char>(c));
        } else {
            // Example: a space carried over from a quoted value becomes "%20".
            out.appendChar('%');
            out.appendChar(kHex[c >> 4]);
            out.appendChar(kHex[c & 15]);
        }
    }
}

// A parameter value written as it is, but with its quoted extended values (as some
// programs send them) unquoted; everything else stays byte for byte.
void unquoteExtendedValues(const StringBuffer& value, StringBuffer& out) {
    const char* p = value.getString();
    const uint32_t n = value.getSize();
    // Marks where the current parameter name begins: just after the last ";" or blank seen outside
    // quotes.
    uint32_t nameStart = 0;
    bool quoted = false;
    for (uint32_t i = 0; i < n; ++i) {
        const char c = p[i];
        // Inside an ordinary quoted string, bytes are copied as they are, a backslash and the byte
        // after it together, until the closing quote.
        if (quoted) {
            out.appendChar(c);
            if (c == '\\' && i + 1 < n) out.appendChar(p[++i]);
            else if (c == '"') quoted = false;
            continue;
        }
        if (std::strchr("; \t\r\n", c)) nameStart = i + 1;
        // An "*=" directly followed by a quote starts a quoted extended value, which gets
        // rewritten.
        if (c == '=' && i > 0 && p[i - 1] == '*' && i + 1 < n && p[i + 1] == '"') {
            StringBuffer attr;
            // The name is copied together with its "=", which is the form isExtendedParameterName
            // expects.
            attr.appendN(p + nameStart, i + 1 - nameStart);
            bool firstPiece = false;
            // The name already ends in "*=", so only firstPiece matters here.
            isExtendedParameterName(attr, firstPiece);
            StringBuffer inner;
            uint32_t end = i + 2;
            // Collects the quoted text with backslash escapes removed; an unclosed quote runs to
            // the end of the value.
            for (; end < n && p[end] != '"'; ++end) {
                if (p[end] == '\\' && end + 1 < n) ++end;
                inner.appendChar(p[end]);
            }
            out.appendChar('=');
            // Example: filename*="utf-8''a b" is written as filename*=utf-8''a%20b.
            appendExtendedValueAsGiven(out, inner, firstPiece);
            // The loop's increment then moves past the closing quote, which is not copied.
            i = end;   // its closing quote
            continue;
        }
        if (c == '"') quoted = true;
        out.appendChar(c);
    }
}

// The shared state of one field being written.
struct FieldWriter {
    const MimeField& field;
    const _tvCharset& charset;
    LogBase& log;
    ContentCoding coding;
    // Starts as the charset's code page. encodeForCharset may switch it to 65001 or 28592 when it
    // falls back, and the encoding calls and ISO-2022 checks below read it afterwards.
    int codePage;

    // Folds a 7-bit text without encoding it. sevenBitForm: the rules for values inside
    // encodeFieldValue (list style by content only, a space after the break, no blank style).
    void fold(StringBuffer& out, bool freeText, const char* text, uint32_t n, bool sevenBitForm) const {
        // out already holds the header text so far, including "Name: ". A value that fits within
        // 78 columns from there is appended without folding.
        if (!sevenBitForm && out.getSize() + n <= 78) {
            out.appendN(text, n);
            return;
        }
        // List style, breaking after commas, applies only to text over 60 bytes that holds both an
        // "@" and a ",".
        const bool hasAtAndComma = std::memchr(text, '@', n) && std::memchr(text, ',', n);
        bool listStyle = n > 60 && hasAtAndComma;
        if (!sevenBitForm) {
            // These fields never fold at commas, even when they look like address lists.
            listStyle = listStyle && !nameIn(field, {"Subject", "Content-Location", "X-UIDL", "Received",
                                                     "DKIM-Signature", "DomainKey-Signature"});
            if (log.verboseMime) log.logDataLong("foldBehavior", listStyle ? 1 : 4);
        }
        // Outside sevenBitForm, text that is not folded in list style breaks at blanks instead.
        const bool blankStyle = !sevenBitForm && !listStyle;
        // The column counts from the start of out, so the field name and earlier lines count too.
        uint32_t column = out.getSize();
        bool quoted = false;
        const bool noFold = field.noFold();
        for (uint32_t i = 0; i < n; ++i) {
            const char c = text[i];
            const bool hasNext = i + 1 < n;
            // Breaks never happen inside a double-quoted stretch. Nothing is broken at all when
            // the field is marked noFold.
            if (c == '"') quoted = !quoted;
            if (noFold || quoted) {
                out.appendChar(c);
                ++column;
                continue;
            }
            if (freeText) {
                // A space after column 68 is replaced by CR LF and a space, so the space becomes
                // the continuation line's leading blank.
                if (c == ' ' && column > 68 && hasNext) {
                    out.append("\r\n ");
                    column = 0;
                } else {
                    out.appendChar(c);
                    ++column;
                }
                continue;
            }
            // The blank is moved to the start of the new line, which keeps the unfolded text
            // unchanged.
            if (blankStyle && (c == ' ' || c == '\t') && column > 60 && hasNext) {
                out.append("\r\n");
                out.appendChar(c);
                column = 0;
                continue;
            }
            out.appendChar(c);
            ++column;
            // Breaks after ";" once past column 20, except when the next byte is ">". In list
            // style the same applies after a ",".
            const bool breakAfter = (c == ';' && column > 20 && hasNext && text[i + 1] != '>') ||
                                    (listStyle && c == ',' && column > 20 && hasNext);
            if (!breakAfter) continue;
            out.append("\r\n");
            // The continuation needs leading whitespace: sevenBitForm always adds a space;
            // otherwise a following blank is reused and consumed, or a space is added.
            if (sevenBitForm) {
                out.appendChar(' ');
            } else if (text[i + 1] == ' ' || text[i + 1] == '\t') {
                out.appendChar(text[++i]);
            } else {
                out.appendChar(' ');
            }
            column = 0;
        }
    }

    void encodeWhole(bool useQ, bool commas, const char* p, uint32_t n, const char* cs, StringBuffer& out) {
        if (useQ) {
            // The comma setting applies to this call only; the previous value is restored so later
            // calls see it unchanged.
            const bool saved = coding.escapeCommas;
            coding.escapeCommas = commas;
            coding.encodeQWords(p, n, codePage, cs, out);
            coding.escapeCommas = saved;
        } else {
            coding.encodeBWords(p, n, codePage, cs, out);
        }
    }

    // A display name: encoded, or, when it stays plain text, quoted wherever the
    // address list would otherwise read it wrongly.
    void encodeDisplayName(bool useQ, bool commas, const char* p, uint32_t n, const char* cs, StringBuffer& out) {
        // Blanks around the name (a folded list's continuation keeps its TAB) stay outside
        // the quotes, or every rewrite of the list would quote and escape them once more.
        while (n && (*p == ' ' || *p == '\t')) {
            out.appendChar(*p++);
            --n;
        }
        while (n && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
        // The name counts as quoted only with quotes at both ends and at least one byte between
        // them; a bare "" is treated as unquoted text.
        const bool wasQuoted = n > 2 && p[0] == '"' && p[n - 1] == '"';
        const char* inner = wasQuoted ? p + 1 : p;
        const uint32_t innerLength = wasQuoted ? n - 2 : n;
        StringBuffer encoded;
        encodeWhole(useQ, commas, inner, innerLength, cs, encoded);
        // The value counts as plain when encoding gave back exactly the input, which means no
        // encoded word was needed.
        const bool plain = encoded.getSize() == innerLength && std::memcmp(encoded.getString(), inner, n ? innerLength : 0) == 0;
        bool special = false;
        // Plain names holding any of these specials would be misread in an address list, so they
        // are quoted.
        for (uint32_t i = 0; i < innerLength && plain; ++i) special = special || std::strchr(",;:<>@[]\\\"().", inner[i]);
        if (plain && (wasQuoted || special)) {
            out.appendChar('"');
            for (uint32_t i = 0; i < innerLength; ++i) {
                // A quote or backslash is escaped unless a backslash already precedes it, so an
                // escaped pair is not escaped twice. Example: a"b becomes "a\"b".
                if ((inner[i] == '"' || inner[i] == '\\') && !(i > 0 && inner[i - 1] == '\\')) out.appendChar('\\');
                out.appendChar(inner[i]);
            }
            out.appendChar('"');
        } else {
            out.appendSb(encoded);
        }
    }

    void encodeFieldValue(bool useQ, bool isParameter, bool freeText, const char* bytes, uint32_t length,
                          const char* cs, StringBuffer& out, StringBuffer& scratch) {
        uint32_t lineStart = out.getSize();
        scratch.clear();
        // Reserves half again the input length, plus 64, for folds and separators.
        out.ensureCapacity(length + length / 2 + 64);   // one block for a long address list
        if (isVerbatimField(field)) {
            out.appendN(bytes, length);
            return;
        }
        const bool address = isAddressField(field);
        // Cursors that only move forward keep long address lists linear.
        uint32_t nextHigh = 0, nextBreak = 0;
        // lastLt is the last "<" in the value. lastInnerSpace is the last space before any
        // trailing blanks. Each is set to length when there is none.
        uint32_t lastLt = length, lastInnerSpace = length;
        {
            uint32_t e = length;
            while (e > 0 && std::strchr(" \t\r\n", bytes[e - 1]) && bytes[e - 1]) --e;
            for (uint32_t i = 0; i < length; ++i) {
                if (bytes[i] == '<') lastLt = i;
                if (bytes[i] == ' ' && i < e) lastInnerSpace = i;
            }
        }
        uint32_t pos = 0;
        // Each round writes one address, with its display name, and moves on. A round that finds
        // no further structure writes the rest and returns.
        while (pos < length) {
            const char* p = bytes + pos;
            const uint32_t n = length - pos;
            bool force = false;
            bool commas = coding.escapeCommas;
            // For these fields on code page 65000 or an ISO-2022 page, even 7-bit text is encoded
            // rather than written as it is.
            if ((codePage == 65000 || isIso2022Page(codePage)) && nameIn(field, {"Subject", "Thread-Topic"})) {
                force = true;
            } else if (isParameter && isIso2022Page(codePage) && hasIso2022Designation(p, n)) {
                force = true;
            } else if (address) {
                commas = true;
                uint32_t first = pos;
                while (first < length && std::strchr(" \t\r\n", bytes[first]) && bytes[first]) ++first;
                // In an address field, 7-bit text is still encoded when a "<" remains at or after
                // pos and some space lies past the first non-blank byte of this remainder.
                force = lastLt != length && lastLt >= pos && lastInnerSpace != length && lastInnerSpace > first;
            }
            // Both cursors keep their place from the previous round and are only moved forward to
            // pos, so the whole value is scanned once.
            if (nextHigh < pos) nextHigh = pos;
            while (nextHigh < length && static_cast<unsigned char>(bytes[nextHigh]) < 0x80) ++nextHigh;
            if (nextBreak < pos) nextBreak = pos;
            while (nextBreak < length && bytes[nextBreak] != '\r' && bytes[nextBreak] != '\n') ++nextBreak;
            bool sevenBit = nextHigh == length;
            // A CR or LF before the first high byte, or anywhere in all-7-bit text, rules out a
            // plain write. For UTF-8 the encoding then switches to Q.
            const bool lineBreak = nextBreak < nextHigh;
            if (codePage == 65001 && sevenBit && lineBreak) useQ = true;
            if (lineBreak) sevenBit = false;
            if (sevenBit && !force) {
                // Fits within 65 columns of out: appended as it is. Otherwise it is folded in the
                // form used for values.
                if (out.getSize() + n <= 65) {
                    out.appendN(p, n);
                } else {
                    // After a previous entry's "\r\n\t", blanks around the rest are trimmed so the
                    // new line does not start with extra space.
                    if (address && out.endsWith("\r\n\t")) {
                        StringBuffer text;
                        text.appendN(p, n);
                        text.trimWhitespace();
                        fold(out, freeText, text.getString(), text.getSize(), true);
                    } else {
                        fold(out, freeText, p, n, true);
                    }
                }
                return;
            }
            // Where the next address starts: "<", or a comma after a bare address.
            int64_t angle = -1, end = -1;
            bool list = false, sawAt = false;
            // Free text skips the address scan and is encoded whole below.
            if (!freeText) {
                bool doubleByte = false;
                for (uint32_t i = 0; i < n; ++i) {
                    const char c = p[i];
                    // ESC "$" enters a double-byte run and ESC "(" leaves it. A "<" byte inside
                    // such a run belongs to a character and is ignored.
                    if (isIso2022Page(codePage) && c == 0x1B && i + 1 < n) {
                        if (p[i + 1] == '$') doubleByte = true;
                        if (p[i + 1] == '(') doubleByte = false;
                    }
                    if (c == '@') sawAt = true;
                    // A comma after an "@", before any "<", ends a bare address, which is then
                    // copied as it is up to and including the comma.
                    if (c == ',' && sawAt) {
                        list = true;
                        angle = 0;
                        end = i;
                        break;
                    }
                    if (c == '<' && !doubleByte) {
                        angle = i;
                        break;
                    }
                }
            }
            // No address structure, or a "<" as the last byte: plain address fields keep the text
            // unchanged, and other fields encode it whole.
            if (angle < 0 || (!list && angle == static_cast<int64_t>(n) - 1)) {
                if (isPlainAddressField(field))
                    out.appendN(p, n);
                else
                    encodeWhole(useQ, commas, p, n, cs, out);
                return;
            }
            if (!list) {
                sawAt = false;
                // The "<" starts an address only when a ">" follows it with an "@" in between;
                // otherwise the text is encoded whole.
                for (int64_t i = angle + 1; i < n; ++i) {
                    if (p[i] == '@') sawAt = true;
                    if (p[i] == '>') {
                        end = i;
                        break;
                    }
                }
                if (end < 0 || !sawAt) {
                    encodeWhole(useQ, commas, p, n, cs, out);
                    return;
                }
            }
            // The space before "<" moves into the copied address part, so it is not encoded into
            // the display name.
            if (angle > 0 && p[angle - 1] == ' ') --angle;
            // The entry ends after its ">" (or comma) plus any spaces and commas that follow it.
            ++end;
            while (end < n && (p[end] == ' ' || p[end] == ',')) ++end;
            scratch.clear();
            if (angle > 0) {
                encodeDisplayName(useQ, commas, p, static_cast<uint32_t>(angle), cs, scratch);
                if (address) scratch.trimWhitespace();
            }
            out.appendSb(scratch);
            out.appendN(p + angle, static_cast<uint32_t>(end - angle));
            // Address fields break after every entry. Other fields break only once the current
            // line has grown past 40 bytes.
            if (address || out.getSize() - lineStart > 40) {
                out.append("\r\n\t");
                lineStart = out.getSize();
            }
            pos += static_cast<uint32_t>(end);
        }
    }

    // An address list with groups: each group's name is encoded as a display name, its
    // members as a list of their own, and the group closed by ";" (RFC 5322 3.4).
    void encodeAddressGroups(bool useQ, const char* bytes, uint32_t length, const char* cs, StringBuffer& out,
                             StringBuffer& scratch) {
        // A run of entries, without the commas that separate it from its neighbours.
        auto entries = [&](const char* p, uint32_t n, bool separated) {
            while (n && std::strchr(" \t,", p[0])) ++p, --n;
            while (n && std::strchr(" \t,", p[n - 1])) --n;
            // A run that is empty once blanks and commas are stripped adds nothing, not even a
            // separator.
            if (n == 0) return;
            if (separated) out.append(",\r\n\t");
            encodeFieldValue(useQ, false, false, p, n, cs, out, scratch);
            // Drops the trailing "\r\n\t" and blanks that encodeFieldValue leaves after a last
            // entry.
            out.trimWhitespace();
        };
        const uint32_t start = out.getSize();
        uint32_t pos = 0, nameStart = 0, colon = 0, semicolon = 0;
        // The offsets from findAddressGroup count from bytes + pos. The group name runs from
        // nameStart to colon, and its members run up to semicolon.
        while (pos < length && findAddressGroup(bytes + pos, length - pos, nameStart, colon, semicolon)) {
            const char* p = bytes + pos;
            // Entries before the group name are written first, with a separator only if something
            // precedes them.
            entries(p, nameStart, out.getSize() != start);
            if (out.getSize() != start) out.append(",\r\n\t");
            StringBuffer name;
            name.appendN(p + nameStart, colon - nameStart);
            name.trimSpacesAndTabs();
            // The group name is encoded with commas escaped, since a bare comma would split the
            // list.
            encodeDisplayName(useQ, true, name.getString(), name.getSize(), cs, out);
            // An encoded word stands apart from a special such as ":" (RFC 2047 5).
            out.append(out.endsWith("?=") ? " :" : ":");
            const uint32_t members = out.getSize();
            out.appendChar(' ');
            entries(p + colon + 1, semicolon - colon - 1, false);
            // A group with no members loses the space again, giving "Name:;".
            if (out.getSize() == members + 1) out.shorten(1);
            out.appendChar(';');
            pos += semicolon + 1;
        }
        // Entries after the last group are written as a list of their own.
        if (pos < length) entries(bytes + pos, length - pos, out.getSize() != start);
    }

    static void emitLine(StringBuffer& out, const StringBuffer& line) {
        // The first line goes out as it is. Each later line starts after a CR LF TAB, with its own
        // leading TABs dropped so the indent is never doubled.
        if (out.getSize() == 0) {
            out.appendSb(line);
            return;
        }
        trimLine(out);
        out.append("\r\n\t");
        const char* l = line.getString();
        while (*l == '\t') ++l;
        out.append(l);
    }

    // A parameter joins the current line while it stays within 64 characters; otherwise
    // the line goes to out, after the given line break, and the parameter starts the next.
    static void takeAttribute(StringBuffer& out, StringBuffer& line, StringBuffer& attr, const char* lineBreak) {
        // Example: a 50-byte line and a 20-byte parameter exceed 64, so the line is flushed and
        // the parameter begins the next one.
        if (line.getSize() + attr.getSize() <= 64) {
            line.appendSb(attr);
        } else {
            // The first flushed line needs no break in front of it.
            if (out.getSize() != 0) {
                trimLine(out);
                out.append(lineBreak);
            }
            out.appendSb(line);
            line.setSb(attr);
        }
        attr.clear();
    }

    // The parameters after the first ";": name=value pairs, values encoded and quoted.
    void smartEncodeAttributes(bool useQ, const char* bytes, uint32_t length, const char* cs, StringBuffer& out,
                               StringBuffer& line, StringBuffer& attr, StringBuffer& valueText, StringBuffer& spare) {
        uint32_t pos = 0;
        while (pos < length) {
            const char* p = bytes + pos;
            const uint32_t n = length - pos;
            uint32_t lead = 0;
            while (lead < n && p[lead] == ' ') ++lead;
            // Only a "charset=" parameter, in exactly these lowercase letters after any leading
            // spaces, is exempt from quoting below.
            const bool charsetParam = n - lead >= 8 && std::strncmp(p + lead, "charset=", 8) == 0;
            uint32_t sep = 0;
            while (sep < n && p[sep] != '=' && p[sep] != ';') ++sep;
            attr.appendN(p, sep);
            // A trailing name with no "=" stays in attr, and the caller appends it.
            if (sep == n) return;
            attr.appendChar(p[sep]);
            // A parameter with no value ("; a;") is taken as it stands, and the scan continues
            // after its ";".
            if (p[sep] == ';') {
                if (sep + 1 == n) return;
                takeAttribute(out, line, attr, "\r\n ");
                pos += sep + 1;
                continue;
            }
            uint32_t v = sep + 1, vEnd = v;
            bool inQuotes = false;
            // The value runs to the next ";" outside quotes; an escaped quote does not toggle the
            // quoted state.
            while (vEnd < n && (inQuotes || p[vEnd] != ';')) {
                if (inQuotes && p[vEnd] == '\\' && vEnd + 1 < n && p[vEnd + 1] == '"') ++vEnd;
                else if (p[vEnd] == '"') inQuotes = !inQuotes;
                ++vEnd;
            }
            StringBuffer value;
            value.appendN(p + v, vEnd - v);
            value.trimWhitespace();
            // Surrounding quotes are dropped and escaped quotes unescaped, so the encoded text is
            // the string's content.
            if (value.beginsWith("\"")) value.removeChunk(0, 1);
            if (value.endsWith("\"")) value.shorten(1);
            value.replaceAll("\\\"", "\"");   // the quoted string's text is what gets encoded
            bool firstPiece = false;
            // A name already in extended form keeps its value; only bytes it may not hold bare are
            // percent-encoded.
            if (isMimeParameterField(field) && isExtendedParameterName(attr, firstPiece)) {
                appendExtendedValueAsGiven(attr, value, firstPiece);
            } else if (isMimeParameterField(field) && needsExtendedValue(value.getString(), value.getSize())) {
                StringBuffer name;
                name.appendSb(attr);
                name.shorten(1);   // its "="
                const bool spaced = name.beginsWith(" ");
                name.trimWhitespace();
                // attr restarts as the single leading space, or empty. The name, its "*" marks and
                // the value are then rewritten after it.
                attr.setString(spaced ? " " : "");
                // Always UTF-8: its pieces split cleanly between characters, which those of
                // a multi-byte page such as Shift_JIS do not.
                DataBuffer utf8;
                if (codePage != 65001) {
                    LogNull quiet;
                    EncodingConvert converter;
                    converter.EncConvert(codePage, 65001, reinterpret_cast<const uint8_t*>(value.getString()),
                                         value.getSize(), utf8, quiet);
                } else {
                    utf8.append(value.getString(), value.getSize());
                }
                appendExtendedValue(attr, name, reinterpret_cast<const char*>(utf8.getData()), utf8.getSize());
            } else {
                valueText.clear();
                if (value.getSize() != 0)
                    encodeFieldValue(useQ, true, false, value.getString(), value.getSize(), cs, valueText, spare);
                encodeQuotesInQWords(valueText);
                // Other values are quoted when they hold a special character, which includes the
                // "=" and "?" of any encoded word.
                if (!charsetParam && needsQuotes(valueText)) {
                    appendQuotedParamValue(attr, valueText.getString());
                } else {
                    attr.appendSb(valueText);
                }
            }
            // The last parameter, and a final bare ";", are left in attr for smartEncode to place.
            if (vEnd >= n) return;
            attr.appendChar(';');
            if (vEnd + 1 >= n) return;
            takeAttribute(out, line, attr, "\r\n\t");
            pos += vEnd + 1;
        }
    }

    void smartEncode(bool useQ, const char* bytes, uint32_t length, const char* cs, StringBuffer& out,
                     StringBuffer& line, StringBuffer& attr, StringBuffer& valueText, StringBuffer& spare) {
        if (!bytes || length == 0) return;
        LogContextExitor context(log, "smartEncode", log.verboseMime);
        // The header written so far, such as "Name: ", moves into line so that column counts
        // include it. out is then rebuilt from the lines.
        line.setSb(out);
        out.clear();
        const bool freeText = isFreeTextField(field);
        uint32_t groupName, groupColon, groupEnd;
        // Address fields holding a group are written entirely by encodeAddressGroups.
        if (isAddressField(field) && findAddressGroup(bytes, length, groupName, groupColon, groupEnd)) {
            encodeAddressGroups(useQ, bytes, length, cs, line, spare);
            out.appendSb(line);
            return;
        }
        const char* semicolon = static_cast<const char*>(std::memchr(bytes, ';', length));
        // The value is split into a main part and parameters at its first ";", unless it is free
        // text.
        bool split = semicolon && !freeText;
        // On an ISO-2022 page, a field other than Content-Type or Content-Disposition that holds a
        // designation pair is not split.
        if (split && isIso2022Page(codePage) && !nameIn(field, {"Content-Type", "Content-Disposition"}) &&
            hasIso2022Designation(bytes, length))
            split = false;
        if (!split) {
            encodeFieldValue(useQ, false, freeText, bytes, length, cs, line, spare);
            out.appendSb(line);
            return;
        }
        const uint32_t mainLength = static_cast<uint32_t>(semicolon - bytes);
        if (mainLength >= 2) encodeFieldValue(useQ, false, freeText, bytes, mainLength, cs, line, spare);
        line.appendChar(';');
        // A value that ends right at its first ";" needs no parameter pass.
        if (mainLength + 1 == length) {
            out.appendSb(line);
            return;
        }
        // A main part of 35 bytes or more gets a line to itself before the parameters.
        if (line.getSize() >= 35) {
            emitLine(out, line);
            line.clear();
        }
        attr.clear();
        smartEncodeAttributes(useQ, semicolon + 1, length - mainLength - 1, cs, out, line, attr, valueText, spare);
        // The last parameter, left in attr, joins the current line when the line stays within 64
        // bytes.
        if (line.getSize() + attr.getSize() <= 64) {
            line.appendSb(attr);
        } else {
            emitLine(out, line);
            line.setSb(attr);
        }
        attr.clear();
        if (line.getSize() != 0) emitLine(out, line);
    }

    void encodeForCharset(StringBuffer& out, StringBuffer& line, StringBuffer& attr, StringBuffer& valueText,
                          StringBuffer& spare) {
        const StringBuffer& value = field.valueSb();
        const char* utf8 = value.getString();
        const uint32_t n = value.getSize();
        const int cp = codePage;
        const bool multiByte = cp == 874 || cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1200 ||
                               cp == 1201 || cp == 1256 || cp == 1361 || cp == 28596 || cp == 52936 ||
                               (cp > 50000 && cp < 65000);
        DataBuffer converted;
        if (multiByte) {
            if (log.verboseMime) log.logDataLong("codePage", cp);
            // On pages 50220 through 50225, an all-7-bit value is written without encoding or
            // folding; MIME parameters only have quoted extended values unquoted.
            if (cp >= 50220 && cp <= 50225 && value.is7bit(0)) {
                if (log.verboseMime) log.logInfo("Appending 7bit value and returning.");
                if (isMimeParameterField(field)) unquoteExtendedValues(value, out);
                else out.appendSb(value);
                return;
            }
            // Other multi-byte pages, except 1200 and 1201, get B words in the charset's own name
            // when the value converts.
            if (cp != 1200 && cp != 1201 && convertUtf8(cp, value, converted)) {
                smartEncode(false, reinterpret_cast<const char*>(converted.getData()), converted.getSize(),
                            charset.getName(), out, line, attr, valueText, spare);
                return;
            }
            // If conversion fails, or the page is 1200 or 1201, the value is written as UTF-8 B
            // words labelled "utf-8".
            codePage = 65001;
            smartEncode(false, utf8, n, "utf-8", out, line, attr, valueText, spare);
            return;
        }
        // For page 20127, 7-bit values are folded unencoded; any other value is written as UTF-8 B
        // words.
        if (cp == 20127) {
            if (value.is7bit(0)) {
                if (log.verboseMime) log.logInfo("Appending 7bit value. (us-ascii)");
                StringBuffer verbatim;
                if (isMimeParameterField(field)) unquoteExtendedValues(value, verbatim);
                else verbatim.appendSb(value);
                fold(out, isFreeTextField(field), verbatim.getString(), verbatim.getSize(), false);
            } else {
                if (log.verboseMime) log.logInfo("Appending 8bit utf-8 value. (us-ascii email)");
                codePage = 65001;
                smartEncode(false, utf8, n, "utf-8", out, line, attr, valueText, spare);
            }
            return;
        }
        if (cp == 65001) {
            smartEncode(false, utf8, n, charset.getName(), out, line, attr, valueText, spare);
            return;
        }
        // Remaining pages use Q words in the charset's name when the value converts.
        if (convertUtf8(cp, value, converted)) {
            smartEncode(true, reinterpret_cast<const char*>(converted.getData()), converted.getSize(),
                        charset.getName(), out, line, attr, valueText, spare);
            return;
        }
        // For 28591 or 1252, a value that does not convert is tried once more as 28592, and the
        // words are labelled "iso-8859-2".
        if (cp == 28591 || cp == 1252) {
            converted.clear();
            if (convertUtf8(28592, value, converted)) {
                codePage = 28592;
                smartEncode(true, reinterpret_cast<const char*>(converted.getData()), converted.getSize(),
                            "iso-8859-2", out, line, attr, valueText, spare);
                return;
            }
        }
        // The last fallback is UTF-8 Q words.
        codePage = 65001;
        smartEncode(true, utf8, n, "utf-8", out, line, attr, valueText, spare);
    }
};

}   // namespace

void MimeField::mfGetEncoded2(StringBuffer& out, const _tvCharset& charset, LogBase& log, StringBuffer& line,
                              StringBuffer& attr, StringBuffer& valueText, StringBuffer& spare) const {
    LogContextExitor context(log, "mfGetEncoded2", log.verboseMime);
    if (log.verboseMime) {
        log.logDataQP("mfNameQP", m_name.getString());
        log.logDataQP("mfValueQP", m_value.getString());
    }
    out.appendSb(m_name);
    out.append(": ");
    // Each call gets a fresh ContentCoding, so its comma setting starts from that object's
    // default.
    FieldWriter writer{*this, charset, log, ContentCoding(), charset.getCodePage()};
    writer.encodeForCharset(out, line, attr, valueText, spare);
    // Trailing whitespace, including a dangling fold, is trimmed from out for every field except
    // Subject.
    if (!nameEquals("Subject")) out.trimWhitespace();
    if (log.verboseMime) log.logData("encodedValue", out.getString());
}
