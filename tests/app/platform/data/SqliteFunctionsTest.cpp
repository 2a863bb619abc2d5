/*
 * Checks the SQLite side of Connection: a LIKE that looks past case and accents but keeps ñ apart
 * from n, a likeany function that asks one pattern of several columns, the text ordering from
 * orderByText, and the refusal of files that cannot be opened. Each test gets a fresh SQLite file
 * in a temporary folder, with table T created, and queries it through execute, scalar and
 * forEachRow.
 */
#include "platform/data/Connection.h"
#include "platform/data/SqlDialect.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

class SqliteFunctions : public ::testing::Test {
protected:
    // Create::IfMissing makes the file, so every test starts from an empty database; a failed
    // ASSERT here stops the test before its body runs.
    void SetUp() override {
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("f.mdb"), Connection::Create::IfMissing)) << db.lastError().toStdString();
        ASSERT_TRUE(db.execute("CREATE TABLE T (Nombre VARCHAR(40))"));
    }
    // The ESCAPE clause is added only for a non-empty escape, so the function never binds an empty
    // escape. The result counts as a match only when the scalar reads as 1; a NULL reads as 0, so
    // it counts as no match.
    bool like(const QString& value, const QString& pattern, const QString& escape = {}) {
        QString sql = "SELECT ? LIKE ?";
        QVector<QVariant> values{value, pattern};
        if (!escape.isEmpty()) {
            sql += " ESCAPE ?";
            values.append(escape);
        }
        return db.scalar(sql, values).toInt() == 1;
    }
    // The directory is declared before the connection, so the connection is destroyed first and
    // the file is closed before the folder is removed.
    QTemporaryDir dir;
    Connection db;
};

} // namespace

TEST_F(SqliteFunctions, LikeLooksPastCaseAndAccentsButKeepsEnye) {
    struct Case { const char* value; const char* pattern; bool matches; };
    const Case cases[] = {
        {"josé", "%JOSÉ%", true},
        {"JOSÉ MARÍA", "josé%", true},
        {"Ñandú", "ñANDÚ", true},
        {"Straße", "STRASSE", false},      // simple folding: ß is one letter, not two
        {"Ωμέγα", "ΩΜΈΓΑ", true},
        {"jose", "%JOSÉ%", true},          // accents do not count
        {"Bélgica", "belgica", true},
        {"Pingüino", "%GUI%", true},
        {"Peña", "pena", false},           // ñ is a letter of its own
        {"Pen\u0303a", "PEÑA", true},      // however written
        {"Juan Pen\u0301\u0303a", "%PEÑA%", true},
        {"Juan Peña", "%pena%", false},
        {"Ⱥrbol", "%ⱥR%", true},           // a letter whose folded form is written longer
        {"josé", "JOS_", true},            // "_" is one character, é included
        {"josé", "JOS__", false},
        {"a%b", "a\\%b", true},            // with ESCAPE below
        {"", "%", true},
        {"abc", "", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "%a%a%a%a%a%a%a%c", false},   // backtracking stays bounded
    };
    for (const auto& c : cases) {
        // An escape is passed only for patterns holding a backslash. For example, "a\%b" with "\"
        // as escape makes the % literal, so it matches "a%b" and nothing longer.
        const bool escaped = QString(c.pattern).contains('\\');
        EXPECT_EQ(like(QString::fromUtf8(c.value), QString::fromUtf8(c.pattern), escaped ? "\\" : ""), c.matches)
            << c.value << " LIKE " << c.pattern;
    }
    // A NULL operand gives NULL, which the scalar returns as an invalid QVariant rather than as 0.
    EXPECT_FALSE(db.scalar("SELECT NULL LIKE 'a'").isValid());
    EXPECT_FALSE(db.scalar("SELECT 'a' LIKE ?", {QString(60000, 'a')}).isValid());   // refused, as SQLite does
}

// One statement over many rows: a bound pattern holds for every row, and a pattern that
// changes from row to row is each row's own.
TEST_F(SqliteFunctions, LikeInAScanMatchesEachRowAgainstItsPattern) {
    struct Row { const char* value; const char* pattern; };
    const Row rows[] = {
        {"Ana García", "%garcia%"}, {"ANA GARCIA", "%ÑU%"}, {"Íñigo Muñoz", "%muñoz"},   {"Iñigo Munoz", "%NUÑEZ%"},
        {"Luis Pérez", "l_is%"},    {"", "%"},               {"Ω日本", "%日_"},           {"50% off", "50!%%"},
    };
    ASSERT_TRUE(db.execute("CREATE TABLE P (Value VARCHAR(40), Pattern VARCHAR(40))"));
    for (const Row& row : rows)
        ASSERT_TRUE(db.execute("INSERT INTO P VALUES (?, ?)", {QString::fromUtf8(row.value), QString::fromUtf8(row.pattern)}));
    const auto matching = [this](const QString& sql, const QVector<QVariant>& values = {}) {
        QStringList found;
        db.forEachRow(sql, values, [&found](const QSqlQuery& row) { found << row.value(0).toString(); });
        return found;
    };
    // Each row uses its own pattern. "ANA GARCIA" fails "%ÑU%" and "Iñigo Munoz" fails "%NUÑEZ%".
    // In "50!%%" the first % is escaped by "!", so it matches "50% off".
    EXPECT_EQ(matching("SELECT Value FROM P WHERE Value LIKE Pattern ESCAPE '!' ORDER BY rowid"),
              QStringList({"Ana García", "Íñigo Muñoz", "Luis Pérez", "", "Ω日本", "50% off"}));
    // The accented pattern also finds the unaccented capitals, because accents are ignored.
    EXPECT_EQ(matching("SELECT Value FROM P WHERE Value LIKE ? ORDER BY rowid", {"%GARCÍA%"}),
              QStringList({"Ana García", "ANA GARCIA"}));
    // "Iñigo Munoz" is left out because its n does not match Ñ.
    EXPECT_EQ(matching("SELECT Value FROM P WHERE Value LIKE ? ORDER BY rowid", {"%MUÑOZ%"}), QStringList({"Íñigo Muñoz"}));
    EXPECT_EQ(matching("SELECT Value FROM P WHERE Value LIKE ? ORDER BY rowid", {"%"}).size(), int(std::size(rows)));
    // An empty pattern matches only the empty value.
    EXPECT_EQ(matching("SELECT Value FROM P WHERE Value LIKE ? ORDER BY rowid", {""}), QStringList({""}));
    // Of the rowids 1 to 8 cast to text, only "7" contains a 7, and it is the seventh row.
    EXPECT_EQ(matching("SELECT Value FROM P WHERE CAST(rowid AS TEXT) LIKE ? ORDER BY rowid", {"%7%"}),
              QStringList({"Ω日本"}));
    // Bytes no UTF-8 writer makes (cut sequences, overlong forms, surrogates, past U+10FFFF,
    // stray continuation bytes) each read as one replacement character, never past the text.
    const char* broken[] = {"41C3", "41C0AF42", "41EDA08042", "41F4908080", "41F8888080808042", "4180BF42"};
    for (const char* hex : broken) {
        const QString value = QStringLiteral("CAST(X'%1' AS TEXT)").arg(QLatin1String(hex));
        // The test reads a trailing "42" as the text ending in b, so the two suffix patterns below
        // expect one row exactly then.
        const int endsWithB = QByteArray(hex).endsWith("42") ? 1 : 0;
        EXPECT_EQ(matching("SELECT 'x' WHERE " + value + " LIKE 'a%'").size(), 1) << hex;
        EXPECT_EQ(matching("SELECT 'x' WHERE " + value + " LIKE '%b'").size(), endsWithB) << hex;
        EXPECT_EQ(matching("SELECT 'x' WHERE " + value + " LIKE '%B%'").size(), endsWithB) << hex;
        // This needs the bytes after the first letter to read as a replacement character, not to
        // be skipped or merged with the letter.
        EXPECT_EQ(matching("SELECT 'x' WHERE " + value + " LIKE ?", {QString::fromUtf8("%a\uFFFD%")}).size(), 1) << hex;
    }
}

// A search over many columns asks once a row whether any of them is LIKE its pattern: it finds
// the rows that a LIKE of each column, joined by OR, finds, NULLs and a pattern of each row's own included.
TEST_F(SqliteFunctions, LikeAnyFindsWhatEachColumnsLikeFinds) {
    ASSERT_TRUE(db.execute("CREATE TABLE R (Id INTEGER PRIMARY KEY, A VARCHAR(40), B VARCHAR(40), C INTEGER, Own VARCHAR(40))"));
    const struct { const char* a; const char* b; QVariant c; const char* own; } rows[] = {
        {"Ana García", nullptr, 15, "%ANA%"}, {nullptr, "Álava", QVariant(), "%lava"}, {nullptr, nullptr, QVariant(), "%"},
        {"Peña", "50% off", 5000, "%pena%"},   {"Iñigo", "Logroño", 7, "%50!%%"},
    };
    // A null a or b is bound as an invalid QVariant, so the column stores NULL. C is bound as
    // given, which also leaves NULL for its empty QVariant.
    for (const auto& r : rows)
        ASSERT_TRUE(db.execute("INSERT INTO R (A, B, C, Own) VALUES (?, ?, ?, ?)",
                               {r.a ? QVariant(QString::fromUtf8(r.a)) : QVariant(), r.b ? QVariant(QString::fromUtf8(r.b)) : QVariant(),
                                r.c, QString::fromUtf8(r.own)}));
    // The Ids are joined with commas, so each pair of conditions is compared as one string and the
    // order of the rows counts.
    const auto ids = [this](const QString& where, const QVector<QVariant>& values = {}) {
        QStringList found;
        db.forEachRow("SELECT Id FROM R WHERE " + where + " ORDER BY Id", values,
                      [&found](const QSqlQuery& row) { found << row.value(0).toString(); });
        return found.join(u',');
    };
    for (const char* pattern : {"%garcia%", "%ALAVA%", "%5%", "%50!%%", "%ñ%", "%pena%", "%", "%%", "a!_%", "%logrono%"}) {
        const QString bound = QString::fromUtf8(pattern);
        EXPECT_EQ(ids("likeany(?, '!', A, B, C)", {bound}),
                  ids("A LIKE ? ESCAPE '!' OR B LIKE ? ESCAPE '!' OR C LIKE ? ESCAPE '!'", {bound, bound, bound}))
            << pattern;
    }
    // Own is read per row, so each row is searched with its own pattern, as in the OR of three
    // LIKEs.
    EXPECT_EQ(ids("likeany(Own, '!', A, B, C)"), ids("A LIKE Own ESCAPE '!' OR B LIKE Own ESCAPE '!' OR C LIKE Own ESCAPE '!'"));
    EXPECT_EQ(ids("likeany(?, '!', A, B)", {"%garcia%"}), "1");
    // "%peñaoff%" could only match "Peña" and "50% off" joined together, and no row matches it.
    EXPECT_EQ(ids("likeany(?, '!', A, B)", {"%peñaoff%"}), "") << "never across two values";
    EXPECT_FALSE(db.scalar("SELECT likeany('a', 'xy', 'a')").isValid()) << "an escape of two characters is refused";
}

TEST_F(SqliteFunctions, LocaleCollationSortsAsReadersExpect) {
    for (const char* name : {"Zamora", "Ávila", "Álava", "albacete", "Ourense", "Ñora", "Navarra"})
        ASSERT_TRUE(db.execute("INSERT INTO T VALUES (?)", {QString::fromUtf8(name)}));
    QSqlQuery query(db.database());
    // orderByText supplies the ordering expression, so accents and case do not decide the order
    // and Ñ sorts after N.
    ASSERT_TRUE(query.exec("SELECT Nombre FROM T ORDER BY " + orderByText(SqlDialect::Sqlite, "Nombre")));
    QStringList sorted;
    while (query.next())
        sorted.append(query.value(0).toString());
    EXPECT_EQ(sorted, QStringList({"Álava", "albacete", "Ávila", "Navarra", "Ñora", "Ourense", "Zamora"}));
}

TEST_F(SqliteFunctions, AMissingFileIsNeverCreatedAndAForeignFileIsRefused) {
    Connection other;
    const QString path = dir.filePath("missing.mdb");
    // Unlike SetUp, this open has no IfMissing, so a missing file must fail and leave nothing on
    // disk.
    EXPECT_FALSE(other.open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(other.lastError().isEmpty());

    // The first bytes of a Jet database, as a DB.mdb written on Windows starts.
    const QString jet = dir.filePath("jet.mdb");
    QFile file(jet);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The 19-byte header plus 4077 zero bytes make a 4096-byte file that starts like a Jet
    // database.
    file.write(QByteArray("\x00\x01\x00\x00Standard Jet DB", 19) + QByteArray(4077, '\0'));
    file.close();
    EXPECT_FALSE(other.open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + jet));
    // The refusal must name the file, so the user can tell which database was rejected.
    EXPECT_NE(other.lastError().indexOf("jet.mdb"), -1) << other.lastError().toStdString();
    EXPECT_FALSE(other.isOpen());
}
