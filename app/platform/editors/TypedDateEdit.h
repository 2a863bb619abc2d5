#pragma once
// One editor for a date, a time or both, as the user types them in the short form of the
// program's language (the default locale) or picks the day in a calendar that opens at
// the date shown, or today. Typed text is taken when the user presses Enter or leaves
// the editor; text that names no date or time is refused with a message and stays for
// the user to mend. An empty editor holds no value.
#include <QDateTime>
#include <QWidget>

class QLineEdit;
class QToolButton;

class TypedDateEdit : public QWidget {
    Q_OBJECT
public:
    enum class Shows { Date, Time, DateTime };
    explicit TypedDateEdit(Shows shows = Shows::Date, QWidget* parent = nullptr);
    explicit TypedDateEdit(QWidget* parent) : TypedDateEdit(Shows::Date, parent) {}   // a date, as forms place it

    // A QDate, QTime or QDateTime as the editor shows; invalid when empty.
    QVariant Value() const { return value_; }
    void SetValue(const QVariant& value);   // shows it; emits nothing
    QLineEdit* Line() const { return line_; }
    QToolButton* CalendarButton() const { return calendarButton_; }
    void SetReadOnly(bool readOnly);
    // Takes the typed text now (Enter and leaving do so too); false, with the message
    // shown once in a step of the user's and the cursor back in the editor, when it names
    // no date or time. Left for another field, the editor keeps the refused text and the
    // message, but the keys go to the field the user went to.
    bool Commit();
    bool HoldsUntakenText() const;    // typed and not taken yet
    bool HoldsRefusedText() const;    // typed, and naming no date or time
    QSize sizeHint() const override;   // a time editor is as wide as a time of the language

signals:
    void ValueEdited(const QVariant& value);   // the user typed or picked a new value

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString textOf(const QVariant& value) const;
    bool commit(bool keepFocus);
    QVariant parse(const QString& typed) const;
    void take(const QVariant& value);
    void showCalendar();
    Shows shows_;
    QLineEdit* line_;
    QToolButton* calendarButton_ = nullptr;
    QVariant value_;
    QString refusedText_;   // refused in the user's step being handled
};

// One refusal of a typed value at a time: while an editor says why it refuses its text
// and puts the cursor back, the editor the focus leaves meanwhile takes or refuses nothing,
// so the user reads one message and keeps what every field holds.
class TypedValueRefusal {
public:
    TypedValueRefusal() { ++underWay(); }
    ~TypedValueRefusal() { --underWay(); }
    TypedValueRefusal(const TypedValueRefusal&) = delete;
    TypedValueRefusal& operator=(const TypedValueRefusal&) = delete;
    static bool UnderWay() { return underWay() > 0; }

private:
    static int& underWay() {
        static int count = 0;
        return count;
    }
};

// A time editor as forms place it.
class TypedTimeEdit : public TypedDateEdit {
    Q_OBJECT
public:
    explicit TypedTimeEdit(QWidget* parent = nullptr) : TypedDateEdit(Shows::Time, parent) {}
};
