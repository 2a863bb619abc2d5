/*
 * Checks the Logger's file output and its text renderings of byte and string data. A fake tick
 * source with a fixed start makes the mirrored debug file and the saved error XML identical on
 * every run, so both can be compared byte for byte with golden files. The first test also clears
 * the debug path and checks that the file stops growing, and that saving into a missing folder
 * reports false. The second renders each data helper through getErrorText and compares the result
 * with one literal.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Logger.h"
#include "foundation/Psdk.h"
#include "foundation/XString.h"
#include "mail/foundation/TempFolder.h"

namespace {

// Read through fakeTicks; logASend adds 25 inside the timed context, so the goldens hold a fixed
// elapsed time.
uint32_t g_ticks = 1000;
uint32_t fakeTicks() { return g_ticks; }

std::string golden(const char* name) {
    // PLANDORA_SOURCE_DIR is the source tree, so the goldens are read in place rather than copied.
    return TempFolder::read(std::string(PLANDORA_SOURCE_DIR) + "/tests/mail/foundation/golden/" + name);
}

// One send as the mail code logs it: nested contexts, a timed one, tag/value pairs,
// an error and a value holding markup.
void logASend(Logger& log) {
    log.enterContext("sendEmail", true);
    log.logInfo("Connecting to the SMTP server");
    log.logData(" smtp host ", "mail.example.com");
    log.verboseLogging = true;
    log.enterContext("smtpConnect", true);
    g_ticks += 25;
    log.logError("Failed to connect");
    log.logData("reply", "421 <busy> & closing");
    log.leaveContext();
    log.verboseLogging = false;
    // A null value is still logged under its tag.
    log.logData("value", nullptr);
    // A context left with nothing inside it; the goldens record how it is handled.
    log.enterContext("nothingInside", true);
    log.leaveContext();
    log.leaveContext();
}

}  // namespace

TEST(LoggerFiles, DebugFileAndSavedXmlMatchTheirGoldenFiles) {
    Psdk::setTickSource(fakeTicks);
    TempFolder folder;
    Logger log;
    XString debugPath;
    debugPath.setFromUtf8(folder.file("debug.txt").c_str());
    log.setDebugLogFilePath(debugPath);
    XString shown;
    log.getDebugLogFilePath(shown);
    EXPECT_TRUE(shown.equalsX(debugPath));

    logASend(log);
    EXPECT_EQ(TempFolder::read(folder.file("debug.txt")), golden("debug-file.txt"));

    XString xmlPath;
    xmlPath.setFromUtf8(folder.file("error.xml").c_str());
    EXPECT_TRUE(log.saveErrorXml(0, xmlPath));
    EXPECT_EQ(TempFolder::read(folder.file("error.xml")), golden("error-log.xml"));

    XString none;
    // An empty path turns mirroring off; the entry below must leave the file exactly as before.
    log.setDebugLogFilePath(none);
    log.logInfo("not mirrored");
    EXPECT_EQ(TempFolder::read(folder.file("debug.txt")), golden("debug-file.txt"));
    log.getDebugLogFilePath(shown);
    EXPECT_TRUE(shown.isEmpty());

    XString unwritable;
    unwritable.setFromUtf8(folder.file("no/such/folder.xml").c_str());
    EXPECT_FALSE(log.saveErrorXml(0, unwritable));
    // Puts the real clock back so later tests do not read the frozen value.
    Psdk::setTickSource(nullptr);
}

TEST(LoggerFiles, TextAndByteForms) {
    Logger log;
    XString name;
    name.setFromUtf16(u"Jos\u00e9");
    log.logDataX("name", name);
    // Eighteen bytes: the hex dump in the expected text shows sixteen in pairs on one line, then a
    // newline and the last two, 1011.
    const unsigned char bytes[18] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    log.logDataHexDump("dump", bytes, 18);
    log.logDataHexDump("none", bytes, 0);
    log.logDataBinaryHex("binary", bytes, 2);
    // Null data with zero length produces the line "No binary data to log" in place of a tag.
    log.logDataBinaryHex("binary", nullptr, 0);
    // Five bytes, the last two being the UTF-8 for é; the expected text shows them as =C3=A9
    // inside brackets.
    log.logDataQpBytes("qp", "caf\xC3\xA9", 5);
    log.logScrambledError("Plain literal");
    StringBuffer text;
    log.getErrorText(text);
    EXPECT_EQ(std::string(text.getString()),
              "TarnvikLog:\r\n"
              "  name: Jos\xC3\xA9\r\n"
              "  dump: 0001 0203 0405 0607 0809 0A0B 0C0D 0E0F\n1011\r\n"
              "  none: (empty)\r\n"
              "  binary: 0001 \r\n"
              "  No binary data to log\r\n"
              "  qp: [caf=C3=A9]\r\n"
              "  Plain literal\r\n"
              "--TarnvikLog\r\n");
}
