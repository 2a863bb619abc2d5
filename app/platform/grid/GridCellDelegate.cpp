/*
 * Picks, fills and reads back a cell's editor by what the cell's field holds, as a DatasetModel
 * describes it: a look-up list, a date, a number or plain text. createEditor chooses the widget,
 * setEditorData loads the stored EditRole value into it, and setModelData reads it back, leaving
 * the cell as it was when a date or number editor refuses its text. Cells of any other model, or
 * of a column past the dataset's fields, get Qt's own handling.
 */
#include "platform/grid/GridCellDelegate.h"

#include "platform/data/Dataset.h"
#include "platform/data/SqliteFunctions.h"
#include "platform/editors/ColumnTextLimit.h"
#include "platform/editors/ListBoxKeys.h"
#include "platform/editors/NumberLine.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/OpenCellEditors.h"

#include <QCollator>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Null when the model is not a DatasetModel, it has no dataset, or the column lies past the
// dataset's fields.
const Field* fieldOf(const QModelIndex& index) {
    const auto* model = qobject_cast<const DatasetModel*>(index.model());
    const Dataset* rows = model ? model->GetDataset() : nullptr;
    return rows && index.column() < rows->fieldCount() ? rows->field(index.column()) : nullptr;
}

// The static_cast holds because fieldOf returns a field only for a DatasetModel; an empty hash
// means the column is no look-up.
QHash<QString, QString> namesOf(const QModelIndex& index) {
    const Field* field = fieldOf(index);
    return field ? static_cast<const DatasetModel*>(index.model())->Lookup(field->name()) : QHash<QString, QString>();
}

}  // namespace

QWidget* GridCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Field* field = fieldOf(index);
    if (!field) return QStyledItemDelegate::createEditor(parent, option, index);
    // Look-up comes first, so a look-up column with number or date keys still edits as a list of
    // names.
    if (const QHash<QString, QString> names = namesOf(index); !names.isEmpty()) {
        // The names as the language sorts them, after an empty choice for none.
        std::vector<std::pair<QString, QString>> choices(names.keyValueBegin(), names.keyValueEnd());
        QCollator collator(collationLocale());
        std::sort(choices.begin(), choices.end(),
                  [&collator](const auto& a, const auto& b) { return collator.compare(a.second, b.second) < 0; });
        auto* combo = new QComboBox(parent);
        TypeToChoose(*combo);
        combo->addItem(QString());
        for (const auto& [key, name] : choices) combo->addItem(name, key);
        return combo;
    }
    if (field->kind() == FieldKind::Date || field->kind() == FieldKind::DateTime) {
        // A time of day that is stored stays in sight and in reach.
        const QVariant stored = index.data(Qt::EditRole);
        // A DateTime cell whose stored time is 00:00, or that holds nothing, opens as a date
        // alone.
        const bool timed = field->kind() == FieldKind::DateTime && stored.isValid() &&
                           stored.toDateTime().time() != QTime(0, 0);
        return new TypedDateEdit(timed ? TypedDateEdit::Shows::DateTime : TypedDateEdit::Shows::Date, parent);
    }
    if (CellHoldsNumbers(index)) return CreateNumberCellEditor(parent);
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    ColumnTextLimit::HoldCellEditor(editor, index);
    return editor;
}

namespace {
// Look-up columns edit in the combo box even when their keys are numbers, so they never take the
// number path below.
bool holdsNumbers(const QModelIndex& index) { return CellHoldsNumbers(index) && namesOf(index).isEmpty(); }
}  // namespace

void GridCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QVariant stored = index.data(Qt::EditRole);
    // No stored value, or a key missing from the names (findData gives -1), selects the empty
    // first choice.
    if (auto* combo = qobject_cast<QComboBox*>(editor); combo && !namesOf(index).isEmpty())
        combo->setCurrentIndex(stored.isValid() ? std::max(0, combo->findData(stored.toString())) : 0);
    else if (auto* date = qobject_cast<TypedDateEdit*>(editor))
        date->SetValue(stored);
    else if (auto* line = qobject_cast<QLineEdit*>(editor); line && holdsNumbers(index))
        ShowNumberInCell(*line, stored);
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void GridCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    QVariant value;
    if (auto* combo = qobject_cast<QComboBox*>(editor); combo && !namesOf(index).isEmpty()) {
        // The empty first choice carries no data, so picking it hands an invalid QVariant to the
        // model.
        value = combo->currentData();
    } else if (auto* date = qobject_cast<TypedDateEdit*>(editor)) {
        if (!date->Commit()) {   // refused with a message: the cell keeps its value
            OpenCellEditors::MarkRefused(editor);
            return;
        }
        value = date->Value();
    } else if (auto* line = qobject_cast<QLineEdit*>(editor); line && holdsNumbers(index)) {
        // A number the line refuses writes nothing, and the cell keeps its value.
        if (!TakeNumberFromCell(*line, index, value)) return;
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // Comparing first keeps an unchanged value from being written back to the model.
    if (value != index.data(Qt::EditRole)) model->setData(index, value, Qt::EditRole);
}
