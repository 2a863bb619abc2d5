#include "platform/pim/TextEncoding.h"

#include "platform/richtext/CodePageText.h"

#include <QStringDecoder>

QByteArray AsUtf8Text(const QByteArray& bytes) {
    const auto from = [&bytes](QStringConverter::Encoding encoding) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        return QString(decoder.decode(QByteArrayView(bytes).sliced(2))).toUtf8();
    };
    if (bytes.startsWith("\xFF\xFE")) return from(QStringConverter::Utf16LE);
    if (bytes.startsWith("\xFE\xFF")) return from(QStringConverter::Utf16BE);
    if (bytes.startsWith("\xEF\xBB\xBF")) return bytes.mid(3);
    return bytes;
}

namespace {

// Whether the bytes can be text of a single-byte page: no character of UTF-8 beyond ASCII
// (a lead byte with its continuation bytes, which such text hardly ever holds in a row) and
// no control character but tabs and line ends, which no text file holds and a damaged one does.
bool SingleByteText(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar byte = uchar(bytes[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') return false;
        if (byte < 0xC2 || byte > 0xF4) continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (i + length <= bytes.size() && QByteArrayView(bytes).sliced(i, length).isValidUtf8()) return false;
    }
    return true;
}

}  // namespace

QByteArray AsUtf8Text(const QByteArray& bytes, bool& windows1252) {
    QByteArray text = AsUtf8Text(bytes);
    windows1252 = !text.isValidUtf8() && SingleByteText(text);
    if (!windows1252) return text;
    QString decoded;
    rtf::CodePageText().append(1252, text.constData(), text.size(), decoded);
    return decoded.toUtf8();
}
