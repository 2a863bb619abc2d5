/*
 * Sizes and type icons of files. FileSizeOf gives -1 for an empty name, a missing file or a
 * directory. SizeInKB turns that -1, and 0, into 0 and rounds every other size up.
 */
#include "records/FileInfo.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

qint64 FileSizeOf(const QString& fileName)
{
    if (fileName.isEmpty())
        return -1;
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isFile())
        return -1;
    return info.size();
}

qint64 SizeInKB(qint64 bytes)
{
    // For example, 1 byte gives (1 + 1023) / 1024 = 1, 1024 gives 1 and 1025 gives 2.
    return bytes <= 0 ? 0 : (bytes + 1023) / 1024;
}

QPixmap GetFileTypeIcon(const QString& fileName, bool small)
{
    // Only the extension is matched, so the file is never opened.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    const int side = small ? 16 : 32;
    return icon.pixmap(side, side);
}
