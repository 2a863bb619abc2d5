#pragma once
// The edit repository: the items by name (brimText, brimMoney, brimDate, ...), each
// giving a data-aware editor and a grid cell delegate with the same display format,
// so a date, an amount or a link behaves the same on every form and in every grid.
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

class DataEditor;
class QVariant;

// The names of the twenty items, in the repository's order.
QStringList RepositoryItemNames();
bool IsRepositoryItem(const QString& item);

// A new editor of the item (null for an unknown name); the caller binds it.
DataEditor* CreateRepositoryEditor(const QString& item, QWidget* parent = nullptr);

// What a grid cell of the item shows for `value` (invalid: NULL shows empty).
QString RepositoryDisplayText(const QString& item, const QVariant& value);

// A grid column's delegate: the item's display format, and in-place editing with the
// item's control. Combo box columns offer only their items; a line of text takes no more
// characters than its column holds.
class RepositoryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    RepositoryDelegate(const QString& item, QObject* parent = nullptr);
    QString Item() const { return item_; }
    void SetItems(const QStringList& items) { items_ = items; }
    QStringList Items() const { return items_; }
    // Checks a value as it is entered; a refused value leaves the cell as it was.
    using Validator = std::function<bool(const QVariant& value)>;
    void SetValidator(Validator validator) { validator_ = std::move(validator); }

    QString displayText(const QVariant& value, const QLocale& locale) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QString item_;
    QStringList items_;
    Validator validator_;
};
