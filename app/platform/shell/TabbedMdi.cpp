#include "platform/shell/TabbedMdi.h"

#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTabBar>
#include <QTimer>

#include <algorithm>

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
    // An arrangement is of the windows that were open: once they are gone, tabs again.
    if (area->subWindowList().isEmpty()) MakeMdiAreaTabbed(area);
    const bool maximized = form->windowState() & Qt::WindowMaximized;
    QMdiSubWindow* window = area->addSubWindow(form);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // In tabs every window is shown whole: a window maximized among arranged ones asks for
    // that. The tabs return once the window has finished maximizing.
    QPointer<QMdiSubWindow> added(window);
    QObject::connect(window, &QMdiSubWindow::windowStateChanged, area,
                     [area, added](Qt::WindowStates before, Qt::WindowStates now) {
                         if (area->viewMode() == QMdiArea::TabbedView || (before & Qt::WindowMaximized) ||
                             !(now & Qt::WindowMaximized))
                             return;
                         QTimer::singleShot(0, area, [area, added] {
                             if (!added || !added->isMaximized() || area->viewMode() == QMdiArea::TabbedView) return;
                             MakeMdiAreaTabbed(area);
                             area->setActiveSubWindow(added);
                         });
                     });
    form->show();
    if (maximized) window->showMaximized();
    else window->show();
    // A form that handles the waiting events while it is first shown (a list window does)
    // can leave its window maximized at the size it had before: in tabs it is shown whole.
    if (window->isMaximized() && window->geometry() != area->viewport()->rect())
        window->setGeometry(area->viewport()->rect());
    area->setActiveSubWindow(window);
    return window;
}

namespace {

// The children to lay out, in `order` and in their normal state, and the part of the area
// they may cover: the minimized ones lie along the bottom edge and stay in view.
QList<QMdiSubWindow*> ChildrenToLayOut(const QMdiArea* area, QMdiArea::WindowOrder order, QRect& free) {
    free = area->viewport()->rect();
    QList<QMdiSubWindow*> children;
    for (QMdiSubWindow* window : area->subWindowList(order)) {
        if (window->isHidden()) continue;
        if (window->isMinimized()) {
            free.setBottom(std::min(free.bottom(), window->geometry().top() - 1));
            continue;
        }
        if (window->isMaximized() || window->isShaded()) window->showNormal();
        children << window;
    }
    return children;
}

// Back to front, so the active window ends in front with every title bar above it in
// view. The windows are as large as that allows, yet never under two thirds of the area;
// when there are more than fit, the steps start again at the top left.
void Cascade(const QList<QMdiSubWindow*>& children, const QRect& free) {
    if (children.isEmpty()) return;
    QMdiSubWindow* first = children.first();
    const int step = first->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, first) +
                     first->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, first);
    const int steps = int(children.size()) - 1;
    const QSize size(std::max(free.width() - steps * step, free.width() * 2 / 3),
                     std::max(free.height() - steps * step, free.height() * 2 / 3));
    const int room = std::min(free.width() - size.width(), free.height() - size.height());
    const int perRound = std::max(1, room / std::max(1, step) + 1);
    for (int i = 0; i < children.size(); ++i) {
        const int offset = (i % perRound) * step;
        children[i]->setGeometry(QRect(free.topLeft() + QPoint(offset, offset), size));
        children[i]->raise();
    }
}

// Equal shares of `free`: rows at full width (horizontal) or columns at full height.
void Tile(const QList<QMdiSubWindow*>& children, const QRect& free, bool rows) {
    const int count = int(children.size());
    const int length = rows ? free.height() : free.width();
    for (int i = 0; i < count; ++i) {
        const int from = length * i / count;
        const int to = length * (i + 1) / count;
        children[i]->setGeometry(rows ? QRect(free.left(), free.top() + from, free.width(), to - from)
                                      : QRect(free.left() + from, free.top(), to - from, free.height()));
    }
}

}  // namespace

void ArrangeMdiChildren(QMdiArea* area, MdiArrangement arrangement) {
    area->setViewMode(QMdiArea::SubWindowView);
    QRect free;
    if (arrangement == MdiArrangement::Cascade) {
        Cascade(ChildrenToLayOut(area, QMdiArea::StackingOrder, free), free);
        return;
    }
    // Tiles follow the order the windows were opened in, as the tabs and the window list do.
    Tile(ChildrenToLayOut(area, QMdiArea::CreationOrder, free), free, arrangement == MdiArrangement::Horizontal);
}

void BringMdiChildToFront(QMdiArea* area, QMdiSubWindow* window) {
    if (window->isMinimized()) window->showNormal();
    area->setActiveSubWindow(window);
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
                if (target) BringMdiChildToFront(area, target);
            });
        }
    });
}
