/*
 * Checks ZipCRC's CRC-32 against fixed answers in three ways: the one-shot crc32Of, one update on
 * a reset running object, and updates in 7-byte pieces, so cutting the input into pieces must not
 * change the result. It also checks reflectBits at several widths. Finally it runs a forked check
 * in which two threads compute a CRC at the same moment and both must get the right answer.
 */
#include "foundation/ZipCRC.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Known answers, each checked on the whole input, after a reset and fed in pieces.
struct CrcCase { std::string input; uint32_t crc; };

TEST(ZipCRC, KnownAnswers) {
    const CrcCase cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string(32, '\0'), 0x190A55AD},
    };
    ZipCRC running;
    for (const CrcCase& c : cases) {
        EXPECT_EQ(ZipCRC::crc32Of(c.input.data(), uint32_t(c.input.size())), c.crc) << c.input;
        // The same object is reused across cases, so each route resets first; otherwise the
        // previous case's value would carry into this one.
        running.reset();
        running.update(c.input.data(), uint32_t(c.input.size()));
        EXPECT_EQ(running.getCrc32(), c.crc) << c.input;
        running.reset();
        // The 43-byte fox sentence goes in as six pieces of 7 and one of 1. Empty input skips the
        // loop, so the value right after reset must already match.
        for (size_t i = 0; i < c.input.size(); i += 7) {
            const size_t n = std::min<size_t>(7, c.input.size() - i);
            running.update(c.input.data() + i, uint32_t(n));
        }
        EXPECT_EQ(running.getCrc32(), c.crc) << c.input << " in pieces";
    }
}

TEST(ZipCRC, ReflectBits) {
    EXPECT_EQ(ZipCRC::reflectBits(0x01, 8), 0x80u);
    EXPECT_EQ(ZipCRC::reflectBits(0x04C11DB7, 32), 0xEDB88320u);
    EXPECT_EQ(ZipCRC::reflectBits(0x3, 4), 0xCu);
    // Width 0 reflects nothing and gives 0.
    EXPECT_EQ(ZipCRC::reflectBits(0xFF, 0), 0u);
    // A width above 32 is treated as 32.
    EXPECT_EQ(ZipCRC::reflectBits(0x04C11DB7, 40), 0xEDB88320u);   // no more than 32 bits
}

[[noreturn]] void buildTheTableOnTwoThreadsAndExit() {
    uint32_t results[2] = {};
    auto compute = [&results](int i) { results[i] = ZipCRC::crc32Of("123456789", 9); };
    std::thread first(compute, 0);
    std::thread second(compute, 1);
    first.join();
    second.join();
    // The exit code is 0 only when both threads got the expected value, and EXPECT_EXIT checks for
    // exactly that code.
    std::exit(results[0] == 0xCBF43926 && results[1] == 0xCBF43926 ? 0 : 1);
}

// Runs in a fresh process, where the table does not exist yet.
TEST(ZipCRCDeathTest, TwoThreadsBuildingTheTableAtOnceAgree) {
    // The "threadsafe" style runs the test binary again for the child, so the child starts with
    // nothing computed yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(buildTheTableOnTwoThreadsAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
