#pragma once
// The small customisation windows of the grid and the layout control: one content
// widget above OK and Cancel, shown modally.
class QDialog;
class QWidget;

// Puts `content` above the two buttons of `dialog` and runs it; true on OK.
bool ExecOkCancel(QDialog& dialog, QWidget* content);
