// The contact form filled by the keyboard alone, its list boxes typed into by name with the
// list open and closed: each value lands in its own field, as the database holds it after
// Aceptar, field by field.
#include "app/Keyboard.h"
#include "app/contacts/ContactsAtWork.h"
#include "app/shell/BuiltInstallation.h"
#include "platform/data/Connection.h"
#include "platform/editors/DataEditors.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QAction>
#include <QHeaderView>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

class ListBoxTyping : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override { Start(QStringLiteral("Español")); }

    QString Stored(const QString& column, int key = 1) {
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        return db.scalar(QStringLiteral("SELECT %1 FROM CONTACTOS WHERE ID_CONTACTOS = %2").arg(column).arg(key)).toString();
    }
};

// A value typed into what holds the keyboard, then Tab; a list box's own list opened first
// with F4 when `listOpen`, so that the keys and the Tab go to the open list (an empty box
// has no list to open).
void Fill(const QString& value, bool listBox, bool listOpen) {
    if (listBox && listOpen && !value.isEmpty()) {
        Keyboard::Press(Qt::Key_F4);
        ASSERT_TRUE(QApplication::activePopupWidget()) << "F4 opens the list";
    }
    Keyboard::Type(value);
    Keyboard::Press(Qt::Key_Tab);
    EXPECT_FALSE(QApplication::activePopupWidget()) << "Tab closes the list: " << value.toStdString();
}

struct Typed {
    const char* column;
    const char* typed;
    const char* stored;
    bool listBox = false;
};

struct ListCase {
    const char* country;
    const char* province;
};
// Values with spaces, each typed whole; a country without provinces leaves its box empty.
constexpr ListCase kListCases[] = {
    {"España", "A Coruña"},    {"España", "Las Palmas"},     {"España", "Ciudad Real"},
    {"España", "La Rioja"},    {"España", "Islas Baleares"}, {"Países Bajos", ""},
};

TEST_F(ListBoxTyping, EveryValueTypedLandsInItsOwnField) {
    ASSERT_TRUE(main->Connection().execute(QStringLiteral("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (1, 'Ficha')")));
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.List());
    for (const bool listOpen : {false, true})
        for (const ListCase& c : kListCases) {
            SCOPED_TRACE(std::string(c.country) + " / " + c.province + (listOpen ? ", list open" : ", list closed"));
            const std::vector<Typed> fields = {
                {"ID_CONTACTOS_TIPOS", "Cliente potencial", "2", true},
                {"Valoracion", "3", "3"},
                {"Nombre", "Marta Ruiz Soto", "Marta Ruiz Soto"},
                {"Direccion", "Calle Mayor 5", "Calle Mayor 5"},
                {"CodigoPostal", "15001", "15001"},
                {"Ciudad", "Betanzos", "Betanzos"},
                {"Pais", c.country, c.country, true},
                {"Provincia", c.province, c.province, true},
                {"NIF", "12345678Z", "12345678Z"},
                {"NumeroCuenta", "ES9121000418450200051332", "ES9121000418450200051332"},
                {"Nacimiento", "2/7/91", "1991-07-02 00:00:00"},
                {"Conyuge", "Pedro Gil", "Pedro Gil"},
                {"Telefono", "981 123 456", "981 123 456"},
                {"Movil", "600 111 222", "600 111 222"},
                {"Fax", "981 654 321", "981 654 321"},
                {"Web", "www.ruiz.es", "www.ruiz.es"},
            };
            ASSERT_TRUE(desk.Edit(QStringLiteral("Ficha"), {[&](TBrimDBFormClientes& form) {
                auto* name = form.findChild<DbTextEdit*>("cxDBTextEditNombre");
                ASSERT_EQ(Keyboard::Holder(), name->Line()) << "the form opens in the name";
                Keyboard::Press(Qt::Key_Backtab);   // the rating
                Keyboard::Press(Qt::Key_Backtab);   // the class
                for (const Typed& field : fields) {
                    Fill(QString::fromUtf8(field.typed), field.listBox, listOpen);
                    if (HasFatalFailure()) return;
                }
                // The name was typed over in the end: the next showing finds the row by it.
                EXPECT_EQ(name->Line()->text(), "Marta Ruiz Soto");
            }}));
            for (const Typed& field : fields)
                EXPECT_EQ(Stored(QString::fromLatin1(field.column)), QString::fromUtf8(field.stored)) << field.column;
            EXPECT_TRUE(Messages().isEmpty()) << Messages().join(u'\n').toStdString();
            ASSERT_TRUE(main->Connection().execute(QStringLiteral("UPDATE CONTACTOS SET Nombre = 'Ficha' WHERE ID_CONTACTOS = 1")));
            desk.Refresh();
        }
}

// The additional contacts' table: its class cell is a list box too. A value with spaces
// typed into the cell's editor, Tab with its list open or closed, moves on to the next
// shown cell, the value taken.
TEST_F(ListBoxTyping, AnAdditionalContactsClassCellTakesAValueTypedByName) {
    ASSERT_TRUE(main->Connection().execute(QStringLiteral("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (1, 'Ficha')")));
    ASSERT_TRUE(main->Connection().execute(
        QStringLiteral("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ParentID) VALUES (2, 'Rosa Sanz', 1)")));
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.List());
    for (const bool listOpen : {false, true}) {
        SCOPED_TRACE(listOpen ? "list open" : "list closed");
        ASSERT_TRUE(desk.Edit(QStringLiteral("Ficha"), {[&](TBrimDBFormClientes& form) {
            ContactsAtWork::ShowTab(form, "cxTabSheetContactos");
            form.findChild<QAction*>("dxBarButtonVista")->setChecked(false);
            GridView& table = *form.cxGridDBTableViewContactos;
            ASSERT_TRUE(table.isVisible());
            const QModelIndex cell = table.Model()->index(0, table.ColumnOfField("ID_CONTACTOS_TIPOS"));
            table.scrollTo(cell);
            QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(cell).center());
            if (!table.viewport()->isAncestorOf(Keyboard::Holder()))
                QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(cell).center());
            ASSERT_TRUE(qobject_cast<QComboBox*>(Keyboard::Holder())) << "the cell's list box has the keyboard";
            Fill(QStringLiteral("Cliente potencial"), true, listOpen);
            int next = table.horizontalHeader()->visualIndex(cell.column()) + 1;
            while (table.isColumnHidden(table.horizontalHeader()->logicalIndex(next))) ++next;
            EXPECT_EQ(table.currentIndex().column(), table.horizontalHeader()->logicalIndex(next)) << "Tab moved on";
        }}));
        EXPECT_EQ(Stored("ID_CONTACTOS_TIPOS", 2), "2");
        ASSERT_TRUE(main->Connection().execute(
            QStringLiteral("UPDATE CONTACTOS SET ID_CONTACTOS_TIPOS = NULL WHERE ID_CONTACTOS = 2")));
        desk.Refresh();
    }
}

}  // namespace
