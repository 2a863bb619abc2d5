#pragma once
// Draws a grid cell that holds RTF (text or bytes) as the rich text they describe, and asks for a
// row tall enough to show all of it at the column's width. Documents are read once per
// content and kept in a small cache, so scrolling does not parse again.
#include <QStyledItemDelegate>

class RtfCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
