#pragma once
// After a refused save the user goes on typing in the field the message named: its editor
// takes the focus with the caret after its text, nothing selected, so the next key adds
// to what was typed instead of replacing it.
#include <QString>

class QWidget;

// The data editor inside `form` bound to `field` (any case), or `fallback` when none is.
// False when there is nothing to focus.
bool FocusRefusedField(QWidget* form, const QString& field, QWidget* fallback = nullptr);
