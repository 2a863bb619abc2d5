/*
 * Opens files by path on Linux while answering in Windows terms. Each open takes an flock
 * share-mode lock, failures become Windows error codes through Psdk, and a sharing conflict is
 * retried before the error is logged. Every opener goes through openFileWin32, which calls
 * openWithRetries, which calls openLockedOnce; the *Into variants move the new handle into one the
 * caller owns. Around these sit helpers that build absolute paths by text alone, map stat modes to
 * Windows attribute bits and back, test for existence, and delete or write whole files.
 */
#include "foundation/FileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikHandle.h"
#include "foundation/WindowsFilename.h"
#include "foundation/XString.h"

namespace {

// Only this code, after errno is mapped, earns another attempt; every other failure ends the
// retries at once.
constexpr uint32_t kSharingViolation = 32;
constexpr int kOpenAttempts = 4;
constexpr uint32_t kRetryDelayMs = 50;

// A null pointer and "" are treated alike, so callers need no separate null check.
bool isEmpty(const char* path) { return !path || !*path; }

void logOsErrorInfo(LogBase& log, uint32_t code) {
    StringBuffer text;
    text.appendWindowsErrorText(code);
    log.logData("osErrorInfo", text.getString());
}

// One attempt: open without truncating, take the share-mode lock, then truncate.
int openLockedOnce(const char* path, bool read, bool write, bool sharedLock, int& err) {
    // Read-only opens carry no O_CREAT, so a missing file fails here. Write-only creates the file
    // but does not truncate it here, so emptying waits until the lock is held.
    int flags = O_CLOEXEC;
    if (read && write) flags |= O_RDWR | O_CREAT;
    else if (write) flags |= O_WRONLY | O_CREAT;
    else flags |= O_RDONLY;
    const int fd = open(path, flags, 0666);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    struct stat info {};
    // A directory opens read-only without error on Linux, so it is refused here. If fstat itself
    // fails, the open goes on to the lock.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        err = EISDIR;   // a folder is not a file to open
    } else if (flock(fd, (sharedLock ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        err = errno;
    } else if (write && !read && ftruncate(fd, 0) != 0) {
        err = errno;
    } else {
        return fd;
    }
    // Closing the descriptor on each failure after open also drops any lock it had taken.
    close(fd);
    return -1;
}

// Up to four attempts while the file is held by another opener.
int openWithRetries(const char* path, bool read, bool write, bool sharedLock, uint32_t& lastError, LogBase& log) {
    int err = 0;
    // At most four tries and three pauses, so a file held by someone else delays the caller by
    // about 150 ms before the open gives up.
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        const int fd = openLockedOnce(path, read, write, sharedLock, err);
        if (fd >= 0) return fd;
        // Any error other than a sharing conflict stops at once, without a pause.
        if (Psdk::windowsErrorFromErrno(err) != kSharingViolation || attempt == kOpenAttempts) break;
        Psdk::sleepMs(kRetryDelayMs);
    }
    // Only the last attempt's code is kept; it goes both to the caller and to Psdk::setLastError.
    lastError = Psdk::windowsErrorFromErrno(err);
    Psdk::setLastError(lastError);
    log.logError("Failed to open file (2)");
    log.logData("localFilePath", path);
    StringBuffer cwd;
    getCurrentDirectory(cwd);
    log.logData("currentWorkingDirectory", cwd.getString());
    logOsErrorInfo(log, lastError);
    return -1;
}

// A file without its owner's write permission is what Windows calls read-only.
bool clearReadOnly(const char* path) {
    struct stat info {};
    // Answers false when stat fails or the owner can already write, so the caller retries only
    // after the mode really changed; e.g. mode 0444 becomes 0644.
    if (stat(path, &info) != 0 || (info.st_mode & S_IWUSR)) return false;
    return chmod(path, info.st_mode | S_IWUSR) == 0;
}

}  // namespace

TarnvikHandle* openFileWin32(const char* path, bool read, bool write, bool exclusive, bool /*hidden*/, bool append,
                             int& errorKind, LogBase& log) {
    StringBuffer localPath(path ? path : "");
    // Line breaks are stripped before the emptiness check, so a path made only of line breaks
    // counts as empty.
    removeLineBreaks(localPath);
    if (localPath.getSize() == 0) {
        log.logError("openFileWin32: file path is empty.");
        return nullptr;
    }
    // Others may read and write alongside any opener that reads and did not ask to be
    // alone, also one that writes: a shared lock. Everything else holds the file alone.
    const bool sharedLock = read && !exclusive;
    uint32_t lastError = 0;
    int fd = openWithRetries(localPath.getString(), read, write, sharedLock, lastError, log);
    // Only a writing open that failed with error 5, which errorKind reports as access denied, gets
    // one more full round of attempts, and only if the owner write bit could be added.
    if (fd < 0 && write && lastError == 5 && clearReadOnly(localPath.getString())) {
        fd = openWithRetries(localPath.getString(), read, write, sharedLock, lastError, log);
    }
    if (fd < 0) {
        // e.g. lastError 5 gives errorKind 1 and 3 gives 2; a lock still held after four tries
        // (32) gives 3.
        errorKind = lastError == 5 ? 1 : (lastError == 3 ? 2 : 3);
        log.logData("localWindowsFilePath", localPath.getString());
        return nullptr;
    }
    TarnvikHandle* handle = TarnvikHandle::createNewObject();
    // Closing here keeps a failed allocation from leaking the descriptor or keeping its lock.
    if (!handle) {
        close(fd);
        log.logMemoryAllocationFailure(1, sizeof(TarnvikHandle));
        return nullptr;
    }
    handle->adoptDescriptor(fd);
    // The position is moved to the end once, at open time.
    if (append) handle->seekToEnd(log);
    return handle;
}

TarnvikHandle* openForReadWin32(const char* path, int& errorKind, LogBase& log) {
    // Shared lock, no creation: the file must already exist.
    return openFileWin32(path, true, false, false, false, false, errorKind, log);
}

TarnvikHandle* openForWriteWin32(const char* path, int& errorKind, LogBase& log) {
    LogContextExitor context(log, "openForWriteWin32");
    // Write-only and exclusive, so it takes an exclusive lock, and the file is created or emptied
    // only once that lock is held.
    return openFileWin32(path, false, true, true, false, false, errorKind, log);
}

TarnvikHandle* openForReadWriteWin32(const char* path, bool exclusive, int& errorKind, LogBase& log) {
    LogContextExitor context(log, "openForReadWriteWin32");
    return openFileWin32(path, true, true, exclusive, false, false, errorKind, log);
}

namespace {

bool handOver(TarnvikHandle* opened, TarnvikHandle& handle) {
    // A failed open leaves the caller's handle as it was.
    if (!opened) return false;
    handle.takeFrom(*opened);
    // The temporary is deleted once takeFrom has been called, so the caller's handle is the only
    // one left.
    delete opened;
    return true;
}

}  // namespace

bool openForReadInto(TarnvikHandle& handle, const char* path, int& errorKind, LogBase& log) {
    return handOver(openForReadWin32(path, errorKind, log), handle);
}

bool openForWriteInto(TarnvikHandle& handle, const char* path, int& errorKind, LogBase& log) {
    return handOver(openForWriteWin32(path, errorKind, log), handle);
}

bool openForReadWriteInto(TarnvikHandle& handle, const char* path, int& errorKind, LogBase& log) {
    return handOver(openForReadWriteWin32(path, false, errorKind, log), handle);
}

bool getCurrentDirectory(StringBuffer& out) {
    char directory[4096];
    // A directory longer than the 4096-byte buffer makes getcwd fail; out is then left unchanged.
    if (!getcwd(directory, sizeof directory)) return false;
    return out.append(directory);
}

void getFullPath(const char* path, StringBuffer& out) {
    if (isEmpty(path)) {   // no path names no file: nothing to make full
        out.clear();
        return;
    }
    StringBuffer joined;
    // A relative path gets the current directory in front. If that directory cannot be read, the
    // path's own text is used alone.
    if (path[0] != '/' && getCurrentDirectory(joined)) joined.appendChar('/');
    joined.append(path);

    // Resolve "." and ".." by the text alone, as the path may not exist yet.
    StringBuffer full;
    const char* p = joined.getString();
    // Each pass handles one segment between slashes. e.g. with current directory "/home/u",
    // "a/./b/../c" becomes "/home/u/a/./b/../c". The passes keep home, u and a, skip ".", add b,
    // drop it again at "..", and add c, giving "/home/u/a/c".
    while (*p) {
        while (*p == '/') ++p;
        const char* end = std::strchr(p, '/');
        const uint32_t n = end ? static_cast<uint32_t>(end - p) : static_cast<uint32_t>(std::strlen(p));
        const bool parent = n == 2 && p[0] == '.' && p[1] == '.';
        const bool same = n == 0 || (n == 1 && p[0] == '.');
        if (parent) {
            // ".." cuts the result back at its last '/', removing the segment kept last.
            full.truncateAfterLastChar('/', true);
        } else if (!same) {
            full.appendChar('/');
            full.appendN(p, n);
        }
        // p now stands on the '/' that ends the segment, or on the terminating zero.
        p += n;
    }
    // A path that resolves to nothing, such as "/", becomes the root "/".
    if (full.getSize() == 0) full.appendChar('/');
    out.setSb(full);
}

void getFileNamePart(const char* path, StringBuffer& out) {
    if (!path) path = "";
    const char* slash = std::strrchr(path, '/');
    // Gives the text after the last '/', or the whole path when there is none; a path ending in
    // '/' gives an empty name.
    out.setString(slash ? slash + 1 : path);
}

bool GetAttributes(const char* path, uint32_t& attributes, uint32_t& error, LogBase& log) {
    // Set before any check, so every false return leaves the all-ones value.
    attributes = 0xFFFFFFFF;
    error = 0;
    if (isEmpty(path)) {
        log.logError("GetAttributes: filename is empty");
        return false;
    }
    struct stat info {};
    if (stat(path, &info) != 0) {
        error = Psdk::windowsErrorFromErrno(errno);
        Psdk::setLastError(error);
        return false;
    }
    const char* slash = std::strrchr(path, '/');
    // Hidden follows the Unix dot-file rule: "/tmp/.cfg" gets bit 0x02.
    const char* name = slash ? slash + 1 : path;
    attributes = 0;
    if (S_ISDIR(info.st_mode)) attributes |= kFileAttributeDirectory;
    if (!(info.st_mode & S_IWUSR)) attributes |= kFileAttributeReadOnly;
    if (name[0] == '.') attributes |= kFileAttributeHidden;
    // Normal (0x80) appears only when no other bit applies; e.g. a writable regular file
    // "/tmp/a.txt" answers 0x80.
    if (attributes == 0) attributes = kFileAttributeNormal;
    return true;
}

bool setFileAttributesX(const char* path, uint32_t attributes) {
    StringBuffer localPath(path ? path : "");
    removeLineBreaks(localPath);
    struct stat info {};
    if (stat(localPath.getString(), &info) != 0) {
        Psdk::setLastErrorFromErrno(errno);
        return false;
    }
    // Read-only clears every write bit, while its absence restores only the owner's. e.g. 0664
    // becomes 0444, and clearing read-only afterwards gives 0644. Other attribute bits are
    // ignored.
    const mode_t mode =
        (attributes & kFileAttributeReadOnly) ? (info.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH))
                                              : (info.st_mode | S_IWUSR);
    if (chmod(localPath.getString(), mode) == 0) return true;
    Psdk::setLastErrorFromErrno(errno);
    return false;
}

bool fileExists(const char* path, bool& unsure, LogBase& log) {
    unsure = false;
    if (isEmpty(path)) return false;
    uint32_t attributes = 0, error = 0;
    if (GetAttributes(path, attributes, error, log)) return true;
    log.logWindowsError(errno);
    // These are the codes for a missing file, a missing directory on the way to it, and a device
    // that is not ready.
    if (error == 2 || error == 3 || error == 21) return false;
    // Any other failure cannot rule the file out, so the answer is true but flagged as unsure.
    unsure = true;
    return true;
}

bool fileExists(const char* path, LogBase& log) {
    bool unsure = false;
    return fileExists(path, unsure, log);
}

bool deleteFileUtf8(const char* path, LogBase& log) {
    if (isEmpty(path)) return false;
    // A file that is already gone counts as deleted.
    if (unlink(path) == 0 || errno == ENOENT) return true;
    // errno is saved first because the calls after it may change it.
    const int err = errno;
    Psdk::setLastErrorFromErrno(err);
    log.logWindowsError(err);
    log.logData("failedToDeleteFilepath", path);
    return false;
}

bool writeFileUtf8(const char* path, const void* bytes, uint64_t count, LogBase& log) {
    if (isEmpty(path)) return false;
    int errorKind = 0;
    // A write-only exclusive open: the file is created or emptied, and no one else can hold it
    // while it is written.
    TarnvikHandle* file = openForWriteWin32(path, errorKind, log);
    if (!file) {
        log.logData("filename", path);
        log.logError("Failed to write complete file (7)");
        return false;
    }
    bool written = true;
    // With count 0 no write is made and the result is an empty file.
    if (count > 0 && !file->writeBytes(bytes, count, nullptr, log)) {
        log.logData("filename", path);
        log.logError("Failed to write complete file (1)");
        written = false;
    }
    // The handle is deleted on both outcomes; the result only tells whether the bytes were
    // written.
    delete file;
    return written;
}

bool fileExistsX(XString& path, bool& unsure, LogBase& log) { return fileExists(path.getUtf8(), unsure, log); }
bool deleteFileX(XString& path, LogBase& log) { return deleteFileUtf8(path.getUtf8(), log); }
bool writeFileX(XString& path, const void* bytes, uint64_t count, LogBase& log) {
    return writeFileUtf8(path.getUtf8(), bytes, count, log);
}

bool getCurrentDirectory(XString& out) {
    StringBuffer directory;
    if (!getCurrentDirectory(directory)) return false;
    return out.setFromSbUtf8(directory);
}

FILE* fopenWithLog(const char* path, const char* mode, LogBase& log) {
    // An empty path or mode answers null without logging anything.
    if (isEmpty(path) || isEmpty(mode)) return nullptr;
    FILE* stream = std::fopen(path, mode);
    if (!stream) {
        log.logError("Failed to open file. (1)");
        log.logData("filename", path);
    }
    return stream;
}

void fcloseSafe(FILE* stream) {
    // A null stream is accepted and ignored.
    if (stream) std::fclose(stream);
}
