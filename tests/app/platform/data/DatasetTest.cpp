/*
 * Tests Dataset, an in-memory record set over a Connection, together with DatasetModel, the grid
 * model that sorts, filters and displays a dataset's rows. Dataset reads a query's rows and keeps
 * local inserts, edits and deletes in a change log until applyUpdates writes them all or none.
 * DatasetTest creates a SQLite file in a temporary directory for each test, and its peek reads the
 * file through a second connection to see only what was really written. DatasetSlicesTest adds a
 * 1000-row table for loading in slices, where later rows arrive through the event loop and
 * anything needing every row reads the rest first.
 */
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/data/SearchFolding.h"
#include "platform/data/SqliteFunctions.h"
#include "platform/shell/ProgramHeap.h"

#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <numeric>

#include "app/QtPrinters.h"

#include <gtest/gtest.h>
#include <malloc.h>

namespace {

constexpr qint64 kBeyondDouble = 9007199254740993LL;   // 2^53 + 1: lost by any trip through double

// Fixture shared by every dataset test: one fresh database file per test, so no test sees
// another's rows.
class DatasetTest : public ::testing::Test {
protected:
    // KINDS has one column for each field kind the dataset maps. ACT has a two-column primary key
    // and four rows, one per activity and language, and only one of them has a ParentID.
    void SetUp() override {
        path = dir.filePath("DB.mdb");
        // IfMissing lets the fixture create the file inside the empty temporary directory.
        ASSERT_TRUE(db.openSqliteFile(path, Connection::Create::IfMissing));
        for (const char* sql : {
                 "CREATE TABLE KINDS (ID INTEGER PRIMARY KEY AUTOINCREMENT, Texto VARCHAR(50) NOT NULL,"
                 " Memo TEXT, Fecha DATE, Momento DATETIME, Activo BOOLEAN, Numero INTEGER, Grande BIGINT,"
                 " Importe DOUBLE, Datos BLOB, Marca BIT DEFAULT 0)",
                 "CREATE TABLE ACT (ID_ACTIVIDADES INTEGER NOT NULL, ID_IDIOMAS VARCHAR(2) NOT NULL,"
                 " Nombre VARCHAR(255), ParentID INTEGER, PRIMARY KEY (ID_ACTIVIDADES, ID_IDIOMAS))",
                 "INSERT INTO ACT VALUES (1, 'ES', 'Llamada', NULL), (1, 'EN', 'Call', NULL),"
                 " (2, 'ES', 'Reunión', 1), (2, 'EN', 'Meeting', NULL)"})
            ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
    }
    // What a second connection, outside the dataset, finds in the file.
    QVariant peek(const QString& sql) {
        // A separate Connection sees only what reached the file, so changes still held by a
        // Dataset do not show here.
        Connection other;
        EXPECT_TRUE(other.openSqliteFile(path));
        return other.scalar(sql);
    }
    // Declared before db, so the language destroys db first and closes the file before the
    // directory is removed.
    QTemporaryDir dir;
    QString path;
    Connection db;
};

} // namespace

// Each column of KINDS must map to a FieldKind from its declared type. An INTEGER PRIMARY KEY
// AUTOINCREMENT column becomes AutoInc and a key. VARCHAR(50) NOT NULL gives Text with size 50 and
// required. BIT maps to Bool like BOOLEAN. Each field's origin is "TABLE.column".
TEST_F(DatasetTest, FieldsTakeKindsAndFlagsFromTheSchema) {
    Dataset ds(&db);
    ds.setSql("SELECT * FROM KINDS");
    ASSERT_TRUE(ds.open()) << ds.lastError().toStdString();
    struct Expect { const char* name; FieldKind kind; bool key; bool required; int size; };
    const Expect expected[] = {
        {"ID", FieldKind::AutoInc, true, false, 0},     {"Texto", FieldKind::Text, false, true, 50},
        {"Memo", FieldKind::Memo, false, false, 0},     {"Fecha", FieldKind::Date, false, false, 0},
        {"Momento", FieldKind::DateTime, false, false, 0}, {"Activo", FieldKind::Bool, false, false, 0},
        {"Numero", FieldKind::Int, false, false, 0},    {"Grande", FieldKind::LargeInt, false, false, 0},
        {"Importe", FieldKind::Float, false, false, 0}, {"Datos", FieldKind::Blob, false, false, 0},
        {"Marca", FieldKind::Bool, false, false, 0},    // NOT NULL-free with a default: not required
    };
    ASSERT_EQ(ds.fieldCount(), int(std::size(expected)));
    for (int i = 0; i < ds.fieldCount(); ++i) {
        const Field* f = ds.field(i);
        EXPECT_EQ(f->name(), expected[i].name);
        EXPECT_EQ(f->kind(), expected[i].kind) << expected[i].name;
        EXPECT_EQ(f->isKey(), expected[i].key) << expected[i].name;
        EXPECT_EQ(f->isRequired(), expected[i].required) << expected[i].name;
        EXPECT_EQ(f->size(), expected[i].size) << expected[i].name;
        EXPECT_EQ(f->origin(), QString("KINDS.") + expected[i].name);
    }

    // With a composite key, both key columns are flagged and name lookup ignores letter case
    // ("id_idiomas"). A column computed in the SELECT has an empty origin.
    Dataset composite(&db);
    composite.setSql("SELECT a.*, LENGTH(Nombre) AS L FROM ACT a");
    ASSERT_TRUE(composite.open()) << composite.lastError().toStdString();
    EXPECT_TRUE(composite.findField("ID_ACTIVIDADES")->isKey());
    EXPECT_TRUE(composite.findField("id_idiomas")->isKey());
    EXPECT_EQ(composite.findField("ID_ACTIVIDADES")->kind(), FieldKind::Int);   // a key, not auto-increment
    EXPECT_EQ(composite.findField("L")->origin(), QString());                   // an expression
}

// Posted changes stay in the dataset's change log, counted by changeCount, and only applyUpdates
// writes them. cancelUpdates drops them, and mergeChanges accepts them without writing.
TEST_F(DatasetTest, LocalChangesReachTheDatabaseOnlyWhenApplied) {
    Dataset ds(&db);
    ds.setSql("SELECT * FROM KINDS");
    ASSERT_TRUE(ds.open());
    ASSERT_TRUE(ds.append());
    // The autoincrement column is given 0. After applyUpdates the dataset's ID values equal the
    // ones the database assigned, as the checks below compare.
    ds.setValue("ID", 0);                                    // the placeholder a new record form gives
    ds.setValue("Texto", "uno");
    // The value 2^53+1 reads back exactly through the other connection, so it was written as an
    // integer, not through a double.
    ds.setValue("Grande", kBeyondDouble);
    ds.setValue("Momento", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
    ds.setValue("Activo", true);
    ASSERT_TRUE(ds.post());
    ASSERT_TRUE(ds.append());
    ds.setValue("Texto", "dos");
    ASSERT_TRUE(ds.post());
    // Two inserts are pending, yet the file still has no rows.
    EXPECT_EQ(ds.changeCount(), 2);
    EXPECT_EQ(peek("SELECT COUNT(*) FROM KINDS").toInt(), 0);

    ASSERT_TRUE(ds.applyUpdates()) << ds.lastError().toStdString();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(peek("SELECT COUNT(*) FROM KINDS").toInt(), 2);
    EXPECT_EQ(peek("SELECT Grande FROM KINDS WHERE Texto = 'uno'").toLongLong(), kBeyondDouble);
    EXPECT_EQ(peek("SELECT Momento FROM KINDS WHERE Texto = 'uno'").toString(), "2024-02-29 23:59:58");
    // After applying, the records keep their append order: the first is "uno" and the next is
    // "dos".
    ds.first();
    EXPECT_EQ(ds.findField("ID")->asLargeInt(), peek("SELECT ID FROM KINDS WHERE Texto = 'uno'").toLongLong());
    ds.next();
    EXPECT_EQ(ds.findField("ID")->asLargeInt(), peek("SELECT ID FROM KINDS WHERE Texto = 'dos'").toLongLong());

    // An edit and a delete, both pending, are not in the file yet. cancelUpdates discards both and
    // restores the applied values: two records, with the first still "uno".
    ds.first();
    ASSERT_TRUE(ds.edit());
    ds.setValue("Texto", "UNO");
    ASSERT_TRUE(ds.post());
    ds.last();
    ASSERT_TRUE(ds.remove());
    EXPECT_EQ(peek("SELECT group_concat(Texto) FROM KINDS").toString(), "uno,dos");
    ds.cancelUpdates();
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(ds.findField("Texto")->asString(), "uno");

    // The same two changes, applied this time, turn "uno" into "UNO" and delete "dos", leaving one
    // row in the file.
    ds.first();
    ds.edit();
    ds.setValue("Texto", "UNO");
    ds.post();
    ds.last();
    ds.remove();
    ASSERT_TRUE(ds.applyUpdates()) << ds.lastError().toStdString();
    EXPECT_EQ(peek("SELECT group_concat(Texto) FROM KINDS").toString(), "UNO");

    // A row copied into a list after another dataset stored it is kept, never written.
    ds.append();
    // mergeChanges takes the pending insert as already stored. The change log empties, so
    // applyUpdates writes nothing: the dataset holds 2 records while the file keeps 1.
    ds.setValue("Texto", "copia");
    ds.post();
    ds.mergeChanges();
    EXPECT_EQ(ds.changeCount(), 0);
    ASSERT_TRUE(ds.applyUpdates());
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(peek("SELECT COUNT(*) FROM KINDS").toInt(), 1);
}

// A list's rows, read and closed, leave nothing of theirs free in the heap, which gives back
// to the system only what is freed at its top: each row there, among the blocks the window
// made while the list was open, kept its pages resident once the list closed.
TEST_F(DatasetTest, AClosedListLeavesNoneOfItsRowsFreeInTheHeap) {
    // mallinfo2().fordblks is the glibc count of free bytes held in the heap. The bound allows at
    // most 16 bytes per row to stay free once the list closes: 300000 × 16 = 4,800,000 bytes.
    UseProgramHeap();
    constexpr int kRows = 300000;
    // The recursive WITH counts x from 1 to 300000, inserting texts "Nombre 1", "Nombre 2" and so
    // on, with Numero equal to x.
    ASSERT_TRUE(db.execute(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1)"
                                          " INSERT INTO KINDS (Texto, Numero) SELECT 'Nombre ' || x, x FROM n")
                               .arg(kRows)));
    const size_t freeBefore = mallinfo2().fordblks;
    {
        Dataset ds(&db);
        ds.setSql("SELECT ID, Texto, Numero FROM KINDS");
        ASSERT_TRUE(ds.open());
        ds.fetchAll();
        ASSERT_EQ(ds.recordCount(), kRows);
        ds.close();
        // Turning the event loop lets work queued while the list was open run before the heap is
        // measured.
        for (int turn = 0; turn < 1000; ++turn) QCoreApplication::processEvents();
    }
    EXPECT_LT(mallinfo2().fordblks, freeBefore + size_t(kRows) * 16);
}

// The new key (3,'ES') would insert, but (1,'EN') collides with an existing row. The failed apply
// must write neither, so the file still has 4 rows. It must also leave no transaction open and
// keep both changes pending.
TEST_F(DatasetTest, AFailedApplyWritesNothingAndKeepsTheChanges) {
    Dataset ds(&db);
    ds.setSql("SELECT * FROM ACT");
    ASSERT_TRUE(ds.open());
    ds.append();
    ds.setValue("ID_ACTIVIDADES", 3);
    ds.setValue("ID_IDIOMAS", "ES");
    ASSERT_TRUE(ds.post());
    ds.append();
    ds.setValue("ID_ACTIVIDADES", 1);                       // (1, 'EN') exists: the key conflicts
    ds.setValue("ID_IDIOMAS", "EN");
    ASSERT_TRUE(ds.post());
    EXPECT_FALSE(ds.applyUpdates());
    EXPECT_FALSE(ds.lastError().isEmpty());
    EXPECT_EQ(ds.changeCount(), 2);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(peek("SELECT COUNT(*) FROM ACT").toInt(), 4);
}

// ID_ACTIVIDADES alone matches two rows, so the edit and the delete must address rows by both key
// columns. The expected text shows only (1,'EN') renamed and only (2,'EN') gone.
TEST_F(DatasetTest, CompositeKeysAddressOneRow) {
    Dataset ds(&db);
    ds.setSql("SELECT * FROM ACT");
    ASSERT_TRUE(ds.open());
    ASSERT_TRUE(ds.locate("Nombre", "Call"));
    ds.edit();
    ds.setValue("Nombre", "Phone call");
    ds.post();
    ASSERT_TRUE(ds.locate("Nombre", "Meeting"));
    ds.remove();
    ASSERT_TRUE(ds.applyUpdates()) << ds.lastError().toStdString();
    EXPECT_EQ(peek("SELECT group_concat(ID_ACTIVIDADES || ID_IDIOMAS || Nombre, ';') FROM ACT").toString(),
              QString::fromUtf8("1ESLlamada;1ENPhone call;2ESReunión"));
}

// edit on an empty dataset switches to Insert. post then fails while the required Texto is unset,
// and its error names that field.
TEST_F(DatasetTest, EditOnAnEmptyDatasetInserts) {
    Dataset ds(&db);
    ds.setSql("SELECT * FROM KINDS");
    ASSERT_TRUE(ds.open());
    ASSERT_TRUE(ds.isEmpty());
    ASSERT_TRUE(ds.edit());
    EXPECT_EQ(ds.state(), Dataset::State::Insert);
    EXPECT_FALSE(ds.post());                                // Texto is required
    EXPECT_NE(ds.lastError().indexOf("Texto"), -1);
    ds.setValue("Texto", "x");
    EXPECT_TRUE(ds.post());
    EXPECT_EQ(ds.recordCount(), 1);
}

// setFilter parses a small expression language: "=" and "<>" comparisons, LIKE with "%" and "_",
// AND and OR, and quoted strings where '' stands for one quote. "ParentID = NULL" matches rows
// whose ParentID is null. A filter the parser refuses returns false and leaves the previous filter
// in place.
TEST_F(DatasetTest, ClientFilterShowsOnlyMatchingRows) {
    Dataset ds(&db);
    ds.setSql("SELECT * FROM ACT");
    ASSERT_TRUE(ds.open());
    struct Case { const char* filter; QStringList names; };
    const Case cases[] = {
        {"ID_IDIOMAS = 'EN'", {"Call", "Meeting"}},
        {"ParentID = NULL", {"Llamada", "Call", "Meeting"}},
        {"ParentID = NULL AND ID_IDIOMAS = 'ES'", {"Llamada"}},
        {"ID_ACTIVIDADES = 2 and ID_IDIOMAS <> 'EN'", {QString::fromUtf8("Reunión")}},
        {"Nombre = 'It''s AND not'", {}},
        // LIKE ignores letter case; "%" and "_" are its only wildcards; AND binds before OR.
        {"Nombre LIKE '%ll%'", {"Llamada", "Call"}},
        {"Nombre LIKE 'reuni%N'", {QString::fromUtf8("Reunión")}},
        {"Nombre LIKE '.all'", {}},
        {"Nombre LIKE 'm%' OR ID_IDIOMAS = 'ES' ", {"Llamada", QString::fromUtf8("Reunión"), "Meeting"}},
        {"Nombre LIKE '_all' or Nombre = 'x' AND ID_IDIOMAS = 'ES'", {"Call"}},
        {"Nombre = 'a OR b'", {}},
        {"Nombre LIKE '%EUN%'", {QString::fromUtf8("Reunión")}},
        {"Nombre LIKE 'm%' AND ID_IDIOMAS = 'EN'", {"Meeting"}},
        {"", {"Llamada", "Call", QString::fromUtf8("Reunión"), "Meeting"}},
    };
    // Filtering must be switched on for setFilter to hide rows; recordCount then counts only the
    // visible rows.
    ds.setFiltered(true);
    for (const auto& c : cases) {
        ASSERT_TRUE(ds.setFilter(c.filter)) << c.filter;
        QStringList seen;
        for (ds.first(); !ds.eof(); ds.next())
            seen.append(ds.value("Nombre").toString());
        EXPECT_EQ(seen, c.names) << c.filter;
        EXPECT_EQ(ds.recordCount(), c.names.size()) << c.filter;
    }
    // A ">" comparison, LIKE with a non-string and a dangling OR are refused. The last good filter
    // was the empty one, so filter() stays "".
    for (const char* refused : {"Nombre > 'x'", "Nombre LIKE 5", "Nombre = 'x' OR"})
        EXPECT_FALSE(ds.setFilter(refused)) << refused;
    EXPECT_EQ(ds.filter(), "");                             // the last good filter stays
}

// The detail's :ID_ACTIVIDADES parameter takes the master's current value of that field. On the
// master's first row, ID 1, the detail holds EN and ES ordered by language, so "Call" comes first.
// Moving to ID 2 shows "Meeting", and closing the master closes the detail.
TEST_F(DatasetTest, DetailFollowsItsMaster) {
    Dataset master(&db), detail(&db);
    master.setSql("SELECT * FROM ACT WHERE ID_IDIOMAS = 'ES' ORDER BY ID_ACTIVIDADES");
    detail.setSql("SELECT * FROM ACT WHERE ID_ACTIVIDADES = :ID_ACTIVIDADES ORDER BY ID_IDIOMAS");
    detail.setMasterSource(&master);
    ASSERT_TRUE(master.open());
    ASSERT_TRUE(detail.isOpen());
    EXPECT_EQ(detail.recordCount(), 2);
    EXPECT_EQ(detail.value("Nombre").toString(), "Call");
    master.next();
    EXPECT_EQ(detail.value("Nombre").toString(), "Meeting");
    master.close();
    EXPECT_FALSE(detail.isOpen());
}

// VACUUM and ALTER TABLE succeed on the same connection while the dataset stays open, so open
// leaves no statement running. The reopen reads the new column list yet keeps the label set on an
// existing field.
TEST_F(DatasetTest, NothingStaysRunningAfterOpen) {
    Dataset ds(&db);
    ds.setSql("SELECT * FROM ACT");
    ASSERT_TRUE(ds.open());
    ds.findField("Nombre")->setLabel("Actividad");
    EXPECT_TRUE(db.execute("VACUUM")) << db.lastError().toStdString();
    EXPECT_TRUE(db.execute("ALTER TABLE ACT ADD COLUMN Extra VARCHAR(10)")) << db.lastError().toStdString();
    ASSERT_TRUE(ds.open());                                  // a reopen sees the new column, keeps the label
    EXPECT_NE(ds.findField("Extra"), nullptr);
    EXPECT_EQ(ds.findField("Nombre")->label(), "Actividad");
}

// A beforePost handler either calls abortPost, which makes post return false and keeps the Insert
// state, or sets a value that post then stores.
TEST_F(DatasetTest, BeforePostMayStampOrRefuse) {
    Dataset ds(&db);
    ds.setSql("SELECT * FROM KINDS");
    ASSERT_TRUE(ds.open());
    bool refuse = true;
    QObject::connect(&ds, &Dataset::beforePost, [&] {
        if (refuse)
            ds.abortPost();
        else
            ds.setValue("Momento", QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
    });
    ds.append();
    ds.setValue("Texto", "t");
    EXPECT_FALSE(ds.post());
    EXPECT_EQ(ds.state(), Dataset::State::Insert);
    refuse = false;
    EXPECT_TRUE(ds.post());
    EXPECT_EQ(ds.findField("Momento")->asString(), "2025-01-02 03:04:05");
}

// A list opened in slices shows its first rows before the rest are read, and ends with
// the rows a whole open reads; anything that needs every row reads the rest first.
class DatasetSlicesTest : public DatasetTest {
protected:
    // kRows rows make the table larger than the first slice of 100 used below.
    static constexpr int kRows = 1000;
    // Row i (1 to 1000) gets Grupo 'a' when i % 3 is 0, 'b' when 1 and 'c' when 2. Its Nombre is
    // "Nombre " plus (i*389) % 1000, or NULL when i is a multiple of 7. For example, i = 2 gives
    // 'Nombre 778' in group 'c', and i = 7 gives NULL in group 'b'.
    void SetUp() override {
        DatasetTest::SetUp();
        ASSERT_TRUE(db.execute("CREATE TABLE GENTE (ID INTEGER PRIMARY KEY, Nombre VARCHAR(50), Grupo VARCHAR(1))"));
        // One transaction around the 1000 inserts makes them a single write.
        ASSERT_TRUE(db.beginTransaction());
        for (int i = 1; i <= kRows; ++i)   // names out of key order, every seventh without one
            ASSERT_TRUE(db.execute(QString("INSERT INTO GENTE VALUES (%1, %2, '%3')")
                                       .arg(i)
                                       .arg(i % 7 ? QString("'Nombre %1'").arg((i * 389) % kRows) : QString("NULL"))
                                       .arg(QChar('a' + i % 3))));
        ASSERT_TRUE(db.commit());
    }
    // Copies only the rows loaded so far, every field, by record index, so slice and whole reads
    // can be compared value by value.
    static std::vector<QVariantList> rowsOf(const Dataset& ds) {
        std::vector<QVariantList> rows;
        for (int r = 0; r < ds.loadedRecordCount(); ++r) {
            QVariantList row;
            for (int f = 0; f < ds.fieldCount(); ++f) row << ds.valueAt(r, f);
            rows.push_back(row);
        }
        return rows;
    }
    // Later slices arrive through events, so this turns the event loop up to 1000 times and
    // reports whether every row has come.
    static bool waitForAll(const Dataset& ds) {
        for (int spins = 0; spins < 1000 && !ds.isFullyLoaded(); ++spins)
            QCoreApplication::processEvents();
        return ds.isFullyLoaded();
    }
};

// openInSlices(100, 250) returns with only the first slice loaded and emits no rowsAppended for
// it. The rest come on later events, each slice emitting rowsAppended with its first new row. For
// 1000 rows after the first 100, the slices are 250, 250, 250 and 150: four signals.
TEST_F(DatasetSlicesTest, FirstRowsComeBeforeTheRestAndAllEndAsAWholeOpenReadsThem) {
    for (const bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "with the dataset's filter" : "without a filter");
        Dataset whole(&db);
        whole.setSql("SELECT * FROM GENTE");
        whole.setFilter("Grupo <> 'b'");
        whole.setFiltered(filtered);
        ASSERT_TRUE(whole.open());
        ASSERT_TRUE(whole.isFullyLoaded());

        Dataset ds(&db);
        ds.setSql("SELECT * FROM GENTE");
        ds.setFilter("Grupo <> 'b'");
        ds.setFiltered(filtered);
        DatasetModel model;
        model.SetDataset(&ds);
        std::vector<int> appended;
        QObject::connect(&ds, &Dataset::rowsAppended, [&](int first) { appended.push_back(first); });
        ASSERT_TRUE(ds.openInSlices(100, 250)) << ds.lastError().toStdString();
        EXPECT_FALSE(ds.isFullyLoaded());
        EXPECT_TRUE(appended.empty());
        EXPECT_EQ(ds.recNo(), 0);
        EXPECT_EQ(model.rowCount(), ds.loadedRecordCount());
        EXPECT_LT(ds.loadedRecordCount(), whole.loadedRecordCount());
        EXPECT_EQ(ds.value("ID"), whole.value("ID"));

        ASSERT_TRUE(waitForAll(ds));
        ASSERT_EQ(appended.size(), 4u);   // 100 first, then slices of 250 up to the 1000th
        // Without the filter the first appended row is 100. The filter Grupo <> 'b' keeps 666 of
        // 1000 rows, and 666 × 100 / 1000 = 66 of the first 100 read.
        EXPECT_EQ(appended.front(), whole.loadedRecordCount() * 100 / kRows);
        EXPECT_EQ(ds.loadedRecordCount(), whole.loadedRecordCount());
        EXPECT_EQ(model.rowCount(), whole.loadedRecordCount());
        // The last row's record number equals its row, so the model has not reordered the rows
        // that arrived.
        EXPECT_EQ(model.RecNoOfRow(model.rowCount() - 1), model.rowCount() - 1);
        EXPECT_TRUE(rowsOf(ds) == rowsOf(whole));
    }
}

// A list read again shows the new rows; when the read fails, the rows it showed stay.
TEST_F(DatasetSlicesTest, ARefreshThatCannotReadKeepsTheRowsShown) {
    // A refresh whose query fails keeps the dataset open with the rows it showed, and its error
    // names the missing table.
    Dataset ds(&db);
    ds.setSql("SELECT * FROM GENTE");
    ASSERT_TRUE(ds.refreshInSlices(100, 250)) << ds.lastError().toStdString();
    ASSERT_TRUE(waitForAll(ds));
    const std::vector<QVariantList> shown = rowsOf(ds);
    ASSERT_EQ(shown.size(), size_t(kRows));
    ds.setSql("SELECT * FROM GENTE_QUE_NO_EXISTE");
    EXPECT_FALSE(ds.refreshInSlices(100, 250));
    EXPECT_TRUE(ds.lastError().contains("GENTE_QUE_NO_EXISTE")) << ds.lastError().toStdString();
    EXPECT_TRUE(ds.isOpen());
    EXPECT_TRUE(rowsOf(ds) == shown);
    ASSERT_TRUE(db.execute("DELETE FROM GENTE WHERE ID > 10"));
    ds.setSql("SELECT * FROM GENTE");
    ASSERT_TRUE(ds.refreshInSlices(100, 250)) << ds.lastError().toStdString();
    // After deleting every ID above 10, the 10 remaining rows fit in the first slice, so the
    // refresh has them all when it returns.
    EXPECT_EQ(ds.loadedRecordCount(), 10);
    ds.setSql("SELECT * FROM GENTE_QUE_NO_EXISTE");
    // Unlike a failed refresh, a failed plain open closes the dataset.
    EXPECT_FALSE(ds.open());
    EXPECT_FALSE(ds.isOpen()) << "a plain open that fails leaves nothing shown";
}

// The grid's sort and filter over rows still arriving, or over more rows than it arranges at
// once, leave the window its events: the rows come in their filter and order afterwards,
// as one sort and filter over every row at once would place them, whatever came between
// (a longer text, a newer filter dropping the one under way, the sort on its thread).
TEST_F(DatasetSlicesTest, TheGridArrangesManyRowsBetweenTheWindowsEvents) {
    // One grid action: a filter text, or with filter null a descending sort on column 1.
    struct Step {
        const char* filter;   // null: a sort by the name, descending
        bool settled = true;  // false: the next step comes while this one is under way
    };
    struct Case {
        const char* what;
        bool inSlices;
        std::vector<Step> steps;
    };
    // The cases mix rows still arriving with filters that narrow, sorts before and after filters,
    // and a filter started and not waited for before the next one.
    const Case cases[] = {
        {"a filter over rows arriving", true, {{"nombre 99"}}},
        {"a sort over rows arriving", true, {{nullptr}}},
        {"a filter, then a sort", false, {{"nombre 9"}, {nullptr}}},
        {"a text that grows", false, {{"nombre 9"}, {"nombre 99"}, {"nombre 990"}}},
        {"a newer filter drops the one under way", false, {{"nombre 1", false}, {"nombre 2"}}},
        {"a sort, then a filter", false, {{nullptr}, {"nombre 5"}}},
        {"a filter over rows arriving, then a longer one", true, {{"nombre 9"}, {"nombre 99"}}},
    };
    // The events until the rows are in and arranged: the sort's thread takes what it takes.
    const auto settle = [](Dataset& ds, DatasetModel& model) {
        // Waits up to 30 seconds, turning the event loop in 10 ms batches until every row is
        // loaded and the model reports itself arranged.
        QElapsedTimer waited;
        waited.start();
        while (!(ds.isFullyLoaded() && model.IsArranged()) && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
    };
    // RowsAtOnce is a static setting returned by reference. Lowering it to 100 makes 1000 rows too
    // many to arrange at once, so the work spreads across events. It is restored before arranging
    // the reference model, so that one does everything at once, then lowered again.
    const int rowsAtOnce = DatasetModel::RowsAtOnce();
    DatasetModel::RowsAtOnce() = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dataset whole(&db), ds(&db);
        whole.setSql("SELECT * FROM GENTE");
        ds.setSql("SELECT * FROM GENTE");
        DatasetModel wholeModel, model;
        ASSERT_TRUE(whole.open());
        ASSERT_TRUE(c.inSlices ? ds.openInSlices(100, 250) : ds.open());
        model.SetDataset(&ds);
        for (const Step& step : c.steps) {
            if (step.filter)
                model.SetFilterText(step.filter);
            else
                model.sort(1, Qt::DescendingOrder);
            // Each sort or filter call returns before the rows are arranged, whatever the case.
            EXPECT_FALSE(model.IsArranged()) << "nothing waits for the rows";
            if (step.settled) settle(ds, model);
        }
        settle(ds, model);
        ASSERT_TRUE(model.IsArranged());
        DatasetModel::RowsAtOnce() = rowsAtOnce;
        wholeModel.SetDataset(&whole);
        for (const Step& step : c.steps)
            if (step.filter)
                wholeModel.SetFilterText(step.filter);
            else
                wholeModel.sort(1, Qt::DescendingOrder);
        DatasetModel::RowsAtOnce() = 100;
        // Rows are compared by the first column's value, the ID key, since record numbers differ
        // between the two datasets.
        ASSERT_EQ(model.rowCount(), wholeModel.rowCount());
        // The same records, by their keys: rows read sorted come in another order.
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(ds.valueAt(model.RecNoOfRow(row), 0), whole.valueAt(wholeModel.RecNoOfRow(row), 0)) << row;
        // RowOfRecNo must invert RecNoOfRow, checked on the last row.
        EXPECT_EQ(model.RowOfRecNo(model.RecNoOfRow(model.rowCount() - 1)), model.rowCount() - 1);
    }
    DatasetModel::RowsAtOnce() = rowsAtOnce;
}

// Each case does something that needs every row while only the first slice is loaded; right after
// it the dataset must be fully loaded. The check runs again after events, so a slice still due
// must add nothing.
TEST_F(DatasetSlicesTest, WhatNeedsEveryRowReadsTheRestFirst) {

    struct Case {
        const char* what;
        std::function<void(Dataset&, DatasetModel&)> act;
        std::function<void(Dataset&, DatasetModel&)> check;
    };
    const Case cases[] = {
        {"the dataset's filter", [](Dataset& d, DatasetModel&) { d.setFilter("Grupo = 'a'"); d.setFiltered(true); },
         [](Dataset& d, DatasetModel& m) {
             // Grupo 'a' holds the IDs that are multiples of 3 from 1 to 1000, which makes 333
             // rows.
             EXPECT_EQ(d.recordCount(), 333);
             EXPECT_EQ(m.rowCount(), 333);
         }},
        {"the record count", [](Dataset&, DatasetModel&) {},
         [](Dataset& d, DatasetModel& m) {
             EXPECT_EQ(d.recordCount(), kRows);
             EXPECT_EQ(m.rowCount(), kRows);
         }},
        {"the last row", [](Dataset& d, DatasetModel&) { d.last(); },
         [](Dataset& d, DatasetModel&) { EXPECT_EQ(d.value("ID").toInt(), kRows); }},
        {"locate", [](Dataset& d, DatasetModel&) { d.locate("ID", 900); },
         [](Dataset& d, DatasetModel&) { EXPECT_EQ(d.recNo(), 899); }},
        {"an appended record", [](Dataset& d, DatasetModel&) { d.append(); d.setValue("ID", 5000); d.post(); },
         [](Dataset& d, DatasetModel& m) {
             EXPECT_EQ(d.recordCount(), kRows + 1);
             EXPECT_EQ(d.recNo(), kRows);
             EXPECT_EQ(m.rowCount(), kRows + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dataset ds(&db);
        ds.setSql("SELECT * FROM GENTE");
        DatasetModel model;
        model.SetDataset(&ds);
        ASSERT_TRUE(ds.openInSlices(100, 250));
        ASSERT_FALSE(ds.isFullyLoaded());
        c.act(ds, model);
        c.check(ds, model);
        EXPECT_TRUE(ds.isFullyLoaded());
        QCoreApplication::processEvents();   // a slice still due finds nothing left to read
        c.check(ds, model);
    }
}

// Enough rows that the grid model sorts and filters them in slices on several threads:
// the result must be the one of a single stable sort and a single pass, ties and empty
// values included, in both directions.
// The grid shows dates in the short form the program's language types them in, so
// "03/04/2024" is never read the wrong way round.
TEST_F(DatasetTest, TheGridShowsDatesInTheLanguagesShortForm) {
    // Row 'a' has a date and a moment with a time of day. Row 'b' has no date and a moment at
    // midnight.
    ASSERT_TRUE(db.execute("INSERT INTO KINDS (Texto, Fecha, Momento) VALUES ('a', '2024-03-04', '2024-03-04 09:05:00'),"
                           " ('b', NULL, '2024-03-04 00:00:00')"));
    Dataset ds(&db);
    ds.setSql("SELECT ID, Fecha, Momento FROM KINDS ORDER BY ID");
    ASSERT_TRUE(ds.open()) << ds.lastError().toStdString();
    DatasetModel model;
    model.SetDataset(&ds);
    struct Case { QLocale locale; const char* date; };
    const Case cases[] = {{QLocale(QLocale::Spanish, QLocale::Spain), "04/03/2024"},
                          {QLocale(QLocale::English, QLocale::UnitedStates), "03/04/2024"},
                          {QLocale(QLocale::German, QLocale::Germany), "04.03.2024"},
                          {QLocale(QLocale::Japanese, QLocale::Japan), "2024/03/04"}};
    // A default-constructed QLocale copies the current default, restored after the loop.
    const QLocale previous;
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        const std::string name = c.locale.name().toStdString();
        // DisplayText takes a record number and a column: column 1 is Fecha and column 2 is
        // Momento. Times show as hours:minutes, and a null date shows as an empty text.
        EXPECT_EQ(model.DisplayText(0, 1), c.date) << name;
        EXPECT_EQ(model.DisplayText(0, 2), QString(c.date) + " 09:05") << name;
        EXPECT_EQ(model.DisplayText(1, 2), c.date) << name << ": midnight is a date alone";
        EXPECT_EQ(model.DisplayText(1, 1), "") << name;
    }
    QLocale::setDefault(previous);
}

TEST_F(DatasetTest, TheGridModelSortsAndFiltersManyRowsAsOnePassWould) {
    // With 45000 rows the model sorts and filters in slices. Every 11th Nombre and every 13th
    // Numero is NULL, and the few distinct names differ only in case and accents, giving long runs
    // of ties.
    constexpr int kMany = 45000;
    ASSERT_TRUE(db.execute("CREATE TABLE MUCHOS (ID INTEGER PRIMARY KEY, Nombre VARCHAR(50), Numero INTEGER)"));
    ASSERT_TRUE(db.beginTransaction());
    const QStringList names{"Álava", "zamora", "Ávila", "avila", "Zaragoza", "ébano", "Eje"};
    for (int i = 0; i < kMany; ++i)   // few distinct values: long runs of ties
        ASSERT_TRUE(db.execute("INSERT INTO MUCHOS VALUES (?, ?, ?)",
                               {i, i % 11 ? QVariant(names[(i * 3) % names.size()] + QString::number(i % 5)) : QVariant(),
                                i % 13 ? QVariant((i * 31) % 97) : QVariant()}));
    ASSERT_TRUE(db.commit());
    Dataset ds(&db);
    ds.setSql("SELECT * FROM MUCHOS");
    ASSERT_TRUE(ds.open());
    DatasetModel model;
    model.SetDataset(&ds);

    QCollator collator(collationLocale());
    // The reference comparison puts NULLs first in ascending order. It orders names with a
    // QCollator for collationLocale() and numbers as integers.
    const auto lessAt = [&](int column) {
        return [&, column](int a, int b) {
            const QVariant va = ds.valueAt(a, column), vb = ds.valueAt(b, column);
            if (!va.isValid() || !vb.isValid()) return !va.isValid() && vb.isValid();
            return column == 1 ? collator.compare(va.toString(), vb.toString()) < 0 : va.toInt() < vb.toInt();
        };
    };
    for (const int column : {1, 2})
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            std::vector<int> expected(kMany);
            std::iota(expected.begin(), expected.end(), 0);
            const auto less = lessAt(column);
            // Descending swaps the arguments rather than reversing the result, so the stable sort
            // keeps ties in record order in both directions; the model must do the same.
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                return order == Qt::AscendingOrder ? less(a, b) : less(b, a);
            });
            model.sort(column, order);
            std::vector<int> shown;
            for (int row = 0; row < model.rowCount(); ++row) shown.push_back(model.RecNoOfRow(row));
            EXPECT_TRUE(shown == expected) << "column " << column << (order == Qt::AscendingOrder ? " asc" : " desc");
        }

    // A column of -1 removes the sort. The filter is then a case-insensitive substring match, and
    // its rows stay in record order.
    model.sort(-1, Qt::AscendingOrder);
    model.SetFilterText("VILA3");
    std::vector<int> expected;
    for (int recNo = 0; recNo < kMany; ++recNo)
        if (ds.valueAt(recNo, 1).toString().contains("vila3", Qt::CaseInsensitive)) expected.push_back(recNo);
    ASSERT_FALSE(expected.empty());
    std::vector<int> shown;
    for (int row = 0; row < model.rowCount(); ++row) shown.push_back(model.RecNoOfRow(row));
    EXPECT_TRUE(shown == expected);
}

// A window sets its look-ups again each time it shows (also when the windows over it
// close): the same names keep the filtered rows as they are, new names show at once.
TEST_F(DatasetTest, SettingTheSameLookupAgainKeepsTheFilteredRows) {
    // Numero 1 appears on 'uno' and 'tres', so the look-up shows "Proveedor" on both, and the
    // filter "proveedor" keeps these 2 rows.
    ASSERT_TRUE(db.execute("INSERT INTO KINDS (Texto, Numero) VALUES ('uno', 1), ('dos', 2), ('tres', 1)"));
    Dataset ds(&db);
    ds.setSql("SELECT * FROM KINDS");
    ASSERT_TRUE(ds.open());
    DatasetModel model;
    model.SetDataset(&ds);
    const QHash<QString, QString> names{{"1", "Proveedor"}, {"2", "Cliente"}};
    model.SetLookup("Numero", names);
    model.SetShownText("Memo", "Texto");
    model.SetFilterText("proveedor");
    ASSERT_EQ(model.rowCount(), 2);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });

    // Setting the same map and the same shown text again must not reset the model or lose the
    // filtered rows.
    model.SetLookup("Numero", names);
    model.SetShownText("Memo", "Texto");
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(model.rowCount(), 2);

    // A changed map resets the model once and filters again. Now only Numero 2 shows "Proveedor",
    // so only record 1, 'dos', is kept.
    model.SetLookup("Numero", {{"1", "Socio"}, {"2", "Proveedor"}});
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.RecNoOfRow(0), 1);
}

// The filter reads texts and numbers straight from the stored rows; whatever the kind of
// a column, a look-up or NULL, it keeps the rows where some cell's shown text holds the
// filter's text without regard to case or accents, as a search of each cell's folded
// DisplayText does.
TEST_F(DatasetTest, TheGridFilterFindsWhatTheCellsShow) {
    // The rows cover the cases the filter must handle. Some cells are NULL and one is a large
    // negative BIGINT. A text is stored in the INTEGER column and a blob in Datos. The same stored
    // moment sits in both a date column and a datetime column.
    ASSERT_TRUE(db.execute("INSERT INTO KINDS (Texto, Memo, Fecha, Momento, Activo, Numero, Grande, Importe, Datos) VALUES"
                           " ('Calle MAYOR 5', 'Señor \xE2\x84\xAA' || 'elvin', '2024-02-29', '2024-03-01 10:30:00', 1, 1,"
                           "  -9007199254740993, 12.5, X'C3A1'),"
                           " ('Álava', NULL, NULL, NULL, 0, 2, 77, NULL, NULL),"
                           " ('España', 'ΟΔΟΣ', '1999-12-31', NULL, NULL, 3, NULL, 0.25, NULL),"
                           " ('otro', 'x', NULL, NULL, NULL, 'no es un número', NULL, NULL, NULL),"
                           " ('ciudad', 'y', NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
                           // The same stored text in a column of days and in one of moments
                           // shows differently: only the moment shows its time.
                           " ('día', NULL, '2024-03-04 09:05:00', NULL, NULL, NULL, NULL, NULL, NULL),"
                           " ('momento', NULL, NULL, '2024-03-04 09:05:00', NULL, NULL, NULL, NULL, NULL),"
                           " ('otro día', NULL, '2024-03-04 09:05:00', NULL, NULL, NULL, NULL, NULL, NULL)"))
        << db.lastError().toStdString();
    Dataset ds(&db);
    ds.setSql("SELECT * FROM KINDS");
    ASSERT_TRUE(ds.open());
    DatasetModel model;
    model.SetDataset(&ds);
    model.SetLookup("Numero", {{"1", "Proveedor"}, {"2", QString::fromUtf8("Cliente Ñ")}});

    // For each needle the expected rows are those where some cell's folded DisplayText holds the
    // folded needle. The model's filter must keep exactly those rows, in record order.
    const char* needles[] = {"mayor", "álava", "ÁLAV", "kelvin", "οδοσ", "29/02/2024", "10:30", "12.5", "0.25",
                             "-90071992547409", "77", "proveedor", "cliente ñ", "1", "3", "no es", "true", "á", "ciu", "alava", "cliente n",
                             "09:05", "04/03/2024 09:05", "04/03/2024", "2024-03-04"};
    for (const char* needle : needles) {
        SCOPED_TRACE(needle);
        const QString text = QString::fromUtf8(needle);
        std::vector<int> expected;
        for (int recNo = 0; recNo < ds.recordCount(); ++recNo)
            for (int column = 0; column < model.columnCount(); ++column)
                if (searchFoldedText(model.DisplayText(recNo, column)).contains(searchFoldedText(text))) {
                    expected.push_back(recNo);
                    break;
                }
        model.SetFilterText(text);
        std::vector<int> shown;
        for (int row = 0; row < model.rowCount(); ++row) shown.push_back(model.RecNoOfRow(row));
        EXPECT_EQ(shown, expected);
        model.SetFilterText({});
    }
    // The shared moment matches "09:05" only in the datetime column, since the date column shows
    // the day alone; column 1 is Texto here.
    model.SetFilterText("09:05");
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.DisplayText(model.RecNoOfRow(0), 1), "momento");

    // The days the filter has read stay known from one text to the next, but not into
    // another language, which shows them otherwise.
    model.SetFilterText("29/02/2024");
    ASSERT_EQ(model.rowCount(), 1);
    const QLocale language;
    // The guard restores the default language even when an ASSERT below returns early.
    const auto languageBack = qScopeGuard([&] { QLocale::setDefault(language); });
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The same day, typed in the US short form, must match again once the language changes.
    model.SetFilterText("2/29/2024");
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.DisplayText(model.RecNoOfRow(0), 1), "Calle MAYOR 5");
}
