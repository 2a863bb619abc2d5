// Every list window keeps the record the user chose through whatever orders its rows again: a
// sort by a header click, the order a list opens in because its layout remembers it, and
// "Refrescar". The record is known by its key and must be highlighted, the dataset's
// record, and in view; a list in which nobody chose a record stands on its first row in
// the order shown, with the view at the top. The rows are many, their names in no order of
// their keys, so that the record read first lies far down the sorted list.
#include "app/masterdata/WhileModal.h"
#include "app/shell/BuiltInstallation.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "records/UnitFormGenericQuery.h"
#include "records/UnitTBrimDBFormList.h"

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/TypingAfterCommand.h"

namespace {

constexpr int kChoiceRows = 3000;

struct ListWindowOf {
    const char* command;
    const char* table;
    const char* key;
    const char* fill;   // kChoiceRows rows: n(i) counts them, names spread over the keys' order
};

// The names go 'Fila <(i * 7919) mod kChoiceRows>': sorted by name, the rows are in another order than
// their keys'.
const ListWindowOf kListWindows[] = {
    {"ActionListClientes", "CONTACTOS", "ID_CONTACTOS",
     "INSERT INTO CONTACTOS (Nombre, Ciudad) SELECT printf('Fila %05d', (i * 7919) % 3000), 'Huesca' FROM n"},
    {"ActionListPaises", "PAISES", "ID_PAISES",
     "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) SELECT 'ES', printf('Z%05d', i), printf('Fila %05d', (i * 7919) % 3000) FROM n"},
    {"ActionListProvincias", "PROVINCIAS", "ID_PROVINCIAS",
     "INSERT INTO PROVINCIAS (ID_IDIOMAS, ID_PAISES, ID_PROVINCIAS, Nombre) SELECT 'ES', 'ES', printf('Z%05d', i), printf('Fila %05d', (i * 7919) % 3000) FROM n"},
    {"ActionListClientesClases", "CONTACTOS_TIPOS", "ID_CONTACTOS_TIPOS",
     "INSERT INTO CONTACTOS_TIPOS (ID_IDIOMAS, ID_CONTACTOS_TIPOS, Nombre) SELECT 'ES', 1000 + i, printf('Fila %05d', (i * 7919) % 3000) FROM n"},
    {"ActionListActividades", "ACTIVIDADES", "ID_ACTIVIDADES",
     "INSERT INTO ACTIVIDADES (ID_ACTIVIDADES, ID_IDIOMAS, Nombre, Color) SELECT 1000 + i, 'ES', printf('Fila %05d', (i * 7919) % 3000), i FROM n"},
};

enum class Reorder { HeaderSort, RememberedSortOnOpen, Refrescar };

class ListChoice : public ::testing::Test, protected BuiltInstallation {
protected:
    void TearDown() override { DatasetModel::RowsAtOnce() = rowsAtOnce_; }

    TBrimDBFormList* Open(const char* command) {
        main->Action(command)->trigger();
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        return active ? qobject_cast<TBrimDBFormList*>(active->widget()) : nullptr;
    }
    static bool ReadAndArranged(TBrimDBFormList& list) {
        return QTest::qWaitFor([&] {
            return list.QueryMaster->isFullyLoaded() && list.cxGrid1DBTableView1->Model()->IsArranged();
        }, 60000);
    }
    void CloseTheWindows() {
        main->ActionCerrarVentanasExecute();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    int rowsAtOnce_ = DatasetModel::RowsAtOnce();
};

void SortByHeader(GridView& grid, int column) {
    QHeaderView* header = grid.horizontalHeader();
    grid.scrollTo(grid.model()->index(grid.FocusedRow() < 0 ? 0 : grid.FocusedRow(), column));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
}

// The row's cell of "Nombre" scrolled to and clicked, as the user picks the record.
void PickRow(GridView& grid, int row) {
    const QModelIndex cell = grid.model()->index(row, grid.ColumnOfField("Nombre"));
    grid.scrollTo(cell);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
}

QString KeyOfRow(TBrimDBFormList& list, int row) {
    GridView& grid = *list.cxGrid1DBTableView1;
    return list.QueryMaster->valueAt(grid.Model()->RecNoOfRow(row), list.QueryMaster->findField(list.KeyField)->index()).toString();
}

// The highlighted row holds the record whose key is `key` (the first row when empty), the
// dataset stands on it, and the user sees it.
void ExpectChosenRecord(TBrimDBFormList& list, const QString& key) {
    GridView& grid = *list.cxGrid1DBTableView1;
    QCoreApplication::processEvents();
    const int row = grid.FocusedRow();
    ASSERT_GE(row, 0) << "a row is highlighted";
    if (key.isEmpty()) {
        EXPECT_EQ(row, 0) << "the first row in the order shown";
        EXPECT_EQ(grid.verticalScrollBar()->value(), 0) << "the view at the top";
    } else {
        EXPECT_EQ(KeyOfRow(list, row), key);
    }
    EXPECT_EQ(list.QueryMaster->value(list.KeyField).toString(), KeyOfRow(list, row)) << "the dataset's record";
    EXPECT_TRUE(grid.selectionModel()->isRowSelected(row, {}));
    EXPECT_TRUE(grid.viewport()->rect().contains(grid.visualRect(grid.currentIndex()).center())) << "in view";
}

TEST_F(ListChoice, EveryReorderingKeepsTheChosenRecordOrStandsOnTheFirstRow) {
    {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        for (const ListWindowOf& list : kListWindows)
            ASSERT_TRUE(db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                                       .arg(kChoiceRows) + QString::fromLatin1(list.fill)))
                << list.table << db.lastError().toStdString();
    }
    Start("Español");
    main->resize(1440, 900);
    // Sorted in passes over the event loop, as a long list is.
    DatasetModel::RowsAtOnce() = 500;

    for (const ListWindowOf& of : kListWindows) {
        for (const Reorder reorder : {Reorder::HeaderSort, Reorder::RememberedSortOnOpen, Reorder::Refrescar}) {
            for (const bool chosen : {true, false}) {
                SCOPED_TRACE(std::string(of.command) + (reorder == Reorder::HeaderSort             ? " / header sort"
                                                        : reorder == Reorder::RememberedSortOnOpen ? " / remembered sort"
                                                                                                   : " / Refrescar") +
                             (chosen ? " / a record chosen" : " / none chosen"));
                // The layout remembers the order by key, or by name for the list opened sorted.
                {
                    TBrimDBFormList* list = Open(of.command);
                    ASSERT_NE(list, nullptr);
                    ASSERT_TRUE(ReadAndArranged(*list));
                    GridView& grid = *list->cxGrid1DBTableView1;
                    const int sortBy = grid.ColumnOfField(reorder == Reorder::HeaderSort ? of.key : "Nombre");
                    grid.sortByColumn(sortBy, Qt::AscendingOrder);
                    ASSERT_TRUE(ReadAndArranged(*list));
                    CloseTheWindows();
                }
                TBrimDBFormList* list = Open(of.command);
                ASSERT_NE(list, nullptr);
                GridView& grid = *list->cxGrid1DBTableView1;
                QString key;
                if (reorder == Reorder::RememberedSortOnOpen && chosen) {
                    // Clicked as soon as rows show, before they are in their order.
                    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.model()->rowCount() > 20; }));
                    PickRow(grid, 20);
                    key = KeyOfRow(*list, 20);
                }
                ASSERT_TRUE(ReadAndArranged(*list));
                if (chosen && key.isEmpty()) {
                    // Far from the top, in an order the reordering changes.
                    PickRow(grid, kChoiceRows * 2 / 3);
                    key = KeyOfRow(*list, kChoiceRows * 2 / 3);
                    ASSERT_EQ(list->QueryMaster->value(of.key).toString(), key);
                }
                if (reorder == Reorder::HeaderSort) SortByHeader(grid, grid.ColumnOfField("Nombre"));
                if (reorder == Reorder::Refrescar) ClickBarCommand(*list, "ActionRefrescar");
                ASSERT_TRUE(ReadAndArranged(*list));
                ASSERT_EQ(grid.Model()->SortColumn(), grid.ColumnOfField("Nombre"));
                ExpectChosenRecord(*list, key);
                CloseTheWindows();
            }
        }
    }
}

// "Buscar..." that shows no row, because no row holds the text or no column is chosen, says
// so and stays open; once it closes, the list holds the rows and the record it held, on a
// list whose keys a scan finds (Contactos) and on one whose statement is read whole (Países).
TEST_F(ListChoice, ASearchThatShowsNoRowLeavesTheListItsRowsAndRecord) {
    {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        for (const int list : {0, 1})
            ASSERT_TRUE(db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                                       .arg(kChoiceRows) + QString::fromLatin1(kListWindows[list].fill)));
    }
    Start("Español");
    main->resize(1440, 900);
    struct Search {
        const char* what;
        const char* text;
        bool noColumn;
        const char* said;
    };
    const Search searches[] = {
        {"a text no row holds", "qqzz", false, "No se ha encontrado ningún registro con ese texto."},
        {"no column chosen", "Fila", true, "Ha introducido valores incorrectos.\nPruebe con otros valores."},
    };
    for (const int of : {0, 1}) {
        for (const Search& search : searches) {
            SCOPED_TRACE(std::string(kListWindows[of].command) + " / " + search.what);
            TBrimDBFormList* list = Open(kListWindows[of].command);
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(ReadAndArranged(*list));
            GridView& grid = *list->cxGrid1DBTableView1;
            const int rows = grid.model()->rowCount();
            PickRow(grid, 40);
            const QString key = KeyOfRow(*list, 40);
            const qsizetype said = Messages().size();
            bool stayedOpen = false;
            WhileModal<TFormGenericQuery>([&] { ClickBarCommand(*list, "ActionBuscar"); }, [&](TFormGenericQuery& window) {
                if (search.noColumn) {
                    QTest::mouseClick(window.LabelBusqueda, Qt::LeftButton);
                    QListWidget* columns = window.ListBoxFields;
                    for (int i = 0; i < columns->count(); ++i) {
                        columns->scrollToItem(columns->item(i));
                        QTest::mouseClick(columns->viewport(), Qt::LeftButton, {}, columns->visualItemRect(columns->item(i)).center());
                    }
                    ASSERT_TRUE(columns->selectedItems().isEmpty());
                }
                QTest::keyClicks(window.EditFields, search.text);
                QTest::mouseClick(window.ButtonBuscar, Qt::LeftButton);
                stayedOpen = QTest::qWaitFor([&] { return !window.Searching() && Messages().size() > said; }, 20000) &&
                             window.isVisible();
                QTest::keyClick(window.EditFields, Qt::Key_Escape);
            });
            EXPECT_TRUE(stayedOpen) << "nothing shown: the window stays for another try";
            EXPECT_EQ(Messages().mid(said), QStringList{QString::fromUtf8(search.said)});
            ASSERT_TRUE(ReadAndArranged(*list));
            EXPECT_EQ(grid.model()->rowCount(), rows) << "the list's rows";
            ExpectChosenRecord(*list, key);
            CloseTheWindows();
        }
    }
}

}  // namespace
