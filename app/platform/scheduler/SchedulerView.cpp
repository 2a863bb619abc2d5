/*
 * Draws the scheduler's calendar and turns mouse, key and menu input into requests to the owning
 * SchedulerControl. The day view has an hour ruler, one column per selected day, a day header and
 * an all-day band; week and month views draw one cell per day. Geometry is worked out again on
 * every paint and every input event from the owner's selected days and shown occurrences, so what
 * is drawn and what is hit-tested always come from the same layout. A drag is remembered at the
 * press and applied only on release, through MoveEvent. The selection is kept as an event ID and a
 * start time rather than as a reference, so it survives the rebuilding of the occurrence list.
 */
#include "SchedulerView.h"

#include "platform/scheduler/EventLayout.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/scheduler/WallTime.h"
#include "platform/shell/SkinPalette.h"

#include <QContextMenuEvent>
#include <QFontInfo>
#include <QLocale>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>

#include <cmath>

namespace {

// Width in pixels of the hour ruler. Day-view columns begin at kEdge + kRuler, and a press left of
// that point hits no cell.
constexpr int kRuler = 48;
constexpr int kEdge = 16;   // the strips at the left and right that hold the navigation buttons
// Height of the day titles and of the month's weekday-name row.
constexpr int kHeader = 22;
// Height of one all-day band row. dayGeometry caps the band at four rows, and Items draws at most
// four band events.
constexpr int kBandRow = 18;
// Height of one text line. It sets the row pitch in cells, the minimum height of an item and the
// threshold for wrapping text.
constexpr int kLine = 17;
// Width of the state stripe at an item's left edge. The icons and text start after it.
constexpr int kStateBar = 5;

// The agenda's amber marks the hours and today, laid over the skin's own colours: a dark
// skin keeps a dark agenda and the texts drawn on it stay legible.
QColor Amber(const QColor& under, double amount) { return MixedColour(under, QColor(0xff, 0xc8, 0x30), amount); }

// Timed events that stay within one day go in the hours; the rest in the all-day band.
bool inHours(const EventOccurrence& o) {
    // An all-day event goes to the band even when its times fit inside one day. An occurrence with
    // no event falls through to the time test.
    if (o.event && o.event->AllDay()) return false;
    // A finish at exactly the next midnight still counts as within the day. For example,
    // 10:00–24:00 goes in the hours, but 22:00–01:00 goes to the band.
    return o.finish <= WallTime(o.start.date().addDays(1));
}

QDate lastDay(const EventOccurrence& o) { return LastDayCovered(o.start, o.finish); }

}  // namespace

// The width between the navigation buttons' strips, where the days are drawn: the buttons
// never cover an event's text.
int SchedulerView::areaWidth() const { return std::max(0, width() - 2 * kEdge); }

// StrongFocus lets Return and Delete reach keyPressEvent after a click on the view.
SchedulerView::SchedulerView(SchedulerControl& owner) : QWidget(&owner), owner_(owner) {
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    previous_ = new QToolButton(this);
    previous_->setObjectName(QStringLiteral("NavigationPrevious"));
    previous_->setText(QStringLiteral("◀"));
    next_ = new QToolButton(this);
    next_->setObjectName(QStringLiteral("NavigationNext"));
    next_->setText(QStringLiteral("▶"));
    // The buttons never take focus, so clicking one leaves the keys working on the view. Each
    // button is exactly kEdge wide, which fills its strip.
    for (QToolButton* b : {previous_, next_}) {
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(kEdge, 48);
    }
    connect(previous_, &QToolButton::clicked, this, [this] { owner_.GoToNextEvent(-1); });
    connect(next_, &QToolButton::clicked, this, [this] { owner_.GoToNextEvent(+1); });
}

// The buttons sit at the edges and the vertical middle, so every resize has to place them again.
void SchedulerView::resizeEvent(QResizeEvent*) { PlaceButtons(); }

void SchedulerView::PlaceButtons() {
    // The buttons are centred vertically. For a height of 300 and a button height of 48, y = 126.
    const int y = (height() - previous_->height()) / 2;
    previous_->move(0, y);
    next_->move(width() - next_->width(), y);
}

// Geometry -----------------------------------------------------------------------------

SchedulerView::DayGeometry SchedulerView::dayGeometry(const std::vector<EventOccurrence>& shown) const {
    // The hour range only widens from DayGeometry's starting values: each timed event can pull
    // firstHour earlier or lastHour later.
    DayGeometry g;
    int bandRows = 0;
    for (const EventOccurrence& o : shown) {
        if (inHours(o)) {
            g.firstHour = std::min(g.firstHour, o.start.time().hour());
            // An event that runs into the next day is drawn to the end of its start day. Treating
            // its end as 23:59 makes lastHour 24.
            const QTime end = o.finish.date() > o.start.date() ? QTime(23, 59) : o.finish.time();
            // A partial hour is rounded up, then capped at 24. A finish at 14:30 gives 15; a
            // finish at 14:00 gives 14.
            g.lastHour = std::max(g.lastHour, std::min(24, end.hour() + (end.minute() > 0 ? 1 : 0)));
        } else {
            ++bandRows;
        }
    }
    // The band keeps one row even when it is empty. With six band events it shows four rows: 4 ×
    // 18 + 4 = 76 px.
    const int band = std::max(1, std::min(bandRows, 4)) * kBandRow + 4;
    g.header = QRect(kEdge + kRuler, 0, areaWidth() - kRuler, kHeader);
    g.allDay = QRect(kEdge + kRuler, kHeader, areaWidth() - kRuler, band);
    g.hours = QRect(kEdge + kRuler, kHeader + band, areaWidth() - kRuler, height() - kHeader - band);
    // This counts the slots over the shown hours. For 8 to 18 that is 600 minutes divided by
    // kSlotMinutes. The count is kept at least 1 so the division below never sees zero.
    const int slotCount = std::max(1, (g.lastHour - g.firstHour) * 60 / kSlotMinutes);
    // slotHeight may be fractional, which lets the hours fill the area exactly. It is never below
    // 1 px.
    g.slotHeight = std::max(1.0, double(g.hours.height()) / slotCount);
    return g;
}

std::vector<QRect> SchedulerView::weekCells() const {
    const auto& days = owner_.SelectedDays();
    std::vector<QRect> cells;
    // The week view is a fixed seven-cell layout in two columns of three rows. Any day past the
    // seventh gets no cell.
    if (owner_.CurrentView() == SchedulerControl::ViewType::Week) {
        // Monday to Wednesday on the left, Thursday and Friday on the right over a
        // cell that Saturday and Sunday share.
        const int w = areaWidth() / 2, h = height() / 3;
        for (size_t i = 0; i < days.size() && i < 7; ++i) {
            const int column = i < 3 ? 0 : 1;
            // Thursday goes to row 0 and Friday to row 1. Saturday and Sunday both clamp to row 2.
            const int row = i < 3 ? int(i) : std::min(int(i) - 3, 2);
            QRect cell(kEdge + column * w, row * h, w, h);
            // Saturday takes the upper half of the shared third cell on the right.
            if (i == 5) cell.setHeight(h / 2);
            // Sunday takes the rest, h - h/2, so an odd height loses no pixel. With h = 101,
            // Saturday gets 50 px and Sunday gets 51 px starting at 2h + 50.
            if (i == 6) cell = QRect(kEdge + w, 2 * h + h / 2, w, h - h / 2);
            cells.push_back(cell);
        }
        return cells;
    }
    // The number of weeks rounds up, with at least one. For example, 35 days gives 5 and 31 days
    // also gives 5.
    const int weeks = std::max(1, int((days.size() + 6) / 7));
    const int top = kHeader;
    const int w = areaWidth() / 7, h = (height() - top) / weeks;
    for (size_t i = 0; i < days.size(); ++i)
        cells.emplace_back(kEdge + int(i % 7) * w, top + int(i / 7) * h, w, h);
    return cells;
}

QRect SchedulerView::DayRect(QDate day) const {
    const auto& days = owner_.SelectedDays();
    // A day that is not among the selected days gives a null rect. SlotRect passes that on.
    const auto it = std::find(days.begin(), days.end(), day);
    if (it == days.end()) return {};
    const int i = int(it - days.begin());
    // Outside the day view, the day's rect is its cell from weekCells.
    if (owner_.CurrentView() != SchedulerControl::ViewType::Day) return weekCells()[size_t(i)];
    const int columns = int(days.size());
    const int w = (areaWidth() - kRuler) / columns;
    // A day-view column runs the full height, from the header down through the band and the hours.
    return {kEdge + kRuler + i * w, 0, w, height()};
}

QRect SchedulerView::SlotRect(const Slot& slot) const {
    const QRect day = DayRect(slot.day);
    // In week and month views, a slot is the whole cell.
    if (day.isNull() || owner_.CurrentView() != SchedulerControl::ViewType::Day) return day;
    const DayGeometry g = dayGeometry(owner_.ShownOccurrences());
    // A slot with an invalid time means the day's part of the all-day band.
    if (!slot.time.isValid()) return {day.left(), g.allDay.top(), day.width(), g.allDay.height()};
    const int fromFirst = (slot.time.hour() - g.firstHour) * 60 + slot.time.minute();
    // The integer division snaps the time to the start of its slot. For example, 9:50 with a first
    // hour of 8 is 110 minutes, which lands in slot 110 / kSlotMinutes.
    const int top = g.hours.top() + int(fromFirst / kSlotMinutes * g.slotHeight);
    // The extra pixel lets the highlight cover the grid line below the slot.
    return {day.left(), top, day.width(), int(g.slotHeight) + 1};
}

std::vector<SchedulerView::Item> SchedulerView::Items() const {
    const auto& days = owner_.SelectedDays();
    std::vector<Item> items;
    if (days.empty()) return items;
    if (owner_.CurrentView() == SchedulerControl::ViewType::Day) {
        const std::vector<EventOccurrence>& shown = owner_.ShownOccurrences();
        const DayGeometry g = dayGeometry(shown);
        const int columns = int(days.size());
        const int w = (areaWidth() - kRuler) / columns;
        int bandRow = 0;
        std::vector<std::vector<size_t>> perDay(days.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            const EventOccurrence& o = shown[i];
            if (inHours(o)) {
                // A timed event goes to the column of its start date. One that starts before or
                // after the selected days is not drawn.
                const qint64 column = days.front().daysTo(o.start.date());
                if (column >= 0 && column < columns) perDay[size_t(column)].push_back(i);
                continue;
            }
            // Only the first four band events get a row. Any further ones are left out of the day
            // view.
            if (bandRow >= 4) continue;
            // A band event is clipped to the shown days. One that began earlier starts at column
            // 0; one that ends later stops at the last column.
            const int first = int(std::max<qint64>(0, days.front().daysTo(o.start.date())));
            const int last = int(std::min<qint64>(columns - 1, days.front().daysTo(lastDay(o))));
            // Each band event takes a row of its own across its columns. The row is inset 2 px on
            // every side.
            items.push_back({o, QRect(kEdge + kRuler + first * w + 2, g.allDay.top() + 2 + bandRow * kBandRow,
                                      (last - first + 1) * w - 4, kBandRow - 2)});
            ++bandRow;
        }
        // Pixels per minute. It turns minutes since firstHour into y positions.
        const double minuteHeight = g.slotHeight / kSlotMinutes;
        for (int column = 0; column < columns; ++column) {
            for (const EventLane& lane : LayOutDay(shown, perDay[size_t(column)])) {
                const EventOccurrence& o = shown[lane.occurrence];
                const int startMinutes = o.start.time().hour() * 60 + o.start.time().minute() - g.firstHour * 60;
                // An event that ends on a later date is drawn down to midnight.
                const int endMinutes = o.finish.date() > o.start.date()
                    ? (24 - g.firstHour) * 60 : o.finish.time().hour() * 60 + o.finish.time().minute() - g.firstHour * 60;
                const int top = g.hours.top() + int(std::lround(startMinutes * minuteHeight));
                // Each event is at least 15 minutes tall. After that, the rect is also kept at
                // least kLine high.
                const int bottom = g.hours.top() + int(std::lround(std::max(endMinutes, startMinutes + 15) * minuteHeight));
                // LayOutDay puts overlapping events side by side in lanes. The column's width,
                // less 8 px, is split equally among them.
                const int laneWidth = (w - 8) / lane.lanes;
                items.push_back({o, QRect(kEdge + kRuler + column * w + 6 + lane.lane * laneWidth, top + 1, laneWidth - 1,
                                          std::max(kLine, bottom - top - 1))});
            }
        }
        return items;
    }
    std::vector<int> hidden;
    // Week and month views lay out from the spans. The hidden counts are not needed here.
    return cellItems(hidden);
}

namespace {

// Milliseconds in a day.
constexpr qint64 kDayMs = 86400000;

// This is floor division, so times before the epoch land on the right day. For example, -1 ms
// gives day -1, not 0, and exactly -kDayMs also gives -1.
qint64 dayOfMSecs(qint64 msecs) { return msecs / kDayMs - (msecs % kDayMs < 0 ? 1 : 0); }

}  // namespace

// A month of many series is laid out from its occurrences' numbers: a day is counted from
// the wall time's milliseconds, and a record is made only for what is drawn.
std::vector<SchedulerView::Item> SchedulerView::cellItems(std::vector<int>& hidden) const {
    const auto& days = owner_.SelectedDays();
    const std::vector<QRect> cells = weekCells();
    std::vector<Item> items;
    std::vector<int> used(days.size(), 0);
    hidden.assign(days.size(), 0);
    // Day numbers are counted from the first shown day's wall time in milliseconds, the same scale
    // as the spans' start and finish.
    const qint64 firstDay = dayOfMSecs(WallTime(days.front()).toMSecsSinceEpoch());
    const qint64 lastShown = qint64(days.size()) - 1;
    for (const EventStorage::OccurrenceSpan& o : owner_.ShownSpans()) {
        // A negative startDay means the span began before the first shown day.
        const qint64 startDay = dayOfMSecs(o.start) - firstDay;
        // An end at midnight belongs to the day before, and no span ends before its first day.
        const bool atMidnight = o.finish > o.start && o.finish % kDayMs == 0;
        // A finish at 00:00 of day 3 makes day 2 the last day. A zero-length span at midnight
        // keeps its start day because of the max.
        const qint64 endDay = std::max(startDay, dayOfMSecs(o.finish) - firstDay - (atMidnight ? 1 : 0));
        // The span is clipped to the shown days. Each day it covers is handled on its own.
        for (qint64 d = std::max<qint64>(startDay, 0); d <= endDay && d <= lastShown; ++d) {
            const size_t i = size_t(d);
            const QRect cell = cells[i];
            // Rows stack below the cell's title line.
            const int top = cell.top() + kLine + 2 + used[i] * kLine;
            // A row that would cross the cell's bottom is counted as hidden for that day only. The
            // same span may still be drawn on other days.
            if (top + kLine > cell.bottom()) {
                ++hidden[i];
                continue;
            }
            ++used[i];
            // An occurrence record is made only for a row that is drawn.
            items.push_back({owner_.Storage()->Storage().OccurrenceOf(o), QRect(cell.left() + 3, top, cell.width() - 6, kLine - 1)});
        }
    }
    return items;
}

// The mark sits at the left of the cell's title, which the day's name leaves free, so that
// it covers no event.
std::vector<SchedulerView::MoreMark> SchedulerView::MoreMarks() const {
    std::vector<MoreMark> marks;
    const auto& days = owner_.SelectedDays();
    // The day view has no marks: its band and hours never count anything as hidden.
    if (days.empty() || owner_.CurrentView() == SchedulerControl::ViewType::Day) return marks;
    std::vector<int> hidden;
    // The layout is run again here only for its per-day hidden counts.
    cellItems(hidden);
    const std::vector<QRect> cells = weekCells();
    for (size_t i = 0; i < days.size(); ++i) {
        if (hidden[i] == 0) continue;
        // The mark is as wide as its "+N" text plus 8 px.
        const int width = fontMetrics().horizontalAdvance(QStringLiteral("+%1").arg(hidden[i])) + 8;
        marks.push_back({days[i], hidden[i], QRect(cells[i].left() + 2, cells[i].top() + 2, width, kLine - 2)});
    }
    return marks;
}

bool SchedulerView::CellAt(QPoint p, QDate& day, QTime& time, bool& allDay) const {
    const auto& days = owner_.SelectedDays();
    // The outputs are cleared first, so on false the caller sees an invalid date and time.
    day = QDate();
    time = QTime();
    allDay = false;
    if (owner_.CurrentView() != SchedulerControl::ViewType::Day) {
        const auto cells = weekCells();
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].contains(p)) {
                day = days[i];
                allDay = true;
                return true;
            }
        return false;
    }
    // A press on the ruler or the left strip, or one with no days shown, hits no day.
    if (p.x() < kEdge + kRuler || days.empty()) return false;
    const int w = (areaWidth() - kRuler) / int(days.size());
    // The column is clamped to the last one. This catches the pixels left over at the right by the
    // integer division.
    const int column = std::min(int(days.size()) - 1, (p.x() - kEdge - kRuler) / std::max(1, w));
    day = days[size_t(column)];
    const DayGeometry g = dayGeometry(owner_.ShownOccurrences());
    // A press in the header or the band chooses the day's all-day slot.
    if (p.y() < g.hours.top()) {
        allDay = true;
        return true;
    }
    const int slot = int((p.y() - g.hours.top()) / g.slotHeight);
    // The time is capped at the start of the day's last slot, so a press near the bottom still
    // gives a valid time on that day.
    const int minutes = std::min(g.firstHour * 60 + slot * kSlotMinutes, 24 * 60 - kSlotMinutes);
    time = QTime(minutes / 60, minutes % 60);
    return true;
}

// Painting -----------------------------------------------------------------------------

void SchedulerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p);
}

void SchedulerView::Paint(QPainter& p) {
    // Paint order matters: background, then grid, then slot highlight, then events, then marks.
    // Each layer covers the ones before it.
    p.fillRect(rect(), palette().base());
    // The layout is measured in the screen's pixels: the font is given in them too. In
    // points it would be resolved again for a printer's resolution and then scaled with
    // the boxes, growing twice where they grow once.
    QFont screenFont = font();
    screenFont.setPixelSize(QFontInfo(font()).pixelSize());
    p.setFont(screenFont);
    if (owner_.CurrentView() == SchedulerControl::ViewType::Day) paintDayView(p, owner_.ShownOccurrences());
    else paintCells(p);
    // The chosen empty slot is drawn translucent so the grid shows through. It comes before the
    // items, so events cover it.
    if (slot_.day.isValid()) {
        QColor highlight = palette().highlight().color();
        highlight.setAlpha(110);
        p.fillRect(SlotRect(slot_), highlight);
    }
    // The items are laid out again on every paint.
    for (const Item& item : Items()) paintEvent(p, item);
    for (const MoreMark& mark : MoreMarks()) {
        p.setPen(palette().highlight().color());
        p.setBrush(palette().base());
        p.drawRoundedRect(mark.rect.adjusted(0, 0, -1, -1), 3, 3);
        p.setPen(palette().text().color());
        p.drawText(mark.rect, Qt::AlignCenter, QStringLiteral("+%1").arg(mark.hidden));
    }
    // The brush is reset because the marks left it set to base.
    p.setBrush(Qt::NoBrush);
}

// A day's name as the program's language writes a date in full, where it fits; else its
// weekday and number.
QString SchedulerView::dayHeading(QDate day, int width) const {
    // A default QLocale follows the program's default locale.
    const QLocale locale;
    const QString full = locale.toString(day, QLocale::LongFormat);
    // 8 px is kept free around the text.
    if (fontMetrics().horizontalAdvance(full) + 8 <= width) return full;
    return locale.toString(day, QStringLiteral("ddd d"));
}

// A light border is toned into a dark skin's base: drawn as it is, it would outshine the
// texts between the lines.
QColor SchedulerView::DayBorder() const {
    const QColor base = palette().base().color();
    // A base lightness below 128 counts as a dark skin. There the border is mixed 45% into the
    // base.
    return base.lightness() < 128 ? MixedColour(base, owner_.DayBorderColor, 0.45) : owner_.DayBorderColor;
}

void SchedulerView::paintDayView(QPainter& p, const std::vector<EventOccurrence>& shown) const {
    const DayGeometry g = dayGeometry(shown);
    const auto& days = owner_.SelectedDays();
    const int columns = int(days.size());
    // Keeping at least 1 column avoids a division by zero when no day is selected.
    const int w = (areaWidth() - kRuler) / std::max(1, columns);
    const QColor border = DayBorder();
    // The more amber is mixed in, the stronger the tint: working hours get 0.2 and free hours 0.4.
    const QColor workHours = Amber(palette().base().color(), 0.2), freeHours = Amber(palette().base().color(), 0.4);
    const QColor halfHour = Amber(palette().base().color(), 0.6), today = Amber(palette().button().color(), 0.4);
    for (int c = 0; c < columns; ++c) {
        const QDate day = days[size_t(c)];
        const QRect column(kEdge + kRuler + c * w, g.hours.top(), w, g.hours.height());
        // WorkDays is read as a bitmask. dayOfWeek % 7 puts Sunday on bit 0, Monday on bit 1,
        // through Saturday on bit 6.
        const bool workDay = owner_.WorkDays & (1 << (day.dayOfWeek() % 7));
        p.fillRect(column, workDay ? workHours : freeHours);
        // Working hours, 9:00 to 18:00, lighter.
        for (int slot = 0; slot < (g.lastHour - g.firstHour) * 2; ++slot) {
            const int hour = g.firstHour + slot / 2;
            const int y = g.hours.top() + int(slot * g.slotHeight);
            // Outside 9:00–18:00, and on every row of a day off, the row is filled with the
            // free-hours colour.
            if (!workDay || hour < 9 || hour >= 18) p.fillRect(QRect(column.left(), y, w, int(g.slotHeight) + 1), freeHours);
            p.setPen(slot % 2 ? halfHour : border);
            p.drawLine(column.left(), y, column.right(), y);
        }
        const QRect header(kEdge + kRuler + c * w, 0, w, kHeader);
        // Today's header is tinted amber. Other headers keep the button colour.
        p.fillRect(header, day == owner_.Today() ? today : palette().button().color());
        p.setPen(border);
        p.drawRect(header.adjusted(0, 0, -1, -1));
        p.setPen(palette().buttonText().color());
        p.drawText(header, Qt::AlignCenter, dayHeading(day, w));
        p.setPen(border);
        // A vertical separator runs from the band's top to the bottom, between columns.
        p.drawLine(column.left(), g.allDay.top(), column.left(), height());
    }
    p.fillRect(g.allDay, palette().alternateBase());
    p.setPen(border);
    p.drawRect(g.allDay.adjusted(0, 0, -1, -1));
    p.setPen(palette().text().color());
    // Each hour gets a tick and a right-aligned label. Each label spans the two rows of its hour.
    for (int hour = g.firstHour; hour < g.lastHour; ++hour) {
        const int y = g.hours.top() + int((hour - g.firstHour) * 2 * g.slotHeight);
        p.drawLine(kEdge + 4, y, kEdge + kRuler - 2, y);
        p.drawText(QRect(kEdge, y, kRuler - 6, int(2 * g.slotHeight)), Qt::AlignRight | Qt::AlignTop,
                   QTime(hour, 0).toString(QStringLiteral("H:mm")));
    }
}

void SchedulerView::paintCells(QPainter& p) const {
    const auto& days = owner_.SelectedDays();
    const auto cells = weekCells();
    const QLocale locale;
    const bool month = owner_.CurrentView() == SchedulerControl::ViewType::Month;
    const QColor today = Amber(palette().button().color(), 0.4);
    const QColor dayTitle = MixedColour(palette().base().color(), palette().text().color(), 0.08);
    // Only the month view gets the weekday-name row. dayName(1) to dayName(7) run from Monday to
    // Sunday.
    if (month) {
        const int w = areaWidth() / 7;
        for (int d = 0; d < 7; ++d) {
            const QRect header(kEdge + d * w, 0, w, kHeader);
            p.fillRect(header, palette().button());
            p.setPen(palette().buttonText().color());
            p.drawText(header, Qt::AlignCenter, locale.dayName(d + 1, QLocale::LongFormat));
        }
    }
    // The middle shown day decides which month is current. Days from the months before and after
    // it are tinted with alternateBase.
    const QDate reference = days[days.size() / 2];
    for (size_t i = 0; i < cells.size(); ++i) {
        const QDate day = days[i];
        const QRect cell = cells[i];
        const bool otherMonth = month && day.month() != reference.month();
        p.fillRect(cell, otherMonth ? palette().alternateBase().color() : palette().base().color());
        p.setPen(DayBorder());
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        const QRect title(cell.left() + 1, cell.top() + 1, cell.width() - 2, kLine);
        p.fillRect(title, day == owner_.Today() ? today : dayTitle);
        p.setPen(palette().text().color());
        // In the month view, the first of each month also shows its month name. Other days show
        // only their number.
        const QString text = month ? (day.day() == 1 ? locale.toString(day, QStringLiteral("d MMM")) : QString::number(day.day()))
                                   : dayHeading(day, title.width());
        p.drawText(title.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

void SchedulerView::paintEvent(QPainter& p, const Item& item) const {
    const EventOccurrence& o = item.occurrence;
    const QRect r = item.rect;
    // A missing callback, or one that returns an invalid colour, leaves the skin's cell colour.
    QColor fill = owner_.LabelColorOf ? owner_.LabelColorOf(*o.event) : QColor();
    if (!fill.isValid()) fill = palette().base().color();   // no label: the skin's cell colour
    const bool chosen = IsSelected(o);
    if (chosen) fill = palette().highlight().color();
    p.fillRect(r, fill);
    // The state is clamped to 0–3 so it always indexes StateBrushes.
    const int state = std::clamp(o.event->State(), 0, 3);
    const QRect bar(r.left(), r.top(), kStateBar, r.height());
    // White goes under the state brush, so a brush that is patterned or partly transparent still
    // shows on white.
    p.fillRect(bar, Qt::white);
    p.fillRect(bar, owner_.StateBrushes[state]);
    p.setPen(QColor(0x5c, 0x5c, 0x5c));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    int x = r.left() + kStateBar + 2;
    std::vector<int> images;
    // -1 stands for the recurrence symbol. InitEventImages may add image indexes; any index
    // outside EventImages is skipped.
    if (o.type == EventType::Occurrence) images.push_back(-1);   // recurring mark
    if (owner_.InitEventImages) owner_.InitEventImages(o, images);
    for (int index : images) {
        if (index < 0) {
            p.drawText(QRect(x, r.top(), 14, std::min(r.height(), kLine)), Qt::AlignCenter, QStringLiteral("↻"));
            x += 14;
        } else if (index < int(owner_.EventImages.size())) {
            p.drawPixmap(QRect(x, r.top() + 1, 14, 14), owner_.EventImages[size_t(index)]);
            x += 15;
        }
    }
    QString text = owner_.DisplayText(o);
    // In cells, a timed event that starts and ends on the same day gets its start time in front of
    // its text.
    const bool inCell = owner_.CurrentView() != SchedulerControl::ViewType::Day && !o.event->AllDay() &&
                        o.start.date() == lastDay(o);
    if (inCell) text = o.start.time().toString(QStringLiteral("H:mm")) + u' ' + text;
    // Text is white on a fill with lightness below 110 and black otherwise, unless the item is
    // selected.
    p.setPen(chosen ? palette().highlightedText().color() : fill.lightness() < 110 ? QColor(Qt::white) : QColor(Qt::black));
    const QRect textRect(x, r.top() + 1, r.right() - x - 2, r.height() - 2);
    // An item taller than two lines wraps its text from the top. A shorter one is a single line,
    // elided at the right.
    const int flags = r.height() > 2 * kLine ? int(Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft)
                                             : int(Qt::AlignVCenter | Qt::AlignLeft);
    p.drawText(textRect, flags, r.height() > 2 * kLine ? text : p.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
}

bool SchedulerView::IsSelected(const EventOccurrence& occurrence) const {
    // ID 0 means nothing is selected. The start time tells apart the occurrences of one series.
    return occurrence.event && selected_.id != 0 && occurrence.event->ID == selected_.id &&
           occurrence.start == selected_.start;
}

void SchedulerView::selectOccurrence(const EventOccurrence& occurrence) {
    selected_ = {occurrence.event ? occurrence.event->ID : 0, occurrence.start};
    update();
}

void SchedulerView::deleteSelected() {
    const std::vector<EventOccurrence> shown = owner_.ShownOccurrences();   // the deletion changes the store
    for (const EventOccurrence& occurrence : shown) {
        if (!IsSelected(occurrence)) continue;
        // The selection is cleared only when the deletion succeeds. Only the first match is
        // handled.
        if (owner_.DeleteEvent(occurrence)) selectOccurrence({});
        return;
    }
}

// Input --------------------------------------------------------------------------------

const SchedulerView::Item* SchedulerView::itemAt(QPoint position, std::vector<Item>& items) const {
    // The items go into the caller's vector, so the returned pointer is valid only while that
    // vector lives. The search runs from the last item, which is drawn on top.
    items = Items();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->rect.contains(position)) return &*it;
    return nullptr;
}

void SchedulerView::mousePressEvent(QMouseEvent* event) {
    // Any press ends a previous drag. Only the left button goes further.
    drag_ = Drag::None;
    if (event->button() != Qt::LeftButton) return;
    std::vector<Item> items;
    const QPoint at = event->position().toPoint();
    // Marks are tested first because they are drawn on top of the cells. A press on one opens that
    // day in the day view.
    for (const MoreMark& mark : MoreMarks()) {
        if (!mark.rect.contains(at)) continue;
        owner_.GoToDate(mark.day, SchedulerControl::ViewMode::Day);
        return;
    }
    const Item* item = itemAt(at, items);
    if (!item) {
        bool allDay = false;
        Slot clicked;
        // A press on empty space clears the selected event. The slot is chosen only inside a day;
        // in the band or a cell it carries no time.
        selectOccurrence({});
        if (CellAt(at, clicked.day, clicked.time, allDay)) {
            if (allDay) clicked.time = QTime();
            slot_ = clicked;
        }
        return;
    }
    // An event clicked is the one chosen: the empty slot chosen before is not.
    slot_ = {};
    selectOccurrence(item->occurrence);
    // Resizing applies only to a timed event in the day view, with the press in its bottom 4 px.
    const bool sizing = owner_.CurrentView() == SchedulerControl::ViewType::Day && inHours(item->occurrence) &&
                        at.y() >= item->rect.bottom() - 4;
    const auto& veto = sizing ? owner_.BeforeSizing : owner_.BeforeDrag;
    // A veto callback that returns false marks the drag Refused. With no callback, the drag is
    // allowed.
    drag_ = veto && !veto(item->occurrence) ? Drag::Refused : sizing ? Drag::Size : Drag::Move;
    dragged_ = item->occurrence;
    pressedAt_ = dragTo_ = at;
}

void SchedulerView::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::None) return;
    dragTo_ = event->position().toPoint();
    // An accepted drag only changes the cursor. The event itself moves on release.
    if (drag_ != Drag::Refused) {
        setCursor(drag_ == Drag::Size ? Qt::SizeVerCursor : Qt::SizeAllCursor);
        return;
    }
    // A refused drag says so once the pointer really moves, and why.
    if ((dragTo_ - pressedAt_).manhattanLength() < 4) return;
    setCursor(Qt::ForbiddenCursor);
    if (owner_.DragRefusedText) QToolTip::showText(event->globalPosition().toPoint(), owner_.DragRefusedText(dragged_), this);
}

void SchedulerView::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ == Drag::None) return;
    const Drag drag = drag_;
    drag_ = Drag::None;
    unsetCursor();
    // A refused drag changes nothing. Only its tooltip is taken away.
    if (drag == Drag::Refused) {
        QToolTip::hideText();
        return;
    }
    dragTo_ = event->position().toPoint();
    // Less than 4 px of movement counts as a click, not a drag.
    if ((dragTo_ - pressedAt_).manhattanLength() < 4) return;
    QDate fromDay, toDay;
    QTime fromTime, toTime;
    bool fromAllDay = false, toAllDay = false;
    // Both the press and the release must fall in a day.
    if (!CellAt(pressedAt_, fromDay, fromTime, fromAllDay) || !CellAt(dragTo_, toDay, toTime, toAllDay)) return;
    // The offset is whole days, plus the time difference when both points lie in the hours. For
    // example, Monday 9:00 to Wednesday 10:30 gives 2 × 86400 + 5400 = 178200 s.
    qint64 seconds = fromDay.daysTo(toDay) * 86400;
    if (fromTime.isValid() && toTime.isValid()) seconds += fromTime.secsTo(toTime);
    if (seconds == 0) return;
    QDateTime start = dragged_.start, finish = dragged_.finish;
    if (drag == Drag::Size) {
        // Resizing keeps the start and never brings the finish closer to it than one slot.
        finish = std::max(finish.addSecs(seconds), start.addSecs(kSlotMinutes * 60));
    } else {
        start = start.addSecs(seconds);
        finish = finish.addSecs(seconds);
    }
    const qint64 id = dragged_.event->ID;
    // After a successful move, the selection follows the occurrence to its new start.
    if (owner_.MoveEvent(dragged_, start, finish) && selected_.id == id) selected_.start = start;
}

void SchedulerView::mouseDoubleClickEvent(QMouseEvent* event) {
    std::vector<Item> items;
    if (const Item* item = itemAt(event->position().toPoint(), items)) {
        const EventOccurrence occurrence = item->occurrence;
        owner_.EditEvent(occurrence);
    } else if (event->button() == Qt::LeftButton && slot_.day.isValid()) {
        NewEventAt(slot_.day, slot_.time);
    }
}

void SchedulerView::keyPressEvent(QKeyEvent* event) {
    // Return or Enter creates an event at the chosen slot. Delete removes the selected event.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && slot_.day.isValid()) {
        NewEventAt(slot_.day, slot_.time);
        return;
    }
    if (event->key() == Qt::Key_Delete && selected_.id != 0) {
        deleteSelected();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SchedulerView::NewEventAt(QDate day, QTime time) {
    // Nothing happens without a storage or a valid day.
    if (!owner_.Storage() || !day.isValid()) return;
    SchedulerEvent created = owner_.Storage()->CreateEvent();
    const bool wholeDay = !time.isValid();
    const QDateTime start = WallTime(day, wholeDay ? QTime(0, 0) : time);
    // An all-day event runs from midnight to the next midnight. A timed one lasts one slot.
    created.SetTimes(start, wholeDay ? start.addDays(1) : start.addSecs(kSlotMinutes * 60));
    created.SetOption(EventOption::AllDay, wholeDay);
    // The editor stores the new event when the user confirms; without one nothing is created.
    owner_.EditEvent({&created, EventType::None, -1, created.Start(), created.Finish()});
}

void SchedulerView::contextMenuEvent(QContextMenuEvent* event) {
    std::vector<Item> items;
    const Item* item = itemAt(event->pos(), items);
    QMenu menu(this);
    // Every menu text passes through the owner's Translate.
    const auto& tr = owner_.Translate;
    if (item) {
        const EventOccurrence occurrence = item->occurrence;
        menu.setObjectName(QStringLiteral("EventPopupMenu"));
        connect(menu.addAction(tr(QStringLiteral("Abrir"))), &QAction::triggered, this,
                [this, occurrence] { owner_.EditEvent(occurrence); });
        connect(menu.addAction(tr(QStringLiteral("Eliminar"))), &QAction::triggered, this, [this, occurrence] {
            owner_.DeleteEvent(occurrence);
        });
        if (owner_.EventPopupMenuPopup) owner_.EventPopupMenuPopup(&menu, occurrence);
    } else {
        menu.setObjectName(QStringLiteral("ContentPopupMenu"));
        QDate day;
        QTime time;
        bool allDay = false;
        // A right-click outside every day leaves day invalid, and NewEventAt then does nothing.
        CellAt(event->pos(), day, time, allDay);
        // Day and time are captured when the menu opens. The whole-day entry passes an invalid
        // time.
        auto newEvent = [this, day, time](bool wholeDay) { NewEventAt(day, wholeDay ? QTime() : time); };
        connect(menu.addAction(tr(QStringLiteral("Nuevo evento"))), &QAction::triggered, this, [newEvent] { newEvent(false); });
        connect(menu.addAction(tr(QStringLiteral("Nuevo evento de todo el día"))), &QAction::triggered, this,
                [newEvent] { newEvent(true); });
        menu.addSeparator();
        connect(menu.addAction(tr(QStringLiteral("Hoy"))), &QAction::triggered, this, [this] {
            // Today keeps the current kind of view.
            owner_.GoToDate(owner_.Today(), owner_.CurrentView() == SchedulerControl::ViewType::Month ? SchedulerControl::ViewMode::Month
                                            : owner_.CurrentView() == SchedulerControl::ViewType::Week ? SchedulerControl::ViewMode::Week
                                                                                                  : SchedulerControl::ViewMode::Day);
        });
        if (owner_.ContentPopupMenuPopup) owner_.ContentPopupMenuPopup(&menu);
    }
    menu.exec(event->globalPos());
}
