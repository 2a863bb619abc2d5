/*
 * Maps errno values to Windows error codes through one table that is searched in both directions.
 * Keeps the last error per thread, and turns a code back into the system's text for its errno.
 */
#include <cerrno>
#include <cstring>

#include "foundation/Psdk.h"

namespace {

struct ErrnoCode { int err; uint32_t code; };
// First match wins both ways, so the errno that reads best for a code comes first.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, 2},     {ENOTDIR, 3},   {EMFILE, 4},     {EACCES, 5},   {EPERM, 5},      {EISDIR, 5},
    {EBADF, 6},      {ENOMEM, 8},    {EROFS, 19},     {ENXIO, 21},   {ENODEV, 21},    {EWOULDBLOCK, 32},
    {EEXIST, 80},    {EINVAL, 87},   {ENOSPC, 112},   {EFBIG, 223},  {ENAMETOOLONG, 206},
};

// Because this is thread_local, each thread sees only the errors it set itself.
thread_local uint32_t t_lastError = 0;

}  // namespace

namespace Psdk {

uint32_t windowsErrorFromErrno(int err) {
    if (err == 0) return 0;
    for (const ErrnoCode& e : kErrnoCodes) {
        if (e.err == err) return e.code;
    }
    // An errno absent from the table, say 100, becomes 0x20000000 + 100 = 0x20000064.
    return kErrnoCodeBase + static_cast<uint32_t>(err);
}

uint32_t getLastError() { return t_lastError; }
void setLastError(uint32_t code) { t_lastError = code; }
void setLastErrorFromErrno(int err) { t_lastError = windowsErrorFromErrno(err); }

bool errorText(uint32_t code, char* out, uint32_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    int err = 0;
    // Codes from kErrnoCodeBase + 1 through + 4095 carry a raw errno. Others go through the table,
    // where for code 5 the first row, EACCES, wins over EPERM and EISDIR.
    if (code > kErrnoCodeBase && code - kErrnoCodeBase < 4096) {
        err = static_cast<int>(code - kErrnoCodeBase);
    } else {
        for (const ErrnoCode& e : kErrnoCodes) {
            if (e.code == code) {
                err = e.err;
                break;
            }
        }
    }
    if (err == 0) return false;
    // The GNU strerror_r may answer a static text instead of filling the buffer.
    const char* text = strerror_r(err, out, size);
    if (text != out) {
        std::strncpy(out, text, size - 1);
        out[size - 1] = '\0';
    }
    return true;
}

// Every argument but key is ignored.
int32_t regOpenKeyExA(uintptr_t, const char*, uint32_t, uint32_t, uintptr_t* key) {
    if (key) *key = 0;
    return 2;
}

}  // namespace Psdk
