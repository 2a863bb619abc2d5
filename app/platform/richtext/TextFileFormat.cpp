/*
 * Detects how a text file's bytes are encoded and converts between those bytes and a QString with
 * "\n" line ends. TextFileFormatOf chooses the format from a byte-order mark or a UTF-8 validity
 * test and records whether CR LF appears. TextOfFile and FileOfText then use that format in each
 * direction. UTF formats go through Qt's converters; code pages are read through CodePageText and
 * written through iconv. TextOfFile skips the mark by its length, so it needs the format found for
 * those same bytes.
 */
#include "platform/richtext/TextFileFormat.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <iconv.h>

namespace rtf {

namespace {

const QByteArray kUtf8Mark("\xEF\xBB\xBF");
const QByteArray kUtf16LeMark("\xFF\xFE");
const QByteArray kUtf16BeMark("\xFE\xFF");

bool isUtf(int codePage) {
    return codePage == kUtf8CodePage || codePage == kUtf16LeCodePage || codePage == kUtf16BeCodePage;
}

QStringConverter::Encoding utfOf(int codePage) {
    if (codePage == kUtf16LeCodePage) return QStringConverter::Utf16LE;
    if (codePage == kUtf16BeCodePage) return QStringConverter::Utf16BE;
    return QStringConverter::Utf8;
}

QByteArray markOf(int codePage) {
    if (codePage == kUtf16LeCodePage) return kUtf16LeMark;
    if (codePage == kUtf16BeCodePage) return kUtf16BeMark;
    return kUtf8Mark;
}

// The bytes as they decode, mark and line ends kept.
QString decoded(const QByteArray& bytes, const TextFileFormat& format) {
    // Drops 3 bytes for the UTF-8 mark or 2 for a UTF-16 one, and only when the format says a mark
    // is there.
    const QByteArray body = format.byteOrderMark ? bytes.mid(markOf(format.codePage).size()) : bytes;
    if (isUtf(format.codePage)) {
        // Stateless: each call starts fresh, and invalid sequences decode to replacement
        // characters rather than failing.
        QStringDecoder decoder(utfOf(format.codePage), QStringConverter::Flag::Stateless);
        return decoder.decode(body);
    }
    QString text;
    CodePageText().append(format.codePage, body.constData(), body.size(), text);
    return text;
}

// A byte the page leaves undefined reads as the character of its own number (CodePageText.h)
// and is written back as that byte.
bool readsAsItself(int codePage, char16_t c) {
    // Only U+0000..U+00FF can be a single byte's own number.
    if (c >= 0x100) return false;
    const char byte = char(c);
    QString text;
    CodePageText().append(codePage, &byte, 1, text);
    // True when the byte decodes back to the same code, e.g. U+0081 under page 1252, where 0x81 is
    // undefined.
    return text.size() == 1 && text[0].unicode() == c;
}

bool toCodePage(const QString& text, int codePage, QByteArray& bytes) {
    // iconv takes the page as "CP" plus its number, e.g. "CP1252"; if it cannot open that name,
    // writing fails.
    iconv_t cd = iconv_open(("CP" + QByteArray::number(codePage)).constData(), "UTF-16LE");
    if (cd == iconv_t(-1)) return false;
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.constData()));
    size_t inLeft = size_t(text.size()) * 2;
    char buffer[4096];
    bool whole = true;
    while (inLeft > 0 && whole) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        bytes.append(buffer, qsizetype(sizeof buffer - outLeft));
        // A result other than -1 means all input was converted; E2BIG only means the 4096-byte
        // buffer filled, and the loop drains it and goes on.
        if (result != size_t(-1) || errno == E2BIG) continue;
        const char16_t c = char16_t(uchar(in[0]) | (uchar(in[1]) << 8));
        // Here `in` points at the unit iconv refused: an EILSEQ character that reads as itself is
        // written as its raw byte and skipped, and anything else ends the loop with false.
        whole = errno == EILSEQ && readsAsItself(codePage, c);
        if (whole) {
            bytes.append(char(c));
            in += 2;
            inLeft -= 2;
        }
    }
    iconv_close(cd);
    return whole;
}

}  // namespace

TextFileFormat TextFileFormatOf(const QByteArray& bytes, int legacyCodePage) {
    TextFileFormat format;
    if (bytes.startsWith(kUtf8Mark)) format = {kUtf8CodePage, true};
    else if (bytes.startsWith(kUtf16LeMark)) format = {kUtf16LeCodePage, true};
    else if (bytes.startsWith(kUtf16BeMark)) format = {kUtf16BeCodePage, true};
    else {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        // Decoded only so that hasError() can test validity; empty input counts as valid UTF-8.
        const QString text = utf8.decode(bytes);   // decoded only when taken
        format.codePage = utf8.hasError() ? legacyCodePage : kUtf8CodePage;
    }
    // Decoded first because in UTF-16 "\r\n" is not the adjacent bytes 0D 0A; a single CR LF
    // anywhere makes the whole file CR LF.
    format.crlf = decoded(bytes, format).contains(QLatin1String("\r\n"));
    return format;
}

QString TextOfFile(const QByteArray& bytes, const TextFileFormat& format) {
    QString text = decoded(bytes, format);
    // A lone "\r" is kept as it is.
    if (format.crlf) text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

bool FileOfText(const QString& text, const TextFileFormat& format, QByteArray& bytes) {
    bytes.clear();
    const QString lines = format.crlf ? QString(text).replace(u'\n', QLatin1String("\r\n")) : text;
    if (isUtf(format.codePage)) {
        QStringEncoder encoder(utfOf(format.codePage), QStringConverter::Flag::Stateless);
        bytes = (format.byteOrderMark ? markOf(format.codePage) : QByteArray()) + QByteArray(encoder.encode(lines));
        return true;
    }
    if (toCodePage(lines, format.codePage, bytes)) return true;
    // toCodePage may have appended bytes before it failed; clearing them keeps the promise of
    // nothing in `bytes` on false.
    bytes.clear();
    return false;
}

}  // namespace rtf
