#include "platform/editors/RefusedFieldFocus.h"

#include "platform/editors/DataEditor.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>

namespace {

// An editor on a page not shown (a tab of the form) brings its page forward first.
void ShowPagesOf(QWidget* widget) {
    for (QWidget* child = widget, *parent = widget->parentWidget(); parent;
         child = parent, parent = parent->parentWidget())
        if (auto* pages = qobject_cast<QStackedWidget*>(parent); pages && pages->indexOf(child) >= 0) {
            // A tab's page through its tabs, so that the tab shown is the page's.
            if (auto* tabs = qobject_cast<QTabWidget*>(pages->parentWidget()); tabs && tabs->indexOf(child) >= 0)
                tabs->setCurrentWidget(child);
            else
                pages->setCurrentWidget(child);
        }
}

void PlaceCaretAtEnd(QWidget* control) {
    if (auto* line = qobject_cast<QLineEdit*>(control)) {
        line->deselect();
        line->end(false);
    } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
        text->moveCursor(QTextCursor::End);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        plain->moveCursor(QTextCursor::End);
    } else if (QLineEdit* inner = control->findChild<QLineEdit*>()) {   // an editable combo or spin box
        inner->deselect();
        inner->end(false);
    }
}

}  // namespace

bool FocusRefusedField(QWidget* form, const QString& field, QWidget* fallback) {
    QWidget* target = fallback;
    if (!field.isEmpty())
        for (DataEditor* editor : form->findChildren<DataEditor*>())
            if (editor->FieldName().compare(field, Qt::CaseInsensitive) == 0 && editor->Control()) {
                target = editor->Control();
                break;
            }
    if (!target) return false;
    ShowPagesOf(target);
    target->setFocus(Qt::OtherFocusReason);
    PlaceCaretAtEnd(target);
    return true;
}
