#include "platform/pim/TextEncoding.h"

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
