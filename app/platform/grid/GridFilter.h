#pragma once
// A grid's filter: items (column, operator, value, display text) joined all by AND or
// all by OR, kept in memory over the rows a source model already holds. LIKE compares
// the text a cell shows with a pattern where "%" stands for any text, without regard
// to case; the other operators compare the cell's typed value (Qt::EditRole), and a
// NULL cell is unequal to every value and neither less nor greater than any. The
// filter box shows the items as the user reads them: "Caption LIKE %x% O ...", the
// joining word in Spanish through Translate.
//
// Every change of the filter or of the source's rows makes the rows anew (a reset),
// so that a view over a hundred thousand rows redraws once instead of following each
// row that comes or goes. The rows are looked at in slices of a few milliseconds: the
// first with the change, the rest from the event loop, appended as they pass; rows the
// source appends (a source that lists in slices) are looked at as they come, in order.
#include <QAbstractProxyModel>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

// A source model that lists its rows in slices from the event loop, appending them.
class ListsInSlices {
public:
    virtual ~ListsInSlices() = default;
    virtual bool Listing() const = 0;   // rows are still to come
    virtual void ListAll() = 0;         // they come now
};

struct GridFilterItem {
    enum class Operator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Like };
    int column = 0;
    Operator op = Operator::Equal;
    QVariant value;
    QString displayText;
    QStringList likePieces;   // a LIKE pattern as LikePieces splits it
    // Decides for a row in place of comparing its cell, where the cell alone cannot tell
    // (a repeated event is within a period when one of its occurrences is).
    std::function<bool(int sourceRow)> test;
};

class GridFilterModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit GridFilterModel(QObject* parent = nullptr);

    std::function<QString(const QString&)> Translate = [](const QString& text) { return text; };
    // How long a slice of the filtering works; the clock is read every thousand rows, so 0
    // looks at a thousand a slice.
    qint64 SliceMs = 8;

    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;

    // Changes between BeginUpdate and EndUpdate, the source's new rows among them, refilter
    // once, at the end.
    void BeginUpdate();
    void EndUpdate();
    void Clear();                          // no items, AND, inactive
    void SetOr(bool joinedByOr);
    void Add(int column, GridFilterItem::Operator op, const QVariant& value, const QString& displayText,
             std::function<bool(int sourceRow)> test = {});
    void SetActive(bool active);
    bool Active() const { return active_; }
    const std::vector<GridFilterItem>& Items() const { return items_; }
    bool JoinedByOr() const { return or_; }

    // Each item's shown value as `translate` writes it anew (a language switch); what the
    // items match stays.
    void TranslateDisplayTexts(const std::function<QString(const GridFilterItem&)>& translate);

    // Whether source rows are still to be listed or looked at, and every row now (what an
    // export or a printout reads).
    bool Filtering() const;
    void FilterAll();

    // What the grid's filter box shows; empty when no item filters.
    QString FilterText() const;

signals:
    void FilterChanged();

private:
    bool accepts(int sourceRow) const;
    bool matches(const GridFilterItem& item, int sourceRow) const;
    void changed();
    void refilter();   // inside a reset
    void remake();     // the rows anew, told as a reset
    void filterSome(std::vector<int>& rows, qint64 budgetMs);
    void filterMore(qint64 budgetMs);   // a negative budget: every row left
    void sourceRowsInserted(int first, int last);
    bool looking() const;   // at source rows listed
    std::vector<int> rows_;   // the source rows shown, ascending
    int looked_ = 0;          // source rows looked at, from the first
    class QTimer* nextSlice_ = nullptr;
    std::vector<GridFilterItem> items_;
    bool or_ = false;
    bool active_ = false;
    int updating_ = 0;
    bool dirty_ = false;
};
