#pragma once
// A grid's filter: items (column, operator, value, display text) joined all by AND or
// all by OR, kept in memory over the rows a source model already holds. LIKE compares
// the text a cell shows with a pattern where "%" stands for any text, without regard
// to case; the other operators compare the cell's typed value (Qt::EditRole), and a
// NULL cell is unequal to every value and neither less nor greater than any. The
// filter box shows the items as the user reads them: "Caption LIKE %x% OR ...".
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>

#include <vector>

struct GridFilterItem {
    enum class Operator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Like };
    int column = 0;
    Operator op = Operator::Equal;
    QVariant value;
    QString displayText;
};

class GridFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit GridFilterModel(QObject* parent = nullptr);

    // Changes between BeginUpdate and EndUpdate refilter once, at the end.
    void BeginUpdate();
    void EndUpdate();
    void Clear();                          // no items, AND, inactive
    void SetOr(bool joinedByOr);
    void Add(int column, GridFilterItem::Operator op, const QVariant& value, const QString& displayText);
    void SetActive(bool active);
    bool Active() const { return active_; }
    const std::vector<GridFilterItem>& Items() const { return items_; }
    bool JoinedByOr() const { return or_; }

    // What the grid's filter box shows; empty when no item filters.
    QString FilterText() const;
    // Whether `text` matches a LIKE `pattern` ("%" any text), ignoring case.
    static bool Like(const QString& text, const QString& pattern);

signals:
    void FilterChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool matches(const GridFilterItem& item, int sourceRow) const;
    void changed();
    std::vector<GridFilterItem> items_;
    bool or_ = false;
    bool active_ = false;
    int updating_ = 0;
    bool dirty_ = false;
};
