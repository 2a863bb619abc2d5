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

bool sameRow(const QRect& a, const QRect& b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); }

int reach(const std::vector<QRect>& boxes) {
    int right = 0;
    for (const QRect& box : boxes) right = std::max(right, box.x() + box.width());
    return right;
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

    for (QWidget* child : children)
        if (isCaption(child) && child->width() < child->sizeHint().width())
            child->resize(child->sizeHint().width(), child->height());

    // Left to right: a widget that grew pushes what starts at or past its former right edge
    // on the same row, keeping the gap between them.
    std::vector<size_t> order(children.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return before[a].x() < before[b].x(); });
    std::vector<int> x(children.size());
    for (size_t i = 0; i < children.size(); ++i) x[i] = before[i].x();
    for (size_t i : order) {
        const int oldEnd = before[i].x() + before[i].width();
        const int newEnd = x[i] + children[i]->width();
        if (newEnd <= oldEnd) continue;
        for (size_t j = 0; j < children.size(); ++j)
            if (j != i && before[j].x() >= oldEnd && sameRow(before[i], before[j]))
                x[j] = std::max(x[j], newEnd + before[j].x() - oldEnd);
    }
    std::vector<QRect> after;
    for (size_t i = 0; i < children.size(); ++i) {
        if (x[i] != before[i].x()) children[i]->move(x[i], children[i]->y());
        after.push_back(children[i]->geometry());
    }

    const int growth = reach(after) - std::max(reach(before), 0);
    if (growth <= 0 || reach(after) <= container->width()) return;
    const bool fixed = container->minimumWidth() == container->maximumWidth();
    const int width = container->width() + growth;
    if (fixed) container->setFixedWidth(width);
    else {
        container->setMinimumWidth(std::min(width, container->maximumWidth()));
        container->resize(width, container->height());
    }
}

}  // namespace

void FitPlacedCaptions(QWidget* window) {
    if (window) fit(window);
}
