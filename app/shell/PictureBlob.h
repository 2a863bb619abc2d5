#pragma once
// Pictures kept in blob fields (header and background images, contact photos).
// A picture is recognised by its first bytes, so camera JPEGs (Exif) load as well as
// JFIF ones.
#include <QByteArray>
#include <QImage>
#include <QVariant>

class QLabel;

enum class PictureFormat { Unknown, Jpeg, Png, Gif };

PictureFormat PictureFormatOf(const QByteArray& bytes);

// The decoded picture; a null image for unknown or damaged content.
QImage DecodePicture(const QByteArray& bytes);

// Shows the picture held by `field` in `control`. A null field, an unknown format or
// damaged content leave the control as it was and return false.
bool LoadPictureFromBlob(const QVariant& field, QLabel* control);
