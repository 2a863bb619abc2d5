// The log tree: its three renderings of a fixed tree against golden files, the rules
// for tags, empty contexts, timing and the cap on children, and eight threads writing
// into one Logger.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AllocSeam.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/Logger.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"

namespace {

// Read by steppingClock; each read adds 7, so the time a context shows depends on how many clock
// reads fall between entering and leaving it.
uint32_t g_tick = 0;
uint32_t steppingClock() { return g_tick += 7; }
// Every read returns the same value, so every timed context measures zero.
uint32_t frozenClock() { return 5000; }

class LoggerTest : public ::testing::Test {
protected:
    // Runs after each test, even a failing one, so a stepping or frozen clock cannot leak into
    // later tests.
    void TearDown() override { Psdk::setTickSource(nullptr); }

    // The plain-text rendering as a std::string, so tests can search it and compare it.
    static std::string text(Logger& log) {
        StringBuffer out;
        log.getErrorText(out);
        return out.getString();
    }
};

// Binary mode keeps the goldens' CRLF line ends intact for an exact comparison.
std::string golden(const char* name) {
    std::ifstream in(std::string(PLANDORA_SOURCE_DIR) + "/tests/mail/foundation/golden/" + name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// One operation that connects, fails inside a timed sub-operation, and leaves an empty
// context behind (dropped) besides one directly under the root (kept).
void writeFixedTree(Logger& log) {
    log.enterContext("rootLevelEmpty", true);
    log.leaveContext();
    // Stays open until the function returns, so every entry below is nested inside sendEmail.
    LogContextExitor send(log, "sendEmail");
    log.logInfo("Connecting");
    log.logData("host", "smtp.example.com");
    {
        log.verboseLogging = true;
        LogContextExitor connect(log, "smtpConnect");
        log.logError("Connection refused.");
        log.logDataLong("port", 25);
    }
    log.verboseLogging = false;
    { LogContextExitor empty(log, "nothingHappened"); }
    // Markup characters in a value, compared in every rendering.
    log.logData("subject", "a < b & \"c\"");
    log.logRawXml("<raw>kept as written</raw>");
}

TEST_F(LoggerTest, RenderingsOfAFixedTreeMatchTheGoldenFiles) {
    // Resetting the shared tick makes the times in the goldens repeat, whichever tests ran
    // earlier.
    g_tick = 1000;
    Psdk::setTickSource(steppingClock);
    Logger log;
    writeFixedTree(log);
    StringBuffer xml, html, txt;
    log.getErrorXml(xml);
    log.getErrorHtml(html);
    log.getErrorText(txt);
    EXPECT_EQ(txt.getString(), golden("log.txt"));
    EXPECT_EQ(xml.getString(), golden("log.xml"));
    EXPECT_EQ(html.getString(), golden("log.html"));
}

TEST_F(LoggerTest, TimeIsShownOnlyWhenNotZero) {
    Psdk::setTickSource(frozenClock);
    Logger log;
    log.verboseLogging = true;
    { LogContextExitor op(log, "instant"); log.logInfo("x"); }
    StringBuffer xml;
    log.getErrorXml(xml);
    // Start and end both read 5000, and the expected XML carries no time for instant.
    EXPECT_EQ(std::string(xml.getString()), "<TarnvikLog>\r\n  <instant>\r\n    <info>x</info>\r\n  </instant>\r\n</TarnvikLog>\r\n");
}

TEST_F(LoggerTest, TagsAreCleanedAndNullValuesNamed) {
    Logger log;
    // Surrounding whitespace is trimmed and the inner space becomes an underscore, giving my_tag.
    EXPECT_TRUE(log.logData("  my tag\t", "v"));
    // A tag that is all whitespace is refused: false is returned and nothing is logged.
    EXPECT_FALSE(log.logData(" \t\r\n", "v"));
    EXPECT_TRUE(log.logData("none", nullptr));
    EXPECT_TRUE(log.leaveContext()) << "leaving at the root changes nothing";
    EXPECT_EQ(text(log), "TarnvikLog:\r\n  my_tag: v\r\n  none: (NULL)\r\n--TarnvikLog\r\n");
    // After clearLog only the bare root remains.
    log.clearLog();
    EXPECT_EQ(text(log), "TarnvikLog:\r\n--TarnvikLog\r\n");
}

TEST_F(LoggerTest, AContextKeepsAtMostTenThousandChildren) {
    Logger log;
    log.enterContext("full", true);
    // Indexes 0 to 9999 log "kept"; index 10000 is the ten-thousand-and-first child and must be
    // refused.
    for (int i = 0; i < 10001; ++i) log.logInfo(i == 10000 ? "dropped" : "kept");
    log.enterContext("alsoDropped", true);   // the matching leave closes "full"
    log.leaveContext();
    // The two-space indent matched below shows this entry sits directly under the root.
    log.logInfo("in the root");
    const std::string t = text(log);
    EXPECT_EQ(t.find("dropped"), std::string::npos);
    EXPECT_NE(t.find("\r\n  in the root\r\n"), std::string::npos);
    size_t kept = 0;
    // Searching from at + 1 moves past each hit, so every "kept" is counted once.
    for (size_t at = t.find("kept"); at != std::string::npos; at = t.find("kept", at + 1)) ++kept;
    EXPECT_EQ(kept, 10000u);
}

TEST_F(LoggerTest, HelpersRecordTheirForms) {
    g_tick = 100;
    Psdk::setTickSource(steppingClock);   // the elapsed-time check reads 107
    Logger log;
    log.logDataHex("hex", 0xBEEF);
    log.logDataUint32("u32", 4000000000u);
    log.logDataInt64("i64", -9000000000LL);
    // Start 50 against the clock's reading of 107 gives the 57 millisec in the expected text.
    log.logElapsedMs("elapsed", 50);
    log.logElapsedMs("future", 1000000);   // clock before the start: nothing
    // Writes a fixed message and then the failure point and byte count as two tagged entries.
    log.logMemoryAllocationFailure(1003, 4096);
    // Byte E9 and the trailing space are both encoded, as =E9 and =20.
    log.logDataQP("qp", "caf\xE9 ");
    StringBuffer spaced(" \tpadded\r\n");
    log.logDataSbTrimmed("trimmed", spaced);
    EXPECT_EQ(text(log),
              "TarnvikLog:\r\n  hex: 0xbeef\r\n  u32: 4000000000\r\n  i64: -9000000000\r\n"
              "  elapsed: Elapsed time: 57 millisec\r\n  Memory allocation failed.\r\n"
              "  failurePoint: 1003\r\n  numBytes: 4096\r\n  qp: caf=E9=20\r\n  trimmed: padded\r\n--TarnvikLog\r\n");
}

TEST_F(LoggerTest, ExitorsNestAndAFalseFlagOpensNothing) {
    Logger log;
    {
        LogContextExitor outer(&log, "outer");
        // A new Logger's verboseAsn1 is false here, so this exitor opens nothing; the expected
        // text shows no detail context.
        LogContextExitor detail(&log, "detail", log.verboseAsn1);
        // An exitor given a null log does nothing at all.
        LogContextExitor none(static_cast<LogBase*>(nullptr), "none");
        log.logInfo("inside");
    }
    log.logInfo("after");
    EXPECT_EQ(text(log), "TarnvikLog:\r\n  outer:\r\n    inside\r\n  --outer\r\n  after\r\n--TarnvikLog\r\n");

    // LogNull reports success on every call but records nothing and leaves output buffers as they
    // were.
    LogNull null;
    EXPECT_TRUE(null.logData("t", "v"));
    EXPECT_TRUE(null.enterContext("c", true));
    StringBuffer out("unchanged");
    null.getErrorXml(out);
    EXPECT_STREQ(out.getString(), "unchanged");
}

// Whichever allocation fails, the log only loses entries: it still renders, and its
// stack is back at the root once every context is left.
TEST_F(LoggerTest, AFailedAllocationOnlyDropsEntries) {
    // Each pass fails the nth allocation made while the failure is armed, moving the failure
    // through the allocations writeFixedTree makes.
    for (uint32_t n = 1; n <= 40; ++n) {
        Logger log;
        {
            // Armed only inside this block, so the "end" entry and the rendering allocate
            // normally.
            AllocSeam::ScopedFailure failure(n);
            writeFixedTree(log);
        }
        // Found at two-space indent only if every context opened during the failed run was left
        // again.
        log.logInfo("end");
        // The streamed number and text show which allocation broke the log.
        const std::string t = text(log);
        EXPECT_NE(t.find("\r\n  end\r\n--TarnvikLog\r\n"), std::string::npos) << "allocation " << n << ":\n" << t;
    }
}

TEST_F(LoggerTest, StringArraysLogEachTextUnderOneTag) {
    ExtPtrArray strings;
    strings.ownsItems = true;
    strings.appendPtr(StringBuffer::createNewFromStr("one"));
    // A null slot; the expected text shows it skipped, with only "one" and "two" logged.
    strings.appendPtr(nullptr);
    strings.appendPtr(StringBuffer::createNewFromStr("two"));
    Logger log;
    strings.logStrings(log, "name");
    EXPECT_EQ(text(log), "TarnvikLog:\r\n  name: one\r\n  name: two\r\n--TarnvikLog\r\n");
}

// Eight threads each open and close contexts and write into them; the tree stays
// whole: every entry is there once and the stack is back at the root.
TEST_F(LoggerTest, EightThreadsStayConsistent) {
    Logger log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value so each thread logs its own number; each of its 500 passes enters
        // and leaves "work".
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 500; ++i) {
                LogContextExitor op(log, "work");
                log.logDataLong("thread", t);
                log.logInfo("step");
            }
        });
    }
    for (auto& th : threads) th.join();
    log.logInfo("at the root again");
    const std::string t = text(log);
    size_t steps = 0;
    for (size_t at = t.find("step"); at != std::string::npos; at = t.find("step", at + 1)) ++steps;
    // 8 threads times 500 passes gives 4000 "step" entries, each appearing once.
    EXPECT_EQ(steps, 8u * 500u);
    EXPECT_NE(t.find("\r\n  at the root again\r\n--TarnvikLog\r\n"), std::string::npos);
}

}  // namespace
