#pragma once
// An instant as signed 64-bit seconds since 1970-01-01 00:00:00 UTC, and its Windows
// file-time form (100-ns units since 1601-01-01 UTC).
#include <cstdint>

class SystemTimeRec;

struct FileTime {
    uint32_t low, high;
};

constexpr int64_t kFileTimeOfUnixEpoch = 116444736000000000;

class UnixTimeRec {
public:
    void toFileTime(FileTime& out) const;
    uint32_t toFileTimeLow() const;
    uint32_t toFileTimeHigh() const;
    int64_t toFileTime64() const { return (m_seconds + 11644473600) * 10000000; }
    void fromFileTime(const FileTime& fileTime);
    void fromFileTime64(int64_t fileTime);     // truncates toward zero
    void toSystemTimeRec(SystemTimeRec& out) const;   // UTC, milliseconds 0
    int compareTo(const UnixTimeRec& other) const;    // -1, 0 or 1
    uint32_t getLow32() const { return static_cast<uint32_t>(m_seconds); }

    int64_t m_seconds = 0;
    bool m_option1 = true, m_option2 = true, m_option3 = false;
};
