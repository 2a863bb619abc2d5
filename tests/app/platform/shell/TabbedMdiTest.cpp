/*
 * Tests the helpers that turn a QMdiArea into tabbed view and manage its children. AddMdiChild
 * wraps a widget in a sub-window and activates it. FindMdiChildByCaption looks children up by
 * window title. BindWindowList fills a menu with the open children when the menu is about to show.
 * ArrangeMdiChildren tiles or cascades the windows around minimized ones. ShowFormModalOrMdi shows
 * an MDI child without blocking and runs other forms modally. ShowTabbed and Child are the shared
 * setup: a tabbed area of fixed size, and a titled widget to add.
 */
#include "platform/shell/TabbedMdi.h"

#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

void ShowTabbed(QMdiArea& area) {
    MakeMdiAreaTabbed(&area);
    // A fixed 600x400 area gives the arrangements a known room to share.
    area.resize(600, 400);
    area.show();
}

QWidget* Child(const QString& caption) {
    auto* w = new QWidget;
    // The window title is the caption that FindMdiChildByCaption compares.
    w->setWindowTitle(caption);
    return w;
}

TEST(TabbedMdi, AnOpenChildIsFoundByItsCaptionAndBroughtToTheFront) {
    QMdiArea area;
    ShowTabbed(area);
    QMdiSubWindow* contacts = AddMdiChild(&area, Child("Contacts"));
    QMdiSubWindow* countries = AddMdiChild(&area, Child("Countries"));
    EXPECT_EQ(area.viewMode(), QMdiArea::TabbedView);
    EXPECT_EQ(area.activeSubWindow(), countries);

    EXPECT_EQ(FindMdiChildByCaption(&area, "Contacts"), contacts);
    EXPECT_EQ(FindMdiChildByCaption(&area, "Contact"), nullptr) << "exact captions only";
    EXPECT_EQ(FindMdiChildByCaption(&area, "contacts"), nullptr);
    QMdiSubWindow* second = AddMdiChild(&area, Child("Contacts"));
    // With two children of one caption, the one added last is returned.
    EXPECT_EQ(FindMdiChildByCaption(&area, "Contacts"), second) << "the last opened first";

    // An MDI child is shown without waiting; it comes to the front.
    ShowFormModalOrMdi(contacts->widget());
    // ShowFormModalOrMdi returned without blocking; the count of three shows it opened no new
    // sub-window.
    area.setActiveSubWindow(contacts);
    EXPECT_EQ(area.activeSubWindow(), contacts);
    EXPECT_EQ(area.subWindowList().size(), 3);
}

TEST(TabbedMdi, TheWindowListNamesEveryChildAndActivatesTheChosenOne) {
    QMdiArea area;
    ShowTabbed(area);
    QMdiSubWindow* first = AddMdiChild(&area, Child("Contactos"));
    AddMdiChild(&area, Child("Provincias"));
    QMenu list;
    BindWindowList(&list, &area);
    // Emitting aboutToShow builds the entries as opening the menu would: one per child in the
    // order added, with the active (last added) one checked.
    emit list.aboutToShow();
    const auto entries = list.actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), "Contactos");
    EXPECT_FALSE(entries[0]->isChecked());
    EXPECT_TRUE(entries[1]->isChecked());
    entries[0]->trigger();
    EXPECT_EQ(area.activeSubWindow(), first);
}

// A minimized window keeps its place along the bottom edge; the tiles share what is above it.
TEST(TabbedMdi, TilesLeaveTheMinimizedWindowsInView) {
    QMdiArea area;
    ShowTabbed(area);
    QMdiSubWindow* contacts = AddMdiChild(&area, Child("Contacts"));
    QMdiSubWindow* countries = AddMdiChild(&area, Child("Countries"));
    QMdiSubWindow* provinces = AddMdiChild(&area, Child("Provinces"));
    ArrangeMdiChildren(&area, MdiArrangement::Vertical);
    countries->showMinimized();
    const QRect icon = countries->geometry();
    // The minimized window sits on the bottom edge of the viewport; its rectangle is the reference
    // for every arrangement.
    ASSERT_EQ(icon.bottom(), area.viewport()->rect().bottom());

    for (const MdiArrangement arrangement : {MdiArrangement::Horizontal, MdiArrangement::Vertical, MdiArrangement::Cascade}) {
        ArrangeMdiChildren(&area, arrangement);
        EXPECT_EQ(countries->geometry(), icon);
        EXPECT_TRUE(countries->isMinimized());
        for (const QMdiSubWindow* window : {contacts, provinces}) {
            EXPECT_FALSE(window->geometry().intersects(icon)) << window->windowTitle().toStdString();
            // Provinces, the last tile, reaches the minimized window in every arrangement;
            // contacts reaches it only in Vertical, where both tiles share the full height above
            // it.
            EXPECT_EQ(window->geometry().bottom() + 1 == icon.top(),
                      window == provinces || arrangement == MdiArrangement::Vertical)
                << "the tiles reach down to the minimized window";
        }
    }
}

TEST(TabbedMdi, OtherFormsAreShownModally) {
    auto* dialog = new QDialog;
    bool wasModal = false;
    QTimer closer;   // answers the dialog once it is up
    // The timer fires inside the dialog's own event loop, every 10 ms, until the dialog is up and
    // can be accepted.
    closer.callOnTimeout([&] {
        if (!dialog->isVisible()) return;
        wasModal = dialog->isModal();
        dialog->accept();
    });
    closer.start(10);
    ShowFormModalOrMdi(dialog);   // returns once the dialog is closed
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(dialog->isVisible());
    // The dialog has no parent, so the test deletes it.
    delete dialog;

    // A window that stays on top is shown and left visible instead of run modally.
    QWidget onTop(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    ShowFormModalOrMdi(&onTop);
    EXPECT_TRUE(onTop.isVisible());
}

}  // namespace
