#pragma once
// The cells of an editable grid as the user types into them: a date column takes its date
// as every date editor does (typed in the short form of the program's language, or picked
// in the calendar; a date that names no day is refused with a message and the cell keeps
// its value); a number column, whole or decimal, takes its number as every number editor does (refused in
// words, never read as another number); a look-up column offers the names it shows and stores the key of the one
// chosen; any other column edits with Qt's own editor for its value, a line of text taking
// no more characters than its column holds.
#include <QStyledItemDelegate>

class GridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};
