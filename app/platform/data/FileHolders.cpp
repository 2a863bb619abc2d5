#include "platform/data/FileHolders.h"

#include "platform/data/DataText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program's file name from its command line, or the kernel's short name for it.
QString ProgramName(const QString& process) {
    QFile commandLine(process + QStringLiteral("/cmdline"));
    if (commandLine.open(QIODevice::ReadOnly)) {
        const QByteArray first = commandLine.readAll().split('\0').value(0);
        if (!first.isEmpty()) return QFileInfo(QFile::decodeName(first)).fileName();
    }
    QFile shortName(process + QStringLiteral("/comm"));
    return shortName.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(shortName.readAll()).trimmed() : QString();
}

// Whether the process whose /proc folder is `process` has the file (device, inode) open.
// Only links whose target ends in the file's name are looked at: a link to a pipe, a socket
// or a file of a hung network share is never followed.
bool HoldsFile(const QString& process, const QString& fileName, const struct stat& file) {
    const QString fds = process + QStringLiteral("/fd");
    for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
        const QString link = fds + QLatin1Char('/') + fd;
        const QString target = QFile::symLinkTarget(link);
        if (!target.endsWith(QLatin1Char('/') + fileName)) continue;
        struct stat opened {};
        if (::stat(QFile::encodeName(link).constData(), &opened) == 0 && opened.st_dev == file.st_dev &&
            opened.st_ino == file.st_ino)
            return true;
    }
    return false;
}

}  // namespace

QStringList OtherProgramsHolding(const QString& path) {
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0) return {};
    const QString fileName = QFileInfo(path).fileName();
    const QString self = QString::number(::getpid());
    QStringList holders;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toLong(&numeric);
        if (!numeric || pid == self) continue;
        const QString process = QStringLiteral("/proc/") + pid;
        if (HoldsFile(process, fileName, file))
            holders << DataText(QStringLiteral("%1 (proceso %2)")).arg(ProgramName(process), pid);
    }
    return holders;
}
