#include "maintenance/DatabaseMaintenance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

struct BackupNameCase { const char* chosen; const char* file; };
constexpr BackupNameCase kBackupNames[] = {
    {"/home/ana/copia", "/home/ana/copia.mdb"},
    {"/home/ana/copia.mdb", "/home/ana/copia.mdb"},
    {"/home/ana/copia.v2", "/home/ana/copia.v2"},            // a dot anywhere in the name: kept
    {"/home/ana/.copias/lunes", "/home/ana/.copias/lunes.mdb"},  // dot-folders do not count
    {"DB", "DB.mdb"},
};

TEST(BackupFileName, AppendsTheExtensionJudgedOnTheFileName) {
    for (const auto& c : kBackupNames)
        EXPECT_EQ(BackupFileName(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.file)) << c.chosen;
}

// Every way of naming the database itself must be recognised, or a backup copies the
// database onto itself.
TEST(SameFile, RecognisesEverySpellingOfOneFile) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = root.path() + "/datos";
    ASSERT_TRUE(QDir().mkpath(data + "/sub"));
    const QString db = data + "/DB.mdb";
    {
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_TRUE(QFile::link(db, root.path() + "/enlace.mdb"));
    ASSERT_EQ(::link(QFile::encodeName(db).constData(),
                     QFile::encodeName(root.path() + "/duro.mdb").constData()), 0);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(data + "/sub"));

    const QString same[] = {"../DB.mdb", "./../DB.mdb", data + "/sub/../DB.mdb",
                            root.path() + "/enlace.mdb", root.path() + "/duro.mdb",
                            root.path() + "//datos/./DB.mdb"};
    for (const auto& name : same) EXPECT_TRUE(SameFile(name, db)) << name.toStdString();
    EXPECT_FALSE(SameFile("DB.mdb", db));              // the current folder is another one
    EXPECT_FALSE(SameFile(data + "/db.mdb", db));      // names are case-sensitive here
    QDir::setCurrent(before);
}
