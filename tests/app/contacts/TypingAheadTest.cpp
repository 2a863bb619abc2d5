// A fast typist at the contacts list: Insert, the contact's name, Tab, its address, Alt+A,
// and at once Insert for the next one, contact after contact. Each key goes, one turn of the
// event loop after the one before, to whatever has the keyboard at that moment, as a window
// system hands them on, while forms close and open; nothing waits for a window. Every contact
// typed is stored whole, in the order typed.
#include "app/shell/BuiltInstallation.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "platform/data/Connection.h"
#include "platform/grid/GridView.h"
#include "platform/shell/TypeAhead.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct TypedKey {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

std::vector<TypedKey> Keys(const QString& text) {
    std::vector<TypedKey> keys;
    for (const QChar c : text)
        keys.push_back({Qt::Key(c.toUpper().unicode()), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c)});
    return keys;
}

// Sends its keys one an event-loop turn, in whichever loop runs (a form's own too), each to
// what has the keyboard then: an open list, the focused field, else the window the window
// system falls back to.
class Typist : public QObject {
public:
    Typist(QWidget& fallback, std::vector<TypedKey> keys) : fallback_(fallback), keys_(std::move(keys)) {}
    void Start() { QTimer::singleShot(0, this, [this] { typeNext(); }); }
    bool Done() const { return next_ == keys_.size(); }

private:
    QWidget* keyboard() const {
        if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
        if (QWidget* focused = QApplication::focusWidget()) return focused;
        if (QWidget* active = QApplication::activeWindow()) return active;
        return fallback_.focusWidget() ? fallback_.focusWidget() : &fallback_;
    }
    void typeNext() {
        if (Done()) return;
        const TypedKey k = keys_[next_++];
        QTimer::singleShot(0, this, [this] { typeNext(); });   // first: this key may open a form's loop
        QTest::sendKeyEvent(QTest::Press, keyboard(), k.key, k.text, k.modifiers);
        QTest::sendKeyEvent(QTest::Release, keyboard(), k.key, k.text, k.modifiers);
    }

    QWidget& fallback_;
    std::vector<TypedKey> keys_;
    size_t next_ = 0;
};

class TypingAhead : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override { Start(QStringLiteral("Español")); }

    // The contacts typed, as "name|address", in the order stored.
    QStringList Stored() {
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        QStringList rows;
        db.forEachRow(QStringLiteral("SELECT Nombre, Direccion FROM CONTACTOS ORDER BY ID_CONTACTOS"),
                      [&](const QSqlQuery& row) { rows << row.value(0).toString() + u'|' + row.value(1).toString(); });
        return rows;
    }

    void TypeContactsAtOnce(int count) {
        ClickCommand(QStringLiteral("ActionListClientes"));
        QMdiSubWindow* window = main->MdiArea()->activeSubWindow();
        auto* list = window ? qobject_cast<TBrimDBFormListClientes*>(window->widget()) : nullptr;
        ASSERT_NE(list, nullptr);
        GridView* grid = list->cxGrid1DBTableView1;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }));

        std::vector<TypedKey> keys;
        QStringList typed;
        for (int i = 1; i <= count; ++i) {
            const QString name = QStringLiteral("Contacto %1").arg(i, 2, 10, QLatin1Char('0'));
            const QString address = QStringLiteral("Calle Mayor %1").arg(i);
            typed << name + u'|' + address;
            keys.push_back({Qt::Key_Insert, Qt::NoModifier, {}});
            for (const TypedKey& k : Keys(name)) keys.push_back(k);
            keys.push_back({Qt::Key_Tab, Qt::NoModifier, {}});
            for (const TypedKey& k : Keys(address)) keys.push_back(k);
            keys.push_back({Qt::Key_A, Qt::AltModifier, QStringLiteral("a")});   // "&Aceptar"
        }
        Typist typist(*main, std::move(keys));
        typist.Start();
        // Done once the keyboard is back in the list, every key typed taken.
        const auto settled = [&] {
            return typist.Done() && !KeysTypedAheadWaiting() && !QApplication::activeModalWidget() &&
                   QApplication::focusWidget() == grid && Stored().size() >= count;
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, 60000));
        EXPECT_EQ(Stored().join(u'\n').toStdString(), typed.join(u'\n').toStdString());
    }
};

TEST_F(TypingAhead, EveryContactTypedAtOnceAfterAceptarIsStoredWhole) { TypeContactsAtOnce(12); }

}  // namespace
