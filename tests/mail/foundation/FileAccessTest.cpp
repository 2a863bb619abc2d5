/*
 * Tests the file-opening functions and the handle class on Linux, with a fresh temporary folder
 * for each test. Each open mode is checked, and so are missing paths, through the failure kind
 * returned in an out parameter and the context that is logged. Sharing is checked too: a second
 * descriptor holding an flock plays the other program, and a sleep hook records the waits between
 * retries instead of sleeping. Whole-file helpers, attributes, path text and Windows filename
 * repair are checked on fixed inputs. A sparse file shows the 32-bit size refusing a size it
 * cannot hold.
 */
#include "foundation/FileAccess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/LogNull.h"
#include "foundation/Logger.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikHandle.h"
#include "foundation/WindowsFilename.h"
#include "foundation/XString.h"
#include "mail/foundation/TempFolder.h"
#include "mail/TestText.h"

namespace {

// One read of up to 64 KiB, enough for every file these tests read; the string is cut to the bytes
// returned.
std::string readAll(TarnvikHandle& file) {
    LogNull log;
    std::string bytes(1 << 16, '\0');
    uint32_t got = 0;
    bool eof = false;
    EXPECT_TRUE(file.readBytes(bytes.data(), uint32_t(bytes.size()), got, eof, log));
    bytes.resize(got);
    return bytes;
}

// The waits the retry loop asked for, in milliseconds and in order; the fixture clears it before
// each test.
std::vector<uint32_t> g_sleeps;
// Descriptor whose lock releaseOnSecondSleep drops; -1 until a test sets it.
int g_lockHolder = -1;
void recordSleep(uint32_t ms) { g_sleeps.push_back(ms); }
void releaseOnSecondSleep(uint32_t ms) {
    g_sleeps.push_back(ms);
    // Dropping the lock at the second wait means the third open attempt finds the file free.
    if (g_sleeps.size() == 2) flock(g_lockHolder, LOCK_UN);
}

// Holds a lock on the file from a second descriptor, as another program would.
class OtherOpener {
public:
    // LOCK_NB keeps the constructor from blocking.
    OtherOpener(const std::string& path, int lock) : fd_(open(path.c_str(), O_RDWR)) { flock(fd_, lock | LOCK_NB); }
    ~OtherOpener() { close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

class FileAccessTest : public testing::Test {
protected:
    void SetUp() override { g_sleeps.clear(); }
    // Removes the hook so that no recording function stays installed for other tests.
    void TearDown() override { Psdk::setSleepHook(nullptr); }
    TempFolder folder;
};

}  // namespace

TEST_F(FileAccessTest, EachOpenMode) {
    LogNull log;
    int kind = 0;
    const std::string path = folder.write("a.txt", "old contents");

    // kind is an out parameter filled on failure; these opens succeed, so it is not checked.
    std::unique_ptr<TarnvikHandle> reader(openForReadWin32(path.c_str(), kind, log));
    ASSERT_TRUE(reader && reader->isOpen());
    EXPECT_EQ(readAll(*reader), "old contents");
    EXPECT_EQ(reader->getFileSize64(log), 12);
    EXPECT_EQ(reader->getFileSize32(log), 12);
    reader.reset();

    std::unique_ptr<TarnvikHandle> readWrite(openForReadWriteWin32(path.c_str(), false, kind, log));
    ASSERT_TRUE(readWrite);
    EXPECT_TRUE(readWrite->setPosition(4, log));
    EXPECT_TRUE(readWrite->writeBytes("CONT", 4, nullptr, log));
    readWrite.reset();
    EXPECT_EQ(TempFolder::read(path), "old CONTents") << "read-write keeps what it does not overwrite";

    // The test expects this open to empty the file even though nothing is written.
    std::unique_ptr<TarnvikHandle> appender(openFileWin32(path.c_str(), false, true, true, false, true, kind, log));
    ASSERT_TRUE(appender);
    appender.reset();
    EXPECT_EQ(TempFolder::read(path), "") << "writing always starts a new file";

    std::unique_ptr<TarnvikHandle> created(openForReadWriteWin32(folder.file("new.txt").c_str(), true, kind, log));
    ASSERT_TRUE(created);
    // Preset to a value the call must overwrite, so the check shows the count comes from the call.
    uint64_t written = 99;
    EXPECT_TRUE(created->writeBytes("xyz", 3, &written, log));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(created->seekToEnd(log));
    created.reset();
    EXPECT_EQ(TempFolder::read(folder.file("new.txt")), "xyz");

    TarnvikHandle into;
    EXPECT_TRUE(openForReadInto(into, path.c_str(), kind, log));
    EXPECT_TRUE(into.isOpen());
    TarnvikHandle taker;
    // takeFrom moves the open file, so afterwards only the taker holds it.
    taker.takeFrom(into);
    EXPECT_FALSE(into.isOpen());
    EXPECT_TRUE(taker.isOpen());
}

TEST_F(FileAccessTest, MissingFilesAndFolders) {
    Logger log;
    int kind = 0;
    EXPECT_EQ(openForReadWin32(folder.file("none.txt").c_str(), kind, log), nullptr);
    // Kind 3 for a missing file; the test goes on to show 2 for a path through a plain file and 1
    // for a folder.
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(Psdk::getLastError(), 2u);
    const std::string text = logText(log);
    // The failure log carries the path as given, the working directory, the system message and the
    // converted path, so a failure can be traced.
    for (const char* expected : {"Failed to open file (2)", "localFilePath: ", "currentWorkingDirectory: ",
                                 "osErrorInfo: No such file or directory", "localWindowsFilePath: "}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(openForWriteWin32(folder.file("none/x.txt").c_str(), kind, log), nullptr);
    EXPECT_EQ(Psdk::getLastError(), 2u) << "Linux reports a missing folder as a missing entry";
    folder.write("plain", "x");
    EXPECT_EQ(openForReadWin32(folder.file("plain/x.txt").c_str(), kind, log), nullptr);
    EXPECT_EQ(kind, 2) << "a file where a folder should be: path not found";
    // folder.file("") names the temporary folder itself.
    EXPECT_EQ(openForReadWin32(folder.file("").c_str(), kind, log), nullptr) << "a folder is no file";
    EXPECT_EQ(kind, 1);

    Logger empty;
    // An empty path is refused with its own message.
    EXPECT_EQ(openForReadWin32("", kind, empty), nullptr);
    EXPECT_NE(logText(empty).find("openFileWin32: file path is empty."), std::string::npos);
}

TEST_F(FileAccessTest, AConflictIsTriedFourTimesFiftyMillisecondsApart) {
    Psdk::setSleepHook(recordSleep);
    const std::string path = folder.write("held.txt", "someone else's data");
    // An exclusive flock from another descriptor makes every open below conflict.
    OtherOpener other(path, LOCK_EX);
    Logger log;
    int kind = 0;
    EXPECT_EQ(openForReadWin32(path.c_str(), kind, log), nullptr);
    // Four attempts with three 50 ms waits between them; the hook records the waits instead of
    // sleeping.
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{50, 50, 50})) << "four attempts";
    EXPECT_EQ(Psdk::getLastError(), 32u);
    EXPECT_EQ(kind, 3);

    g_sleeps.clear();
    // The writer must not truncate before it holds the lock, or a refused open would still destroy
    // the data.
    EXPECT_EQ(openForWriteWin32(path.c_str(), kind, log), nullptr);
    EXPECT_EQ(TempFolder::read(path), "someone else's data") << "a writer that loses the lock truncates nothing";

    g_sleeps.clear();
    g_lockHolder = other.fd();
    // Same conflict, but the lock is dropped during the second wait.
    Psdk::setSleepHook(releaseOnSecondSleep);
    std::unique_ptr<TarnvikHandle> third(openForReadWin32(path.c_str(), kind, log));
    EXPECT_TRUE(third) << "the third attempt finds the file free";
    // Two waits happened before the third attempt succeeded.
    EXPECT_EQ(g_sleeps.size(), 2u);
}

TEST_F(FileAccessTest, ReadersShareWritersDoNot) {
    // Recording the sleeps proves that the readers never retried, and keeps the refused opens from
    // really waiting.
    Psdk::setSleepHook(recordSleep);
    LogNull log;
    int kind = 0;
    const std::string path = folder.write("shared.txt", "abc");
    std::unique_ptr<TarnvikHandle> first(openForReadWin32(path.c_str(), kind, log));
    std::unique_ptr<TarnvikHandle> second(openForReadWin32(path.c_str(), kind, log));
    EXPECT_TRUE(first && second);
    // Shared readers open at once, with no retry.
    EXPECT_TRUE(g_sleeps.empty());
    std::unique_ptr<TarnvikHandle> sharing(openForReadWriteWin32(path.c_str(), false, kind, log));
    EXPECT_TRUE(sharing) << "a read-write opener that is not exclusive shares with readers";
    EXPECT_EQ(openForReadWriteWin32(path.c_str(), true, kind, log), nullptr) << "an exclusive one does not";
    EXPECT_EQ(openForWriteWin32(path.c_str(), kind, log), nullptr) << "nor does a writer";
    // The refused writer left the contents alone.
    EXPECT_EQ(TempFolder::read(path), "abc");
    first.reset();
    second.reset();
    sharing.reset();
    // With every other handle closed, the exclusive open succeeds, and it then shuts out readers
    // and non-exclusive read-write opens.
    std::unique_ptr<TarnvikHandle> exclusive(openForReadWriteWin32(path.c_str(), true, kind, log));
    ASSERT_TRUE(exclusive);
    EXPECT_EQ(openForReadWin32(path.c_str(), kind, log), nullptr);
    EXPECT_EQ(openForReadWriteWin32(path.c_str(), false, kind, log), nullptr);
}

TEST_F(FileAccessTest, WholeFilesExistenceAndDeletion) {
    Logger log;
    const std::string path = folder.file("whole.bin");
    // Writing zero bytes still creates the file.
    EXPECT_TRUE(writeFileUtf8(path.c_str(), "", 0, log));
    EXPECT_TRUE(fileExists(path.c_str(), log));
    EXPECT_EQ(TempFolder::read(path), "") << "an empty write leaves an empty file";
    EXPECT_TRUE(writeFileUtf8(path.c_str(), "hello", 5, log));
    EXPECT_EQ(TempFolder::read(path), "hello");
    // An empty path fails rather than write anywhere.
    EXPECT_FALSE(writeFileUtf8("", "x", 1, log));

    Logger failed;
    EXPECT_FALSE(writeFileUtf8(folder.file("no/such/folder.bin").c_str(), "x", 1, failed));
    // The failure is logged with the writer's own message and with the opener's context.
    EXPECT_NE(logText(failed).find("Failed to write complete file (7)"), std::string::npos);
    EXPECT_NE(logText(failed).find("openForWriteWin32:"), std::string::npos) << "the opener's own context";

    bool unsure = true;
    // A missing folder gives a sure no, so the unsure flag is cleared.
    EXPECT_FALSE(fileExists(folder.file("no/such/file").c_str(), unsure, log));
    EXPECT_FALSE(unsure);
    EXPECT_FALSE(fileExists("", log));
    uint32_t attributes = 0, error = 0;
    // The temporary folder reports the directory attribute alone.
    EXPECT_TRUE(GetAttributes(folder.file("").c_str(), attributes, error, log));
    EXPECT_EQ(attributes, kFileAttributeDirectory);
    // Attributes round-trip: read-only is set, then set back to normal.
    EXPECT_TRUE(setFileAttributesX(path.c_str(), kFileAttributeReadOnly));
    EXPECT_TRUE(GetAttributes(path.c_str(), attributes, error, log));
    EXPECT_EQ(attributes, kFileAttributeReadOnly);
    EXPECT_TRUE(setFileAttributesX(path.c_str(), kFileAttributeNormal));
    EXPECT_TRUE(GetAttributes(path.c_str(), attributes, error, log));
    EXPECT_EQ(attributes, kFileAttributeNormal);

    EXPECT_TRUE(deleteFileUtf8(path.c_str(), log));
    EXPECT_FALSE(fileExists(path.c_str(), log));
    EXPECT_TRUE(deleteFileUtf8(path.c_str(), log)) << "deleting a missing file answers true";

    XString xPath;
    xPath.setFromUtf16(u"caf\u00e9.bin");
    XString full;
    ASSERT_TRUE(getCurrentDirectory(full));
    XString named;
    named.setFromUtf8(folder.file("").c_str());
    named.appendX(xPath);
    EXPECT_TRUE(writeFileX(named, "x", 1, log));
    EXPECT_EQ(TempFolder::read(folder.file("caf\xC3\xA9.bin")), "x") << "XString paths are UTF-8 names";
    EXPECT_TRUE(fileExistsX(named, unsure, log));
    EXPECT_TRUE(deleteFileX(named, log));

    Logger streamLog;
    // A missing folder fails the stream open and logs it with its own code.
    EXPECT_EQ(fopenWithLog(folder.file("no/x").c_str(), "rb", streamLog), nullptr);
    EXPECT_NE(logText(streamLog).find("Failed to open file. (1)"), std::string::npos);
    // An empty mode string is refused.
    EXPECT_EQ(fopenWithLog(path.c_str(), "", streamLog), nullptr);
    FILE* stream = fopenWithLog(folder.file("s.txt").c_str(), "wb", streamLog);
    EXPECT_NE(stream, nullptr);
    fcloseSafe(stream);
    // Closing a null stream is allowed.
    fcloseSafe(nullptr);
}

TEST_F(FileAccessTest, HandleErrorsAreLogged) {
    Logger log;
    // A default handle has no file open, so every call below fails and logs.
    TarnvikHandle closed;
    char buffer[4];
    uint32_t got = 0;
    bool eof = false;
    EXPECT_FALSE(closed.readChunk(buffer, 4, got, eof, log));
    EXPECT_FALSE(closed.readBytes(nullptr, 4, got, eof, log));
    // A zero size fails as well, with a different message from the null-buffer case.
    EXPECT_FALSE(closed.readChunk(buffer, 0, got, eof, log));
    EXPECT_FALSE(closed.writeBytes("x", 1, nullptr, log));
    // The 32-bit size answers -1 on failure.
    EXPECT_EQ(closed.getFileSize32(log), -1);
    EXPECT_FALSE(closed.seekToEnd(log));
    const std::string text = logText(log);
    for (const char* expected : {"No file is open.", "NULL buf pointer.", "NULL buf or bufSize",
                                 "Failed to write because file is not open.", "Failed to get file size (32)"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

// A sparse file of 4 GiB costs no disk space and shows what the 32-bit size cannot describe.
TEST_F(FileAccessTest, TheThirtyTwoBitSizeRefusesFourGibibytes) {
    const std::string path = folder.file("big.bin");
    // ftruncate past 2^32 makes a sparse file without writing any data.
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (int64_t(1) << 32) + 10), 0);
    close(fd);
    Logger log;
    int kind = 0;
    std::unique_ptr<TarnvikHandle> file(openForReadWin32(path.c_str(), kind, log));
    ASSERT_TRUE(file);
    // The 64-bit size is exact: 4294967296 + 10.
    EXPECT_EQ(file->getFileSize64(log), (int64_t(1) << 32) + 10);
    EXPECT_EQ(file->getFileSize32(log), -1) << "not the 10 of its low 32 bits";
    EXPECT_NE(logText(log).find("Failed to get file size (32)"), std::string::npos);
}

TEST(PathText, FullPathsAndFileParts) {
    StringBuffer out;
    // Single dots and doubled slashes are dropped, and '..' removes the part before it, so
    // /a/./b/../c//d.txt becomes /a/c/d.txt.
    getFullPath("/a/./b/../c//d.txt", out);
    EXPECT_STREQ(out.getString(), "/a/c/d.txt");
    // A '..' at the root stays at the root.
    getFullPath("/..", out);
    EXPECT_STREQ(out.getString(), "/");
    StringBuffer cwd;
    ASSERT_TRUE(getCurrentDirectory(cwd));
    // A relative name is joined to the working directory.
    getFullPath("x.txt", out);
    EXPECT_EQ(std::string(out.getString()), std::string(cwd.getString()) + "/x.txt");
    getFileNamePart("/a/b/c.txt", out);
    EXPECT_STREQ(out.getString(), "c.txt");
    getFileNamePart("c.txt", out);
    EXPECT_STREQ(out.getString(), "c.txt");
    // No path is no file, not the current folder, and never a fault.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        // Prefilled, so the check shows that the output is cleared and not left stale.
        out.setString("stale");
        getFullPath(none, out);
        EXPECT_STREQ(out.getString(), "");
        out.setString("stale");
        getFileNamePart(none, out);
        EXPECT_STREQ(out.getString(), "");
    }
}

// A path to repair, whether device names are repaired too, and the expected result.
struct SanitizeCase { const char* path; bool devices; const char* repaired; };
constexpr SanitizeCase kSanitize[] = {
    {"C:\\dir\\a:b:c.txt", false, "C:\\dir\\a_b_c.txt"},     // the drive colon stays
    {"\\\\?\\C:\\x?.txt", false, "\\\\?\\C:\\x_.txt"},       // the long-path prefix keeps its '?'
    {"folder\\name:x.txt", false, "folder\\name_x.txt"},     // first colon past index 7
    {"a|b*c<d>e\"f.txt", false, "a_b_c_d_e_f.txt"},
    {"line\r\nbreak.txt", false, "linebreak.txt"},
    {"C:\\dir\\con.txt", true, "C:\\dir\\_con.txt"},
    {"C:\\dir\\con.txt", false, "C:\\dir\\con.txt"},
    {"dir/LPT1.log", true, "dir/_LPT1.log"},
    {"dir/com10.log", true, "dir/com10.log"},                 // one digit only
    {"clock$.x", true, "_clock$.x"},
    {"console.txt", true, "console.txt"},
};

// Each case is repaired from scratch, and every repair answers true.
TEST(WindowsFilename, RepairsInOrder) {
    for (const SanitizeCase& c : kSanitize) {
        StringBuffer path(c.path);
        EXPECT_TRUE(sanitizeWindowsFilename(path, c.devices));
        EXPECT_STREQ(path.getString(), c.repaired) << c.path;
    }
}

TEST_F(FileAccessTest, LinuxPathsLoseOnlyTheirLineBreaks) {
    LogNull log;
    int kind = 0;
    // On Linux the open keeps the device name and the '?' and drops only CR and LF, as the name
    // found afterwards shows.
    std::unique_ptr<TarnvikHandle> file(openForWriteWin32(folder.file("con.t?t\r\n").c_str(), kind, log));
    ASSERT_TRUE(file);
    EXPECT_TRUE(fileExists(folder.file("con.t?t").c_str(), log));
}
