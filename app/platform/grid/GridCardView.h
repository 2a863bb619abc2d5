#pragma once
// The grid's card view: the rows of a GridView drawn as cards, one line per card row
// ("caption: value"), laid out in a row that wraps across the view. It shows the
// table's own model, so the table's sort and filter order and select the cards too,
// and the focused record is the same in both. The card rows are stored in an INI
// section by field name (shown, position), like the table's columns.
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

    void StoreLayout(IniFile& ini, const QString& section) const;
    void RestoreLayout(const IniFile& ini, const QString& section);   // nothing when the section is missing

    static constexpr int kIndent = 7;

signals:
    void CellDoubleClicked(const QString& field);   // the card row under the mouse

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Row {
        QString field;
        bool visible = true;
    };
    void relayout();
    GridView& table_;
    std::vector<Row> rows_;
};
