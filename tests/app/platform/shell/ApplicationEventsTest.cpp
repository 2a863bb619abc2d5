#include "platform/shell/ApplicationEvents.h"
#include "platform/shell/CalculatorKeypad.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// A record window with one control of every kind, in tab order, and a last line edit that
// Enter reaches when it moves on.
struct RulesWindow : ::testing::Test {
    RulesWindow() : rules([this] { ++helps; }) {
        qApp->installEventFilter(&rules);
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 &line, &combo, &spin, &check, &button, &memo, &rich, &grid, &list, &keypad, &last})
            layout->addWidget(w);
        combo.setEditable(true);
        grid.setRowCount(2);
        grid.setColumnCount(2);
        list.addItems({"uno", "dos", "tres"});
        list.setCurrentRow(0);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~RulesWindow() override { qApp->removeEventFilter(&rules); }

    QWidget* EnterIn(QWidget* w) {
        w->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        return QApplication::focusWidget();
    }
    void Wheel(QWidget* under, int delta) {
        QWheelEvent wheel(QPointF(5, 5), under->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(under, &wheel);
    }

    int helps = 0;
    ApplicationEvents rules;
    QWidget window;
    QLineEdit line, last;
    QComboBox combo;
    QSpinBox spin;
    QCheckBox check{"Activo"};
    QPushButton button{"Aceptar"};
    QPlainTextEdit memo;
    QTextEdit rich;
    QTableWidget grid;
    QListWidget list;
    CalculatorKeypad keypad;
};

TEST_F(RulesWindow, EnterMovesOnExceptWhereItHasAMeaningOfItsOwn) {
    struct Case { QWidget* widget; bool movesOn; };
    const Case cases[] = {
        {&line, true}, {&combo, true}, {&spin, true}, {&check, true},
        {&button, false}, {&memo, false}, {&rich, false}, {&grid, false}, {&list, false},
        {&keypad, false},
    };
    for (const auto& c : cases) {
        QWidget* after = EnterIn(c.widget);
        const bool stayed = after == c.widget || c.widget->isAncestorOf(after);
        EXPECT_EQ(!stayed, c.movesOn) << c.widget->metaObject()->className();
    }
    EXPECT_EQ(memo.toPlainText(), "\n") << "the memo got its line break";
    EXPECT_EQ(keypad.Engine().Display(), "0");
}

// A key reaches a window that is not the active one (the program is slow to activate a
// new window): Enter moves on in that window and leaves the active one alone.
TEST_F(RulesWindow, EnterActsInTheWindowThatReceivedIt) {
    QWidget other;
    auto* otherLayout = new QVBoxLayout(&other);
    auto* first = new QLineEdit(&other);
    auto* second = new QLineEdit(&other);
    otherLayout->addWidget(first);
    otherLayout->addWidget(second);
    other.show();
    first->setFocus();
    line.setFocus();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::focusWidget(), &line);
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(other.focusWidget(), second) << "Enter moved on where it was typed";
    EXPECT_EQ(QApplication::focusWidget(), &line) << "the active window kept its focus";
    // A key a button lets pass climbs to its window, which acts for the button: no Tab.
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), &button);
}

TEST_F(RulesWindow, EnterInAGridCellEditorStaysInTheGrid) {
    grid.setFocus();
    grid.setCurrentCell(0, 0);
    grid.editItem(grid.item(0, 0) ? grid.item(0, 0) : (grid.setItem(0, 0, new QTableWidgetItem), grid.item(0, 0)));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(grid.isAncestorOf(editor));
    EXPECT_FALSE(ApplicationEvents::EnterMovesOn(editor));
}

TEST_F(RulesWindow, TheStandardDialogsKeepEnterForThemselves) {
    QFileDialog files(&window);
    files.setOption(QFileDialog::DontUseNativeDialog);
    auto* name = files.findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    EXPECT_FALSE(ApplicationEvents::EnterMovesOn(name));
    QInputDialog input(&window);
    input.show();
    EXPECT_FALSE(ApplicationEvents::EnterMovesOn(input.findChild<QLineEdit*>()));
}

TEST_F(RulesWindow, F1RunsHelpFromAnyControl) {
    for (QWidget* w : std::initializer_list<QWidget*>{&line, &memo, &grid}) {
        w->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    }
    EXPECT_EQ(helps, 3);
    EXPECT_TRUE(memo.toPlainText().isEmpty());
}

TEST_F(RulesWindow, TheWheelBecomesUpAndDownForTheFocusedControl) {
    list.setFocus();
    Wheel(&memo, -120);   // turned over another control: the focused list moves
    EXPECT_EQ(list.currentRow(), 1);
    Wheel(&memo, -120);
    EXPECT_EQ(list.currentRow(), 2);
    Wheel(&list, 120);
    EXPECT_EQ(list.currentRow(), 1);
    spin.setFocus();
    Wheel(&spin, 120);
    EXPECT_EQ(spin.value(), 1);
    Wheel(&spin, 0);      // a scroll phase without movement changes nothing
    EXPECT_EQ(spin.value(), 1);
}

// Over a grid whose cells take typing the wheel scrolls it, over its open cell editor too: as
// a key it would move to another record and store the one being typed.
TEST_F(RulesWindow, TheWheelScrollsAGridThatEditsInsteadOfMovingToAnotherRecord) {
    grid.setRowCount(200);
    for (int row = 0; row < grid.rowCount(); ++row) grid.setItem(row, 0, new QTableWidgetItem(QString::number(row)));
    grid.setFocus();
    grid.setCurrentCell(0, 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return grid.verticalScrollBar()->maximum() > 0; }));
    Wheel(grid.viewport(), -120);
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_GT(grid.verticalScrollBar()->value(), 0);
    grid.verticalScrollBar()->setValue(0);
    grid.editItem(grid.item(0, 0));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && grid.viewport()->isAncestorOf(editor));
    Wheel(editor, -120);
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(QApplication::focusWidget(), editor) << "the typing goes on";
    EXPECT_GT(grid.verticalScrollBar()->value(), 0);
}

}  // namespace
