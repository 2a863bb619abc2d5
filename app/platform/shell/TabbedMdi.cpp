#include "platform/shell/TabbedMdi.h"

#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTabBar>

void MakeMdiAreaTabbed(QMdiArea* area) {
    area->setViewMode(QMdiArea::TabbedView);
    area->setTabsMovable(true);
    area->setTabsClosable(true);
    area->setDocumentMode(true);
    if (auto* tabs = area->findChild<QTabBar*>()) {
        tabs->setExpanding(false);
        tabs->setMinimumHeight(24);
        tabs->setDrawBase(false);
    }
}

QMdiSubWindow* AddMdiChild(QMdiArea* area, QWidget* form) {
    QMdiSubWindow* window = area->addSubWindow(form);
    window->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    window->show();
    area->setActiveSubWindow(window);
    return window;
}

QMdiSubWindow* FindMdiChildByCaption(const QMdiArea* area, const QString& caption) {
    const auto children = area->subWindowList(QMdiArea::CreationOrder);
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if ((*it)->windowTitle() == caption) return *it;
    }
    return nullptr;
}

void ShowFormModalOrMdi(QWidget* form) {
    QCoreApplication::processEvents();
    const bool mdiChild = qobject_cast<QMdiSubWindow*>(form->parentWidget()) != nullptr;
    if (mdiChild || (form->windowFlags() & Qt::WindowStaysOnTopHint)) {
        form->show();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(form)) {
        dialog->exec();
        return;
    }
    // A plain window shown modally: wait until it is hidden or gone.
    QPointer<QWidget> watched(form);
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    QEventLoop loop;
    QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    struct HideWatch : QObject {
        QEventLoop* loop;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide) loop->quit();
            return false;
        }
    } hideWatch;
    hideWatch.loop = &loop;
    form->installEventFilter(&hideWatch);
    loop.exec();
    if (watched) watched->removeEventFilter(&hideWatch);
}

void BindWindowList(QMenu* menu, QMdiArea* area) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, area] {
        menu->clear();
        auto* group = new QActionGroup(menu);
        for (QMdiSubWindow* window : area->subWindowList(QMdiArea::CreationOrder)) {
            QAction* entry = menu->addAction(window->windowTitle());
            entry->setCheckable(true);
            entry->setChecked(window == area->activeSubWindow());
            group->addAction(entry);
            QPointer<QMdiSubWindow> target(window);
            QObject::connect(entry, &QAction::triggered, area, [area, target] {
                if (target) area->setActiveSubWindow(target);
            });
        }
    });
}
