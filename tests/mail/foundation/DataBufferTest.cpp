/*
 * Tests DataBuffer's memory handling and byte operations. Covered are the growth step chosen for
 * each size, retries when a large step cannot be had, failed allocations that leave the contents
 * unchanged, and secure buffers wiped before their block is released. Also covered are borrowed
 * memory that must never be written or freed, block hand-over between buffers, and editing,
 * searching and byte-order helpers. AllocSeam makes allocations fail and reports each release to
 * an observer function. The observer reads globals set just before the buffer under test lets go
 * of its block. MarkerTestAccess corrupts a buffer's marker for the closing death test.
 */
#include "foundation/DataBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/AllocSeam.h"
#include "foundation/ArrayAlloc.h"
#include "mail/foundation/MarkerTestAccess.h"
#include "foundation/StringBuffer.h"
#include "mail/TestText.h"

namespace {

// A buffer of size bytes in a block of exactly that size.
void makeFull(DataBuffer& db, uint32_t size) {
    // Reallocating to exactly size before filling keeps the following append from growing the
    // block, so the final assert can demand capacity == size.
    ASSERT_TRUE(db.reallocate(size));
    ASSERT_TRUE(db.appendCharN('f', size));
    ASSERT_EQ(db.getCapacity(), size);
}

// ---- Growth ----

TEST(DataBufferGrowth, StepsFollowTheSizeOfTheBuffer) {
    struct Case { uint32_t size; uint32_t request; uint32_t capacity; };
    // The step is the larger of 20,000 and half the current size, unless the request needs more,
    // in which case the exact request is used. For example, 30,000 + 10 gives 30,000 + max(20,000,
    // 15,000) = 50,000, and 60,000 + 10 gives 60,000 + 30,000 = 90,000. 40,000,000 + 1,000 grows
    // by 20,000,000.
    const Case cases[] = {
        {0, 1, 20000},                   // small buffers get 20,000
        {0, 30000, 30000},               // a larger request exactly
        {30000, 10, 50000},              // half the size is less than 20,000
        {60000, 10, 90000},              // half the size again
        {60000, 70000, 130000},          // a request above half the size: exactly
        {40000000, 1000, 60000000},      // no cap on the step, however large the buffer
    };
    for (const Case& c : cases) {
        DataBuffer db;
        // A zero size skips makeFull, so those rows start from a buffer with no block.
        if (c.size) makeFull(db, c.size);
        std::vector<unsigned char> bytes(c.request, 'r');
        ASSERT_TRUE(db.append(bytes.data(), c.request));
        EXPECT_EQ(db.getCapacity(), c.capacity) << c.size << " + " << c.request;
        EXPECT_EQ(db.getSize(), c.size + c.request);
    }
}

// appendChar on a full 100-byte block grows by 10,000 to 10,100, not the 20,000 that append uses.
// appendExact grows to precisely the size it needs. appendUcs2AsUtf8 writes three bytes for U+20AC
// and returns that count.
TEST(DataBufferGrowth, SingleBytesAndExactAppends) {
    DataBuffer db;
    makeFull(db, 100);
    ASSERT_TRUE(db.appendChar('c'));
    EXPECT_EQ(db.getCapacity(), 10100u);
    DataBuffer exact;
    makeFull(exact, 100);
    ASSERT_TRUE(exact.appendExact("12345", 5));
    EXPECT_EQ(exact.getCapacity(), 105u);
    DataBuffer utf8;
    EXPECT_EQ(utf8.appendUcs2AsUtf8(0x20AC), 3u);
    EXPECT_EQ(utf8.getCapacity(), 20000u);
    EXPECT_EQ(bytesOf(utf8), "\xE2\x82\xAC");
}

// After the 90,000 step fails, the next attempt asks only for the bytes needed plus 400: 60,000 +
// 10 + 400.
TEST(DataBufferGrowth, AStepThatCannotBeHadIsRetriedSmaller) {
    DataBuffer db;
    makeFull(db, 60000);
    AllocSeam::ScopedFailure failure(1);
    ASSERT_TRUE(db.append("0123456789", 10));
    EXPECT_EQ(db.getCapacity(), 60000u + 10 + 400);
}

// ---- Memory failure and secure release ----

TEST(DataBufferMemory, FailedAllocationsLeaveTheContentUnchanged) {
    // Each step has its allocation fail, so the buffer must report false and keep its ten 'f'
    // bytes and its 10-byte capacity.
    struct Step { const char* name; bool (*apply)(DataBuffer&); };
    const Step steps[] = {
        {"append", [](DataBuffer& db) { return db.append("xyz", 3); }},
        {"appendExact", [](DataBuffer& db) { return db.appendExact("xyz", 3); }},
        {"appendChar", [](DataBuffer& db) { return db.appendChar('x'); }},
        {"appendCharN", [](DataBuffer& db) { return db.appendCharN('x', 3); }},
        {"appendUcs2AsUtf8", [](DataBuffer& db) { return db.appendUcs2AsUtf8(u'\u00E9') != 0; }},
        {"prepend", [](DataBuffer& db) { return db.prepend("xyz", 3); }},
        {"reallocate", [](DataBuffer& db) { return db.reallocate(100); }},
        {"replaceAllOccurrences", [](DataBuffer& db) { return db.replaceAllOccurrences("f", 1, "gg", 2) != 0; }},
    };
    for (const Step& step : steps) {
        DataBuffer db;
        makeFull(db, 10);
        // The seam is disarmed before the checks, so the assertions themselves are not affected by
        // the failing allocator.
        AllocSeam::failAllAllocations();
        EXPECT_FALSE(step.apply(db)) << step.name;
        AllocSeam::disarm();
        EXPECT_EQ(bytesOf(db), std::string(10, 'f')) << step.name;
        EXPECT_EQ(db.getCapacity(), 10u) << step.name;
    }
    // createNewObject returns null instead of throwing when its allocation fails.
    AllocSeam::ScopedFailure failure(1);
    EXPECT_EQ(DataBuffer::createNewObject(), nullptr);
}

// State shared with watchRelease. It must be set before the buffer releases its block, because the
// observer reads it at release time.
const void* g_watchedBlock = nullptr;
uint32_t g_watchedLength = 0;
bool g_watchedWasWiped = false;
int g_watchedReleases = 0;

// Ignores every block except the watched one. For that block, it counts the release and checks
// that the first g_watchedLength bytes are all zero at that moment.
void watchRelease(const void* block) {
    if (block != g_watchedBlock) return;
    ++g_watchedReleases;
    const auto* bytes = static_cast<const unsigned char*>(block);
    g_watchedWasWiped = true;
    // &= lets a single nonzero byte clear the flag for good.
    for (uint32_t i = 0; i < g_watchedLength; ++i) g_watchedWasWiped &= bytes[i] == 0;
}

// Every way a secure buffer lets go of its block wipes the secret first.
TEST(DataBufferMemory, SecureBuffersAreWipedBeforeRelease) {
    // Each step releases the block in a different way. The destructor step does nothing itself, so
    // the release happens at the end of the inner scope.
    struct Step { const char* name; void (*release)(DataBuffer&); };
    const Step steps[] = {
        {"destructor", [](DataBuffer&) {}},
        {"clearAndFree", [](DataBuffer& db) { db.clearAndFree(); }},
        {"reallocate", [](DataBuffer& db) { db.reallocate(4000); }},
        {"takeData", [](DataBuffer& db) { db.takeData(newCharArray(4), 4); }},
        {"replaceAllOccurrences", [](DataBuffer& db) { db.replaceAllOccurrences("secret", 6, "x", 1); }},
    };
    // The observer stays installed for the whole test and is removed at the end, so later tests
    // are not observed.
    AllocSeam::setReleaseObserver(watchRelease);
    for (const Step& step : steps) {
        g_watchedReleases = 0;
        g_watchedWasWiped = false;
        {
            DataBuffer db;
            db.setSecure(true);
            db.append("secret key bytes", 16);
            // The watched address and length are captured after the append, so they refer to the
            // block that holds the secret.
            g_watchedBlock = db.getData();
            g_watchedLength = db.getCapacity();
            step.release(db);
        }
        EXPECT_EQ(g_watchedReleases, 1) << step.name;
        EXPECT_TRUE(g_watchedWasWiped) << step.name;
    }
    // A buffer that is not secure is the control case. Its block must still be released exactly
    // once, but without being zeroed.
    g_watchedReleases = 0;
    {
        DataBuffer plain;
        plain.append("not secret", 10);
        g_watchedBlock = plain.getData();
        g_watchedLength = 10;
    }
    EXPECT_EQ(g_watchedReleases, 1);
    EXPECT_FALSE(g_watchedWasWiped);
    AllocSeam::setReleaseObserver(nullptr);
}

// ---- Ownership ----

TEST(DataBufferOwnership, BorrowedMemoryIsNeverWrittenOrFreed) {
    // The caller's bytes are compared after every step. Any write through the borrowed pointer
    // would show up there.
    unsigned char caller[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<unsigned char> original(caller, caller + 8);
    struct Step { const char* name; void (*apply)(DataBuffer&); std::string expected; };
    // Each step that changes bytes works on a private copy, and the expected text shows the result
    // moved into that copy. secureClear and clear only drop the reference, even on a secure
    // buffer.
    const Step steps[] = {
        {"append", [](DataBuffer& db) { db.append("\x09", 1); }, "\1\2\3\4\5\6\7\x08\x09"},
        {"reverseBytes", [](DataBuffer& db) { db.reverseBytes(); }, "\x08\7\6\5\4\3\2\1"},
        {"byteSwap21", [](DataBuffer& db) { db.byteSwap21(); }, "\2\1\4\3\6\5\x08\7"},
        {"removeHead", [](DataBuffer& db) { db.removeHead(6); }, "\7\x08"},
        {"removeChunk", [](DataBuffer& db) { db.removeChunk(1, 6); }, "\1\x08"},
        {"setSize then append", [](DataBuffer& db) { db.setSize(2); db.appendChar(9); }, "\1\2\x09"},
        {"secureClear", [](DataBuffer& db) { db.secureClear(); }, ""},
        {"clear", [](DataBuffer& db) { db.clear(); }, ""},
    };
    for (const Step& step : steps) {
        DataBuffer db;
        db.setSecure(true);
        // setSecure is applied before borrowing, so a secure buffer must not wipe or free memory
        // it does not own either.
        db.borrowData(caller, 8);
        step.apply(db);
        EXPECT_EQ(bytesOf(db), step.expected) << step.name;
        EXPECT_EQ(std::vector<unsigned char>(caller, caller + 8), original) << step.name;
    }
    // clear on a borrowed buffer forgets the pointer, leaving getData null and isBorrowed false.
    DataBuffer db;
    db.borrowData(caller, 8);
    db.clear();
    EXPECT_EQ(db.getData(), nullptr);
    EXPECT_FALSE(db.isBorrowed());
    db.borrowData(caller, 8);
    unsigned char* detached = db.detachData();   // a copy: the caller's memory is not ours to hand out
    ASSERT_NE(detached, caller);
    EXPECT_EQ(std::memcmp(detached, caller, 8), 0);
    freeByteArray(detached);
}

// takeBuffer moves the block itself: b's old bytes are dropped, the source is left with no block
// and zero capacity, and nothing is copied.
TEST(DataBufferOwnership, TakingAndHandingOverBlocks) {
    DataBuffer a;
    a.append("abc", 3);
    const unsigned char* block = a.getData();
    DataBuffer b;
    b.append("old", 3);
    b.takeBuffer(a);
    EXPECT_EQ(b.getData(), block);
    EXPECT_EQ(bytesOf(b), "abc");
    EXPECT_EQ(a.getData(), nullptr);
    EXPECT_EQ(a.getCapacity(), 0u);
    // A null source makes takeBufferOrClear only empty the buffer.
    b.takeBufferOrClear(nullptr);
    EXPECT_EQ(b.getSize(), 0u);

    char* heap = newCharArray(4);
    std::memcpy(heap, "wxyz", 4);
    // This constructor adopts the newCharArray block as both content and capacity, 4 bytes each.
    DataBuffer adopted(heap, 4);
    EXPECT_EQ(bytesOf(adopted), "wxyz");
    EXPECT_EQ(adopted.getCapacity(), 4u);
    // For an owned block, detachData hands back the same pointer and leaves the buffer empty.
    // takeDataBytes then adopts it again.
    unsigned char* handed = adopted.detachData();
    EXPECT_EQ(handed, reinterpret_cast<unsigned char*>(heap));
    EXPECT_EQ(adopted.getSize(), 0u);
    adopted.takeDataBytes(handed, 4);
    EXPECT_EQ(bytesOf(adopted), "wxyz");
}

// reallocate fails for any capacity below the current size, 0 included, and leaves the bytes as
// they were. A capacity equal to the size is allowed.
TEST(DataBufferOwnership, ReallocateRefusesToLoseBytes) {
    DataBuffer db;
    db.append("0123456789", 10);
    EXPECT_FALSE(db.reallocate(5));
    EXPECT_FALSE(db.reallocate(0));
    EXPECT_EQ(bytesOf(db), "0123456789");
    EXPECT_TRUE(db.reallocate(10));
    EXPECT_EQ(db.getCapacity(), 10u);
    // minimizeMemoryUsage shrinks the 64 that ensureBuffer reserved; the test pins the result at
    // 14 for these 10 bytes.
    db.ensureBuffer(64);
    db.minimizeMemoryUsage();
    EXPECT_EQ(db.getCapacity(), 14u);
}

// ---- Bytes ----

TEST(DataBufferBytes, RemovingAndAccess) {
    struct Case { const char* name; void (*apply)(DataBuffer&); const char* expected; };
    // removeChunk with a count past the end cuts from the start index onward, and a negative start
    // changes nothing. removeHead and shorten with counts at or above the size empty the buffer.
    // prepend and append accept a source inside the buffer itself. appendRange clamps a count of 9
    // to the two bytes left after index 1. A null replacement deletes each match.
    const Case cases[] = {
        {"removeChunk past the end cuts", [](DataBuffer& db) { db.removeChunk(2, 100); }, "01"},
        {"removeChunk inside", [](DataBuffer& db) { db.removeChunk(2, 3); }, "0156789"},
        {"removeChunk negative", [](DataBuffer& db) { db.removeChunk(-1, 3); }, "0123456789"},
        {"removeHead", [](DataBuffer& db) { db.removeHead(7); }, "789"},
        {"removeHead all", [](DataBuffer& db) { db.removeHead(10); }, ""},
        {"shorten", [](DataBuffer& db) { db.shorten(4); }, "012345"},
        {"shorten all", [](DataBuffer& db) { db.shorten(40); }, ""},
        {"prepend", [](DataBuffer& db) { db.prepend("ab", 2); }, "ab0123456789"},
        {"prepend own bytes", [](DataBuffer& db) { db.prepend(db.getData() + 8, 2); }, "890123456789"},
        {"append own bytes", [](DataBuffer& db) { db.append(db.getData(), 3); }, "0123456789012"},
        {"appendRange", [](DataBuffer& db) { DataBuffer o; o.append("xyz", 3); db.clear(); db.appendRange(o, 1, 9); }, "yz"},
        {"replaceAll", [](DataBuffer& db) { db.replaceAllOccurrences("23", 2, "-", 1); }, "01-456789"},
        {"replaceAll removes", [](DataBuffer& db) { db.replaceAllOccurrences("0", 1, nullptr, 0); }, "123456789"},
    };
    for (const Case& c : cases) {
        DataBuffer db;
        db.append("0123456789", 10);
        c.apply(db);
        EXPECT_EQ(bytesOf(db), c.expected) << c.name;
    }
    // Access outside the content is defined: byteAt past the end gives 0 and getDataAt at the size
    // gives null.
    DataBuffer db;
    db.append("abc", 3);
    EXPECT_EQ(db.byteAt(2), 'c');
    EXPECT_EQ(db.byteAt(3), 0);
    EXPECT_EQ(db.getDataAt(3), nullptr);
    EXPECT_EQ(db.firstByte(), 'a');
    EXPECT_EQ(db.lastByte(), 'c');
    // Asking for 30,000 bytes is cut back to the capacity, whatever that capacity is after the
    // earlier append.
    db.setSize(30000);
    EXPECT_EQ(db.getSize(), db.getCapacity());
}

TEST(DataBufferBytes, ByteOrderSwaps) {
    struct Case { const char* name; void (*apply)(DataBuffer&); std::vector<unsigned char> in, out; };
    // byteSwap4321 handles a short tail as well: three trailing bytes are reversed, two are
    // swapped. byteSwap21 leaves a final odd byte where it is.
    const Case cases[] = {
        {"4321", [](DataBuffer& db) { db.byteSwap4321(); }, {1, 2, 3, 4, 5, 6, 7}, {4, 3, 2, 1, 7, 6, 5}},
        {"4321 pair", [](DataBuffer& db) { db.byteSwap4321(); }, {1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 6, 5}},
        {"21", [](DataBuffer& db) { db.byteSwap21(); }, {1, 2, 3}, {2, 1, 3}},
        {"reverse", [](DataBuffer& db) { db.reverseBytes(); }, {1, 2, 3}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        DataBuffer db;
        db.append(c.in.data(), uint32_t(c.in.size()));
        c.apply(db);
        EXPECT_EQ(std::vector<unsigned char>(db.getData(), db.getData() + db.getSize()), c.out) << c.name;
    }
    // appendUint32Le writes the lowest byte first.
    DataBuffer le;
    le.appendUint32Le(0x01020304);
    EXPECT_EQ(bytesOf(le), "\x04\x03\x02\x01");
    DataBuffer wide;
    // Each Z form appends its terminator: "A" adds 2 + 2 bytes, a null pointer adds only a 2-byte
    // terminator, and U"B" adds 4 + 4.
    wide.appendUtf16Z(u"A");
    wide.appendUtf16Z(nullptr);
    wide.appendUtf32Z(U"B");
    EXPECT_EQ(wide.getSize(), 4u + 2 + 8);
}

// findSubstring takes a start offset and a span length, with 0 meaning up to the end. A match must
// end inside the span: "body" ends at 14, so a span of 12 misses it.
TEST(DataBufferBytes, ComparingAndSearching) {
    DataBuffer db;
    db.append("header\r\n\r\nbody", 14);
    uint32_t pos = 0;
    EXPECT_TRUE(db.findSubstring("\r\n\r\n", 0, 0, pos));
    EXPECT_EQ(pos, 6u);
    EXPECT_FALSE(db.findSubstring("\r\n\r\n", 7, 0, pos));
    EXPECT_FALSE(db.findSubstring("body", 0, 12, pos));   // beyond the span
    EXPECT_TRUE(db.findSubstring("body", 0, 14, pos));
    // A null needle, or a start at the end of the data, finds nothing instead of failing.
    EXPECT_FALSE(db.findSubstring(nullptr, 0, 0, pos));
    EXPECT_FALSE(db.findSubstring("h", 14, 0, pos));
    EXPECT_TRUE(db.containsSubstring("body", 0));
    EXPECT_EQ(db.findBytes("body", 4), db.getData() + 10);
    EXPECT_EQ(db.findBytes("bodyx", 5), nullptr);
    EXPECT_TRUE(db.containsChar('\n'));
    EXPECT_TRUE(db.is7bit(0));

    DataBuffer same;
    same.append("header\r\n\r\nbody", 14);
    EXPECT_TRUE(db.equals(same));
    EXPECT_TRUE(db.equalsBytes("header\r\n\r\nbody", 14));
    // A null pointer with a nonzero length never equals the content. Two empty buffers, or an
    // empty buffer and null with length 0, are equal.
    EXPECT_FALSE(db.equalsBytes(nullptr, 14));
    EXPECT_TRUE(DataBuffer().equalsBytes(nullptr, 0));
    EXPECT_TRUE(DataBuffer().equals(DataBuffer()));

    // setToXor needs two inputs of the same length. Once b grows to 4 bytes it returns false and
    // leaves x's earlier result untouched.
    DataBuffer a, b, x;
    a.append("\x0F\xF0\xFF", 3);
    b.append("\xFF\xFF\x0F", 3);
    ASSERT_TRUE(x.setToXor(a, b));
    EXPECT_EQ(bytesOf(x), "\xF0\x0F\xF0");
    EXPECT_FALSE(x.is7bit(0));
    b.appendChar(0);
    EXPECT_FALSE(x.setToXor(a, b));
    EXPECT_EQ(bytesOf(x), "\xF0\x0F\xF0");
}

// Corrupting the buffer's internal marker must make the next append end the process with the
// integrity message, not carry on with damaged state.
TEST(DataBufferIntegrityDeathTest, ACorruptMarkerEndsTheProcess) {
    EXPECT_DEATH(
        {
            DataBuffer db;
            MarkerTestAccess::corruptMarker(db);
            db.append("more", 4);
        },
        "internal integrity failure");
}

}  // namespace
