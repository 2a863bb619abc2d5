/*
 * Checks that parseConnectionString turns two connection-string forms into ConnectionParams: a
 * provider form that names a data source, and a driver form with named keys. It refuses every
 * other text with a non-empty error. It then checks that effectiveDialect lets the Qt driver
 * actually opened decide the SQL dialect over the configured type name. Finally it checks the
 * per-dialect helpers for the length function, identifier quoting and date-time literals.
 */
#include "platform/data/ConnectionString.h"
#include "platform/data/SqlDialect.h"

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// One table row: the text to parse, and the fields ConnectionParams must hold when the parse
// succeeds.
struct ParseCase {
    const char* text;
    const char* driver;      // nullptr: refused
    const char* database;
    const char* host;
    int port;
    const char* user;
    const char* password;
};

// The rows cover several accepted variations: keys in any letter case, spaces around "=" and
// values, quoted values, and the alias keys UID and PWD. They also cover qmariadb folding into
// QMYSQL and a quoted password holding ";" and "=". The refused inputs are an empty text, an
// unknown provider, a provider with no file, an unsupported driver, a port too large, an unclosed
// quote and a part with no "=".
const ParseCase kParse[] = {
    {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=DB.mdb;Persist Security Info=False",
     "QSQLITE", "DB.mdb", "", 0, "", ""},
    // Paths written on Windows with backslashes open with slashes.
    {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=datos\\DB.mdb", "QSQLITE", "datos/DB.mdb", "", 0, "", ""},
    {"provider=microsoft.jet.oledb.4.0; data source = 'C:\\Plandora\\DB.mdb' ;", "QSQLITE",
     "C:/Plandora/DB.mdb", "", 0, "", ""},
    {"Driver=QSQLITE;Database=/var/lib/plandora/DB.mdb", "QSQLITE", "/var/lib/plandora/DB.mdb", "", 0, "", ""},
    {"Driver=QMYSQL;Database=plandora;Host=127.0.0.1;Port=3307;User=ana;Password='a;b=c'",
     "QMYSQL", "plandora", "127.0.0.1", 3307, "ana", "a;b=c"},
    {"DRIVER=qmariadb;DATABASE=p;UID=u;PWD=x", "QMYSQL", "p", "", 0, "u", "x"},
    {"Driver=QODBC;Database=PlandoraDSN", "QODBC", "PlandoraDSN", "", 0, "", ""},
    {"", nullptr, "", "", 0, "", ""},
    {"Provider=SQLOLEDB;Data Source=server", nullptr, "", "", 0, "", ""},
    {"Provider=Microsoft.Jet.OLEDB.4.0", nullptr, "", "", 0, "", ""},       // names no file
    {"Driver=QPSQL;Database=x", nullptr, "", "", 0, "", ""},
    {"Driver=QMYSQL;Database=x;Port=99999", nullptr, "", "", 0, "", ""},
    {"Driver=QMYSQL;Database=x;Password='open", nullptr, "", "", 0, "", ""},
    {"Driver=QMYSQL;garbage;Database=x", nullptr, "", "", 0, "", ""},
};

} // namespace

// Each row either parses with every field exactly as listed or fails with an error text; the
// ASSERT stops at the first row whose outcome differs, printing the text and the error.
TEST(ConnectionString, ParsesBothFormsAndRefusesTheRest) {
    for (const auto& c : kParse) {
        ConnectionParams params;
        QString error;
        const bool ok = parseConnectionString(c.text, params, &error);
        ASSERT_EQ(ok, c.driver != nullptr) << c.text << ": " << error.toStdString();
        // A refusal must always explain itself, so an empty error counts as a failure even though
        // the result was false.
        if (!ok) {
            EXPECT_FALSE(error.isEmpty()) << c.text;
            continue;
        }
        EXPECT_EQ(params.driver, c.driver) << c.text;
        EXPECT_EQ(params.database, c.database) << c.text;
        EXPECT_EQ(params.host, c.host) << c.text;
        EXPECT_EQ(params.port, c.port) << c.text;
        EXPECT_EQ(params.user, c.user) << c.text;
        EXPECT_EQ(params.password, c.password) << c.text;
    }
}

// Here QSQLITE and QMYSQL decide the dialect whatever the configured type says, while QODBC keeps
// the configured dialect, Unknown included. The length function follows the chosen dialect: LEN
// for MsSql and Unknown, LENGTH for the others listed.
TEST(SqlDialect, TheOpenedDriverOverrulesTheConfiguredType) {
    struct Case { const char* type; const char* driver; SqlDialect expected; const char* length; };
    const Case cases[] = {
        {"MSACCESS", "QSQLITE", SqlDialect::Sqlite, "LENGTH"},   // the shipped file is SQLite
        {"mysql", "QMYSQL", SqlDialect::MySql, "LENGTH"},
        {"SQLITE", "QMYSQL", SqlDialect::MySql, "LENGTH"},
        {"MSSQL", "QODBC", SqlDialect::MsSql, "LEN"},             // ODBC does not say
        {"", "QODBC", SqlDialect::Unknown, "LEN"},
        {"ORACLE", "QODBC", SqlDialect::Oracle, "LENGTH"},
    };
    for (const auto& c : cases) {
        const SqlDialect d = effectiveDialect(dialectFromTypeName(c.type), c.driver);
        EXPECT_EQ(d, c.expected) << c.type << " over " << c.driver;
        EXPECT_EQ(lengthFunction(d), c.length) << c.type << " over " << c.driver;
    }
    // Each quoting style doubles its own closing character inside the name: a backtick for MySql
    // and "]" inside brackets for MsAccess. SQLite wraps the name in double quotes and leaves
    // non-ASCII letters as they are.
    EXPECT_EQ(quoteIdentifier(SqlDialect::MySql, "a`b"), "`a``b`");
    EXPECT_EQ(quoteIdentifier(SqlDialect::Sqlite, "Español"), "\"Español\"");
    EXPECT_EQ(quoteIdentifier(SqlDialect::MsAccess, "x]"), "[x]]]");
    // The same moment is written in year-month-day hour:minute:second form, between "#" for
    // MsAccess and between single quotes for MySql.
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 7));
    EXPECT_EQ(dateTimeLiteral(SqlDialect::MsAccess, when), "#2024-02-29 13:45:07#");
    EXPECT_EQ(dateTimeLiteral(SqlDialect::MySql, when), "'2024-02-29 13:45:07'");
}
