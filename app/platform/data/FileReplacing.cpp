#include "platform/data/FileReplacing.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

FileWriteCall& WriteCall() {
    static FileWriteCall call;
    return call;
}

ssize_t WriteSome(int fd, const char* data, size_t count) {
    return WriteCall() ? WriteCall()(fd, data, count) : ::write(fd, data, count);
}

// A short write is not a failure: the rest goes in the next call, until write says why not.
bool WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = WriteSome(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        left -= size_t(written);
    }
    return true;
}

// The new name must reach the disk too, or a power cut could bring the old file back.
void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The system's words in English whatever the user's locale: the program reads the cause
// from them, and says it in the user's language itself.
QString Reason(const QString& path, int error) {
    const char* words = strerrordesc_np(error);
    return QStringLiteral("%1: %2").arg(path, QString::fromLatin1(words ? words : std::strerror(error)));
}

}  // namespace

FileWriteCall SetFileWriteCall(FileWriteCall call) {
    FileWriteCall previous = std::move(WriteCall());
    WriteCall() = std::move(call);
    return previous;
}

bool WriteFileReplacing(const QString& path, const QByteArray& bytes, QString& error, FileAccess access) {
    const QFileInfo named(path);
    const QString target = named.isSymLink() ? named.symLinkTarget() : named.absoluteFilePath();
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray partName = QFile::encodeName(target + QStringLiteral(".parcial"));
    // A new file gets 0666 less the user's umask, as any new file; one that exists keeps its mode.
    const bool ownerOnly = access == FileAccess::OwnerOnly;
    const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) {
        error = Reason(path, errno);
        return false;
    }
    struct stat old {};
    const bool modeSet = ownerOnly ? ::fchmod(fd, 0600) == 0
                                   : ::stat(targetName.constData(), &old) != 0 || ::fchmod(fd, old.st_mode & 07777) == 0;
    bool ok = modeSet && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && std::rename(partName.constData(), targetName.constData()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(partName.constData());
        error = Reason(path, failure);
        return false;
    }
    SyncFolder(QFile::encodeName(QFileInfo(target).absolutePath()));
    return true;
}
