// The StringBuffer members that convert the text between code pages.
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "text/EncodingConvert.h"

// Replaces the whole text with its conversion from one code page to another through
// EncodingConvert. Empty text, or a zero for either code page, leaves the text as it is and
// returns true.
bool StringBuffer::convertEncoding(int fromCodePage, int toCodePage) {
    checkValid();
    if (m_length == 0 || fromCodePage == 0 || toCodePage == 0) return true;
    const bool sameAscii = toCodePage == 1252 || toCodePage == 28591 || toCodePage == 65001;
    // Pure 7-bit ASCII has the same bytes in code page 437, 1252, 28591 and 65001 (UTF-8), so in
    // that case there is nothing to convert.
    if (fromCodePage == 437 && sameAscii && is7bit(0)) return true;
    DataBuffer converted;
    LogNull log;
    EncodingConvert converter;
    // The conversion logs to LogNull, so nothing is reported. Whatever bytes end up in converted
    // become the new text.
    converter.EncConvert(fromCodePage, toCodePage, reinterpret_cast<const uint8_t*>(m_data), m_length, converted, log);
    // The text is cleared before the append, so the return value is appendN's.
    clear();
    return appendN(reinterpret_cast<const char*>(converted.getData()), converted.getSize());
}

// Psdk::getAnsiCodePage supplies the ANSI side of each of these four wrappers, and 65001 is UTF-8.
bool StringBuffer::ansiToUtf8() { return convertEncoding(Psdk::getAnsiCodePage(), 65001); }
bool StringBuffer::utf8ToAnsi() { return convertEncoding(65001, Psdk::getAnsiCodePage()); }
bool StringBuffer::convertToAnsi(int codePage) { return convertEncoding(codePage, Psdk::getAnsiCodePage()); }
bool StringBuffer::convertFromAnsi(int codePage) { return convertEncoding(Psdk::getAnsiCodePage(), codePage); }

bool StringBuffer::replaceCharUtf8(char from, char to) {
    checkValid();
    // A 7-bit character is its own byte in UTF-8; an accented one is not, so its ANSI
    // byte tells nothing about the text.
    const bool asciiFrom = static_cast<unsigned char>(from) < 0x80;
    if (asciiFrom && !std::memchr(m_data, from, m_length)) return true;
    // When both characters are 7-bit and the text is pure ASCII, a byte-for-byte replace gives the
    // same result as going through UTF-8.
    if (asciiFrom && static_cast<unsigned char>(to) < 0x80 && is7bit(0)) {
        replaceChar(from, to);
        return true;
    }
    // Otherwise the text is decoded as UTF-8, the character is replaced in the XString, and the
    // result is encoded back into this buffer.
    XString text;
    text.setFromUtf8N(m_data, m_length);
    text.replaceChar(from, to);
    return setSb(text.getUtf8Sb());
}
