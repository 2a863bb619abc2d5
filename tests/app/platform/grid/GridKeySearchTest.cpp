// Keys typed into a grid with a cell chosen look for the next row whose cell in that column
// begins with them, as the row shows it: the highlight and the dataset's record go there
// together, and a key that finds nothing leaves both where they were.
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/GridView.h"
#include "platform/grid/RowPace.h"

#include <QApplication>
#include <QHeaderView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class GridKeySearch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("DB.mdb"), Connection::Create::IfMissing));
        for (const char* sql : {
                 "CREATE TABLE P (ID INTEGER PRIMARY KEY, Nombre VARCHAR(50), Telefono VARCHAR(25), Nacimiento DATETIME)",
                 "INSERT INTO P VALUES (1, 'Ana Ruiz', '976 111 222', '1970-03-04 00:00:00'),"
                 " (2, 'Álvaro Gil', '629 988 713', '1981-05-06 00:00:00'), (3, 'Berta Sanz', '629 988 000', NULL),"
                 " (4, 'Ana Pérez', '629 111 713', '1970-03-09 00:00:00'), (5, 'Íñigo Díaz', '976 988 713', NULL),"
                 " (6, 'aarón Vela', NULL, '1992-11-30 00:00:00')"})
            ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
        people.setSql("SELECT * FROM P");
        grid.Model()->SetDataset(&people);
        grid.resize(1440, 900);
        // Long enough that the keys of one case, sent at once, are one search on a busy machine.
        QApplication::setKeyboardInputInterval(1000);
        grid.show();
        ASSERT_TRUE(people.open());
        // The rows sorted by another column than the one keys are typed into: newest first.
        grid.sortByColumn(grid.ColumnOfField("ID"), Qt::DescendingOrder);
    }

    // The name of the highlighted row, which is also the dataset's record.
    std::string Highlighted() const {
        const int row = grid.FocusedRow();
        if (row < 0) return "(none)";
        EXPECT_EQ(grid.Model()->RecNoOfRow(row), people.recNo());
        EXPECT_TRUE(grid.selectionModel()->isRowSelected(row, {}));
        return grid.model()->index(row, grid.ColumnOfField("Nombre")).data().toString().toStdString();
    }

    QTemporaryDir dir;
    Connection db;
    Dataset people{&db};
    GridView grid;
};

// One key at a time, as a keyboard sends them: accented letters have keys of their own.
void Type(QWidget* widget, const char* keys) {
    for (const QChar key : QString::fromUtf8(keys))
        QTest::sendKeyEvent(QTest::Click, widget, key == u' ' ? Qt::Key_Space : Qt::Key(key.toUpper().unicode()), QString(key),
                            Qt::NoModifier);
}

struct Typed {
    const char* clickedName;
    const char* column;
    const char* keys;
    const char* found;   // the name of the row highlighted after the keys
};

// Rows in the order shown: aarón, Íñigo, Ana Pérez, Berta, Álvaro, Ana Ruiz.
const Typed kTyped[] = {
    {"aarón Vela", "Nombre", "b", "Berta Sanz"},
    // Found without regard to case or accents, from the chosen row on and then from the top.
    {"aarón Vela", "Nombre", "ALVA", "Álvaro Gil"},
    {"Ana Ruiz", "Nombre", "iñi", "Íñigo Díaz"},
    // A longer text stays on the row that still begins with it, or goes on to the next that does.
    {"aarón Vela", "Nombre", "ana r", "Ana Ruiz"},
    // A caller's number, spaces and all, in a column other than the sorted one.
    {"aarón Vela", "Telefono", "629 988 713", "Álvaro Gil"},
    {"Berta Sanz", "Telefono", "976 9", "Íñigo Díaz"},
    // The same key again goes on to the next row that begins with it.
    {"aarón Vela", "Nombre", "aa", "aarón Vela"},
    {"aarón Vela", "Nombre", "aaa", "Ana Pérez"},
    // Keys no row begins with leave the row where it was.
    {"Berta Sanz", "Nombre", "zz", "Berta Sanz"},
    {"Berta Sanz", "Telefono", "629 988 7139", "Álvaro Gil"},
};

TEST_F(GridKeySearch, KeysTypedIntoAChosenCellHighlightTheNextRowThatBeginsWithThem) {
    for (const Typed& typed : kTyped) {
        SCOPED_TRACE(std::string(typed.clickedName) + " / " + typed.column + " / " + typed.keys);
        int clicked = -1;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            if (grid.model()->index(row, grid.ColumnOfField("Nombre")).data().toString() == QString::fromUtf8(typed.clickedName))
                clicked = row;
        ASSERT_GE(clicked, 0);
        const QModelIndex cell = grid.model()->index(clicked, grid.ColumnOfField(typed.column));
        grid.scrollTo(cell);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
        ASSERT_EQ(Highlighted(), typed.clickedName);
        // Keys of an earlier case belong to another search.
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
        Type(&grid, typed.keys);
        EXPECT_EQ(Highlighted(), typed.found);
        EXPECT_EQ(grid.currentIndex().column(), grid.ColumnOfField(typed.column));
    }
}

// Sorted by the column typed in: aarón, Álvaro, Ana Pérez, Ana Ruiz, Berta, Íñigo.
const Typed kTypedInOrder[] = {
    {"Berta Sanz", "Nombre", "ana", "Ana Pérez"},   // past the last row, on from the top
    {"aarón Vela", "Nombre", "ALVA", "Álvaro Gil"},
    {"aarón Vela", "Nombre", "ana r", "Ana Ruiz"},
    {"Ana Pérez", "Nombre", "iñi", "Íñigo Díaz"},
    {"Ana Ruiz", "Nombre", "ana", "Ana Pérez"},   // a new text starts after the chosen row
    {"Berta Sanz", "Nombre", "zz", "Berta Sanz"},
};

TEST_F(GridKeySearch, KeysTypedIntoTheSortedColumnHighlightTheNextRowThatBeginsWithThem) {
    grid.sortByColumn(grid.ColumnOfField("Nombre"), Qt::AscendingOrder);
    for (const Typed& typed : kTypedInOrder) {
        SCOPED_TRACE(std::string(typed.clickedName) + " / " + typed.keys);
        int clicked = -1;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            if (grid.model()->index(row, grid.ColumnOfField("Nombre")).data().toString() == QString::fromUtf8(typed.clickedName))
                clicked = row;
        ASSERT_GE(clicked, 0);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(clicked, grid.ColumnOfField("Nombre"))).center());
        ASSERT_EQ(Highlighted(), typed.clickedName);
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
        Type(&grid, typed.keys);
        EXPECT_EQ(Highlighted(), typed.found);
    }
}

// The cards look in the card row the user is on, the first until another is clicked.
TEST_F(GridKeySearch, KeysTypedIntoTheCardsGoToTheNextCardThatBeginsWithThem) {
    GridCardView cards(grid);
    cards.SetRows({"Nombre", "Telefono"});
    cards.resize(1440, 900);
    cards.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cards));
    QTest::mouseClick(cards.viewport(), Qt::LeftButton, {}, cards.visualRect(cards.model()->index(0, 0)).center());
    ASSERT_EQ(Highlighted(), "aarón Vela");
    Type(&cards, "alv");
    EXPECT_EQ(Highlighted(), "Álvaro Gil");
    EXPECT_EQ(cards.currentIndex().row(), grid.FocusedRow());
}

// Over many rows the keys are looked for in steps between the window's events: the window
// answers while the rows are looked at, keys typed meanwhile narrow the same search, and a
// row the user clicks meanwhile stays chosen.
TEST_F(GridKeySearch, KeysOverManyRowsLeaveTheWindowAnsweringAndLandOnTheRowOfEveryKey) {
    ASSERT_TRUE(db.execute("WITH RECURSIVE n(i) AS (SELECT 7 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                           "INSERT INTO P (ID, Nombre) SELECT i, CASE i WHEN 9 THEN 'Zoe Vela' WHEN 50000 THEN 'Zaida Gil'"
                           " ELSE printf('Fila %06d', i) END FROM n"));
    ASSERT_TRUE(people.open());
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.Model()->IsArranged(); }, 60000));
    const int stepMs = RowPace::StepMs();
    RowPace::StepMs() = 1;
    const auto restore = qScopeGuard([stepMs] { RowPace::StepMs() = stepMs; });
    const int nombre = grid.ColumnOfField("Nombre");
    const auto clickRow = [&](int row) {
        const QModelIndex cell = grid.model()->index(row, nombre);
        grid.scrollTo(cell);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
    };
    struct Case {
        const char* keys;
        const char* lands;
    };
    // Newest first: Zaida three quarters of the way from the top, Zoe at the bottom.
    const Case cases[] = {{"z", "Zaida Gil"}, {"zo", "Zoe Vela"}, {"fila 0000", "Fila 000099"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        clickRow(0);
        ASSERT_EQ(Highlighted(), "Fila 200000");
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
        bool answered = false;
        QMetaObject::invokeMethod(&grid, [&] { answered = grid.KeySearching(); }, Qt::QueuedConnection);
        Type(&grid, c.keys);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !grid.KeySearching(); }, 60000));
        EXPECT_TRUE(answered) << "the window answered while the rows were looked at";
        EXPECT_EQ(Highlighted(), c.lands);
        EXPECT_EQ(grid.currentIndex().column(), nombre);
    }

    // Sorted by the column typed in, the rows that begin with the keys lie together: found at
    // once by halving, each key, from the chosen row on and then from the top.
    grid.sortByColumn(nombre, Qt::AscendingOrder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.Model()->IsArranged(); }, 60000));
    const Case sorted[] = {{"zo", "Zoe Vela"}, {"ana r", "Ana Ruiz"}, {"fila 1999", "Fila 199900"}};
    for (const Case& c : sorted) {
        SCOPED_TRACE(std::string("sorted: ") + c.keys);
        clickRow(grid.model()->rowCount() - 1);
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
        for (const char key : std::string(c.keys)) {
            Type(&grid, std::string(1, key).c_str());
            EXPECT_FALSE(grid.KeySearching()) << "found within the key";
        }
        EXPECT_EQ(Highlighted(), c.lands);
    }
    grid.sortByColumn(grid.ColumnOfField("ID"), Qt::DescendingOrder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.Model()->IsArranged(); }, 60000));

    // A click while the keys are looked for: the row clicked stays.
    clickRow(0);
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    Type(&grid, "zo");
    ASSERT_TRUE(grid.KeySearching());
    clickRow(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.KeySearching(); }, 60000));
    EXPECT_EQ(Highlighted(), "Fila 199998");
}

// A sort by a header click keeps the cell's column with the record chosen: keys typed next
// look in the column the user clicked, not in the first one.
TEST_F(GridKeySearch, KeysTypedAfterASortLookInTheColumnTheUserClicked) {
    QHeaderView* header = grid.horizontalHeader();
    const auto clickHeader = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
    };
    clickHeader(grid.ColumnOfField("Telefono"));
    const QModelIndex cell = grid.model()->index(2, grid.ColumnOfField("Nombre"));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
    ASSERT_EQ(Highlighted(), "Berta Sanz");
    clickHeader(grid.ColumnOfField("Nombre"));
    EXPECT_EQ(Highlighted(), "Berta Sanz");
    EXPECT_EQ(grid.currentIndex().column(), grid.ColumnOfField("Nombre"));
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    Type(&grid, "ana r");
    EXPECT_EQ(Highlighted(), "Ana Ruiz");
}

}  // namespace
