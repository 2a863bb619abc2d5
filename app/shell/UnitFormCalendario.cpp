/*
 * Builds the calendar tool as a top-level window with no owner that is deleted when closed. Its
 * copy and paste actions belong to the window itself, so their shortcuts work whichever child has
 * the focus. Esc closes it.
 */
#include "shell/UnitFormCalendario.h"

#include "ui_FormCalendario.h"

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

TFormCalendario::TFormCalendario(const std::function<void(QWidget*)>& translate)
    : QWidget(nullptr, Qt::Window), ui_(new Ui::TFormCalendario) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    addAction(ui_->EditCopy1);
    ui_->EditCopy1->setShortcutContext(Qt::WindowShortcut);
    connect(ui_->EditCopy1, &QAction::triggered, this, &TFormCalendario::EditCopy1Execute);
    // The standard paste: the clipboard's text into the text box that has the focus, which
    // here is only the navigator's year box; over the days it does nothing.
    addAction(ui_->EditPaste1);
    ui_->EditPaste1->setShortcutContext(Qt::WindowShortcut);
    connect(ui_->EditPaste1, &QAction::triggered, this, [this] {
        // A spin box edits through an inner QLineEdit; with any other widget focused, paste does
        // nothing.
        if (auto* box = qobject_cast<QAbstractSpinBox*>(focusWidget()))
            if (auto* edit = box->findChild<QLineEdit*>()) edit->paste();
    });
    if (translate) translate(this);
}

TFormCalendario::~TFormCalendario() = default;

QCalendarWidget* TFormCalendario::Navigator() const { return ui_->cxDateNavigator1; }

void TFormCalendario::EditCopy1Execute() {
    // The default locale is read at each copy, so the date follows the program's current language.
    QGuiApplication::clipboard()->setText(
        QLocale().toString(ui_->cxDateNavigator1->selectedDate(), QLocale::ShortFormat));
}

void TFormCalendario::keyPressEvent(QKeyEvent* event) {
    // Esc closes even with modifiers held, and the event goes no further.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
