/*
 * A calendar widget that draws kMonths consecutive months side by side, each with a title bar, a
 * weekday row and a six-row day grid that starts on Monday. firstDate_ holds the first day of the
 * left month. DayRect and DateAt share gridStart, monthRect and the cell sizes, so painting and
 * hit-testing agree. Clicks near the outer title edges page by a month and emit periodChanged.
 * Pressing and dragging over days sets start_ and finish_ from anchor_, and selectionChanged is
 * emitted only on release. today_ gives the date ringed in red, and bold_ decides which days are
 * bold.
 */
#include "DateNavigator.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The day grid starts below the title and weekday rows, at y = 22 + 18 = 40.
constexpr int kTitle = 22;
constexpr int kWeekDayRowHeight = 18;
constexpr int kMonths = 2;
}

DateNavigator::DateNavigator(QWidget* parent) : QWidget(parent) {
    today_ = [] { return QDate::currentDate(); };
    const QDate today = today_();
    firstDate_ = QDate(today.year(), today.month(), 1);
    start_ = finish_ = today;
    setMouseTracking(false);
}

QSize DateNavigator::sizeHint() const {
    // A cell is two digits wide plus 10 px; each month adds 12 px for its side margins.
    const int w = fontMetrics().horizontalAdvance(QStringLiteral("00")) + 10;
    return {kMonths * (7 * w + 12), kTitle + kWeekDayRowHeight + 6 * (fontMetrics().height() + 4) + 6};
}

void DateNavigator::SetFirstDate(QDate date) {
    if (!date.isValid()) return;
    // Normalised to the 1st, so any date in the month names the same period, and repeating it
    // neither repaints nor emits.
    const QDate first(date.year(), date.month(), 1);
    if (first == firstDate_) return;
    firstDate_ = first;
    update();
    emit periodChanged(firstDate_);
}

void DateNavigator::SetSelection(QDate start, QDate finish) {
    // Swapped so that start_ <= finish_ whichever way the drag went; no signal here, as
    // mouseReleaseEvent emits.
    start_ = std::min(start, finish);
    finish_ = std::max(start, finish);
    update();
}

QRect DateNavigator::monthRect(int month) const {
    const int w = width() / kMonths;
    return {month * w, 0, w, height()};
}

// 4 px margin on each side, shared among 7 columns: a width of 300 gives (150 - 8) / 7 = 20; never
// below 1, since DateAt divides by it.
int DateNavigator::cellWidth() const { return std::max(1, (width() / kMonths - 8) / 7); }
int DateNavigator::cellHeight() const { return std::max(1, (height() - kTitle - kWeekDayRowHeight) / 6); }

QDate DateNavigator::gridStart(int month) const {
    const QDate first = firstDate_.addMonths(month);
    // dayOfWeek runs 1 (Monday) to 7: a month starting on Wednesday steps back 2 days, into the
    // month before.
    return first.addDays(-(first.dayOfWeek() - 1));
}

QRect DateNavigator::DayRect(QDate date) const {
    for (int m = 0; m < kMonths; ++m) {
        const QDate first = firstDate_.addMonths(m);
        if (date.year() != first.year() || date.month() != first.month()) continue;
        // For a month starting on Wednesday, the 1st has offset 2 (column 2, row 0) and the 31st
        // has offset 32 (column 4, row 4).
        const qint64 offset = gridStart(m).daysTo(date);
        const QRect r = monthRect(m);
        return {r.left() + 4 + int(offset % 7) * cellWidth(), kTitle + kWeekDayRowHeight + int(offset / 7) * cellHeight(),
                cellWidth(), cellHeight()};
    }
    // A date outside the shown months gives an empty rect.
    return {};
}

QDate DateNavigator::DateAt(QPoint p) const {
    for (int m = 0; m < kMonths; ++m) {
        const QRect r = monthRect(m);
        if (!r.contains(p) || p.y() < kTitle + kWeekDayRowHeight) continue;
        const int column = (p.x() - r.left() - 4) / cellWidth();
        const int row = (p.y() - kTitle - kWeekDayRowHeight) / cellHeight();
        // Points right of the seventh column or below the sixth row are no day.
        if (column < 0 || column > 6 || row > 5) return {};
        const QDate date = gridStart(m).addDays(row * 7 + column);
        const QDate first = firstDate_.addMonths(m);
        // Grid cells holding days of a neighbouring month are blank when painted and give no date.
        return date.month() == first.month() ? date : QDate();
    }
    return {};
}

QString DateNavigator::WeekdayInitial(const QLocale& locale, int dayOfWeek) {
    // paintEvent passes 1..7 for Monday..Sunday, matching the grid's columns.
    return locale.standaloneDayName(dayOfWeek, QLocale::NarrowFormat);
}

void DateNavigator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QLocale locale;
    // With no today_, a null date matches no cell and nothing is ringed.
    const QDate today = today_ ? today_() : QDate();
    for (int m = 0; m < kMonths; ++m) {
        const QRect r = monthRect(m);
        const QDate first = firstDate_.addMonths(m);
        const QRect title(r.left() + 1, 1, r.width() - 2, kTitle - 2);
        p.fillRect(title, palette().button());
        p.setPen(palette().buttonText().color());
        p.drawText(title, Qt::AlignCenter, locale.standaloneMonthName(first.month()) + u' ' + QString::number(first.year()));
        // Arrows only on the outer ends: back on the first month's title, forward on the last.
        if (m == 0) p.drawText(title.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("◀"));
        if (m == kMonths - 1) p.drawText(title.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("▶"));
        for (int d = 0; d < 7; ++d) {
            const QRect cell(r.left() + 4 + d * cellWidth(), kTitle, cellWidth(), kWeekDayRowHeight);
            p.drawText(cell, Qt::AlignCenter, WeekdayInitial(locale, d + 1));
        }
        p.drawLine(r.left() + 4, kTitle + kWeekDayRowHeight - 1, r.left() + 4 + 7 * cellWidth(), kTitle + kWeekDayRowHeight - 1);
        for (QDate date = first; date.month() == first.month(); date = date.addDays(1)) {
            const QRect cell = DayRect(date);
            const bool selected = date >= start_ && date <= finish_;
            if (selected) p.fillRect(cell.adjusted(1, 1, -1, -1), palette().highlight());
            if (date == today) {
                p.setPen(QPen(QColor(0xc0, 0x30, 0x30), 1));
                p.drawRect(cell.adjusted(1, 1, -2, -2));
            }
            QFont font = p.font();
            // With no bold_, no day is bold.
            font.setBold(bold_ && bold_(date));
            p.setFont(font);
            p.setPen(selected ? palette().highlightedText().color() : palette().text().color());
            p.drawText(cell, Qt::AlignCenter, QString::number(date.day()));
        }
        // Reset so the next month's title and weekday row are not drawn bold.
        QFont plain = p.font();
        plain.setBold(false);
        p.setFont(plain);
    }
}

void DateNavigator::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (at.y() < kTitle) {
        const int m = at.x() / std::max(1, width() / kMonths);
        // Only the outer 30 px of the title bar act as arrows; clicks anywhere else in a title do
        // nothing.
        if (m == 0 && at.x() < monthRect(0).left() + 30) SetFirstDate(firstDate_.addMonths(-1));
        else if (m == kMonths - 1 && at.x() > monthRect(m).right() - 30) SetFirstDate(firstDate_.addMonths(1));
        return;
    }
    const QDate date = DateAt(at);
    if (!date.isValid()) return;
    // Shift extends from the earlier anchor; without Shift, or before any day was clicked, the
    // clicked day becomes the anchor.
    if (!(event->modifiers() & Qt::ShiftModifier) || !anchor_.isValid()) anchor_ = date;
    SetSelection(anchor_, date);
    // Set only after a click on a real day, so a press in the margins starts no drag.
    dragging_ = true;
}

void DateNavigator::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const QDate date = DateAt(event->position().toPoint());
    // Moving over blanks or margins keeps the last range rather than clearing it.
    if (date.isValid()) SetSelection(anchor_, date);
}

void DateNavigator::mouseReleaseEvent(QMouseEvent*) {
    if (!dragging_) return;
    dragging_ = false;
    // Emitted once per press and release with the final range, even when it did not change.
    emit selectionChanged(start_, finish_);
}
