#include "platform/shell/Ribbon.h"
#include "platform/shell/WindowsOnScreen.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include <gtest/gtest.h>

namespace {

// A window with one ribbon tab of three groups of long commands.
struct RibbonWindow {
    QWidget window;
    Ribbon* ribbon = new Ribbon(&window);
    RibbonTab* tab = ribbon->AddTab(QStringLiteral("Tab"), QStringLiteral("Inicio"));
    std::vector<QAction*> actions;

    RibbonWindow() {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(ribbon);
        column->addStretch(1);
        for (const char* group : {"Archivo", "Portapapeles", "Edición"}) {
            RibbonGroup* added = tab->AddGroup(QStringLiteral("Group") + QString::fromUtf8(group), QString::fromUtf8(group));
            for (int i = 0; i < 3; ++i) {
                auto* action = new QAction(QStringLiteral("%1 orden %2").arg(QString::fromUtf8(group)).arg(i), &window);
                action->setObjectName(QStringLiteral("Action%1%2").arg(added->objectName()).arg(i));
                actions.push_back(action);
                added->AddAction(action);
            }
        }
    }
    bool Scrolls() const { return ribbon->findChild<QScrollArea*>()->horizontalScrollBar()->isVisible(); }
    void Show(int width) {
        window.resize(width, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// A window narrower than its ribbon collapses its last groups into one button each, which
// drops the group's commands down; nothing scrolls, and widened it opens them again.
TEST(Ribbon, GroupsCollapseFromTheLastAsTheWindowNarrowsAndDropTheirCommandsDown) {
    RibbonWindow w;
    const int whole = w.ribbon->sizeHint().width();
    w.Show(whole * 2 / 3);
    const std::vector<RibbonGroup*> groups = w.tab->Groups();
    ASSERT_TRUE(QTest::qWaitFor([&] { return groups[2]->IsCollapsed(); }));
    EXPECT_FALSE(groups[0]->IsCollapsed());
    EXPECT_FALSE(w.Scrolls());
    QToolButton* edicion = groups[2]->CollapsedButton();
    EXPECT_TRUE(edicion->isVisible());
    EXPECT_EQ(edicion->text(), "Edición");
    EXPECT_FALSE(w.window.findChild<QToolButton*>(w.actions[6]->objectName() + "Button")->isVisible());

    QTest::mouseClick(edicion, Qt::LeftButton);
    auto* command = w.window.findChild<QToolButton*>(w.actions[6]->objectName() + "Button");
    ASSERT_TRUE(QTest::qWaitFor([&] { return command->isVisible(); }));
    EXPECT_GE(command->mapToGlobal(QPoint(0, 0)).y(), edicion->mapToGlobal(QPoint(0, edicion->height())).y())
        << "dropped down below the group's button";
    bool triggered = false;
    QObject::connect(w.actions[6], &QAction::triggered, [&triggered] { triggered = true; });
    QTest::mouseClick(command, Qt::LeftButton);
    EXPECT_TRUE(triggered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !command->isVisible(); }));

    w.window.resize(whole + 40, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !groups[2]->IsCollapsed(); }));
    EXPECT_FALSE(groups[1]->IsCollapsed());
    EXPECT_TRUE(w.window.findChild<QToolButton*>(w.actions[6]->objectName() + "Button")->isVisible());
    EXPECT_FALSE(edicion->isVisible());
}

// A window with a ribbon opens wide enough for all its groups, as far as the screen allows.
TEST(Ribbon, AWindowOpensWideEnoughForItsGroups) {
    KeepWindowsOnScreen(*qApp);
    RibbonWindow w;
    w.window.resize(200, 300);
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    ASSERT_LE(w.ribbon->sizeHint().width(), w.window.screen()->availableGeometry().width()) << "a screen too small";
    EXPECT_GE(w.ribbon->width(), w.ribbon->sizeHint().width());
    for (RibbonGroup* group : w.tab->Groups()) EXPECT_FALSE(group->IsCollapsed()) << group->Caption().toStdString();
    EXPECT_FALSE(w.Scrolls());
}

// A caption that grows after the ribbon is shown (a translation, a second line) makes the
// strip higher: the group captions under the commands stay inside it.
TEST(Ribbon, TheStripGrowsWithItsCaptions) {
    RibbonWindow w;
    w.Show(w.ribbon->sizeHint().width() + 40);
    auto* strip = w.ribbon->findChild<QScrollArea*>();
    const int before = strip->height();
    QFont large = w.tab->font();
    large.setPointSize(large.pointSize() * 2);
    w.tab->setFont(large);
    const auto captionsInside = [&] {
        for (RibbonGroup* group : w.tab->Groups()) {
            auto* caption = group->findChild<QLabel*>(group->objectName() + "Caption");
            if (!caption || !strip->viewport()->rect().contains(QRect(caption->mapTo(strip->viewport(), QPoint(0, 0)), caption->size())))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->height() > before && captionsInside(); }));
}

// A window whose ribbon holds a box (a category, a size) first in its order opens with the
// keys in its first field: typing lands there, and Esc closes the window.
TEST(Ribbon, AWindowWithABoxInItsRibbonOpensWithTheKeysInItsFirstField) {
    struct Case {
        const char* box;
        std::function<QWidget*()> make;
    };
    const Case cases[] = {
        {"a list", [] { auto* box = new QComboBox; box->addItems({"Ninguna", "Trabajo"}); return box; }},
        {"a list one may type in", [] { auto* box = new QComboBox; box->setEditable(true); return box; }},
        {"a number", [] { return new QSpinBox; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        QDialog window;
        auto* ribbon = new Ribbon(&window);
        ribbon->AddTab(QStringLiteral("Tab"), QStringLiteral("Evento"))->AddGroup(QStringLiteral("Opciones"), QStringLiteral("Opciones"))->AddWidget(c.make());
        auto* field = new QLineEdit(&window);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(ribbon);
        column->addWidget(field);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QCoreApplication::processEvents();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Hola"));
        EXPECT_EQ(field->text(), "Hola");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
    }
}

}  // namespace
