#pragma once
// The agenda's date navigator: two months side by side, weeks starting on Monday,
// the selected days highlighted and today framed. A click selects a day, a drag or a
// Shift+click a range of days; the arrows in the month titles page by one month.
// selectionChanged(S, F) follows every selection the user makes.
#include <QDate>
#include <QWidget>

#include <functional>

class DateNavigator : public QWidget {
    Q_OBJECT
public:
    explicit DateNavigator(QWidget* parent = nullptr);
    // The letter heading a weekday's column (1 Monday .. 7 Sunday): the stand-alone narrow
    // name, which every locale spells as a letter (the in-sentence one is a digit in some).
    static QString WeekdayInitial(const QLocale& locale, int dayOfWeek);

    QDate FirstDate() const { return firstDate_; }   // the first day of the left month
    void SetFirstDate(QDate date);                    // any day of the left month
    void SetSelection(QDate start, QDate finish);     // shown; no signal
    QDate SelectionStart() const { return start_; }
    QDate SelectionFinish() const { return finish_; }
    void SetToday(std::function<QDate()> today) { today_ = std::move(today); update(); }
    void SetBoldDays(std::function<bool(QDate)> bold) { bold_ = std::move(bold); update(); }

    QDate DateAt(QPoint position) const;              // invalid outside the day cells
    QRect DayRect(QDate date) const;                  // empty when not shown
    QSize sizeHint() const override;

signals:
    void selectionChanged(QDate start, QDate finish);
    void periodChanged(QDate firstDate);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect monthRect(int month) const;
    QDate gridStart(int month) const;
    int cellWidth() const;
    int cellHeight() const;
    QDate firstDate_;
    QDate start_, finish_, anchor_;
    bool dragging_ = false;
    std::function<QDate()> today_;
    std::function<bool(QDate)> bold_;
};
