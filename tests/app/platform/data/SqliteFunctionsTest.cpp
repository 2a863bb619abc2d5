#include "platform/data/Connection.h"
#include "platform/data/SqlDialect.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

class SqliteFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("f.mdb"), Connection::Create::IfMissing)) << db.lastError().toStdString();
        ASSERT_TRUE(db.execute("CREATE TABLE T (Nombre VARCHAR(40))"));
    }
    bool like(const QString& value, const QString& pattern, const QString& escape = {}) {
        QString sql = "SELECT ? LIKE ?";
        QVector<QVariant> values{value, pattern};
        if (!escape.isEmpty()) {
            sql += " ESCAPE ?";
            values.append(escape);
        }
        return db.scalar(sql, values).toInt() == 1;
    }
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
        {"josé", "JOS_", true},            // "_" is one character, é included
        {"josé", "JOS__", false},
        {"a%b", "a\\%b", true},            // with ESCAPE below
        {"", "%", true},
        {"abc", "", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "%a%a%a%a%a%a%a%c", false},   // backtracking stays bounded
    };
    for (const auto& c : cases) {
        const bool escaped = QString(c.pattern).contains('\\');
        EXPECT_EQ(like(QString::fromUtf8(c.value), QString::fromUtf8(c.pattern), escaped ? "\\" : ""), c.matches)
            << c.value << " LIKE " << c.pattern;
    }
    EXPECT_FALSE(db.scalar("SELECT NULL LIKE 'a'").isValid());
    EXPECT_FALSE(db.scalar("SELECT 'a' LIKE ?", {QString(60000, 'a')}).isValid());   // refused, as SQLite does
}

TEST_F(SqliteFunctions, LocaleCollationSortsAsReadersExpect) {
    for (const char* name : {"Zamora", "Ávila", "Álava", "albacete", "Ourense", "Ñora", "Navarra"})
        ASSERT_TRUE(db.execute("INSERT INTO T VALUES (?)", {QString::fromUtf8(name)}));
    QSqlQuery query(db.database());
    ASSERT_TRUE(query.exec("SELECT Nombre FROM T ORDER BY " + orderByText(SqlDialect::Sqlite, "Nombre")));
    QStringList sorted;
    while (query.next())
        sorted.append(query.value(0).toString());
    EXPECT_EQ(sorted, QStringList({"Álava", "albacete", "Ávila", "Navarra", "Ñora", "Ourense", "Zamora"}));
}

TEST_F(SqliteFunctions, AMissingFileIsNeverCreatedAndAForeignFileIsRefused) {
    Connection other;
    const QString path = dir.filePath("missing.mdb");
    EXPECT_FALSE(other.open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(other.lastError().isEmpty());

    // The first bytes of a Jet database, as a DB.mdb written on Windows starts.
    const QString jet = dir.filePath("jet.mdb");
    QFile file(jet);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\x00\x01\x00\x00Standard Jet DB", 19) + QByteArray(4077, '\0'));
    file.close();
    EXPECT_FALSE(other.open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + jet));
    EXPECT_NE(other.lastError().indexOf("jet.mdb"), -1) << other.lastError().toStdString();
    EXPECT_FALSE(other.isOpen());
}
