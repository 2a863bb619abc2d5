/*
 * Tests Psdk's Windows-style error layer and its system queries. Errno values map to Windows error
 * codes, whose text comes back through StringBuffer as the strerror text of the errno. The last
 * error is kept per thread. Computer and user names come from the system, and a registry open
 * finds no key.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"

// An errno outside the table maps to kErrnoCodeBase plus the errno and still yields its own text.
// Zero maps to 0 and its text is skipped.
TEST(PsdkErrors, ErrnoBecomesTheWindowsCodeTheLogicTests) {
    // A code shared by several errnos reads as the first of them.
    struct Case { int err; uint32_t code; int textOf; };
    const Case cases[] = {{ENOENT, 2, ENOENT},  {ENOTDIR, 3, ENOTDIR},         {EACCES, 5, EACCES},
                          {EPERM, 5, EACCES},   {ENXIO, 21, ENXIO},           {ENODEV, 21, ENXIO},
                          {EWOULDBLOCK, 32, EWOULDBLOCK}, {0, 0, 0}, {EPIPE, Psdk::kErrnoCodeBase + EPIPE, EPIPE}};
    for (const Case& c : cases) {
        EXPECT_EQ(Psdk::windowsErrorFromErrno(c.err), c.code) << c.err;
        if (!c.code) continue;
        StringBuffer text;
        text.appendWindowsErrorText(c.code);
        EXPECT_STREQ(text.getString(), std::strerror(c.textOf)) << c.err;
    }
    StringBuffer unknown;
    unknown.appendWindowsErrorText(1234567);
    EXPECT_STREQ(unknown.getString(), "x");
}

// The worker thread starts with 0 and its own setLastError(32) does not reach the main thread,
// which still reads 2.
TEST(PsdkErrors, TheLastErrorBelongsToItsThread) {
    Psdk::setLastErrorFromErrno(ENOENT);
    std::thread([] {
        EXPECT_EQ(Psdk::getLastError(), 0u);
        Psdk::setLastError(32);
    }).join();
    EXPECT_EQ(Psdk::getLastError(), 2u);
    StringBuffer text("error: ");
    text.appendLastWindowsError();
    EXPECT_EQ(std::string(text.getString()), std::string("error: ") + std::strerror(ENOENT));
}

TEST(PsdkNames, UserAndComputerNamesOfTheSystem) {
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // getComputerName replaces the old text, while getUserName appends after "user=", so a
    // non-empty name makes the size exceed 5.
    StringBuffer computer("old");
    EXPECT_TRUE(Psdk::getComputerName(computer));
    EXPECT_STREQ(computer.getString(), host);
    StringBuffer user("user=");
    EXPECT_TRUE(Psdk::getUserName(user));
    EXPECT_GT(user.getSize(), 5u);
    uintptr_t key = 99;
    // The open returns 2, the code ENOENT maps to above, and it zeroes the key that held 99.
    EXPECT_EQ(Psdk::regOpenKeyExA(0x80000001u, "Software\\Anything", 0, 0x20019, &key), 2);
    EXPECT_EQ(key, 0u);
}
