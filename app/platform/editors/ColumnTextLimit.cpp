/*
 * Caps a QLineEdit at a column's width in characters. Apply() installs or replaces the validator,
 * Of() finds it again, and HoldCellEditor() does both for a grid cell's editor, reading the width
 * from the model. validate() then cuts each edit to fit, measured against the text last accepted.
 */
#include "platform/editors/ColumnTextLimit.h"

#include "platform/data/ColumnText.h"

#include <QLineEdit>
#include <QModelIndex>

ColumnTextLimit* ColumnTextLimit::Apply(QLineEdit* line, int characters) {
    ColumnTextLimit* limit = Of(line);
    // Same width: the existing validator stays, with its accepted text.
    if (limit && limit->characters_ == characters) return limit;
    // A width of 0 or less removes the limit: the line gets a null validator.
    limit = characters > 0 ? new ColumnTextLimit(characters, line) : nullptr;
    if (limit) limit->accepted_ = line->text();
    line->setValidator(limit);
    return limit;
}

ColumnTextLimit* ColumnTextLimit::Of(const QLineEdit* line) {
    return qobject_cast<ColumnTextLimit*>(const_cast<QValidator*>(line->validator()));
}

void ColumnTextLimit::HoldCellEditor(QWidget* editor, const QModelIndex& cell) {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) return;
    if (const ColumnTextLimit* limit = Apply(line, cell.data(WidthRole).toInt()))
        limit->Showing(cell.data(Qt::EditRole).toString());
}

// What was added ends at the cursor: the characters past the room are cut from there back.
QValidator::State ColumnTextLimit::validate(QString& input, int& pos) const {
    // A longer accepted text raises the room to its own length, so 12 stored characters in a
    // 10-character column may shrink but never grow.
    const qsizetype room = std::max<qsizetype>(characters_, CharacterCount(accepted_));
    qsizetype excess = CharacterCount(input) - room;
    if (excess > 0) {
        const QString before = input.left(pos);
        // Example: input "abcXYZdef", pos 6, room 6 gives excess 3. "abcXYZ" is cut to "abc",
        // excess falls to 0, input becomes "abcdef" and pos becomes 3.
        const QString kept = CutToCharacters(before, std::max<qsizetype>(0, CharacterCount(before) - excess));
        excess -= CharacterCount(before) - CharacterCount(kept);
        QString after = input.mid(pos);
        // The tail is cut only when the text before the cursor could not absorb the whole excess.
        if (excess > 0) after = CutToCharacters(after, CharacterCount(after) - excess);
        input = kept + after;
        pos = int(kept.size());
    }
    accepted_ = input;
    // The input is shortened rather than refused.
    return Acceptable;
}
