#pragma once
// An open file owned from its opening to closeHandle or destruction. Files are opened
// by path through FileAccess.h, which also holds the share-mode locks; this type moves
// bytes and positions. Reads go in slices of at most 65,536 bytes, writes in slices of
// at most 10,000,000, so one call never asks the system for more.
#include <cstdint>

class LogBase;

class TarnvikHandle {
public:
    TarnvikHandle() = default;
    virtual ~TarnvikHandle();
    TarnvikHandle(const TarnvikHandle&) = delete;
    TarnvikHandle& operator=(const TarnvikHandle&) = delete;

    static TarnvikHandle* createNewObject();   // nothing open; null when memory runs out
    bool isOpen() const { return m_fd >= 0; }
    void takeFrom(TarnvikHandle& other);       // closes its own; other is left with none
    void closeHandle();
    void adoptDescriptor(int fd);              // closes its own first

    bool seekToEnd(LogBase& log);
    bool setPosition(int64_t position, LogBase& log);
    // Reads until count bytes or the end of the file; bytesRead sums the slices.
    bool readBytes(void* buffer, uint32_t count, uint32_t& bytesRead, bool& endOfFile, LogBase& log);
    // One read of at most count bytes; 0 bytes sets endOfFile and succeeds.
    bool readChunk(void* buffer, uint32_t count, uint32_t& bytesRead, bool& endOfFile, LogBase& log);
    // written (when given) counts the bytes written; true when all were.
    bool writeBytes(const void* bytes, uint64_t count, uint64_t* written, LogBase& log);
    // -1 on failure; the 32-bit form also fails for files of 4 GiB or more, which it
    // cannot describe.
    int64_t getFileSize32(LogBase& log);
    int64_t getFileSize64(LogBase& log);

private:
    int m_fd = -1;
};
