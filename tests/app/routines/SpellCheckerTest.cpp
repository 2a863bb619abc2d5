// Spelling dictionaries: those whose files are in the data folder load on a worker
// thread, the others are dropped; Debian's Hunspell dictionaries are the real peers.
#include "SpellChecker.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const char* kSystemDictionaries = "/usr/share/hunspell";

TEST(SpellChecker, DropsMissingDictionariesAndLoadsTheRest)
{
    QTemporaryDir data;
    for (const char* file : {"es_ES.dic", "es_ES.aff"})
        ASSERT_TRUE(QFile::copy(QString("%1/%2").arg(kSystemDictionaries, file), data.filePath(file)));
    QFile user(data.filePath("User.dic"));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("Plandora\n");
    user.close();
    QFile::copy(QString(kSystemDictionaries) + "/en_US.dic", data.filePath("en_US.dic"));   // no affix file

    SpellChecker checker;
    checker.Prepare(data.path());
    ASSERT_EQ(checker.Dictionaries().size(), 2u);
    EXPECT_EQ(checker.Dictionaries()[0].dictionaryFile, data.filePath("es_ES.dic"));
    EXPECT_EQ(checker.Dictionaries()[0].affixFile, data.filePath("es_ES.aff"));
    EXPECT_EQ(checker.Dictionaries()[1].dictionaryFile, data.filePath("User.dic"));
    EXPECT_TRUE(checker.Dictionaries()[1].enabled);

    EXPECT_TRUE(checker.Check("qwzxv"));   // nothing loaded yet: every word passes
    checker.LoadInBackground();
    ASSERT_TRUE(checker.WaitUntilLoaded(30000));
    EXPECT_EQ(checker.LoadedDictionaries(), QStringList{data.filePath("es_ES.dic")});
    EXPECT_TRUE(checker.Check("camión"));
    EXPECT_TRUE(checker.Check("Plandora"));
    EXPECT_FALSE(checker.Check("qwzxv"));
}

TEST(SpellChecker, AnEmptyDataFolderLeavesNothingToLoad)
{
    QTemporaryDir data;
    SpellChecker checker;
    checker.Prepare(data.path());
    EXPECT_TRUE(checker.Dictionaries().empty());
    checker.LoadInBackground();
    ASSERT_TRUE(checker.WaitUntilLoaded(5000));
    EXPECT_TRUE(checker.Check("qwzxv"));
}

}  // namespace
