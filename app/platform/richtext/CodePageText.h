#pragma once
// Turns the 8-bit text of an RTF document into UTF-16 by Windows code page.
// Single-byte pages are looked up in a table built once from the system's
// iconv; the double-byte pages (932, 936, 949, 950) go through iconv itself.
// Bytes a page does not map come out as U+FFFD; nothing is ever dropped silently.
#include <QString>
#include <map>

namespace rtf {

inline constexpr int kUtf8CodePage = 65001;
inline constexpr int kSymbolCodePage = 42;   // Symbol fonts: byte b is U+F000 + b (SymbolFont.h)

// The byte code page 1252 has for c, or -1 when it has none.
int windows1252Byte(char16_t c);

// The code page RTF's \fcharset N stands for; 0 when N names none (use \ansicpg).
int codePageOfCharset(int charset);

class CodePageText {
public:
    CodePageText() = default;
    CodePageText(const CodePageText&) = delete;
    CodePageText& operator=(const CodePageText&) = delete;
    ~CodePageText();

    // Appends bytes[0..count) in codePage to out. An unknown page reads as 1252.
    void append(int codePage, const char* bytes, qsizetype count, QString& out);

private:
    void appendThroughIconv(int codePage, const char* bytes, qsizetype count, QString& out);
    std::map<int, void*> converters_;   // iconv_t per double-byte page, opened on first use
};

}  // namespace rtf
