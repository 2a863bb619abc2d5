/*
 * Owns one POSIX file descriptor and moves bytes and positions through it. Each system failure is
 * recorded as a Windows-style last error through Psdk and then logged. Reads and writes loop over
 * bounded slices until the request is met, the file ends or an error occurs, and reads and writes
 * interrupted by a signal (EINTR) are retried.
 */
#include "foundation/TarnvikHandle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"

namespace {

constexpr uint32_t kMaxReadChunk = 65536;
constexpr uint64_t kMaxWriteChunk = 10000000;

// The system's text for an errno, logged as an error line.
void logErrnoAsError(LogBase& log, int err) {
    StringBuffer text;
    text.appendWindowsErrorText(Psdk::windowsErrorFromErrno(err));
    log.logError(text.getString());
}

}  // namespace

TarnvikHandle::~TarnvikHandle() { closeHandle(); }

TarnvikHandle* TarnvikHandle::createNewObject() { return new (std::nothrow) TarnvikHandle(); }

// Taking from itself changes nothing, since closing first would lose the descriptor. Otherwise
// ownership moves and the other handle holds no descriptor.
void TarnvikHandle::takeFrom(TarnvikHandle& other) {
    if (&other == this) return;
    closeHandle();
    m_fd = other.m_fd;
    other.m_fd = -1;
}

// The descriptor is set to -1 after closing, so calling this again, or destroying the handle
// afterwards, closes nothing twice.
void TarnvikHandle::closeHandle() {
    if (m_fd >= 0) close(m_fd);   // also releases the share-mode lock
    m_fd = -1;
}

// The handle takes ownership of fd, and a negative fd leaves it closed.
void TarnvikHandle::adoptDescriptor(int fd) {
    closeHandle();
    m_fd = fd;
}

bool TarnvikHandle::seekToEnd(LogBase& log) {
    if (!isOpen()) return false;
    if (lseek(m_fd, 0, SEEK_END) >= 0) return true;
    const int err = errno;
    Psdk::setLastErrorFromErrno(err);
    log.logError("Failed to SetFilePointer to end of file.");
    log.logWindowsError(err);
    return false;
}

bool TarnvikHandle::setPosition(int64_t position, LogBase& log) {
    if (!isOpen()) return false;
    if (lseek(m_fd, static_cast<off_t>(position), SEEK_SET) >= 0) return true;
    const int err = errno;
    Psdk::setLastErrorFromErrno(err);
    log.logWindowsError(err);
    log.logError("Failed to SetFilePointer to absolute file position");
    log.logDataInt64("position", position);
    return false;
}

// For a count of 150000 the slices are 65536, 65536 and 18928 bytes. A short read simply loops,
// and a zero-byte read ends the loop with endOfFile set. After a failure, bytesRead still holds
// the bytes of the earlier slices.
bool TarnvikHandle::readBytes(void* buffer, uint32_t count, uint32_t& bytesRead, bool& endOfFile, LogBase& log) {
    bytesRead = 0;
    endOfFile = false;
    if (!buffer) {
        log.logError("NULL buf pointer.");
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (bytesRead < count && !endOfFile) {
        const uint32_t slice = count - bytesRead < kMaxReadChunk ? count - bytesRead : kMaxReadChunk;
        uint32_t got = 0;
        if (!readChunk(bytes + bytesRead, slice, got, endOfFile, log)) return false;
        bytesRead += got;
    }
    return true;
}

// A count of zero is refused as an error and is not taken as end of file.
bool TarnvikHandle::readChunk(void* buffer, uint32_t count, uint32_t& bytesRead, bool& endOfFile, LogBase& log) {
    bytesRead = 0;
    endOfFile = false;
    if (!buffer || count == 0) {
        log.logError("NULL buf or bufSize");
        return false;
    }
    if (!isOpen()) {
        log.logError("No file is open.");
        return false;
    }
    ssize_t got;
    do {
        got = read(m_fd, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int err = errno;
        Psdk::setLastErrorFromErrno(err);
        log.logWindowsError(err);
        return false;
    }
    if (got == 0) endOfFile = true;
    bytesRead = static_cast<uint32_t>(got);
    return true;
}

// written is updated after every slice, so after a failure it shows how much reached the file. An
// interrupted write is retried without counting anything.
bool TarnvikHandle::writeBytes(const void* bytes, uint64_t count, uint64_t* written, LogBase& log) {
    if (written) *written = 0;
    if (!isOpen()) {
        log.logError("Failed to write because file is not open.");
        return false;
    }
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint64_t done = 0;
    while (done < count) {
        const uint64_t slice = count - done < kMaxWriteChunk ? count - done : kMaxWriteChunk;
        const ssize_t put = write(m_fd, p + done, static_cast<size_t>(slice));
        if (put < 0 && errno == EINTR) continue;
        // A zero-byte write is recorded as ENOSPC. errno is set to the chosen code after the log
        // context is opened and before the last error is logged.
        if (put <= 0) {
            // A full disk first shows as a short write; the next one tells why.
            const int err = put < 0 ? errno : ENOSPC;
            Psdk::setLastErrorFromErrno(err);
            LogContextExitor context(log, "WriteFileError");
            errno = err;
            log.logLastWindowsError();
            return false;
        }
        done += static_cast<uint64_t>(put);
        if (written) *written = done;
    }
    return true;
}

// A handle with nothing open fails with EBADF and never calls fstat.
int64_t TarnvikHandle::getFileSize64(LogBase& log) {
    struct stat info {};
    if (isOpen() && fstat(m_fd, &info) == 0) return static_cast<int64_t>(info.st_size);
    const int err = isOpen() ? errno : EBADF;
    Psdk::setLastErrorFromErrno(err);
    logErrnoAsError(log, err);
    log.logError("Failed to get file size (64)");
    return -1;
}

// The bound is inclusive, so 4294967295 bytes is returned and 4294967296 fails with EFBIG.
int64_t TarnvikHandle::getFileSize32(LogBase& log) {
    struct stat info {};
    int err = EBADF;
    if (isOpen()) {
        if (fstat(m_fd, &info) == 0) {
            if (info.st_size <= int64_t(0xFFFFFFFF)) return static_cast<int64_t>(info.st_size);
            err = EFBIG;   // the low 32 bits alone would load a wrong amount
        } else {
            err = errno;
        }
    }
    Psdk::setLastErrorFromErrno(err);
    logErrnoAsError(log, err);
    log.logError("Failed to get file size (32)");
    return -1;
}
