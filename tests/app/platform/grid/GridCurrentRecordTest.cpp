// A grid and its dataset share one current record: whatever rebuilds the rows, the row
// the grid highlights is the record the dataset stands on, which every window's commands
// act on. Rows are clicked with the mouse, as a user picks them.
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

namespace {

class GridCurrentRecord : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("DB.mdb"), Connection::Create::IfMissing));
        for (const char* sql : {
                 "CREATE TABLE P (ID INTEGER PRIMARY KEY, Nombre VARCHAR(50), Grupo VARCHAR(1))",
                 "CREATE TABLE C (ID INTEGER PRIMARY KEY, PID INTEGER, Nombre VARCHAR(50))",
                 "INSERT INTO P VALUES (1, 'Ana', 'a'), (2, 'Berta', 'b'), (3, 'Carla', 'a'), (4, 'Dora', 'b'), (5, 'Eva', 'a')",
                 "INSERT INTO C VALUES (1, 1, 'Uno'), (2, 1, 'Dos'), (3, 2, 'Tres'), (4, 2, 'Cuatro'), (5, 2, 'Cinco')"})
            ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
        people.setSql("SELECT * FROM P ORDER BY ID");
        children.setSql("SELECT * FROM C WHERE PID = :ID ORDER BY ID");
        children.setMasterSource(&people);
        peopleGrid.Model()->SetDataset(&people);
        childrenGrid.Model()->SetDataset(&children);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(&peopleGrid);
        layout->addWidget(&childrenGrid);
        window.resize(800, 400);
        window.show();
        ASSERT_TRUE(people.open());
    }

    void Click(GridView& grid, int row) {
        const QModelIndex cell = grid.model()->index(row, grid.ColumnOfField("Nombre"));
        grid.scrollTo(cell);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
    }
    // The highlighted row is the dataset's record: by number, by what it shows, and selected.
    static void ExpectOneCurrentRecord(GridView& grid, const char* which) {
        SCOPED_TRACE(which);
        Dataset& rows = *grid.Model()->GetDataset();
        const int row = grid.FocusedRow();
        ASSERT_EQ(row >= 0, grid.model()->rowCount() > 0) << "a row is highlighted whenever there are rows";
        if (row < 0) return;
        EXPECT_EQ(grid.Model()->RecNoOfRow(row), rows.recNo());
        EXPECT_EQ(grid.model()->index(row, grid.ColumnOfField("Nombre")).data().toString(), rows.value("Nombre").toString());
        EXPECT_TRUE(grid.selectionModel()->isRowSelected(row, {}));
        EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);
    }

    QTemporaryDir dir;
    Connection db;
    Dataset people{&db};
    Dataset children{&db};
    QWidget window;
    GridView peopleGrid{&window};
    GridView childrenGrid{&window};
};

struct Rebuild {
    const char* name;
    int clickedRow;
    std::function<void(Dataset& rows, GridView& grid)> act;
};

const Rebuild kRebuilds[] = {
    // A list deletes its row once the record is gone from the database: nothing is applied.
    {"delete the first row", 0, [](Dataset& d, GridView&) { ASSERT_TRUE(d.remove()); }},
    {"delete a middle row", 2, [](Dataset& d, GridView&) { ASSERT_TRUE(d.remove()); }},
    {"delete the last row", 4, [](Dataset& d, GridView&) { ASSERT_TRUE(d.remove()); }},
    {"delete and store", 4, [](Dataset& d, GridView&) { ASSERT_TRUE(d.remove() && d.applyUpdates()); }},
    {"insert", 3, [](Dataset& d, GridView&) {
         ASSERT_TRUE(d.append());
         d.setValue("ID", 9);
         d.setValue("Nombre", "Fina");
         ASSERT_TRUE(d.post() && d.applyUpdates());
     }},
    {"insert given up", 3, [](Dataset& d, GridView&) { ASSERT_TRUE(d.insert()); d.cancel(); }},
    {"edit", 1, [](Dataset& d, GridView&) {
         ASSERT_TRUE(d.edit());
         d.setValue("Nombre", "Bea");
         ASSERT_TRUE(d.post() && d.applyUpdates());
     }},
    {"refresh", 3, [](Dataset& d, GridView&) { ASSERT_TRUE(d.open()); }},
    {"refresh in slices", 3, [](Dataset& d, GridView&) {
         ASSERT_TRUE(d.refreshInSlices(2, 1));
         ASSERT_TRUE(QTest::qWaitFor([&] { return d.isFullyLoaded(); }));
     }},
    {"the dataset's filter keeping the row", 2, [](Dataset& d, GridView&) { d.setFilter("Grupo = 'a'"); d.setFiltered(true); }},
    {"the dataset's filter hiding the row", 3, [](Dataset& d, GridView&) { d.setFilter("Grupo = 'a'"); d.setFiltered(true); }},
    {"the grid's filter keeping the row", 3, [](Dataset&, GridView& g) { g.SetFilterText("or"); }},
    {"the grid's filter hiding the row", 3, [](Dataset&, GridView& g) { g.SetFilterText("ert"); }},
    {"a sort by a header click", 1, [](Dataset&, GridView& g) {
         QHeaderView* header = g.horizontalHeader();
         const int column = g.ColumnOfField("Nombre");
         QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                           QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
         QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                           QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
     }},
    {"the dataset moving", 1, [](Dataset& d, GridView&) { ASSERT_TRUE(d.last()); }},
    {"the dataset finding a record", 0, [](Dataset& d, GridView&) { ASSERT_TRUE(d.locate("Nombre", "Carla")); }},
};

TEST_F(GridCurrentRecord, EveryRebuildOfTheRowsKeepsTheHighlightOnTheDatasetsRecord) {
    for (const Rebuild& rebuild : kRebuilds) {
        SCOPED_TRACE(rebuild.name);
        ASSERT_TRUE(db.execute("DELETE FROM P") && db.execute("INSERT INTO P VALUES (1, 'Ana', 'a'), (2, 'Berta', 'b'),"
                                                              " (3, 'Carla', 'a'), (4, 'Dora', 'b'), (5, 'Eva', 'a')"));
        peopleGrid.SetFilterText(QString());
        peopleGrid.sortByColumn(-1, Qt::AscendingOrder);
        people.setFiltered(false);
        ASSERT_TRUE(people.open());
        Click(peopleGrid, rebuild.clickedRow);
        ASSERT_EQ(people.value("Nombre").toString(),
                  peopleGrid.model()->index(rebuild.clickedRow, peopleGrid.ColumnOfField("Nombre")).data().toString());

        rebuild.act(people, peopleGrid);

        ExpectOneCurrentRecord(peopleGrid, "the rows");
        ExpectOneCurrentRecord(childrenGrid, "their details, which follow the record");
        EXPECT_EQ(children.parameter("ID"), people.value("ID"));
    }
}

// A list opened with the filter and sort its layout remembers reads its rows in slices:
// the first rows the filter lets through may come in a later slice, into a grid with none.
// From the first row shown, one row is highlighted and it is the dataset's record, so the
// window's record commands have a row to act on while the rest are still read; when the
// rows come into their order, the top one.
TEST_F(GridCurrentRecord, RowsReadInSlicesUnderAFilterOrSortHaveAHighlightFromTheFirstShown) {
    struct Case {
        const char* name;
        const char* filter;
        bool sorted;
    };
    const Case cases[] = {
        {"a filter whose first row comes late", "Eva", false},
        {"the same, sorted", "Eva", true},
        {"a filter with rows in every slice, sorted", "r", true},
        {"a sort alone", "", true},
    };
    peopleGrid.Model()->SetDataset(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        people.close();
        GridView grid(&window);   // a list window's grid, new as the window opens
        grid.Model()->SetDataset(&people);
        grid.show();
        ASSERT_TRUE(people.openInSlices(2, 1));
        ASSERT_FALSE(people.isFullyLoaded()) << "the rows come in slices";
        // The layout is restored once the columns are known.
        grid.SetFilterText(QString::fromLatin1(c.filter));
        if (c.sorted) grid.sortByColumn(grid.ColumnOfField("Nombre"), Qt::DescendingOrder);
        // The window sets its look-ups as it shows, which shows the rows read so far again.
        grid.Model()->SetLookup("Grupo", {{"a", "Grupo A"}, {"b", "Grupo B"}});
        bool arranged = false;
        // Slices and sort steps are posted one by one; a sort's end comes from its thread.
        for (QDeadlineTimer deadline(10000); !arranged && !deadline.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            ExpectOneCurrentRecord(grid, "between slices");
            arranged = people.isFullyLoaded() && grid.Model()->IsArranged();
        }
        ASSERT_TRUE(arranged);
        ExpectOneCurrentRecord(grid, "every row read");
        if (c.sorted) {
            EXPECT_EQ(grid.FocusedRow(), 0) << "the order, once it comes, shows its top row";
        }
    }
}

// The details follow the record a click picks, and a click among them picks theirs.
TEST_F(GridCurrentRecord, ADetailGridFollowsItsMasterRow) {
    Click(peopleGrid, 1);
    ASSERT_EQ(childrenGrid.model()->rowCount(), 3);
    Click(childrenGrid, 2);
    EXPECT_EQ(children.value("Nombre").toString(), "Cinco");
    Click(peopleGrid, 0);
    ExpectOneCurrentRecord(childrenGrid, "another master row");
    EXPECT_EQ(children.value("Nombre").toString(), "Uno");
    ASSERT_TRUE(children.remove() && children.applyUpdates());
    ExpectOneCurrentRecord(childrenGrid, "a detail deleted");
    EXPECT_EQ(children.value("Nombre").toString(), "Dos");
}

}  // namespace
