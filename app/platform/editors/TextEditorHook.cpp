/*
 * Keeps one process-wide hook, replaced by each SetPlainTextEditorHook call. Until a hook is
 * installed, PreparePlainTextEditor does nothing.
 */
#include "platform/editors/TextEditorHook.h"

namespace {
std::function<void(QPlainTextEdit&)>& installedHook() {
    static std::function<void(QPlainTextEdit&)> hook;
    return hook;
}
}  // namespace

void SetPlainTextEditorHook(std::function<void(QPlainTextEdit&)> hook) { installedHook() = std::move(hook); }

void PreparePlainTextEditor(QPlainTextEdit& editor) {
    if (installedHook()) installedHook()(editor);
}
