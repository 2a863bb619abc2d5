// A grid and its dataset share one current record: whatever rebuilds the rows, the row
// the grid highlights is the record the dataset stands on, which every window's commands
// act on. Rows are clicked with the mouse, as a user picks them.
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/GridView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QScopeGuard>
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

// Rows that come below a full view only lengthen the scroll bar, which then reaches the
// last of them: the cells in view are not painted again for each slice read.
TEST_F(GridCurrentRecord, RowsComingBelowTheViewLengthenTheScrollBarWithoutRepaintingIt) {
    ASSERT_TRUE(db.execute("WITH RECURSIVE n(i) AS (SELECT 6 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO P SELECT i, printf('N%05d', i), 'a' FROM n"));
    peopleGrid.Model()->SetDataset(nullptr);
    GridView grid(&window);
    grid.resize(300, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    struct Paints : QObject {
        int afterFull = 0;   // paints once the grid had far more rows than its view holds
        int full = 0;
        const QAbstractItemModel* model = nullptr;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && model->rowCount() > full) ++afterFull;
            return false;
        }
    } paints;
    paints.model = grid.model();
    paints.full = grid.viewport()->height() / grid.verticalHeader()->defaultSectionSize() + 10;
    grid.viewport()->installEventFilter(&paints);
    grid.Model()->SetDataset(&people);
    people.close();
    ASSERT_TRUE(people.openInSlices(3, 10));
    // Three hundred slices: from a slow disk, half a minute and more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return people.isFullyLoaded(); }, 120000));
    QTest::qWait(50);
    ASSERT_EQ(grid.model()->rowCount(), 3000);
    EXPECT_LT(paints.afterFull, 5) << "painted again for rows below the view, in slices of ten";
    // The scroll bar's handle dragged to its end shows the last row at the bottom.
    QScrollBar& bar = *grid.verticalScrollBar();
    QStyleOptionSlider handle;
    handle.initFrom(&bar);
    handle.orientation = Qt::Vertical;
    handle.minimum = bar.minimum();
    handle.maximum = bar.maximum();
    handle.sliderPosition = bar.value();
    handle.sliderValue = bar.value();
    handle.pageStep = bar.pageStep();
    const QPoint grabbed = bar.style()->subControlRect(QStyle::CC_ScrollBar, &handle, QStyle::SC_ScrollBarSlider, &bar).center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, grabbed);
    QTest::mouseMove(&bar, QPoint(grabbed.x(), bar.height() - 1));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(grabbed.x(), bar.height() - 1));
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_EQ(grid.rowAt(grid.viewport()->height() - grid.verticalHeader()->defaultSectionSize() / 2), 2999)
        << "the last row at the bottom";
}

// The last row chosen while the rows are still read, by a key in the table or the cards or by
// the "last" command, is the last of the whole list once every row is in and in its order,
// highlighted, in view and the dataset's record, and stays so: not the last row read when
// the key came, nor nothing when none shows yet. Also when the rows are sorted in steps after
// the read. The table stays on the columns the user looks at.
TEST_F(GridCurrentRecord, TheLastRowChosenWhileTheRowsComeIsTheLastOfTheWholeList) {
    ASSERT_TRUE(db.execute("WITH RECURSIVE n(i) AS (SELECT 6 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO P SELECT i, printf('N%05d', (i * 7919) % 3001), 'a' FROM n"));
    ASSERT_TRUE(db.execute("UPDATE P SET Grupo = 'z' WHERE ID > 2000"));   // what a filter for "z" shows
    const int rowsAtOnce = DatasetModel::RowsAtOnce();
    const auto restored = qScopeGuard([&] { DatasetModel::RowsAtOnce() = rowsAtOnce; });
    DatasetModel::RowsAtOnce() = 100;   // the sort after the read goes in steps, as over many rows
    struct Case {
        const char* name;
        std::function<void(GridView& grid, GridCardView& cards)> chooseLast;
        bool sorted;
        const char* filter = "";   // none of the first rows shows it
    };
    const auto key = [](Qt::Key pressed, Qt::KeyboardModifiers modifiers, bool inCards) {
        return [=](GridView& grid, GridCardView& cards) {
            QWidget* reached = inCards ? static_cast<QWidget*>(&cards) : &grid;
            if (inCards) {
                grid.hide();
                cards.show();
            }
            reached->setFocus();
            QTest::keyClick(reached, pressed, modifiers);
        };
    };
    const Case cases[] = {
        {"Ctrl+End", key(Qt::Key_End, Qt::ControlModifier, false), false},
        {"Ctrl+End, sorted", key(Qt::Key_End, Qt::ControlModifier, false), true},
        {"End in a grid that edits no cell, sorted", key(Qt::Key_End, {}, false), true},
        {"End in the cards", key(Qt::Key_End, {}, true), false},
        {"Ctrl+End in the cards, sorted", key(Qt::Key_End, Qt::ControlModifier, true), true},
        {"the last-row command, sorted", [](GridView& grid, GridCardView&) { grid.FocusEdgeRow(true); }, true},
        {"Ctrl+End before a row shows", key(Qt::Key_End, Qt::ControlModifier, false), false, "z"},
    };
    peopleGrid.Model()->SetDataset(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        people.close();
        GridView grid(&window);
        GridCardView cards(grid, &window);
        cards.SetRows({"Nombre"});
        grid.resize(150, 300);   // narrower than its columns
        cards.resize(400, 300);
        grid.show();
        grid.Model()->SetDataset(&people);
        grid.SetFilterText(c.filter);
        ASSERT_TRUE(people.openInSlices(50, 100));
        if (c.sorted) grid.sortByColumn(grid.ColumnOfField("Nombre"), Qt::DescendingOrder);
        if (*c.filter) {
            ASSERT_EQ(grid.model()->rowCount(), 0);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return grid.model()->rowCount() > 0; }));
        }
        ASSERT_FALSE(people.isFullyLoaded()) << "the key comes while the rows are read";
        c.chooseLast(grid, cards);
        ASSERT_TRUE(QTest::qWaitFor([&] { return people.isFullyLoaded() && grid.Model()->IsArranged(); }, 20000));
        QTest::qWait(50);   // and stays there
        const int last = grid.model()->rowCount() - 1;
        ASSERT_EQ(last + 1, *c.filter ? 1000 : 3000);
        EXPECT_EQ(grid.model()->index(last, grid.ColumnOfField("Nombre")).data().toString(), c.sorted ? "Ana" : "N01084")
            << "the last of the whole list";
        EXPECT_EQ(grid.FocusedRow(), last);
        EXPECT_EQ(grid.Model()->RecNoOfRow(last), people.recNo());
        EXPECT_TRUE(grid.selectionModel()->isRowSelected(last, {}));
        QAbstractItemView& shown = cards.isVisible() ? static_cast<QAbstractItemView&>(cards) : grid;
        EXPECT_EQ(shown.currentIndex().row(), last);
        EXPECT_TRUE(shown.viewport()->rect().intersects(shown.visualRect(shown.currentIndex()))) << "in view";
        EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
    }
}

// A record chosen by its key as the rows start to come (a picker opening on its caller's
// record) is highlighted, in view and the dataset's record once its row is in, however late
// it comes and whatever order the grid takes meanwhile (a remembered sort starting the read
// again), and no other row is highlighted before; a row the user clicks first wins.
TEST_F(GridCurrentRecord, ARecordChosenByItsKeyIsHighlightedAsItsRowComes) {
    ASSERT_TRUE(db.execute("WITH RECURSIVE n(i) AS (SELECT 6 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO P SELECT i, printf('N%05d', (i * 7919) % 3001), 'a' FROM n"));
    struct Case {
        const char* name;
        int id;
        enum { Unsorted, SortedBefore, SortedAfter } sort;   // SortedAfter: the read starts again while sought
        bool clickedFirst;   // the user clicks the second row before the rows are in
    };
    const Case cases[] = {
        {"among the first rows", 20, Case::Unsorted, false},
        {"in a later slice", 2900, Case::Unsorted, false},
        {"in a later slice, sorted", 2900, Case::SortedBefore, false},
        {"in a later slice, the read started again sorted", 2900, Case::SortedAfter, false},
        {"a click first", 2900, Case::Unsorted, true},
    };
    peopleGrid.Model()->SetDataset(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        people.close();
        GridView grid(&window);
        grid.resize(400, 300);
        grid.show();
        grid.Model()->SetDataset(&people);
        const auto sort = [&] { grid.sortByColumn(grid.ColumnOfField("Nombre"), Qt::AscendingOrder); };
        ASSERT_TRUE(people.openInSlices(50, 100));
        if (c.sort == Case::SortedBefore) sort();
        grid.ChooseRecord("ID", c.id);
        if (c.sort == Case::SortedAfter) sort();
        ASSERT_FALSE(people.isFullyLoaded()) << "the rows are still read";
        QString clicked;
        if (c.clickedFirst) {
            // The row the user sees; a sorted read shows its first rows a moment later.
            ASSERT_TRUE(QTest::qWaitFor([&] { return grid.model()->rowCount() > 1; }));
            Click(grid, 1);
            clicked = people.value("Nombre").toString();
        }
        const QString name = db.scalar(QString("SELECT Nombre FROM P WHERE ID = %1").arg(c.id)).toString();
        for (QDeadlineTimer deadline(20000); !(people.isFullyLoaded() && grid.Model()->IsArranged()) && !deadline.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            const int row = grid.FocusedRow();
            if (row >= 0 && !c.clickedFirst) {
                ASSERT_EQ(grid.model()->index(row, grid.ColumnOfField("Nombre")).data().toString(), name) << "no other row before";
            }
        }
        ExpectOneCurrentRecord(grid, "every row read");
        if (c.clickedFirst) {
            EXPECT_EQ(people.value("Nombre").toString(), clicked);
            continue;
        }
        EXPECT_EQ(people.value("ID").toInt(), c.id);
        EXPECT_TRUE(grid.viewport()->rect().intersects(grid.visualRect(grid.currentIndex()))) << "in view";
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
