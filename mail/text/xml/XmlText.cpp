/*
 * Converts text to and from XML markup. Decoding scans once from '&' to '&', trying the named
 * entities before character references. Escaping copies the runs between special characters. CDATA
 * writing splits the text at each "]]>". Every function answers false as soon as an append to the
 * StringBuffer fails.
 */
#include "text/xml/XmlText.h"

#include <cstring>

#include "foundation/CStrings.h"
#include "foundation/StringBuffer.h"

namespace {

// An entity as written, its byte count for memcmp (no terminator is read), and the character it
// decodes to.
struct NamedEntity {
    const char* text;
    uint32_t length;
    char ch;
};
constexpr NamedEntity kNamedEntities[] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};

// The value of c as a digit, else -1; with hex set, 'a' to 'f' in either case give 10 to 15.
int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "&#N;" or "&#xH;" at p (n bytes available): its length, with its value in scalar;
// 0 when it is no reference to a Unicode scalar value.
uint32_t readCharacterReference(const char* p, uint32_t n, uint32_t& scalar) {
    // Four bytes is the shortest reference, "&#N;", so p[2] and the first digit are always
    // readable.
    if (n < 4 || p[1] != '#') return 0;
    const bool hex = p[2] == 'x';
    uint32_t i = hex ? 3 : 2;
    const uint32_t firstDigit = i;
    uint32_t value = 0;
    for (int digit; i < n && (digit = digitValue(p[i], hex)) >= 0; ++i) {
        value = value * (hex ? 16 : 10) + uint32_t(digit);
        // Checking after every digit stops value from overflowing, since anything past 0x10FFFF is
        // rejected before another digit multiplies it.
        if (value > 0x10FFFF) return 0;
    }
    // Rejects a reference with no digits ("&#;"), one cut off by the end of the text, or one
    // ending in anything but ';'. For "&#65;", i runs from 2 to 4, p[4] is ';', and 5 is answered
    // with scalar 65.
    if (i == firstDigit || i >= n || p[i] != ';') return 0;
    // Zero and the surrogates D800 to DFFF are not scalar values.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    scalar = value;
    return i + 1;
}

// For example, 0xE9 becomes 0xC3 0xA9: 0xC0|(0xE9>>6) and 0x80|(0xE9&0x3F).
bool appendUtf8(StringBuffer& out, uint32_t cp) {
    char bytes[4];
    uint32_t n;
    if (cp < 0x80) {
        bytes[0] = char(cp);
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = char(0xC0 | (cp >> 6));
        bytes[1] = char(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        bytes[0] = char(0xE0 | (cp >> 12));
        bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = char(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        bytes[0] = char(0xF0 | (cp >> 18));
        bytes[1] = char(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = char(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = char(0x80 | (cp & 0x3F));
        n = 4;
    }
    return out.appendN(bytes, n);
}

}  // namespace

bool appendXmlDecoded(StringBuffer& out, const char* text, uint32_t n) {
    const char* end = text + n;
    const char* p = text;
    while (p < end) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', size_t(end - p)));
        if (amp == nullptr) return out.appendN(p, uint32_t(end - p));
        if (amp > p && !out.appendN(p, uint32_t(amp - p))) return false;
        const uint32_t available = uint32_t(end - amp);
        uint32_t used = 0;
        for (const NamedEntity& e : kNamedEntities) {
            if (available >= e.length && std::memcmp(amp, e.text, e.length) == 0) {
                if (!out.appendChar(e.ch)) return false;
                used = e.length;
                break;
            }
        }
        uint32_t scalar = 0;
        if (used == 0 && (used = readCharacterReference(amp, available, scalar)) != 0) {
            if (!appendUtf8(out, scalar)) return false;
        }
        // An '&' that starts nothing known is copied alone and the scan resumes after it, so
        // "&&amp;" gives "&&".
        if (used == 0) {
            if (!out.appendChar('&')) return false;
            used = 1;
        }
        p = amp + used;
    }
    return true;
}

// run is where the stretch not yet copied begins: "a<b" appends "a", "&lt;", then "b". Quotes pass
// through unchanged.
bool appendXmlEscaped(StringBuffer& out, const char* text, uint32_t n) {
    uint32_t run = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const char* entity;
        switch (text[i]) {
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '&': entity = "&amp;"; break;
        default: continue;
        }
        if (!out.appendN(text + run, i - run) || !out.append(entity)) return false;
        run = i + 1;
    }
    return out.appendN(text + run, n - run);
}

bool appendCdataSections(StringBuffer& out, const char* text, uint32_t n) {
    if (!out.append("<![CDATA[")) return false;
    const char* p = text;
    const char* end = text + n;
    // "]]>" cannot stand inside a section: the first section ends after "]]" and the
    // next one begins with ">".
    while (const char* close = memFindStr(p, uint32_t(end - p), "]]>")) {
        // For example, "x]]>y" becomes "<![CDATA[x]]]]><![CDATA[>y]]>".
        if (!out.appendN(p, uint32_t(close - p)) || !out.append("]]]]><![CDATA[>")) return false;
        p = close + 3;
    }
    return out.appendN(p, uint32_t(end - p)) && out.append("]]>");
}
