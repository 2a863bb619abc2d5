/*
 * Installs an event filter, owned by the field, on a QDateTimeEdit. On a printable key press while
 * the whole text is selected, the filter moves the edit to its first section.
 */
#include "agenda/TypedDateTimeField.h"

#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

class TypeOverSelection : public QObject {
public:
    explicit TypeOverSelection(QDateTimeEdit* field) : QObject(field), field_(field) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != field_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (text.isEmpty() || !text.at(0).isPrint()) return false;
        QLineEdit* line = field_->findChild<QLineEdit*>();
        // A partial selection, or none, leaves the field's own cursor behaviour alone.
        if (!line || !line->hasSelectedText() || line->selectedText() != line->text()) return false;
        // The field types part by part: the first part takes the first digits.
        field_->setCurrentSectionIndex(0);
        field_->setSelectedSection(field_->sectionAt(0));
        // Returning false lets the field handle the key itself, now in the first section.
        return false;
    }

private:
    QDateTimeEdit* field_;
};

}  // namespace

void MakeTypedDateTimeField(QDateTimeEdit* field) {
    field->installEventFilter(new TypeOverSelection(field));
}
