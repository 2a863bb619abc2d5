#pragma once
// The line a number is typed into, in a form's number editor and in a grid's cell alike:
// it takes only what a number may hold (digits, signs, both marks, an exponent, the
// currency and percent signs), and what it cannot read as the number typed is said once
// in a step of the user's, however often the step asks.
#include "platform/editors/TypedNumber.h"

#include <QVariant>

class QLineEdit;
class QModelIndex;
class QWidget;

void TakeOnlyNumberCharacters(QLineEdit& line);
void SayNumberRefused(QLineEdit& line, const TypedNumber& number, const QString& field);

// Whether a grid cell's column holds numbers, whole or not: its cells are typed into the
// number line, never into a spin box, which would swallow a decimal mark or a letter unsaid.
bool CellHoldsNumbers(const QModelIndex& index);
// A grid cell's editor for a number column, and its value: the number, or NULL when
// emptied; false when the text is refused (said, and the editor kept open to mend it).
QLineEdit* CreateNumberCellEditor(QWidget* parent);
void ShowNumberInCell(QLineEdit& line, const QVariant& value);
bool TakeNumberFromCell(QLineEdit& line, const QModelIndex& index, QVariant& value);
