#pragma once
// The grid's card view: the rows of a GridView drawn as cards, one line per card row
// ("caption: value"), laid out in a row that wraps across the view. It shows the
// table's own model, so the table's sort and filter order and select the cards too,
// and the focused record is the same in both. The card rows are stored in an INI
// section by field name (shown, position), like the table's columns.
// Where the table's cells may be edited, so may the cards' rows, with the table's editors:
// a click picks a card row, typing or F2 opens its editor in place, and so does a double
// click; Tab and Enter store the row and go on to the card's next row. Up and Down move
// between the rows of a card. Tab past a card's last row goes on to the next card, and past
// the last card's to the window's next control.
#include "platform/grid/RowKeySearch.h"

#include <QListView>
#include <QString>

#include <vector>

class GridView;
class IniFile;

class GridCardView : public QListView {
    Q_OBJECT
public:
    GridCardView(GridView& table, QWidget* parent = nullptr);

    // The card rows, in order, by field name; fields left out do not show on the cards.
    void SetRows(const std::vector<QString>& fields);
    void SetRowVisible(const QString& field, bool visible);
    void AddRow(const QString& field);      // at the end, unless the cards have it already
    // The model columns shown on each card, in their order.
    std::vector<int> ShownColumns() const;
    // The field of the card row at `point` (viewport coordinates), or empty.
    QString FieldAt(const QPoint& point) const;
    // The card row that typing edits, and its editor opened on the card of `row`.
    QString CurrentField() const;
    void EditField(int row, const QString& field);
    // Whether a key typed now goes into that card row: not after a click beside the cards.
    bool TakesTyping() const { return !noCardClicked_; }
    // Hands the value of an open editor to the dataset and closes the editor; false, with
    // the editor kept open, when the cell refused it (and said why).
    bool CommitEditing();
    // The cards in place of the table, or the table in place of the cards. An open editor is
    // settled first: when its cell refuses its text, nothing is switched and false comes back.
    // The view shown takes the record and the field being edited as its current cell, in sight,
    // and the keyboard when the view it replaces had it.
    bool ShowCards(bool shown);
    // A card row (a cell of another column than the cards') lies on its card.
    QRect visualRect(const QModelIndex& index) const override;
    // Keys typed into the cards (no editor opening on them) go to the next card whose
    // current card row begins with them, as RowKeySearch finds it.
    void keyboardSearch(const QString& search) override;

    void StoreLayout(IniFile& ini, const QString& section) const;
    void RestoreLayout(const IniFile& ini, const QString& section);   // nothing when the section is missing

    static constexpr int kIndent = 7;

signals:
    void CellDoubleClicked(const QString& field);   // the card row under the mouse, when it is not edited

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Editing a card edits its current row.
    using QListView::edit;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    struct Row {
        QString field;
        bool visible = true;
    };
    void relayout();
    int lineAt(const QPoint& point) const;   // -1 off the card rows
    QModelIndex fieldIndex(int row) const;   // the current card row's cell
    void showLine(const QModelIndex& field);
    bool editLineFrom(int row, int line, int step);
    void takeCell(const QModelIndex& cell);
    void handCellToTable(const QModelIndex& cell);
    GridView& table_;
    RowKeySearch keySearch_;
    std::vector<Row> rows_;
    int currentLine_ = 0;   // among the shown card rows
    bool noCardClicked_ = false;   // the last click fell on no card and no card was chosen since
    bool scrollPending_ = false;   // the current card is to be brought into view once laid out
};
