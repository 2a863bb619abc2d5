#pragma once
// The agenda's printout: the period a view shows, laid out for its page as a paper
// calendar is, never as a picture of the screen. Every event of the period prints with
// its time and its text, wrapped; a day that holds more than its box makes the box grow,
// and the period goes on over further pages, under its column headings again. The room
// a page leaves over is shared among the boxes, so the period fills the printable area.
// Paper colours whatever the skin: black text, grey lines and headings on white.
//   Day (one day or several): a column per day under its date, a row per hour holding
//     the events that start in it, and a first row for all-day events and those that
//     began on an earlier day.
//   Week: the screen's arrangement, Monday to Wednesday on the left, Thursday to Sunday
//     on the right, Saturday and Sunday sharing a box.
//   Month: a column per weekday, a row per week, the days of other months shaded.
#include <QDateTime>
#include <QLocale>
#include <QPageLayout>

#include <vector>

class QPrinter;

// An event as it goes on paper, taken out of the store when the print is asked for.
struct PrintedEvent {
    QDateTime start, finish;
    bool allDay = false;
    QString text;   // as the calendar shows it
};

struct PrintedPeriod {
    enum class Layout { Day, Week, Month };
    Layout layout = Layout::Day;
    std::vector<QDate> days;                     // consecutive
    QString title;                               // the period as the window heads it
    QString allDayCaption;                       // the label of the day layout's first row
    std::vector<PrintedEvent> events;            // of the period, in start order
    QLocale locale;
};

// Across for several day columns and for the month; upright for one day and for the week.
QPageLayout::Orientation PeriodOrientation(const PrintedPeriod& period);
// Every page of the period on `printer`, as its page layout gives them.
void PaintPeriod(const PrintedPeriod& period, QPrinter& printer);
