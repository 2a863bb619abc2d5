// Every kind of list box a form, a grid cell or an editor window shows, between two fields:
// a value with spaces typed one key at a time to what holds the keyboard (the open list
// included) is chosen as typed, Tab moves on with the list open or closed, and what is
// typed next lands in the next field. Qt's own search forgets keys typed slowly; the
// interval is set to nothing here, so every key counts however late it comes.
#include "app/Keyboard.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DbLookupComboBox.h"
#include "platform/editors/EditRepository.h"
#include "platform/editors/ListBoxKeys.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolTip>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Neighbours that begin alike, in the order a list shows them.
const QStringList kNames = {"A Coruña",   "Álava",          "Alicante",   "Asturias", "Cantabria",    "Ceuta",
                            "Ciudad Real", "Córdoba",        "Illes",      "Islas Baleares", "La Rioja", "Las Palmas",
                            "León",       "Países Bajos",   "Palencia",   "Portugal"};

// A window holding one list box between two lines; the box's value as its users read it.
struct ListBoxWindow {
    QWidget window;
    QLineEdit* before = nullptr;
    QLineEdit* after = nullptr;
    std::function<QString()> value;
    std::function<void()> enter;   // puts the keyboard in the box
};

using MakeListBox = std::function<void(ListBoxWindow&, QHBoxLayout&)>;

class ListBoxKeys : public ::testing::Test {
protected:
    void SetUp() override {
        interval_ = QApplication::keyboardInputInterval();
        QApplication::setKeyboardInputInterval(0);
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("DB.mdb"), Connection::Create::IfMissing));
        ASSERT_TRUE(db.execute("CREATE TABLE PROVINCIAS (ID_PROVINCIAS VARCHAR(3), Nombre VARCHAR(40))"));
        for (int i = 0; i < kNames.size(); ++i)
            ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO PROVINCIAS VALUES ('%1', '%2')").arg(i).arg(kNames[i])));
        provinces = std::make_unique<Dataset>(&db);
        provinces->setSql(QStringLiteral("SELECT * FROM PROVINCIAS ORDER BY ID_PROVINCIAS + 0"));
        ASSERT_TRUE(provinces->open());
    }
    void TearDown() override { QApplication::setKeyboardInputInterval(interval_); }

    // The window of `make`, shown and active, the keyboard in its box.
    std::unique_ptr<ListBoxWindow> Show(const MakeListBox& make) {
        auto shown = std::make_unique<ListBoxWindow>();
        auto* row = new QHBoxLayout(&shown->window);
        shown->before = new QLineEdit;
        row->addWidget(shown->before);
        make(*shown, *row);
        shown->after = new QLineEdit;
        row->addWidget(shown->after);
        shown->window.show();
        QApplication::setActiveWindow(&shown->window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shown->window));
        shown->enter();
        return shown;
    }

    std::map<std::string, MakeListBox> Kinds() {
        std::map<std::string, MakeListBox> kinds;
        kinds["a record form's list (brimComboBox)"] = [](ListBoxWindow& w, QHBoxLayout& row) {
            auto* box = static_cast<DbComboBox*>(CreateRepositoryEditor(QStringLiteral("brimComboBox")));
            box->SetItems(kNames);
            row.addWidget(box);
            w.value = [box] { return box->EditValue().toString(); };
            w.enter = [box] { box->setFocus(); };
        };
        kinds["a look-up box"] = [this](ListBoxWindow& w, QHBoxLayout& row) {
            auto* box = new DbLookupComboBox;
            box->SetListSource(provinces.get(), QStringLiteral("ID_PROVINCIAS"), QStringLiteral("Nombre"));
            row.addWidget(box);
            w.value = [box] { return kNames.value(box->EditValue().isValid() ? box->EditValue().toInt() : -1); };
            w.enter = [box] { box->setFocus(); };
        };
        kinds["an editor window's box"] = [](ListBoxWindow& w, QHBoxLayout& row) {
            auto* box = new QComboBox;
            box->addItems(kNames);
            row.addWidget(box);
            TypeToChooseInEveryBox(w.window);
            w.value = [box] { return box->currentText(); };
            w.enter = [box] { box->setFocus(); };
        };
        // A grid's list column beside a text column: Tab goes on to the next cell's editor.
        kinds["a grid cell"] = [](ListBoxWindow& w, QHBoxLayout& row) {
            auto* grid = new QTableView;
            auto* model = new QStandardItemModel(1, 2, grid);
            grid->setModel(model);
            auto* delegate = new RepositoryDelegate(QStringLiteral("brimComboBox"), grid);
            delegate->SetItems(kNames);
            grid->setItemDelegateForColumn(0, delegate);
            grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
            row.addWidget(grid);
            w.value = [model] { return model->index(0, 0).data().toString(); };
            w.enter = [grid, model] {
                grid->setFocus();
                grid->setCurrentIndex(model->index(0, 0));   // which opens its editor
            };
            w.after = nullptr;   // the next field is the next cell
        };
        return kinds;
    }

    QTemporaryDir dir;
    Connection db;
    std::unique_ptr<Dataset> provinces;

private:
    int interval_ = 0;
};

// What Keyboard::Type put into the field after the box: the next line, or the next cell (its
// editor while it is open).
QString NextField(ListBoxWindow& w) {
    if (auto* grid = w.window.findChild<QTableView*>()) {
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return editor && grid->isAncestorOf(editor) ? editor->text() : grid->model()->index(0, 1).data().toString();
    }
    return w.window.findChildren<QLineEdit*>().last()->text();
}

TEST_F(ListBoxKeys, AValueTypedWithSpacesIsChosenAndTabMovesOn) {
    const char* const typed[] = {"A Coruña", "Las Palmas", "Ciudad Real", "La Rioja", "Islas Baleares", "Países Bajos"};
    for (const auto& [kind, make] : Kinds())
        for (const bool listOpen : {false, true})
            for (const char* value : typed) {
                SCOPED_TRACE(kind + (listOpen ? ", list open: " : ", list closed: ") + value);
                const std::unique_ptr<ListBoxWindow> w = Show(make);
                if (listOpen) {
                    Keyboard::Press(Qt::Key_F4);
                    ASSERT_TRUE(QApplication::activePopupWidget()) << "F4 opens the list";
                }
                Keyboard::Type(QString::fromUtf8(value));
                EXPECT_EQ(bool(QApplication::activePopupWidget()), listOpen) << "typing neither opens nor closes the list";
                Keyboard::Press(Qt::Key_Tab);
                EXPECT_FALSE(QApplication::activePopupWidget());
                Keyboard::Type(QStringLiteral("siguiente"));
                EXPECT_EQ(w->value(), QString::fromUtf8(value));
                EXPECT_EQ(NextField(*w), "siguiente");
            }
}

// Backspace takes the last key back, so the next keys go on from there; a key after which no
// listed value begins so is refused in words, and the choice made so far stays, the next
// field untouched.
TEST_F(ListBoxKeys, AKeyThatNamesNoListedValueIsRefusedInWords) {
    for (const auto& [kind, make] : Kinds()) {
        SCOPED_TRACE(kind);
        const std::unique_ptr<ListBoxWindow> w = Show(make);
        Keyboard::Type(QStringLiteral("Ceu"));
        Keyboard::Press(Qt::Key_Backspace);
        Keyboard::Press(Qt::Key_Backspace);
        Keyboard::Type(QStringLiteral("órdobax"));
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), "Ningún valor de la lista empieza por: Córdobax");
        Keyboard::Press(Qt::Key_Tab);
        EXPECT_EQ(w->value(), "Córdoba");
        EXPECT_EQ(NextField(*w), "");
        QToolTip::hideText();
    }
}

// A box whose text is typed freely (a contact looked up by name) takes the keys typed while
// its list is open into its text, spaces included; Tab moves on from the open list.
TEST_F(ListBoxKeys, AnEditableBoxTakesTheKeysTypedIntoItsOpenList) {
    for (const bool listOpen : {false, true}) {
        SCOPED_TRACE(listOpen ? "list open" : "list closed");
        const std::unique_ptr<ListBoxWindow> w = Show([](ListBoxWindow& w, QHBoxLayout& row) {
            auto* box = new QComboBox;
            box->setEditable(true);
            box->setInsertPolicy(QComboBox::NoInsert);
            box->addItems(kNames);
            box->setCurrentIndex(-1);
            TypeToChoose(*box);
            row.addWidget(box);
            w.value = [box] { return box->currentText(); };
            w.enter = [box] { box->setFocus(); };
        });
        if (listOpen) {
            Keyboard::Press(Qt::Key_F4);
            ASSERT_TRUE(QApplication::activePopupWidget());
        }
        Keyboard::Type(QStringLiteral("Ana María Gil"));
        Keyboard::Press(Qt::Key_Tab);
        Keyboard::Type(QStringLiteral("siguiente"));
        EXPECT_EQ(w->value(), "Ana María Gil");
        EXPECT_EQ(NextField(*w), "siguiente");
    }
}

}  // namespace
