#pragma once
// Text in a Symbol font (RTF \fcharset2, or a font named "Symbol"). Its bytes are kept
// as U+F000 + byte, as Windows maps a symbol font's bytes, so that text and font
// survive a load and a save; for plain text each byte stands for the character the
// font draws there. One table serves both directions.

namespace rtf {

inline constexpr char16_t kSymbolBase = 0xF000;

// Whether c holds a Symbol-font byte (U+F020..U+F0FF).
inline bool isSymbolFontChar(char16_t c) { return c >= kSymbolBase + 0x20 && c <= kSymbolBase + 0xFF; }

// The character the Symbol font draws for byte; the byte itself where it draws none.
char16_t symbolFontCharacter(unsigned char byte);

// The byte the Symbol font draws c with (a U+F0xx character gives its byte); -1: none.
int symbolFontByte(char16_t c);

}  // namespace rtf
