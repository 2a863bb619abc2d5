#pragma once
// A file of plain text as it was read, so that it goes back the way it came: its encoding
// (UTF-8, UTF-16 in either byte order, or a Windows code page), whether it starts with a
// byte-order mark, and whether its lines end in CR LF.
#include "platform/richtext/CodePageText.h"

#include <QByteArray>
#include <QString>

namespace rtf {

inline constexpr int kUtf16LeCodePage = 1200;
inline constexpr int kUtf16BeCodePage = 1201;

struct TextFileFormat {
    int codePage = kUtf8CodePage;
    bool byteOrderMark = false;
    bool crlf = false;
    bool operator==(const TextFileFormat&) const = default;
};

// How a text file's bytes are written: by their byte-order mark; else UTF-8 when they are
// valid UTF-8; else in `legacyCodePage`, the page of the program's language.
TextFileFormat TextFileFormatOf(const QByteArray& bytes, int legacyCodePage);
// The text, each line ending in "\n", without the mark.
QString TextOfFile(const QByteArray& bytes, const TextFileFormat& format);
// `text` ("\n" between lines) as the bytes of a file in `format`; false, and nothing in
// `bytes`, when a character of it has no place in the format's code page.
bool FileOfText(const QString& text, const TextFileFormat& format, QByteArray& bytes);

}  // namespace rtf
