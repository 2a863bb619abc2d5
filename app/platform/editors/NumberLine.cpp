/*
 * Serves the number editors of forms and grid cells alike. A validator keeps out characters no
 * number holds, and a refusal message is shown once for each step of the user's. A grid cell's
 * field is found by column in the dataset behind a DatasetModel, and that field decides whether
 * decimals are read. TakeNumberFromCell reads the text only after an edit: empty gives NULL, a
 * number gives its value, and anything else goes to SayNumberRefused and marks the editor refused.
 * The refused text is kept in a property on the line until control returns to the event loop, so
 * repeated commits within one step say it only once.
 */
#include "platform/editors/NumberLine.h"

#include "platform/data/Dataset.h"
#include "platform/data/Field.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/OpenCellEditors.h"
#include "shell/MessageDlg.h"

#include <QLineEdit>
#include <QModelIndex>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {
// The text refused in the user's step being handled.
const char* const kRefusedText = "refusedNumberText";
}  // namespace

void TakeOnlyNumberCharacters(QLineEdit& line) {
    const QLocale locale;
    // The locale's group separator and decimal point are escaped because a mark such as '.' has a
    // meaning inside a character class. The validator is parented to the line, so it goes when the
    // line does.
    line.setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[-+0-9.,eE\\s€%\u2212") + QRegularExpression::escape(locale.groupSeparator()) +
                           QRegularExpression::escape(locale.decimalPoint()) + QStringLiteral("]*")),
        &line));
}

void SayNumberRefused(QLineEdit& line, const TypedNumber& number, const QString& field) {
    const QString typed = line.text().trimmed();
    // Nothing is said while another refusal is under way, or when this same trimmed text was
    // refused earlier in this step.
    if (TypedValueRefusal::UnderWay() || line.property(kRefusedText).toString() == typed) return;
    TypedValueRefusal refusal;
    ShowMessageDlg(TypedNumberRefusal(number, typed, field), MsgKind::Error, MsgButtons::Ok);
    line.setProperty(kRefusedText, typed);
    // A zero-delay timer clears the remembered text once the step is over, so refusing the same
    // text in a later step says it again. The line is the timer's context, so the lambda never
    // runs on a destroyed line.
    QTimer::singleShot(0, &line, [line = &line] { line->setProperty(kRefusedText, QVariant()); });
}

QLineEdit* CreateNumberCellEditor(QWidget* parent) {
    auto* line = new QLineEdit(parent);
    line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TakeOnlyNumberCharacters(*line);
    return line;
}

void ShowNumberInCell(QLineEdit& line, const QVariant& value) {
    bool number = false;
    const double stored = value.toDouble(&number);
    // An invalid value, or one that is not a number, shows an empty line. Clearing the modified
    // flag lets TakeNumberFromCell tell a line that was only looked at from one that was edited.
    line.setText(value.isValid() && number ? EditedNumber(stored, QLocale()) : QString());
    line.setModified(false);
}

namespace {

const Field* cellField(const QModelIndex& index) {
    const auto* model = qobject_cast<const DatasetModel*>(index.model());
    const Dataset* rows = model ? model->GetDataset() : nullptr;
    // Null when the model is not a DatasetModel, when it has no dataset, or when the column lies
    // beyond the dataset's fields.
    return rows && index.column() < rows->fieldCount() ? rows->field(index.column()) : nullptr;
}

// A column of whole numbers takes no decimals.
NumberColumn columnOf(const QModelIndex& index) {
    const Field* field = cellField(index);
    return field && isWholeNumber(field->kind()) ? NumberColumn::Whole : NumberColumn::Real;
}

}  // namespace

bool CellHoldsNumbers(const QModelIndex& index) {
    const Field* field = cellField(index);
    return field && (field->kind() == FieldKind::Float || isWholeNumber(field->kind()));
}

bool TakeNumberFromCell(QLineEdit& line, const QModelIndex& index, QVariant& value) {
    // The cell's current value is the default, so an untouched editor writes back exactly what the
    // cell held.
    value = index.data(Qt::EditRole);
    if (!line.isModified()) return true;   // only looked at: the cell keeps what it holds
    const TypedNumber number = ReadTypedNumber(line.text(), QLocale(), columnOf(index));
    if (number.reading == TypedNumber::Reading::Empty) value = QVariant();
    else if (number.reading == TypedNumber::Reading::Number) value = number.value;
    // Every reading other than Empty or Number is refused. The column header names the field in
    // the message.
    if (number.reading == TypedNumber::Reading::Empty || number.reading == TypedNumber::Reading::Number) return true;
    SayNumberRefused(line, number, index.model()->headerData(index.column(), Qt::Horizontal).toString());
    OpenCellEditors::MarkRefused(&line);
    // False keeps the cell editor open so the text can be mended.
    return false;
}
