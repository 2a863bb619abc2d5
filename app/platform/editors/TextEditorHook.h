#pragma once
// The program's say over the plain-text editors the repository makes (brimMemo and the
// pop-up editor of brimMemoPopup): the data module adds spell checking through it.
#include <functional>

class QPlainTextEdit;

void SetPlainTextEditorHook(std::function<void(QPlainTextEdit&)> hook);
// Runs the installed hook, if any, on a newly made editor.
void PreparePlainTextEditor(QPlainTextEdit& editor);
