// The one writer every replaced file goes through, on a disk that fills up half-way
// through a write: the old file stays whole, nothing is left beside it, and the reason
// reaches the caller. The paths that replace files run through the same full disk.
#include "app/platform/data/FullDisk.h"
#include "platform/data/FileReplacing.h"
#include "platform/data/IniFile.h"
#include "platform/pim/CalendarStore.h"
#include "notes/SpellChecker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <functional>

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class FileReplacing : public ::testing::Test {
protected:
    QString File(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QStringList Entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    QTemporaryDir dir;
};

TEST_F(FileReplacing, ReplacesTheContentKeepingModeAndLink) {
    WriteFile(File("cfg.ini"), "old settings that are longer than the new ones");
    ASSERT_EQ(::chmod(QFile::encodeName(File("cfg.ini")).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(File("cfg.ini"), File("link.ini")));
    QString error;
    ASSERT_TRUE(WriteFileReplacing(File("link.ini"), "new", error)) << error.toStdString();
    EXPECT_EQ(ReadFile(File("cfg.ini")), "new");
    EXPECT_TRUE(QFileInfo(File("link.ini")).isSymLink());   // the link still names the file
    EXPECT_EQ(ModeOf(File("cfg.ini")), 0640u);
    EXPECT_EQ(Entries(), QStringList({"cfg.ini", "link.ini"}));
}

TEST_F(FileReplacing, OwnerOnlyFilesAreNeverReadableByOthers) {
    for (const char* name : {"new.ini", "existing.ini"}) {
        if (QByteArray(name) == "existing.ini") {
            WriteFile(File(name), "x");
            ASSERT_EQ(::chmod(QFile::encodeName(File(name)).constData(), 0644), 0);
        }
        QString error;
        ASSERT_TRUE(WriteFileReplacing(File(name), "Password=secret", error, FileAccess::OwnerOnly));
        EXPECT_EQ(ModeOf(File(name)), 0600u) << name;
    }
}

// The failure comes at write(2) after a few bytes went in; the file the user had is
// still there as it was, the half-written one is gone, and the reason names the disk.
TEST_F(FileReplacing, AFullDiskLeavesTheOldFileWholeAndSaysWhy) {
    const QByteArray old = "[Server]\r\nType=MYSQL\r\nConnectionString=server=db;user=ana;password=x\r\n";
    WriteFile(File("cfg.ini"), old);
    QString error;
    {
        FullDisk disk;
        EXPECT_FALSE(WriteFileReplacing(File("cfg.ini"), QByteArray(4096, 'x'), error));
        EXPECT_GE(disk.calls, 2);   // a short write is continued, the second one fails
        EXPECT_FALSE(WriteFileReplacing(File("new.ini"), "x", error));   // no room left at all
    }
    EXPECT_EQ(ReadFile(File("cfg.ini")), old);
    EXPECT_EQ(Entries(), QStringList({"cfg.ini"}));   // nothing half-written beside it, no new.ini
    EXPECT_TRUE(error.contains(File("new.ini"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(strerror(ENOSPC)))) << error.toStdString();
}

TEST_F(FileReplacing, AFolderThatCannotBeWrittenIsReported) {
    QString error;
    EXPECT_FALSE(WriteFileReplacing(File("missing/cfg.ini"), "x", error));
    EXPECT_TRUE(error.contains(File("missing/cfg.ini"))) << error.toStdString();
}

// Every kind of file the program replaces, through its own routine, on the full disk.
struct PathCase {
    const char* name;
    const char* file;
    std::function<bool(const QString& folder, const QString& path)> replace;   // true: written
};

const PathCase kPaths[] = {
    {"settings and layout files", "cfg.ini",
     [](const QString&, const QString& path) {
         IniFile ini;
         ini.loadFromFile(path);
         ini.writeString("Directory", "Path", "/home/ana/plandora");
         QString error;
         return ini.saveToFile(path, error);
     }},
    {"a store file of folder sync", "event.ics",
     [](const QString& folder, const QString&) {
         FolderCalendarStore store(folder);
         std::vector<PimItem> items;
         QString error;
         if (!store.List(items, error) || items.empty()) return false;
         PimItem updated;
         bool changed = false;
         return store.Update(items.front(), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", updated, changed, error);
     }},
    {"the user's spelling dictionary", "User.dic",
     [](const QString& folder, const QString&) {
         SpellChecker checker;
         checker.Prepare(folder);
         return checker.AddToUserDictionary("plandora");
     }},
};

TEST_F(FileReplacing, EveryReplacingPathKeepsItsFileOnAFullDisk) {
    for (const PathCase& c : kPaths) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(c.file));
        const QByteArray old = "the user's file as it was, with enough bytes to be cut short\n";
        WriteFile(path, old);
        {
            FullDisk disk;
            EXPECT_FALSE(c.replace(folder.path(), path));
            EXPECT_GT(disk.calls, 0);   // the path went through the writer
        }
        EXPECT_EQ(ReadFile(path), old);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QString::fromLatin1(c.file)}));
        // With room on the disk the same path writes.
        EXPECT_TRUE(c.replace(folder.path(), path));
        EXPECT_NE(ReadFile(path), old);
    }
}

}  // namespace
