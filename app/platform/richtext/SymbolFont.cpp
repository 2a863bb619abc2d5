/*
 * Maps between the bytes 0x20..0xFF of the Symbol font and the Unicode characters it draws, using
 * one 224-entry table for both directions. symbolFontCharacter reads the table forward.
 * symbolFontByte first takes a U+F0xx character as carrying its byte directly, then looks the
 * character up in a reverse map built once from the same table. Entries of 0 read as their own
 * byte number, and the reverse map holds nothing for them.
 */
#include "platform/richtext/SymbolFont.h"

#include <array>
#include <unordered_map>

namespace rtf {

namespace {

// What the Symbol font draws for bytes 0x20..0xFF; 0 where it draws nothing that
// Unicode has (the extenders of radicals and arrows, the gaps).
constexpr char16_t kSymbolLayout[224] = {
    // 0x20
    u' ', u'!', u'\u2200', u'#', u'\u2203', u'%', u'&', u'\u220B', u'(', u')', u'\u2217', u'+', u',', u'\u2212', u'.', u'/',
    // 0x30
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    // 0x40
    u'\u2245', u'\u0391', u'\u0392', u'\u03A7', u'\u0394', u'\u0395', u'\u03A6', u'\u0393',
    u'\u0397', u'\u0399', u'\u03D1', u'\u039A', u'\u039B', u'\u039C', u'\u039D', u'\u039F',
    // 0x50
    u'\u03A0', u'\u0398', u'\u03A1', u'\u03A3', u'\u03A4', u'\u03A5', u'\u03C2', u'\u03A9',
    u'\u039E', u'\u03A8', u'\u0396', u'[', u'\u2234', u']', u'\u22A5', u'_',
    // 0x60
    0, u'\u03B1', u'\u03B2', u'\u03C7', u'\u03B4', u'\u03B5', u'\u03C6', u'\u03B3',
    u'\u03B7', u'\u03B9', u'\u03D5', u'\u03BA', u'\u03BB', u'\u03BC', u'\u03BD', u'\u03BF',
    // 0x70
    u'\u03C0', u'\u03B8', u'\u03C1', u'\u03C3', u'\u03C4', u'\u03C5', u'\u03D6', u'\u03C9',
    u'\u03BE', u'\u03C8', u'\u03B6', u'{', u'|', u'}', u'\u223C', 0,
    // 0x80, 0x90: nothing
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    u'\u20AC', u'\u03D2', u'\u2032', u'\u2264', u'\u2044', u'\u221E', u'\u0192', u'\u2663',
    u'\u2666', u'\u2665', u'\u2660', u'\u2194', u'\u2190', u'\u2191', u'\u2192', u'\u2193',
    // 0xB0
    u'\u00B0', u'\u00B1', u'\u2033', u'\u2265', u'\u00D7', u'\u221D', u'\u2202', u'\u2022',
    u'\u00F7', u'\u2260', u'\u2261', u'\u2248', u'\u2026', 0, 0, u'\u21B5',
    // 0xC0
    u'\u2135', u'\u2111', u'\u211C', u'\u2118', u'\u2297', u'\u2295', u'\u2205', u'\u2229',
    u'\u222A', u'\u2283', u'\u2287', u'\u2284', u'\u2282', u'\u2286', u'\u2208', u'\u2209',
    // 0xD0
    u'\u2220', u'\u2207', u'\u00AE', u'\u00A9', u'\u2122', u'\u220F', u'\u221A', u'\u22C5',
    u'\u00AC', u'\u2227', u'\u2228', u'\u21D4', u'\u21D0', u'\u21D1', u'\u21D2', u'\u21D3',
    // 0xE0
    u'\u25CA', u'\u2329', u'\u00AE', u'\u00A9', u'\u2122', u'\u2211', u'\u239B', u'\u239C',
    u'\u239D', u'\u23A1', u'\u23A2', u'\u23A3', u'\u23A7', u'\u23A8', u'\u23A9', u'\u23AA',
    // 0xF0
    0, u'\u232A', u'\u222B', u'\u2320', u'\u23AE', u'\u2321', u'\u239E', u'\u239F',
    u'\u23A0', u'\u23A4', u'\u23A5', u'\u23A6', u'\u23AB', u'\u23AC', u'\u23AD', 0,
};

}  // namespace

char16_t symbolFontCharacter(unsigned char byte) {
    // Index is byte - 0x20, so byte 0x41 reads kSymbolLayout[0x21]; bytes below 0x20 skip the
    // table, and they and zero entries such as 0x80 come back as U+0000 + byte.
    const char16_t drawn = byte >= 0x20 ? kSymbolLayout[byte - 0x20] : 0;
    return drawn != 0 ? drawn : char16_t(byte);
}

int symbolFontByte(char16_t c) {
    // A kept Symbol byte converts without the table: U+F0B7 gives 0xB7, even where the table entry
    // is 0.
    if (isSymbolFontChar(c)) return c - kSymbolBase;
    // A function-local static, built on the first call only; C++ makes that first initialisation
    // thread-safe.
    static const std::unordered_map<char16_t, int> bytes = [] {
        std::unordered_map<char16_t, int> table;
        // Because the loop runs downward, the lower byte is written last and overwrites any higher
        // byte drawing the same sign.
        for (int byte = 0xFF; byte >= 0x20; --byte)   // where two bytes draw one sign, the first wins
            if (kSymbolLayout[byte - 0x20] != 0) table[kSymbolLayout[byte - 0x20]] = byte;
        return table;
    }();
    const auto found = bytes.find(c);
    return found == bytes.end() ? -1 : found->second;
}

}  // namespace rtf
