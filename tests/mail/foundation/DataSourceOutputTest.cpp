/*
 * Exercises the byte sources and outputs against small in-memory blocks and one temporary file. A
 * MemoryDataSource is filled from a pointer, a StringBuffer or a block it takes over. It is read
 * in chunks while it counts bytes and keeps a CRC-32, which is checked against ZipCRC; its
 * position is moved and clamped, and it scans for a four-byte signature. OutputDataBuffer writes
 * into a caller's DataBuffer, so each test reads the result straight from that buffer, and a
 * DataTransform and an Adler-32 sit in its write path. A ProgressMonitor whose event always asks
 * to abort shows that reads and writes fail and log when cancelled, and that an output stays
 * failed afterwards.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "TempFolder.h"
#include "foundation/AllocSeam.h"
#include "foundation/ArrayAlloc.h"
#include "foundation/DataBuffer.h"
#include "foundation/DataTransform.h"
#include "foundation/Logger.h"
#include "foundation/MemoryDataSource.h"
#include "foundation/OutputDataBuffer.h"
#include "foundation/OutputFile.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"
#include "foundation/ZipCRC.h"
#include "mail/TestText.h"

namespace {

// Copies by explicit size, so zero bytes inside the buffer survive, as the gap check needs.
std::string contentOf(const DataBuffer& db) { return std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()); }

// Progress event that asks to abort on every callback, whether it comes from a percentage report
// or a plain abort check.
class AbortingEvent : public ProgressEvent {
public:
    void percentDone(int32_t, bool& abort) override { abort = true; }
    void abortCheck(bool& abort) override { abort = true; }
};

TEST(MemoryDataSource, ReadsInChunksCountingAndCheckingTheBytes) {
    // The accented letter takes more than one byte, so every size here counts bytes, not letters.
    const std::string text = "Plandora agenda: reunión a las 10:00\r\n";
    MemoryDataSource source;
    source.setSource(text.data(), text.size());
    source.setComputeCrc(true);
    Logger log;
    std::string read;
    // Seven bytes per read force several reads, the last one partial, so the byte count and the
    // running CRC must carry across calls.
    char chunk[7];
    while (!source.atEndOfStream()) {
        uint32_t n = 0;
        ASSERT_TRUE(source.readSource(chunk, sizeof chunk, n, nullptr, log));
        read.append(chunk, n);
    }
    EXPECT_EQ(read, text);
    EXPECT_EQ(source.getTotalRead(), text.size());
    // The CRC kept across all chunks must equal the CRC of the whole text taken in one call.
    EXPECT_EQ(source.getCrc32(), ZipCRC::crc32Of(text.data(), uint32_t(text.size())));
}

TEST(MemoryDataSource, PositionsAreClampedToTheBlock) {
    MemoryDataSource source;
    source.setSource("0123456789", 10);
    struct Step { bool absolute; int64_t value; int64_t position; };
    // Absolute positions clamp to 0..10, and relative skips start from the current position. From
    // 4, a skip of 3 gives 7, and a skip of -100 clamps to 0. The extreme skips clamp to 10 and 0
    // rather than overflowing.
    const Step steps[] = {{true, -5, 0}, {true, 25, 10}, {true, 4, 4}, {false, 3, 7},
                          {false, -100, 0}, {false, INT64_MAX, 10}, {false, INT64_MIN, 0}};
    for (const Step& s : steps) {
        // Clamping is not an error: both calls still answer true.
        EXPECT_TRUE(s.absolute ? source.setSourcePosition(s.value) : source.skipSourceBytes(s.value));
        EXPECT_EQ(source.getSourcePosition(), s.position) << s.value;
    }
}

TEST(MemoryDataSource, FindsASignatureAndStopsAfterIt) {
    const unsigned char bytes[] = {1, 2, 0x50, 0x4B, 0x03, 0x04, 9, 9};
    MemoryDataSource source;
    source.setSource(bytes, sizeof bytes);
    EXPECT_TRUE(source.scanForSignature(0x04034B50));   // "PK\3\4" read little-endian
    // The signature starts at index 2, so the position lands just past its four bytes, at 6.
    EXPECT_EQ(source.getSourcePosition(), 6);
    // A failed scan consumes the rest of the block and stops at its end, 8.
    EXPECT_FALSE(source.scanForSignature(0x04034B50));
    EXPECT_EQ(source.getSourcePosition(), 8);
}

TEST(MemoryDataSource, OwnsWhatItTakes) {
    StringBuffer sb("taken over");
    MemoryDataSource source;
    source.setFromSb(sb);
    // The source takes the string's bytes, leaving the StringBuffer empty.
    EXPECT_EQ(sb.getSize(), 0u);
    // takeSource hands this block to the source; the test never frees it itself.
    char* block = newCharArray(4);
    std::memcpy(block, "abcd", 4);
    source.takeSource(block, 4);   // frees the string's text
    Logger log;
    uint32_t n = 0;
    bool end = false;
    // Asked for its own block whole, it answers without copying, once.
    EXPECT_TRUE(source.readSourcePM(block, 4, n, end, nullptr, log));
    EXPECT_EQ(n, 4u);
    EXPECT_TRUE(end);
    // After the one whole read, rewinding lets discardBytes skip from the start again, landing at
    // 3.
    source.rewindSource();
    EXPECT_TRUE(source.discardBytes(3, nullptr, log));
    EXPECT_EQ(source.getSourcePosition(), 3);
}

TEST(MemoryDataSource, AnAbortFailsTheRead) {
    AbortingEvent aborting;
    // Any progress report to this monitor sets abort, so the first counted chunk fails the read.
    ProgressMonitor monitor(&aborting, 0, 10);
    MemoryDataSource source;
    source.setSource("0123456789", 10);
    // With progress counted by bytes, the read reports to the monitor, and the event aborts it.
    source.setProgressByBytes(true);
    Logger log;
    char buffer[4];
    uint32_t n = 0;
    EXPECT_FALSE(source.readSource(buffer, sizeof buffer, n, &monitor, log));
    EXPECT_NE(logText(log).find("Source read aborted by application callback."), std::string::npos);
}

TEST(OutputDataBuffer, AppendsOverwritesAndFillsGaps) {
    DataBuffer target;
    target.append("head:", 5);
    // The output starts at the end of what the buffer already holds, so the first write appends
    // after the five existing bytes.
    OutputDataBuffer out(&target);
    Logger log;
    EXPECT_TRUE(out.writeBytes("tail", 4, nullptr, log));
    EXPECT_EQ(contentOf(target), "head:tail");
    EXPECT_TRUE(out.setOutputPosition(0, log));
    EXPECT_TRUE(out.writeBytes("HE", 2, nullptr, log));
    EXPECT_EQ(contentOf(target), "HEad:tail");
    // Position 11 is past the current size of 9, so bytes 9 and 10 are filled with zeros before
    // the write lands.
    EXPECT_TRUE(out.setOutputPosition(11, log));
    EXPECT_TRUE(out.writeBytes("!", 1, nullptr, log));
    EXPECT_EQ(contentOf(target), std::string("HEad:tail\0\0!", 12));
    // Counts the bytes passed to writeBytes, 4 + 2 + 1, not the buffer's final size of 12.
    EXPECT_EQ(out.getTotalWritten(), 7u);
    // Reset empties the target buffer itself.
    EXPECT_TRUE(out.resetOutput(log));
    EXPECT_EQ(target.getSize(), 0u);
}

TEST(OutputDataBuffer, RefusesToReach4GiB) {
    DataBuffer target;
    OutputDataBuffer out(&target);
    Logger log;
    // Position 2^32 is refused outright: positions must stay below 4 GiB.
    EXPECT_FALSE(out.setOutputPosition(int64_t(1) << 32, log));
    {
        AllocSeam::ScopedFailure noMemory(1);   // the position stands; the room does not come
        EXPECT_FALSE(out.setOutputPosition(0xFFFFFF00, log));
    }
    // Sizes computed in 32 bits would wrap to a small capacity here and write far out of bounds.
    EXPECT_FALSE(out.writeBytes(std::string(300, 'x').data(), 300, nullptr, log));
    const std::string text = logText(log);
    EXPECT_NE(text.find("Failed to allocate memory for output data buffer."), std::string::npos);
    // The logged size is above 2^32 (4294967296), because position 0xFFFFFF00 plus 300 bytes
    // crosses it.
    EXPECT_NE(text.find("ensureSz0: 4294967348"), std::string::npos) << text;
    EXPECT_TRUE(out.hasFailed());
    EXPECT_FALSE(out.writeBytes("y", 1, nullptr, log));   // refused for good
}

// Upper-cases what passes through it.
class UpperCase : public DataTransform {
public:
    // Changes the bytes in place; the call count shows how the output splits one write into
    // pieces.
    bool transform(unsigned char* bytes, uint32_t n, LogBase&) override {
        for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(std::toupper(bytes[i]));
        ++pieces;
        return true;
    }
    int pieces = 0;
};

TEST(Output, TransformsInPiecesAndKeepsZlibsAdler32) {
    const std::string text(5000, 'q');
    DataBuffer target;
    OutputDataBuffer out(&target);
    // Handed over by raw pointer and not deleted by the test; the pointer is kept only to read the
    // piece count.
    auto* upper = new UpperCase();
    out.setTransform(upper);
    out.setComputeAdler32(true);
    Logger log;
    ASSERT_TRUE(out.writeBytes(text.data(), uint32_t(text.size()), nullptr, log));
    EXPECT_EQ(contentOf(target), std::string(5000, 'Q'));
    EXPECT_EQ(upper->pieces, 3);   // 2048 + 2048 + 904
    // The checksum is taken over the transformed bytes, as zlib's adler32 of the buffer, started
    // from 1, confirms.
    EXPECT_EQ(out.getAdler32(), adler32(1, target.getData(), target.getSize()));
}

TEST(Output, AnAbortFailsTheWriteForGood) {
    AbortingEvent aborting;
    ProgressMonitor monitor(&aborting, 0, 100);
    DataBuffer target;
    OutputDataBuffer out(&target);
    // Counting progress by bytes makes even a three-byte write consult the monitor.
    out.setProgressByBytes(true);
    Logger log;
    EXPECT_FALSE(out.writeBytes("abc", 3, &monitor, log));
    EXPECT_TRUE(out.hasFailed());
    EXPECT_NE(logText(log).find("Output aborted by application callback."), std::string::npos);
}

TEST(OutputFile, WritesWhatItIsGivenAndStartsAgainOnReset) {
    TempFolder folder;
    // The file starts with old content so the test can show that createOutputFile truncates it.
    const std::string path = folder.write("out.bin", "old content that must go");
    Logger log;
    std::unique_ptr<OutputFile> file(OutputFile::createOutputFile(path.c_str(), log));
    ASSERT_NE(file, nullptr) << logText(log);
    EXPECT_TRUE(file->writeBytes("hello ", 6, nullptr, log));
    EXPECT_TRUE(file->writeBytes("world", 5, nullptr, log));
    // Seeking to 0 overwrites the first byte in place; seekToEnd then returns to 11, so the last
    // write appends.
    EXPECT_TRUE(file->setOutputPosition(0, log));
    EXPECT_TRUE(file->writeBytes("J", 1, nullptr, log));
    EXPECT_TRUE(file->seekToEnd(log));
    EXPECT_TRUE(file->writeBytes("!", 1, nullptr, log));
    // Eleven bytes were written before, and one more was appended.
    EXPECT_EQ(file->getOutputPosition(), 12);
    EXPECT_EQ(TempFolder::read(path), "Jello world!");
    // Reset truncates the file and starts writing at 0 again.
    EXPECT_TRUE(file->resetOutput(log));
    EXPECT_TRUE(file->writeBytes("again", 5, nullptr, log));
    EXPECT_EQ(TempFolder::read(path), "again");
    // A missing parent folder makes creation answer nullptr rather than create folders.
    EXPECT_EQ(OutputFile::createOutputFile(folder.file("no/such/folder/x").c_str(), log), nullptr);
}

}  // namespace
