#pragma once
// The one way the program replaces a file. The new content goes to a file beside the
// old one, every write checked, then flushed to disk, closed and renamed over the old
// name: a full disk, a failed flush or a crash leaves the old file as it was, never a
// short or empty one. A symbolic link keeps pointing at the file it names, and a file
// that exists keeps its permissions.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <functional>

enum class FileAccess { Kept, OwnerOnly };   // OwnerOnly: for files that hold passwords

// False when the file could not be replaced; `error` then says which file and why, in
// the operating system's words, for the caller to show below its own message. OwnerOnly
// files are readable by their owner alone from their first byte on.
bool WriteFileReplacing(const QString& path, const QByteArray& bytes, QString& error,
                        FileAccess access = FileAccess::Kept);

// The write(2) every replacement goes through; tests put one in that fails as a full
// disk does. Empty puts the system's back. Returns the previous one.
using FileWriteCall = std::function<ssize_t(int fd, const void* data, size_t count)>;
FileWriteCall SetFileWriteCall(FileWriteCall call);
