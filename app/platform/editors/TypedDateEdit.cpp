#include "platform/editors/TypedDateEdit.h"

#include "platform/editors/RepositoryText.h"
#include "platform/editors/TypedDate.h"
#include "shell/MessageDlg.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TypedDateEdit::TypedDateEdit(Shows shows, QWidget* parent) : QWidget(parent), shows_(shows), line_(new QLineEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(line_);
    setFocusProxy(line_);
    line_->installEventFilter(this);
    if (shows_ != Shows::Time) {
        calendarButton_ = new QToolButton(this);
        calendarButton_->setObjectName(QStringLiteral("CalendarButton"));
        calendarButton_->setArrowType(Qt::DownArrow);
        calendarButton_->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(calendarButton_);
        connect(calendarButton_, &QToolButton::clicked, this, &TypedDateEdit::showCalendar);
    }
    connect(line_, &QLineEdit::returnPressed, this, [this] { Commit(); });
    connect(line_, &QLineEdit::textEdited, this, [this] { refusedText_.clear(); });
}

QString TypedDateEdit::textOf(const QVariant& value) const {
    if (!value.isValid()) return {};
    const QLocale locale;
    switch (shows_) {
    case Shows::Date: return locale.toString(value.toDate(), ShownDateFormat(locale));
    case Shows::Time: return locale.toString(value.toTime(), ShownTimeFormat(locale));
    case Shows::DateTime: {
        const QDateTime at = value.toDateTime();
        return locale.toString(at.date(), ShownDateFormat(locale)) + u' ' + locale.toString(at.time(), ShownTimeFormat(locale));
    }
    }
    return {};
}

void TypedDateEdit::SetValue(const QVariant& value) {
    value_ = value.isValid() && !value.isNull() ? value : QVariant();
    if (value_.isValid() && shows_ == Shows::Date) value_ = value_.toDate();
    if (value_.isValid() && shows_ == Shows::DateTime) value_ = value_.toDateTime();
    if (value_.isValid() && shows_ == Shows::Time) value_ = value_.toTime();
    line_->setText(textOf(value_));
    refusedText_.clear();
}

void TypedDateEdit::SetReadOnly(bool readOnly) {
    line_->setReadOnly(readOnly);
    if (calendarButton_) calendarButton_->setEnabled(!readOnly);
}

void TypedDateEdit::take(const QVariant& value) {
    const bool changed = value != value_;
    SetValue(value);
    if (changed) emit ValueEdited(value_);
}

bool TypedDateEdit::Commit() { return commit(true); }

// What `typed` names, in the short form of the program's language; invalid when nothing.
QVariant TypedDateEdit::parse(const QString& typed) const {
    const QLocale locale;
    QVariant parsed;
    if (shows_ == Shows::Date) {
        if (const auto date = ParseTypedDate(typed, locale)) parsed = *date;
    } else if (shows_ == Shows::Time) {
        if (const auto time = ParseTypedTime(typed, locale)) parsed = *time;
    } else {
        // The date, then a time after a space; a date alone keeps the time shown.
        const qsizetype space = typed.indexOf(u' ');
        const auto date = ParseTypedDate(space < 0 ? typed : typed.left(space), locale);
        const auto time = space < 0 ? std::optional<QTime>(value_.isValid() ? value_.toDateTime().time() : QTime(0, 0))
                                    : ParseTypedTime(typed.mid(space + 1), locale);
        if (date && time) parsed = QDateTime(*date, *time);
    }
    return parsed;
}

bool TypedDateEdit::HoldsUntakenText() const {
    return !line_->isReadOnly() && line_->text().trimmed() != textOf(value_);
}

bool TypedDateEdit::HoldsRefusedText() const {
    const QString typed = line_->text().trimmed();
    return HoldsUntakenText() && !typed.isEmpty() && !parse(typed).isValid();
}

bool TypedDateEdit::commit(bool keepFocus) {
    if (line_->isReadOnly() || TypedValueRefusal::UnderWay()) return true;
    const QString typed = line_->text().trimmed();
    if (typed == textOf(value_)) return true;
    if (typed.isEmpty()) {
        take(QVariant());
        return true;
    }
    // Enter and then the default button, or leaving the editor for OK, commit twice in one
    // step of the user's: the user reads about the refused text once in it.
    if (typed == refusedText_) {
        TypedValueRefusal refusal;
        if (keepFocus) line_->setFocus();
        return false;
    }
    const QVariant parsed = parse(typed);
    if (!parsed.isValid()) {
        TypedValueRefusal refusal;
        ShowMessageDlg(RepositoryText(shows_ == Shows::Time ? QStringLiteral("La hora introducida no es válida.")
                                                            : QStringLiteral("La fecha introducida no es válida.")) +
                           u' ' + typed,
                       MsgKind::Error, MsgButtons::Ok);
        refusedText_ = typed;
        QTimer::singleShot(0, this, [this] { refusedText_.clear(); });
        if (keepFocus) line_->setFocus();
        return false;
    }
    take(parsed);
    return true;
}

bool TypedDateEdit::eventFilter(QObject* watched, QEvent* event) {
    // Escape in the calendar closes the calendar alone: the window's own Escape (close,
    // asking about the changes) must not see it.
    if (watched->objectName() == QLatin1String("CalendarPopup") && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
        event->accept();
        return true;
    }
    // The editor is one widget to what holds it, as an item view's cell editor must be:
    // leaving it and Tab reach it, not only the line inside.
    if (watched == line_ && event->type() == QEvent::FocusOut && !TypedValueRefusal::UnderWay() && commit(false) &&
        !isAncestorOf(QApplication::focusWidget())) {
        QFocusEvent left(QEvent::FocusOut, static_cast<QFocusEvent*>(event)->reason());
        QApplication::sendEvent(this, &left);
    }
    if (watched == line_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The text is taken as the key leaves, not only when the focus has gone: a window
        // that is not the active one moves its focus without telling the line it lost it.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return !Commit() || QApplication::sendEvent(this, key);
    }
    if (watched == line_ && event->type() == QEvent::KeyPress && !line_->isReadOnly()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && key->modifiers() & Qt::AltModifier && calendarButton_) {
            showCalendar();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The calendar speaks the program's language and opens at the date shown, or today.
void TypedDateEdit::showCalendar() {
    if (!Commit()) return;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("CalendarPopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::Box);
    popup->installEventFilter(this);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    auto* calendar = new QCalendarWidget(popup);
    calendar->setLocale(QLocale());
    calendar->setFirstDayOfWeek(QLocale().firstDayOfWeek());
    const QDate shown = value_.isValid() ? value_.toDate() : QDate();
    calendar->setSelectedDate(shown.isValid() ? shown : QDate::currentDate());
    layout->addWidget(calendar);
    connect(calendar, &QCalendarWidget::activated, popup, [this, popup](const QDate& date) {
        if (shows_ == Shows::DateTime)
            take(QDateTime(date, value_.isValid() ? value_.toDateTime().time() : QTime(0, 0)));
        else
            take(date);
        popup->close();
    });
    connect(calendar, &QCalendarWidget::clicked, calendar, &QCalendarWidget::activated);
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    calendar->setFocus();
}

QSize TypedDateEdit::sizeHint() const {
    const QSize whole = QWidget::sizeHint();
    if (shows_ != Shows::Time) return whole;
    // The widest time of the day in the language's form and room for the cursor, with the
    // line's margins (two pixels a side of its own) and frame.
    const QString widest = textOf(QTime(22, 58)) + u'0';
    const QMargins margins = line_->textMargins() + line_->contentsMargins() + QMargins(2, 0, 2, 0);
    QStyleOptionFrame frame;
    frame.initFrom(line_);
    const QSize text(line_->fontMetrics().horizontalAdvance(widest) + margins.left() + margins.right(),
                     line_->sizeHint().height());
    return QSize(line_->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, text, line_).width(), whole.height());
}
