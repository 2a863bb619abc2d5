#pragma once
// File sizes and file-type icons for document and attachment lists.
#include <QPixmap>
#include <QString>

// Size in bytes, or -1 when the name is empty or the file cannot be read.
qint64 FileSizeOf(const QString& fileName);

// The size stored and shown for a document or attachment: whole KB, rounded up, so a
// file of a few bytes is 1 KB and only an empty one is 0.
qint64 SizeInKB(qint64 bytes);

// The icon of the name's file type, by its extension alone (the file need not exist):
// 16 pixels when `small`, otherwise 32.
QPixmap GetFileTypeIcon(const QString& fileName, bool small);
