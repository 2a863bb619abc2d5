// The generic search's statements, pinned per dialect, and the same searches run on a
// real SQLite file.
#include "app/records/search/SearchCases.h"

#include <QTemporaryDir>

namespace {

// One row of the table below: the search text typed for a column of this kind on this dialect,
// with the condition and the bound value the search must produce for it.
struct ConditionCase {
    SqlDialect dialect;
    FieldKind kind;
    const char* text;
    const char* condition;   // with E for the column, :P for its value
    const char* value;       // the bound value; "" when none is bound
};

// Short aliases keep each row of the table on one line.
constexpr SqlDialect kSqlite = SqlDialect::Sqlite, kMySql = SqlDialect::MySql, kMsSql = SqlDialect::MsSql,
                     kAccess = SqlDialect::MsAccess;
constexpr FieldKind kText = FieldKind::Text, kMemo = FieldKind::Memo, kDate = FieldKind::Date,
                    kDateTime = FieldKind::DateTime, kInt = FieldKind::Int, kLarge = FieldKind::LargeInt,
                    kFloat = FieldKind::Float, kBool = FieldKind::Bool;

// An empty expected condition means the column adds nothing to the search. Wildcards in the text
// are escaped before the text is wrapped in %, so "50%" becomes "50!%" and then "%50!%%". Dates
// are read with the "d/M/yy" format the test passes, so "1/2/14" gives 2014-02-01, and text that
// is not a date drops the column. Yes/no answers on integer columns compare with 0 or 1 and bind
// nothing.
const ConditionCase kConditions[] = {
    // SQLite searches what Access searches, in its own SQL.
    {kSqlite, kText, "ana", " E LIKE :P ESCAPE '!' ", "%ana%"},
    {kSqlite, kMemo, "ana", " E LIKE :P ESCAPE '!' ", "%ana%"},
    {kSqlite, kText, "50%", " E LIKE :P ESCAPE '!' ", "%50!%%"},
    {kSqlite, kText, "a_b!c", " E LIKE :P ESCAPE '!' ", "%a!_b!!c%"},
    {kSqlite, kText, "O'Brien", " E LIKE :P ESCAPE '!' ", "%O'Brien%"},
    {kSqlite, kText, "", " E LIKE :P ESCAPE '!' ", "%%"},
    {kSqlite, kDateTime, "01/02/2014", " E LIKE :P ", "%2014-02-01%"},
    {kSqlite, kDate, "1/2/14", " E LIKE :P ", "%2014-02-01%"},
    {kSqlite, kDate, "ana", "", ""},
    {kSqlite, kDate, "", "", ""},
    {kSqlite, kInt, "no", "E = 0 ", ""},
    {kSqlite, kInt, "sí", "E = 1 ", ""},
    {kSqlite, kLarge, "SÍ", "E = 1 ", ""},
    {kSqlite, kInt, "s", "E = 1 ", ""},
    {kSqlite, kInt, "5", " CAST(E AS TEXT) LIKE :P ESCAPE '!' ", "%5%"},
    {kSqlite, kInt, "", " CAST(E AS TEXT) LIKE :P ESCAPE '!' ", "%%"},   // no yes/no answer: every number
    {kSqlite, kFloat, "5", " CAST(E AS TEXT) LIKE :P ESCAPE '!' ", "%5%"},
    {kSqlite, kBool, "sí", "", ""},
    // MySQL: a backslash is plain once the escape character is another.
    {kMySql, kText, "ana", " CONVERT(E USING utf8mb4) COLLATE utf8mb4_spanish_ci LIKE :P ESCAPE '!' ", "%ana%"},
    {kMySql, kText, "\\' OR 1=1 -- ", " CONVERT(E USING utf8mb4) COLLATE utf8mb4_spanish_ci LIKE :P ESCAPE '!' ", "%\\' OR 1=1 -- %"},
    {kMySql, kText, "C:\\temp", " CONVERT(E USING utf8mb4) COLLATE utf8mb4_spanish_ci LIKE :P ESCAPE '!' ", "%C:\\temp%"},
    {kMySql, kMemo, "ana", "", ""},
    {kMySql, kDateTime, "01/02/2014", " cast(E as char) like :P ", "%2014-02-01%"},
    {kMySql, kInt, "no", "E = 0 ", ""},
    {kMySql, kInt, "5", " CAST(E AS char) LIKE :P ESCAPE '!' ", "%5%"},
    {kMySql, kFloat, "5", "", ""},
    // SQL Server: its brackets are wildcards too.
    {kMsSql, kText, "[a]%", " E LIKE :P ESCAPE '!' ", "%![a]!%%"},
    {kMsSql, kDate, "01/02/2014", " convert(varchar, E, 112) like :P ", "%20140201%"},
    {kMsSql, kLarge, "sí", "E = 1 ", ""},
    {kMsSql, kInt, "5", " CAST(E AS char) LIKE :P ESCAPE '!' ", "%5%"},
    {kMsSql, kMemo, "ana", "", ""},
    {kMsSql, kFloat, "5", "", ""},
    // Access has no ESCAPE: wildcards go in brackets.
    {kAccess, kText, "50%_[", " E LIKE :P ", "%50[%][_][[]%"},
    {kAccess, kMemo, "'", " E LIKE :P ", "%'%"},
    {kAccess, kDateTime, "01/02/2014", " Format(E, 'DD/MM/YYYY') like :P ", "%01/02/2014%"},
    {kAccess, kInt, "no", "E = 0 ", ""},
    {kAccess, kInt, "5", " STR(E) LIKE :P ", "%5%"},
    {kAccess, kFloat, "5", " STR(E) LIKE :P ", "%5%"},
    {kAccess, kBool, "no", "", ""},
    // Nothing for a database the search does not know.
    {SqlDialect::Oracle, kText, "ana", "", ""},
    {SqlDialect::Unknown, kInt, "5", "", ""},
};

// Every call uses the column name "E" and the parameter name "P", so the table can write each
// condition with those letters.
TEST(SearchCondition, PinnedPerDialectKindAndText) {
    for (const ConditionCase& c : kConditions) {
        QVariant value;
        const QString condition =
            SearchCondition(c.dialect, {"E", c.kind}, QString::fromUtf8(c.text), "d/M/yy", "P", value);
        // Labels each failed expectation with the dialect, the numeric kind and the text, so the
        // failing row can be found among the rest.
        const std::string where = dialectTypeName(c.dialect).toStdString() + " kind " +
                                  std::to_string(int(c.kind)) + " [" + c.text + "]";
        EXPECT_EQ(condition.toStdString(), c.condition) << where;
        // When nothing is bound, the QVariant stays null and its string is empty, which is what
        // the rows with "" expect.
        EXPECT_EQ(value.toString().toStdString(), c.value) << where;
    }
}

// Builds full statements from a design query. The Date column cannot match "ana", so only two
// conditions remain, numbered BUSCAR1 and BUSCAR2 in column order. The ORDER BY of the design SQL
// is gone from the result.
TEST(SearchStatement, JoinsTheConditionsToTheDesignSql) {
    const std::vector<SearchColumn> columns = {{"CONTACTOS.Nombre", FieldKind::Text},
                                               {"CONTACTOS.Alta", FieldKind::Date},
                                               {"CONTACTOS.ID_CONTACTOS_TIPOS", FieldKind::Int}};
    SearchStatement s = BuildSearchStatement(SqlDialect::Sqlite, "SELECT * FROM CONTACTOS ORDER BY Nombre", columns,
                                             "ana", "dd/MM/yyyy");
    EXPECT_EQ(s.sql, "SELECT * FROM CONTACTOS  WHERE  likeany(:BUSCAR1, '!', CONTACTOS.Nombre)  OR  "
                     "CAST(CONTACTOS.ID_CONTACTOS_TIPOS AS TEXT) LIKE :BUSCAR2 ESCAPE '!' ");
    ASSERT_EQ(s.values.size(), 2u);
    EXPECT_EQ(s.values[0].first, "BUSCAR1");
    EXPECT_EQ(s.values[1].second, "%ana%");
    EXPECT_EQ(s.conditions, 2);

    // With a WHERE already in the design SQL, the search is ANDed in parentheses, and LIMIT 0 and
    // ORDER BY are dropped. On MySQL the text columns are joined by CONCAT_WS into one LIKE. The
    // integer column answers "no" with "= 0" and binds nothing, so only BUSCAR1 is listed.
    s = BuildSearchStatement(SqlDialect::MySql, "SELECT * FROM CONTACTOS WHERE ParentID = 0 LIMIT 0 ORDER BY Nombre",
                             columns, "no", "dd/MM/yyyy");
    EXPECT_EQ(s.sql, "SELECT * FROM CONTACTOS WHERE ParentID = 0  AND (  CONVERT(CONCAT_WS(CHAR(10 USING utf8mb4), "
                     "CONTACTOS.Nombre) USING utf8mb4) COLLATE utf8mb4_spanish_ci LIKE :BUSCAR1 ESCAPE '!'  "
                     "OR CONTACTOS.ID_CONTACTOS_TIPOS = 0  ) ");
    // DescribeStatement appends each bound value on its own line as ":name = 'value'".
    EXPECT_EQ(DescribeStatement(s), s.sql + "\n:BUSCAR1 = '%no%'");

    // The only column is a Date and "ana" is not a date, so no condition exists and the statement
    // is left empty instead of selecting every row.
    s = BuildSearchStatement(SqlDialect::Sqlite, "SELECT * FROM CONTACTOS", {{"Alta", FieldKind::Date}}, "ana", "dd/MM/yyyy");
    EXPECT_EQ(s.conditions, 0);
    EXPECT_TRUE(s.sql.isEmpty()) << "nothing to search for";

    // The extra condition's bare name szText is turned into the parameter :szText. It is bound to
    // the raw text, quote included and with no % around it, after the search's own value.
    s = BuildSearchStatement(SqlDialect::Sqlite, "SELECT * FROM T", {{"N", FieldKind::Text}}, "x'y", "dd/MM/yyyy",
                             " OR Extra = szText");
    EXPECT_EQ(s.sql, "SELECT * FROM T WHERE  likeany(:BUSCAR1, '!', N)  OR Extra = :szText");
    ASSERT_EQ(s.values.size(), 2u);
    EXPECT_EQ(s.values[1].second, "x'y");
}

// Runs the shared search cases on a new SQLite file. The .mdb name does not matter: openSqliteFile
// decides the dialect, as the check below confirms.
TEST(SearchStatement, FindsTheSameRowsOnSqlite) {
    QTemporaryDir dir;
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(dir.filePath("DB.mdb"), Connection::Create::IfMissing)) << db.lastError().toStdString();
    EXPECT_EQ(db.dialect(), SqlDialect::Sqlite);
    ExpectSearchRows(db);
    db.close();
}

// A search finding tens of thousands of rows reads them by keys bound in several lists: every
// row found comes once, in the order of its key, whatever order the scan found them in.
TEST(SearchStatement, ManyKeysFindEveryRowOnceInTheirOrder) {
    // Of the 30000 rows, those whose ID is a multiple of 3 are named García, which is 10000 rows.
    // The search is for "garcía" in lower case, and all of them must still match.
    QTemporaryDir dir;
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(dir.filePath("DB.mdb"), Connection::Create::IfMissing)) << db.lastError().toStdString();
    ASSERT_TRUE(db.execute("CREATE TABLE N (ID INTEGER NOT NULL PRIMARY KEY, Nombre VARCHAR(20))"));
    ASSERT_TRUE(db.execute("INSERT INTO N WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 30000)"
                           " SELECT n, CASE WHEN n % 3 = 0 THEN 'García' ELSE 'Ruiz' END FROM s"));
    std::vector<qint64> keys;
    // 30000, 29997, … 3: the 10000 multiples of 3 in descending order, plus a repeated 30000, make
    // 10001 keys.
    for (qint64 id = 30000; id > 0; id -= 3) keys.push_back(id);   // found from the last row back
    keys.push_back(30000);                                         // and one twice
    std::vector<std::pair<QString, QVariant>> lists;
    // KeysAmong returns the condition that limits the search to these keys, and fills lists with
    // the parameter names and values that condition needs.
    const QString within = KeysAmong(SqlDialect::Sqlite, "ID", keys, lists);
    // So many keys do not fit in one list: the condition must use more than one bound list.
    EXPECT_GT(lists.size(), 1u);
    SearchStatement keyed =
        BuildSearchStatement(SqlDialect::Sqlite, "SELECT * FROM N", {{"Nombre", FieldKind::Text}}, "garcía", "dd/MM/yyyy", {}, within);
    // The key lists are bound in addition to the search's own parameters; without them the
    // condition's parameters would stay unbound.
    keyed.values.insert(keyed.values.end(), lists.begin(), lists.end());
    Dataset dataset(&db);
    dataset.setSql(keyed.sql);
    for (const auto& [name, value] : keyed.values) dataset.setParameter(name, value);
    ASSERT_TRUE(dataset.openInSlices(500, 5000)) << dataset.lastError().toStdString();
    dataset.fetchAll();
    // 10000 rows and not 10001: the repeated key does not bring its row a second time.
    ASSERT_EQ(dataset.recordCount(), 10000);
    qint64 expected = 3;
    // IDs must come back ascending from 3 in steps of 3, although the keys were given in
    // descending order.
    for (bool more = dataset.first(); more; more = dataset.next(), expected += 3)
        ASSERT_EQ(dataset.value("ID").toLongLong(), expected);
}

}  // namespace
