#include "platform/shell/PlacedCaptions.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

bool isCaption(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w))
        return !label->text().isEmpty() && !label->wordWrap() && !Qt::mightBeRichText(label->text());
    auto* button = qobject_cast<const QAbstractButton*>(w);
    return button && !qobject_cast<const QToolButton*>(w) && !button->text().isEmpty();
}

// One direction of the fitting: sizes and positions along it, and whether two boxes
// share a line across it (a row for widths, a column for heights).
struct Axis {
    Qt::Orientation along;
    int start(const QRect& r) const { return along == Qt::Horizontal ? r.x() : r.y(); }
    int length(const QRect& r) const { return along == Qt::Horizontal ? r.width() : r.height(); }
    int length(const QSize& s) const { return along == Qt::Horizontal ? s.width() : s.height(); }
    bool sameLine(const QRect& a, const QRect& b) const {
        return along == Qt::Horizontal ? a.top() <= b.bottom() && b.top() <= a.bottom()
                                       : a.left() <= b.right() && b.left() <= a.right();
    }
    int reach(const std::vector<QRect>& boxes) const {
        int end = 0;
        for (const QRect& box : boxes) end = std::max(end, start(box) + length(box));
        return end;
    }
};

// Grows every caption to its size hint along `axis`; a child that grew since `before`
// (a caption, or a container fitted already) pushes what starts at or past its former end
// on the same line, keeping the gap between them, and the container grows to hold them.
void fitAlong(QWidget* container, const std::vector<QWidget*>& children, const std::vector<QRect>& before,
              const Axis& axis) {
    for (QWidget* child : children) {
        if (!isCaption(child) || axis.length(child->size()) >= axis.length(child->sizeHint())) continue;
        if (axis.along == Qt::Horizontal) child->resize(child->sizeHint().width(), child->height());
        else child->resize(child->width(), child->sizeHint().height());
    }

    std::vector<size_t> order(children.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return axis.start(before[a]) < axis.start(before[b]); });
    std::vector<int> at(children.size());
    for (size_t i = 0; i < children.size(); ++i) at[i] = axis.start(before[i]);
    for (size_t i : order) {
        const int oldEnd = axis.start(before[i]) + axis.length(before[i]);
        const int newEnd = at[i] + axis.length(children[i]->size());
        if (newEnd <= oldEnd) continue;
        for (size_t j = 0; j < children.size(); ++j)
            if (j != i && axis.start(before[j]) >= oldEnd && axis.sameLine(before[i], before[j]))
                at[j] = std::max(at[j], newEnd + axis.start(before[j]) - oldEnd);
    }
    std::vector<QRect> after;
    for (size_t i = 0; i < children.size(); ++i) {
        if (at[i] != axis.start(before[i]))
            children[i]->move(axis.along == Qt::Horizontal ? QPoint(at[i], children[i]->y())
                                                           : QPoint(children[i]->x(), at[i]));
        after.push_back(children[i]->geometry());
    }

    const int growth = axis.reach(after) - std::max(axis.reach(before), 0);
    if (growth <= 0 || axis.reach(after) <= axis.length(container->size())) return;
    const int length = axis.length(container->size()) + growth;
    if (axis.along == Qt::Horizontal) {
        if (container->minimumWidth() == container->maximumWidth()) container->setFixedWidth(length);
        else {
            container->setMinimumWidth(std::min(length, container->maximumWidth()));
            container->resize(length, container->height());
        }
    } else if (container->minimumHeight() == container->maximumHeight()) {
        container->setFixedHeight(length);
    } else {
        container->setMinimumHeight(std::min(length, container->maximumHeight()));
        container->resize(container->width(), length);
    }
}

// Fits the children of `container`, inner containers first.
void fit(QWidget* container) {
    std::vector<QWidget*> children;
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow()) children.push_back(child);
    std::vector<QRect> before;
    for (QWidget* child : children) before.push_back(child->geometry());
    for (QWidget* child : children) fit(child);
    if (container->layout() || children.empty()) return;
    fitAlong(container, children, before, Axis{Qt::Horizontal});
    // Across the rows, from where the widths left each child and where its height began.
    for (size_t i = 0; i < children.size(); ++i) {
        const QRect now = children[i]->geometry();
        before[i] = QRect(now.x(), before[i].y(), now.width(), before[i].height());
    }
    fitAlong(container, children, before, Axis{Qt::Vertical});
}

}  // namespace

void FitPlacedCaptions(QWidget* window) {
    if (window) fit(window);
}
