/*
 * Recognises the format of a picture blob from its leading bytes, decodes it with that format
 * forced, and shows the result in a label. Detection comes first, so content of an unknown type is
 * never handed to the decoder.
 */
#include "shell/PictureBlob.h"

#include <QLabel>
#include <QPixmap>

PictureFormat PictureFormatOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return PictureFormat::Jpeg;
    if (bytes.startsWith("\x89PNG"))
        return PictureFormat::Png;
    if (bytes.startsWith("GIF8"))
        return PictureFormat::Gif;
    return PictureFormat::Unknown;
}

QImage DecodePicture(const QByteArray& bytes)
{
    const char* format = nullptr;
    switch (PictureFormatOf(bytes)) {
    case PictureFormat::Jpeg: format = "JPEG"; break;
    case PictureFormat::Png: format = "PNG"; break;
    case PictureFormat::Gif: format = "GIF"; break;
    case PictureFormat::Unknown: return {};
    }
    // With the format forced, bytes that only begin like a known format but are damaged give a
    // null image.
    return QImage::fromData(bytes, format);
}

bool LoadPictureFromBlob(const QVariant& field, QLabel* control)
{
    if (field.isNull() || !control)
        return false;
    const QImage picture = DecodePicture(field.toByteArray());
    if (picture.isNull())
        return false;
    control->setPixmap(QPixmap::fromImage(picture));
    return true;
}
