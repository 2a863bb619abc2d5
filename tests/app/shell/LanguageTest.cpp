// Translation of texts by the Idioma table, the language table, and Qt's own dialog
// button texts following the language.
#include "shell/Language.h"
#include "shell/TranslationTable.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh in-memory SQLite database under the connection name "translations", with
// an Idioma table of a Native key column and one column per language, loaded into table_ before
// the test body runs.
class TranslationTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db_ = QSqlDatabase::addDatabase("QSQLITE", "translations");
        db_.setDatabaseName(":memory:");
        ASSERT_TRUE(db_.open());
        QSqlQuery q(db_);
        // Column names with accented letters are quoted so SQLite takes them as identifiers.
        ASSERT_TRUE(q.exec("CREATE TABLE Idioma (Native TEXT, \"Español\" TEXT, English TEXT, "
                           "\"Català\" TEXT, Deutsch TEXT, \"Français\" TEXT, Chinese TEXT, Japanese TEXT)"));
        // Eight cells per row, in the table's column order. The "Vacío" row leaves English empty
        // on purpose, and "Hora: inicio" holds a colon inside its key, so a whole-key hit can be
        // told from the colon retry.
        const char* rows[][8] = {
            {"Nombre", "Nombre", "Name", "Nom", "Name", "Nom", "名称", "名前"},
            {"Aceptar", "Aceptar", "OK", "D'acord", "OK", "OK", "确定", "OK"},
            {"Vacío", "Vacío", "", "Buit", "Leer", "Vide", "空", "空"},
            {"Hora: inicio", "Hora: inicio", "Time: start", "Hora: inici", "Zeit: Beginn",
             "Heure : début", "时间：开始", "時間：開始"},
        };
        for (const auto& row : rows) {
            // Preparing again for each row clears the previous row's bound values before the eight
            // new ones are added in column order.
            q.prepare("INSERT INTO Idioma VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            for (const char* cell : row)
                q.addBindValue(QString::fromUtf8(cell));
            ASSERT_TRUE(q.exec());
        }
        // Load must succeed before any case runs; a failure stops the test here in SetUp.
        ASSERT_TRUE(table_.Load(db_));
    }
    // The handle in db_ is dropped before removeDatabase, since Qt warns when a named connection
    // is removed while a QSqlDatabase still refers to it.
    void TearDown() override
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase("translations");
    }

    QSqlDatabase db_;
    TranslationTable table_;
};

TEST_F(TranslationTableTest, LooksTextsUpWithTheColonRetry)
{
    struct Case { const char* text; const char* language; const char* expected; };
    // For "Nombre:" in Deutsch the lookup with the colon misses, the colon is removed and "Nombre"
    // is found, giving "Name".
    const Case cases[] = {
        {"Nombre", "English", "Name"},
        {"Nombre:", "Deutsch", "Name"},             // not in the table with its colon
        {"Hora: inicio", "English", "Time: start"}, // found whole, colon and all
        {"Apellidos:", "English", "Apellidos"},     // in neither form: colons removed
        {"Vacío", "English", ""},                   // an empty cell is an empty text
        {"Nombre", "", "Nombre"},                   // no language yet: Spanish
        {"Nombre", "Klingon", "Nombre"},            // unknown language: Spanish, not a failure
        {"Aceptar", "Klingon", "Aceptar"},
        {"Nombre", "Japanese", "名前"},
        {"Nombre", "Chinese", "名称"},
        {"Name", "English", "Name"},                // an already translated text stays
        {"Hora: inicio", "Français", "Heure\u00A0: début"},   // a wrapped line never starts at the colon
    };
    // On failure each case prints its text and language, so the failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(table_.Translate(QString::fromUtf8(c.text), QString::fromUtf8(c.language)),
                  QString::fromUtf8(c.expected))
            << c.text << " / " << c.language;
}

// Without an Idioma table Load returns false and fills the error text; Translate still runs
// afterwards and, finding nothing, only strips the colon, so "Nombre:" becomes "Nombre".
TEST(TranslationTable, FailsToLoadWithoutTheTableAndThenOnlyDropsColons)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "empty");
    db.setDatabaseName(":memory:");
    ASSERT_TRUE(db.open());
    TranslationTable table;
    QString error;
    EXPECT_FALSE(table.Load(db, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(table.Translate("Nombre:", "English"), "Nombre");
    db.close();
    // Same order as TearDown: the handle goes before the named connection is removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("empty");
}

// FindLanguage takes the stored name or, for Chinese and Japanese, the native spelling, and gives
// the stored name, the two-letter code and the numeric locale id. Unknown names give nullptr,
// while StoredLanguageName hands them back unchanged.
TEST(FindLanguage, KnowsTheSevenLanguagesAndTheirNativeNames)
{
    struct Case { const char* name; const char* stored; const char* code; int locale; };
    const Case cases[] = {
        {"Español", "Español", "ES", 1034}, {"English", "English", "EN", 1033},
        {"Català", "Català", "CA", 1027},   {"Deutsch", "Deutsch", "DE", 1031},
        {"Français", "Français", "FR", 1036}, {"Chinese", "Chinese", "CN", 2052},
        {"中文", "Chinese", "CN", 2052},     {"Japanese", "Japanese", "JP", 1041},
        {"日本語", "Japanese", "JP", 1041},
    };
    for (const auto& c : cases) {
        const LanguageInfo* language = FindLanguage(QString::fromUtf8(c.name));
        ASSERT_NE(language, nullptr) << c.name;
        EXPECT_STREQ(language->name, c.stored);
        EXPECT_STREQ(language->code, c.code);
        EXPECT_EQ(language->localeId, c.locale);
    }
    EXPECT_EQ(FindLanguage("Klingon"), nullptr);
    EXPECT_EQ(StoredLanguageName("Klingon"), "Klingon");
}

// The installed translator gives Qt's standard buttons their texts from the current DialogTexts,
// so buttons built after SetCurrentDialogTexts show the new words.
TEST(DialogTextTranslator, GivesQtsButtonsTheTextsOfTheCurrentLanguage)
{
    DialogTextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The starting Spanish texts are kept so they can be put back for the second half.
    const DialogTexts spanish = CurrentDialogTexts();

    // Each Spanish text passes through this function; the hash returns any text it does not list
    // unchanged.
    SetCurrentDialogTexts(DialogTexts::translated([](const QString& text) {
        static const QHash<QString, QString> german{{"Sí", "Ja"}, {"No", "Nein"},
                                                    {"Cancelar", "Abbrechen"}, {"Aceptar", "OK"}};
        return german.value(text, text);
    }));
    QMessageBox german(QMessageBox::Question, "t", "x",
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // remove('&') drops mnemonic markers, so only the visible words are compared.
    EXPECT_EQ(german.button(QMessageBox::Yes)->text().remove('&'), "Ja");
    EXPECT_EQ(german.button(QMessageBox::No)->text().remove('&'), "Nein");
    EXPECT_EQ(german.button(QMessageBox::Cancel)->text().remove('&'), "Abbrechen");

    SetCurrentDialogTexts(spanish);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text().remove('&'), "Aceptar");
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&'), "Cancelar");
    EXPECT_EQ(box.button(QDialogButtonBox::Help)->text().remove('&'), "Ayuda");
    // Removing the translator keeps later tests in the same process from getting these texts.
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
