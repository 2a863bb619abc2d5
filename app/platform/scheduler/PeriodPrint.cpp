/*
 * Prints a period's events onto a printer's pages. The period's days are first arranged as a grid
 * of rows, each row a set of boxes holding one part per day, in one of three shapes: hour rows by
 * day columns, a two-column week, or a seven-column month. PeriodPages then wraps every head and
 * entry to the column width once, splits rows into slices that fit a page's grid area, and spreads
 * each page's spare height over its rows. A row too tall for a page continues box by box. Paint
 * must run measure before paginate, because pagination reads the item heights and label width that
 * measure sets.
 */
#include "platform/scheduler/PeriodPrint.h"

#include "platform/scheduler/WallTime.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>

#include <algorithm>
#include <memory>

namespace period_pages {

constexpr double kMmPerInch = 25.4;
// Border colour of every cell. kHeading fills the column heads and the day headings inside boxes,
// and kOtherMonth shades month boxes whose day lies outside the reference month.
const QColor kLine(0x90, 0x90, 0x90);
const QColor kHeading(0xE4, 0xE4, 0xE4);
const QColor kOtherMonth(0xF3, 0xF3, 0xF3);

// One day within a box: its heading (none in the day layout, where the columns say the
// day) and its events' texts.
struct Part {
    QString heading;
    std::vector<QString> entries;
};
// A cell of a row, holding one Part per day it shows. Several parts appear only in the week
// layout's last right-hand box.
struct Box {
    std::vector<Part> parts;
    bool shaded = false;
};
struct Row {
    QString label;   // the hour, in the day layout
    std::vector<Box> boxes;
};
struct Grid {
    std::vector<QString> heads;   // above the columns, on every page
    bool labelled = false;        // a column of row labels at the left
    std::vector<Row> rows;
};

// Paragraphs wrapped to a width, at word boundaries or, for a word longer than the
// width, anywhere: a text is never cut.
class Wrapped {
public:
    // Lines are stacked top to bottom, each placed at the summed height of those above, so height_
    // ends as the whole paragraph's height. The layout is built once here, and Draw only replays
    // it at a given point.
    Wrapped(const QString& text, const QFont& font, QPaintDevice* device, double width)
        : layout_(std::make_unique<QTextLayout>(text, font, device)) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_->setTextOption(option);
        layout_->beginLayout();
        for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height_));
            height_ += line.height();
        }
        layout_->endLayout();
    }
    double Height() const { return height_; }
    void Draw(QPainter& painter, QPointF at) const { layout_->draw(&painter, at); }

private:
    std::unique_ptr<QTextLayout> layout_;
    double height_ = 0;
};

// The last calendar day the event reaches, as LastDayCovered reckons it from start and finish.
QDate lastDayOf(const PrintedEvent& o) { return LastDayCovered(o.start, o.finish); }

// The event on `day`: its times within that day, then its text. An all-day event and a
// day an event covers whole carry no times.
QString entryText(const PrintedEvent& o, QDate day) {
    const QString& text = o.text;
    if (o.allDay) return text;
    const QDateTime dayStart = WallTime(day), dayEnd = WallTime(day.addDays(1));
    // The event is clipped to the day, and a finish before the start is taken as the start, which
    // prints a single time. Example: an event from 22:00 to 02:00 the next day reads "22:00–24:00
    // text" on the first day and "0:00–2:00 text" on the second.
    const QDateTime from = std::max(o.start, dayStart), to = std::min(std::max(o.finish, o.start), dayEnd);
    if (from == dayStart && to == dayEnd) return text;
    const auto clock = [&](const QDateTime& t) {
        // The day's end would otherwise print as 0:00 of the next day.
        return t == dayEnd ? QStringLiteral("24:00") : t.time().toString(QStringLiteral("H:mm"));
    };
    const QString times = from == to ? clock(from) : clock(from) + QStringLiteral("–") + clock(to);
    return times + u' ' + text;
}

// Each shown day's events, in start order.
std::vector<std::vector<const PrintedEvent*>> eventsByDay(const PrintedPeriod& period) {
    // The order within a day follows period.events. Indexing by first.daysTo(d) requires
    // period.days to run day by day with no gaps.
    std::vector<std::vector<const PrintedEvent*>> byDay(period.days.size());
    // Guards front() and back() below.
    if (period.days.empty()) return byDay;
    const QDate first = period.days.front(), last = period.days.back();
    for (const PrintedEvent& o : period.events)
        for (QDate d = std::max(o.start.date(), first); d <= lastDayOf(o) && d <= last; d = d.addDays(1))
            byDay[size_t(first.daysTo(d))].push_back(&o);
    return byDay;
}

Part partOf(const std::vector<const PrintedEvent*>& events, QDate day, QString heading) {
    Part part{std::move(heading), {}};
    for (const PrintedEvent* o : events) part.entries.push_back(entryText(*o, day));
    return part;
}

// One column per day and one column head per day. A first row holds all-day events and events
// continued from an earlier day, then one row follows per hour.
Grid dayGrid(const PrintedPeriod& period) {
    Grid grid;
    grid.labelled = true;
    const auto byDay = eventsByDay(period);
    const size_t columns = period.days.size();
    for (QDate day : period.days) grid.heads.push_back(period.locale.toString(day, QLocale::LongFormat));
    // Events timed within their day sit in the hour they start; the working day shows whole.
    int firstHour = 8, lastHour = 18;
    // Only timed events that start on this day go into an hour row. An event running on from the
    // day before goes to the all-day band.
    const auto inHours = [](const PrintedEvent& o, QDate day) { return !o.allDay && o.start.date() == day; };
    for (size_t c = 0; c < columns; ++c)
        for (const PrintedEvent* o : byDay[c])
            if (inHours(*o, period.days[c])) {
                firstHour = std::min(firstHour, o->start.time().hour());
                lastHour = std::max(lastHour, o->start.time().hour());
            }
    Row allDay{period.allDayCaption, std::vector<Box>(columns)};
    std::vector<Row> hours;
    for (int hour = firstHour; hour <= lastHour; ++hour)
        hours.push_back({QTime(hour, 0).toString(QStringLiteral("H:mm")), std::vector<Box>(columns)});
    for (size_t c = 0; c < columns; ++c) {
        const QDate day = period.days[c];
        std::vector<const PrintedEvent*> banded;
        std::vector<std::vector<const PrintedEvent*>> hourly(hours.size());
        for (const PrintedEvent* o : byDay[c]) {
            // The index stays in range because the hour range above was widened by every such
            // start hour.
            if (inHours(*o, day)) hourly[size_t(o->start.time().hour() - firstHour)].push_back(o);
            else banded.push_back(o);
        }
        // Each box gets a part even when it has no events, so every row keeps one box per column.
        allDay.boxes[c].parts.push_back(partOf(banded, day, QString()));
        for (size_t h = 0; h < hours.size(); ++h) hours[h].boxes[c].parts.push_back(partOf(hourly[h], day, QString()));
    }
    grid.rows.push_back(std::move(allDay));
    for (Row& row : hours) grid.rows.push_back(std::move(row));
    return grid;
}

// Three rows of two boxes, with no column heads: each part carries its day as heading. With seven
// days the rows are (0 | 3), (1 | 4) and (2 | 5, 6).
Grid weekGrid(const PrintedPeriod& period) {
    Grid grid;
    const auto byDay = eventsByDay(period);
    const auto part = [&](size_t i) {
        return partOf(byDay[i], period.days[i], period.locale.toString(period.days[i], QLocale::LongFormat));
    };
    const size_t count = period.days.size();
    // With fewer than three days only that many rows are made, and right-hand days appear only
    // when the period has them.
    for (size_t r = 0; r < 3 && r < count; ++r) {
        Row row;
        // The right box exists even when it stays empty, so the grid always has two columns.
        row.boxes.resize(2);
        row.boxes[0].parts.push_back(part(r));
        // The right column holds Thursday and Friday, then the weekend in the last box.
        for (size_t i = 3 + r; i < count && (r < 2 ? i == 3 + r : true); ++i) row.boxes[1].parts.push_back(part(i));
        grid.rows.push_back(std::move(row));
    }
    return grid;
}

Grid monthGrid(const PrintedPeriod& period) {
    Grid grid;
    const auto byDay = eventsByDay(period);
    // Day names 1 to 7 run Monday to Sunday in QLocale, so the boxes below match these heads only
    // when period.days starts on a Monday.
    for (int d = 1; d <= 7; ++d) grid.heads.push_back(period.locale.dayName(d, QLocale::LongFormat));
    // The middle day's month counts as the shown month. For 42 days from 28 Apr, index 21 is 19
    // May, so April and June days are shaded.
    const int reference = period.days[period.days.size() / 2].month();
    for (size_t i = 0; i < period.days.size(); ++i) {
        // A new row starts at every seventh day.
        if (i % 7 == 0) grid.rows.emplace_back();
        const QDate day = period.days[i];
        // The first of a month also names the month, e.g. "1 Jun", so a month change is visible
        // inside the grid.
        const QString heading = day.day() == 1 ? period.locale.toString(day, QStringLiteral("d MMM")) : QString::number(day.day());
        Box box;
        box.shaded = day.month() != reference;
        box.parts.push_back(partOf(byDay[i], day, heading));
        grid.rows.back().boxes.push_back(std::move(box));
    }
    return grid;
}

// Heights that fill `total`: every row gets at least its own, and what is left over goes
// to the smallest, so the boxes end as evenly as their contents allow.
std::vector<double> filled(const std::vector<double>& natural, double total) {
    // Example: naturals {10, 50, 20} and total 120 give level 40 and fix 50. The next pass spreads
    // 70 over the two open rows at 35 each, giving {35, 50, 35}, which sums to 120.
    std::vector<double> heights = natural;
    std::vector<bool> fixed(natural.size(), false);
    for (bool changed = true; changed;) {
        changed = false;
        double left = total;
        size_t open = 0;
        for (size_t i = 0; i < natural.size(); ++i) fixed[i] ? left -= natural[i] : ++open;
        // When every row is fixed or nothing is left, rows keep their current heights. No row ever
        // drops below its natural height.
        if (open == 0 || left <= 0) break;
        const double level = left / double(open);
        for (size_t i = 0; i < natural.size(); ++i) {
            if (fixed[i]) continue;
            // A row taller than the even share keeps its own height, and the loop runs again so
            // the others share what remains.
            if (natural[i] > level) {
                fixed[i] = true;
                changed = true;
            }
            heights[i] = std::max(natural[i], level);
        }
    }
    return heights;
}

// The printout's pages: the grid laid out for the printer's page and painted.
class PeriodPages {
public:
    // All sizes are in printer pixels. body_ is the paintable area placed at the origin, and pad_
    // is 1.2 mm.
    PeriodPages(const PrintedPeriod& period, QPrinter& printer) : period_(period), printer_(printer) {
        const double dpi = printer.resolution();
        mm_ = dpi / kMmPerInch;
        const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
        body_ = QRectF(0, 0, page.width(), page.height());
        titleFont_ = QFont(QStringLiteral("Tahoma"));
        titleFont_.setPointSizeF(13);
        titleFont_.setBold(true);
        headFont_ = QFont(QStringLiteral("Tahoma"));
        headFont_.setPointSizeF(8.5);
        headFont_.setBold(true);
        textFont_ = QFont(QStringLiteral("Tahoma"));
        textFont_.setPointSizeF(8);
        footFont_ = textFont_;
        footFont_.setPointSizeF(7);
        pad_ = 1.2 * mm_;
        // Any layout other than Day or Week prints as a month.
        grid_ = period.layout == PrintedPeriod::Layout::Day    ? dayGrid(period)
                : period.layout == PrintedPeriod::Layout::Week ? weekGrid(period)
                                                                : monthGrid(period);
    }

    void Paint() {
        measure();
        paginate();
        QPainter painter;
        // If the painter cannot start on the printer, nothing is printed.
        if (!painter.begin(&printer_)) return;
        for (size_t p = 0; p < pages_.size(); ++p) {
            // A new page is started between pages, never before the first one.
            if (p > 0) printer_.newPage();
            paintPage(painter, p);
        }
        painter.end();
    }

private:
    // An item of a box's flow: a day's heading or one event's text.
    struct Item {
        std::shared_ptr<Wrapped> text;
        bool heading = false;
        // The text's height plus spacing: a full pad_ below a heading, half of it below an entry.
        double height = 0;
    };
    // The part of a row one page holds: from item `from[b]` to `to[b]` of each box.
    struct Slice {
        size_t row = 0;
        std::vector<size_t> from, to;
        // What the slice needs, later raised by filled so the page's rows share its spare room.
        double height = 0;
    };

    // Wide enough for the widest hour label, measured with "23:00", and for each word of the
    // all-day caption, which wraps at spaces in its cell.
    double labelWidth() const {
        if (!grid_.labelled) return 0;
        const QFontMetricsF metrics(headFont_, &printer_);
        double widest = metrics.horizontalAdvance(QStringLiteral("23:00"));
        for (const QString& word : period_.allDayCaption.split(u' ')) widest = std::max(widest, metrics.horizontalAdvance(word));
        return widest + 2 * pad_;
    }
    // The most of the head count and any row's box count, and never zero, so columnWidth never
    // divides by zero. Day gives one per day, week two, month seven.
    size_t columnCount() const {
        size_t columns = grid_.heads.size();
        for (const Row& row : grid_.rows) columns = std::max(columns, row.boxes.size());
        return std::max<size_t>(1, columns);
    }
    double columnWidth() const { return (body_.width() - label_) / double(columnCount()); }

    // Wraps every head and item once, to the column's width less padding. paginate and paintPage
    // work only from these results.
    void measure() {
        label_ = labelWidth();
        const double inner = columnWidth() - 2 * pad_;
        const QFontMetricsF title(titleFont_, &printer_), foot(footFont_, &printer_);
        titleHeight_ = title.height() + 2 * mm_;
        footHeight_ = foot.height() + 1.5 * mm_;
        heads_.clear();
        headsHeight_ = 0;
        for (const QString& head : grid_.heads) {
            heads_.push_back(std::make_shared<Wrapped>(head, headFont_, &printer_, inner));
            // The head row is as tall as the tallest wrapped head.
            headsHeight_ = std::max(headsHeight_, heads_.back()->Height() + 2 * pad_);
        }
        items_.assign(grid_.rows.size(), {});
        for (size_t r = 0; r < grid_.rows.size(); ++r) {
            for (const Box& box : grid_.rows[r].boxes) {
                std::vector<Item> flow;
                for (const Part& part : box.parts) {
                    if (!part.heading.isEmpty()) {
                        auto heading = std::make_shared<Wrapped>(part.heading, headFont_, &printer_, inner);
                        flow.push_back({heading, true, heading->Height() + pad_});
                    }
                    for (const QString& entry : part.entries) {
                        auto text = std::make_shared<Wrapped>(entry, textFont_, &printer_, inner);
                        flow.push_back({text, false, text->Height() + pad_ / 2});
                    }
                }
                items_[r].push_back(std::move(flow));
            }
        }
        const QFontMetricsF text(textFont_, &printer_);
        // One text line plus padding, so a row with no entries still shows.
        minRow_ = text.height() + 2 * pad_;
    }

    // The height left for rows on each page once the title, footer and repeated head row are taken
    // off.
    double gridHeight() const { return body_.height() - titleHeight_ - footHeight_ - headsHeight_; }

    // Rows in order; one that does not fit what is left of a page starts the next, and one
    // taller than a page goes on over as many as it needs, each box where it stopped.
    void paginate() {
        pages_.assign(1, {});
        const double room = gridHeight();
        double left = room;
        for (size_t r = 0; r < grid_.rows.size(); ++r) {
            const auto& boxes = items_[r];
            std::vector<size_t> at(boxes.size(), 0);
            // fresh stays true until the row is first split. After that, the rest of the row
            // always goes on from the top of a new page.
            for (bool fresh = true;;) {
                double need = 0;
                for (size_t b = 0; b < boxes.size(); ++b) {
                    double sum = headingHeight(continued(r, b, at[b]));
                    for (size_t i = at[b]; i < boxes[b].size(); ++i) sum += boxes[b][i].height;
                    need = std::max(need, sum);
                }
                // The tallest box decides the row's height: its remaining items plus any repeated
                // heading and pad_, and never less than minRow_.
                need = std::max(need + pad_, minRow_);
                if (need <= left) {
                    pages_.back().push_back({r, at, endsOf(boxes), need});
                    left -= need;
                    break;
                }
                // A row that fits an empty page is moved there whole rather than split, but only
                // when the current page already holds something.
                if (fresh && left < room && need <= room) {   // whole on the next page
                    pages_.emplace_back();
                    left = room;
                    continue;
                }
                fresh = false;
                // A split slice takes all of the page's remaining height.
                Slice slice{r, at, at, left};
                for (size_t b = 0; b < boxes.size(); ++b) {
                    double used = pad_ + headingHeight(continued(r, b, at[b]));
                    size_t& end = slice.to[b];
                    // Each box takes items while they fit. On a fresh page its first item is taken
                    // even if it is taller than the page, so every pass makes progress.
                    while (end < boxes[b].size() && (used + boxes[b][end].height <= left || (end == at[b] && left == room))) {
                        used += boxes[b][end].height;
                        ++end;
                    }
                }
                pages_.back().push_back(slice);
                // The next page resumes each box where it stopped. A box already finished has at
                // equal to its size and adds nothing more.
                at = slice.to;
                pages_.emplace_back();
                left = room;
            }
        }
        // One empty page is kept, so a grid with no rows still prints its title and footer.
        if (pages_.size() > 1 && pages_.back().empty()) pages_.pop_back();
        // Each page's rows share what the page leaves over.
        for (auto& page : pages_) {
            std::vector<double> natural;
            for (const Slice& slice : page) natural.push_back(slice.height);
            const std::vector<double> heights = filled(natural, room);
            for (size_t i = 0; i < page.size(); ++i) page[i].height = heights[i];
        }
    }

    // The heading of the day a box goes on with at item `from` of its flow, on a page after
    // the one it began on: a box continued says again whose day it is.
    const Item* continued(size_t row, size_t box, size_t from) const {
        const auto& flow = items_[row][box];
        if (from == 0 || from >= flow.size() || flow[from].heading) return nullptr;
        // Scans backwards from from - 1 down to 0.
        for (size_t i = from; i-- > 0;)
            if (flow[i].heading) return &flow[i];
        return nullptr;
    }
    static double headingHeight(const Item* heading) { return heading ? heading->height : 0; }

    // Every box to its end, for a row placed whole on a page.
    static std::vector<size_t> endsOf(const std::vector<std::vector<Item>>& boxes) {
        std::vector<size_t> ends;
        for (const auto& box : boxes) ends.push_back(box.size());
        return ends;
    }

    void paintPage(QPainter& painter, size_t p) {
        painter.setPen(Qt::black);
        painter.setFont(titleFont_);
        painter.drawText(QRectF(body_.left(), body_.top(), body_.width(), titleHeight_), Qt::AlignLeft | Qt::AlignTop,
                         period_.title);
        painter.setFont(footFont_);
        painter.drawText(QRectF(body_.left(), body_.bottom() - footHeight_, body_.width(), footHeight_),
                         Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("%1 / %2").arg(p + 1).arg(pages_.size()));
        const double width = columnWidth();
        double y = body_.top() + titleHeight_;
        if (!heads_.empty()) {
            for (size_t c = 0; c < heads_.size(); ++c) {
                const QRectF cell(label_ + double(c) * width, y, width, headsHeight_);
                painter.fillRect(cell, kHeading);
                painter.setPen(kLine);
                painter.drawRect(cell);
                painter.setPen(Qt::black);
                heads_[c]->Draw(painter, cell.topLeft() + QPointF(pad_, pad_));
            }
            y += headsHeight_;
        }
        for (const Slice& slice : pages_[p]) {
            const Row& row = grid_.rows[slice.row];
            if (grid_.labelled) {
                // The row label is drawn again on each page the row continues onto.
                const QRectF cell(body_.left(), y, label_, slice.height);
                painter.setPen(kLine);
                painter.drawRect(cell);
                painter.setPen(Qt::black);
                painter.setFont(headFont_);
                painter.drawText(cell.adjusted(pad_, pad_, -pad_, -pad_), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                 row.label);
            }
            for (size_t b = 0; b < row.boxes.size(); ++b) {
                const QRectF cell(label_ + double(b) * width, y, width, slice.height);
                if (row.boxes[b].shaded) painter.fillRect(cell, kOtherMonth);
                painter.setPen(kLine);
                painter.drawRect(cell);
                painter.setPen(Qt::black);
                // Entries are drawn half a pad below at. A heading is drawn at at, and its band
                // starts half a pad higher, so the band covers the box's top padding.
                double at = y + pad_ / 2;
                const auto draw = [&](const Item& item) {
                    if (item.heading) {
                        // The band is inset by half a pixel and one pixel narrower than the cell,
                        // so it leaves the cell's border lines showing.
                        painter.fillRect(QRectF(cell.left() + 0.5, at - pad_ / 2 + 0.5, cell.width() - 1, item.height),
                                         kHeading);
                        item.text->Draw(painter, QPointF(cell.left() + pad_, at));
                    } else {
                        item.text->Draw(painter, QPointF(cell.left() + pad_, at + pad_ / 2));
                    }
                    at += item.height;
                };
                // A box continued from an earlier page first repeats its day's heading.
                if (const Item* heading = continued(slice.row, b, slice.from[b])) draw(*heading);
                for (size_t i = slice.from[b]; i < slice.to[b]; ++i) draw(items_[slice.row][b][i]);
            }
            y += slice.height;
        }
    }

    const PrintedPeriod& period_;
    QPrinter& printer_;
    double mm_ = 1, pad_ = 1, label_ = 0, titleHeight_ = 0, footHeight_ = 0, headsHeight_ = 0, minRow_ = 0;
    QRectF body_;
    QFont titleFont_, headFont_, textFont_, footFont_;
    Grid grid_;
    std::vector<std::shared_ptr<Wrapped>> heads_;
    std::vector<std::vector<std::vector<Item>>> items_;   // by row, box
    std::vector<std::vector<Slice>> pages_;
};

}  // namespace period_pages

// Landscape for months and for day layouts of several columns; portrait for weeks and single days.
QPageLayout::Orientation PeriodOrientation(const PrintedPeriod& period) {
    const bool across = period.layout == PrintedPeriod::Layout::Month ||
                        (period.layout == PrintedPeriod::Layout::Day && period.days.size() > 1);
    return across ? QPageLayout::Landscape : QPageLayout::Portrait;
}

void PaintPeriod(const PrintedPeriod& period, QPrinter& printer) {
    // A period without days prints nothing. The grid builders index period.days and rely on it
    // having at least one day.
    if (period.days.empty()) return;
    period_pages::PeriodPages(period, printer).Paint();
}
