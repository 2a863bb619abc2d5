#pragma once
// Files by path (UTF-8, '/' separated). Opening takes a share-mode lock with flock, as
// Windows share modes behave: an opener that reads and is not exclusive (read-write
// included) holds a shared lock, a write-only or exclusive opener an exclusive one. A conflict is error 32 (sharing
// violation) and is tried four times, 50 ms apart (Psdk::sleepMs). A truncating open
// takes its lock before it truncates, so an open that loses never empties a file
// someone else holds. Errors are Windows codes (Psdk.h); the error kind answered by
// the openers is 1 access denied, 2 path not found, 3 anything else.
#include <cstdint>
#include <cstdio>

class LogBase;
class StringBuffer;
class TarnvikHandle;
class XString;

// Attributes in the Windows bits the library tests.
constexpr uint32_t kFileAttributeReadOnly = 0x01;
constexpr uint32_t kFileAttributeHidden = 0x02;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeNormal = 0x80;

// New handles, or null. Reading opens an existing file only; writing always starts a new
// (empty) file; read-write opens or creates.
TarnvikHandle* openForReadWin32(const char* path, int& errorKind, LogBase& log);
TarnvikHandle* openForWriteWin32(const char* path, int& errorKind, LogBase& log);
TarnvikHandle* openForReadWriteWin32(const char* path, bool exclusive, int& errorKind, LogBase& log);
TarnvikHandle* openFileWin32(const char* path, bool read, bool write, bool exclusive, bool hidden, bool append,
                             int& errorKind, LogBase& log);
bool openForReadInto(TarnvikHandle& handle, const char* path, int& errorKind, LogBase& log);
bool openForWriteInto(TarnvikHandle& handle, const char* path, int& errorKind, LogBase& log);
bool openForReadWriteInto(TarnvikHandle& handle, const char* path, int& errorKind, LogBase& log);

bool getCurrentDirectory(StringBuffer& out);
void getFullPath(const char* path, StringBuffer& out);       // absolute, "." and ".." resolved; none: empty
void getFileNamePart(const char* path, StringBuffer& out);

// False (attributes 0xFFFFFFFF, error set) when the file's attributes cannot be read.
bool GetAttributes(const char* path, uint32_t& attributes, uint32_t& error, LogBase& log);
bool setFileAttributesX(const char* path, uint32_t attributes);   // read-only is all Linux keeps

// Not found (2), path not found (3) and not ready (21) answer false; other errors
// answer true with unsure set, since the file may well be there.
bool fileExists(const char* path, bool& unsure, LogBase& log);
bool fileExists(const char* path, LogBase& log);
bool deleteFileUtf8(const char* path, LogBase& log);   // a missing file counts as deleted
bool writeFileUtf8(const char* path, const void* bytes, uint64_t count, LogBase& log);

// The same for paths held as XString.
bool fileExistsX(XString& path, bool& unsure, LogBase& log);
bool deleteFileX(XString& path, LogBase& log);
bool writeFileX(XString& path, const void* bytes, uint64_t count, LogBase& log);
bool getCurrentDirectory(XString& out);

FILE* fopenWithLog(const char* path, const char* mode, LogBase& log);
void fcloseSafe(FILE* stream);
