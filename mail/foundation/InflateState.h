#pragma once
// Incremental decoder of deflate data (RFC 1951), raw or inside the zlib wrapper
// (RFC 1950). Each inflateBlock call takes whatever input has arrived, decodes as far
// as it allows, keeps its place (partial bits included) for the next call, and writes
// the decoded bytes to an Output in window-sized pieces (32 KiB).
//
// Errors, logged as "decodeErrNum" and "inflate decode error.":
//   1 bad zlib header, 2 bad code-length code, 3 bad literal/length code (286 and 287 included),
//   4/6/8 the output failed while writing a literal / a match / a stored byte,
//   5 bad distance code (30 and 31 included), 7 stored length and complement differ,
//   9 reserved block type 3, 10 a distance beyond the bytes produced so far.
// The zlib trailer is kept, not compared: the caller may check it.
#include <cstdint>

class LogBase;
class Output;
class ProgressMonitor;

class InflateState {
public:
    InflateState();
    ~InflateState();
    InflateState(const InflateState&) = delete;
    InflateState& operator=(const InflateState&) = delete;

    // Before the first call: a zlib header is expected (the default) or raw deflate data.
    void setStartState(bool expectZlibHeader) { m_state = expectZlibHeader ? kZlibHeader : kBlockHeader; }

    // leftover is set, once the stream has finished, to the number of input bytes of
    // this call that follow its end. False on a decode error, a failed write, or when
    // the window cannot be allocated (no log entry then).
    bool inflateBlock(const unsigned char* input, uint32_t count, uint32_t& leftover, Output& out,
                      ProgressMonitor* monitor, LogBase& log);

    bool isFinished() const { return m_finished; }
    uint32_t zlibTrailer() const { return m_trailer; }   // the Adler-32 the stream carried

private:
    enum State : uint8_t {
        kZlibHeader, kBlockHeader, kDynamicCounts, kCodeLengthCodes, kCodeLengths, kRepeatBits,
        kLiteralLength, kLengthBits, kDistance, kDistanceBits, kStoredLength, kStoredComplement,
        kStoredBytes, kTrailer
    };
    enum Step : uint8_t { kProgress, kNeedInput, kStop };
    struct Table;

    Step step(int& error);
    int decodeFast();
    bool needBits(unsigned n);
    uint32_t takeBits(unsigned n);
    int decodeSymbol(const uint32_t* table, unsigned rootBits, uint32_t& entry);
    Step decodeOrFail(const uint32_t* table, unsigned rootBits, uint32_t& entry, int errorNumber, int& error);
    int buildDynamicTables();
    int copyMatch(uint32_t distance);
    bool putByte(unsigned char b, int failure, int& error);
    bool flushWindow(LogBase& log);
    void useFixedTables();

    const uint32_t* m_litTable = nullptr;
    unsigned m_litBits = 0;
    const uint32_t* m_distTable = nullptr;
    unsigned m_distBits = 0;
    uint32_t* m_codeLengthTable = nullptr;
    unsigned m_codeLengthBits = 0;
    uint32_t* m_dynamic = nullptr;   // literal/length and distance tables of a dynamic block
    bool m_zlibHeaderSeen = false;
    uint32_t m_trailer = 0;
    bool m_lastBlockSeen = false;
    bool m_finished = false;
    State m_state = kZlibHeader;
    uint32_t m_current = 0;   // the length or distance entry being completed
    unsigned m_numLit = 0, m_numDist = 0, m_numCodeLength = 0;
    unsigned m_index = 0;
    unsigned m_repeatExtraBits = 0, m_repeatBase = 0;
    uint8_t m_repeatValue = 0;
    uint32_t m_matchLength = 0;
    uint32_t m_storedLeft = 0;
    uint8_t m_codeLengthLengths[19] = {};
    uint8_t m_lengths[320] = {};
    uint64_t m_bitBuffer = 0;
    unsigned m_bitCount = 0;
    // Decoded bytes go to [32 KiB, 64 KiB); the 32 KiB below always hold the history.
    unsigned char* m_window = nullptr;
    uint32_t m_writePos = 0;
    uint32_t m_flushedPos = 0;
    uint32_t m_history = 0;   // bytes produced so far, up to 32 KiB: the farthest a distance may reach

    // The call in progress.
    const unsigned char* m_in = nullptr;
    const unsigned char* m_inEnd = nullptr;
    Output* m_out = nullptr;
    ProgressMonitor* m_monitor = nullptr;
    LogBase* m_log = nullptr;
};
