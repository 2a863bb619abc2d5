#include "platform/grid/GridReport.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace {

constexpr double kMarginMm = 12.7;
constexpr double kHeaderMm = 6.35;
constexpr double kMmPerInch = 25.4;
constexpr int kSampledRows = 200;     // rows measured for the column widths

// Each column as wide as the widest of its caption, in the bold it is printed in, and its
// sampled cells, up to half a page.
std::vector<double> columnWidths(const GridTable& table, const QFontMetricsF& metrics, const QFontMetricsF& captions,
                                 double pageWidth) {
    std::vector<double> widths;
    for (size_t c = 0; c < table.columns.size(); ++c) {
        double widest = captions.horizontalAdvance(table.columns[c].caption);
        for (size_t r = 0; r < table.rows.size() && r < size_t(kSampledRows); ++r)
            widest = std::max(widest, metrics.horizontalAdvance(table.rows[r][c].text));
        widths.push_back(std::min(widest, pageWidth / 2) + metrics.averageCharWidth() * 2);
    }
    return widths;
}

// The columns that fit side by side on a page, in their order; each band's columns then
// share the page's width in proportion, so a grid wider than a page prints across
// several pages at a readable width instead of squeezed onto one. A band after the first
// starts with the key column again, so each row of a continuation page says whose it is.
struct Band {
    std::vector<size_t> columns;
    std::vector<double> widths;
};
std::vector<Band> bandsOf(const std::vector<double>& natural, double pageWidth, size_t key) {
    std::vector<Band> bands;
    double used = 0;
    const auto add = [&](size_t c) {
        bands.back().columns.push_back(c);
        bands.back().widths.push_back(natural[c]);
        used += natural[c];
    };
    for (size_t c = 0; c < natural.size(); ++c) {
        const bool keyOnly = bands.size() > 1 && bands.back().columns.size() == 1;
        if (bands.empty() || (used + natural[c] > pageWidth && !bands.back().columns.empty() && !keyOnly)) {
            bands.emplace_back();
            used = 0;
            if (bands.size() > 1 && key < natural.size()) add(key);
        }
        if (c != key || bands.size() == 1) add(c);
    }
    for (Band& band : bands) {
        double total = 0;
        for (double w : band.widths) total += w;
        if (total > 0)
            for (double& w : band.widths) w = w * pageWidth / total;
    }
    if (bands.empty()) bands.emplace_back();
    return bands;
}

// A flag prints as the grid shows it: a box, ticked when set.
void drawCheckBox(QPainter& painter, const QRectF& cell, bool ticked) {
    const double side = std::min(cell.height() * 0.6, cell.width() * 0.8);
    const QRectF box(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
    painter.drawRect(box);
    if (!ticked) return;
    const QPointF tick[] = {{box.left() + side * 0.2, box.top() + side * 0.5},
                            {box.left() + side * 0.42, box.top() + side * 0.75},
                            {box.left() + side * 0.8, box.top() + side * 0.25}};
    painter.drawPolyline(tick, 3);
}

}  // namespace

void SetUpGridReportPrinter(QPrinter& printer) {
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                      QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
}

void PaintGridReport(const GridTable& table, QPrinter& printer, const QDateTime& printedAt, size_t keyColumn) {
    QPainter painter;
    if (!painter.begin(&printer)) return;
    const double dpi = printer.resolution();
    const auto mm = [dpi](double v) { return v * dpi / kMmPerInch; };
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    // The painter's origin is the printable area's corner; the paper's edges lie outside it.
    const QRectF body(0, 0, page.width(), page.height());
    const double paperTop = paper.top() - page.top();
    const double paperBottom = paper.bottom() - page.top();

    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(8);
    painter.setFont(font);
    const QFontMetricsF metrics(font, &printer);
    const double rowHeight = metrics.height() * 1.4;
    QFont bold = font;
    bold.setBold(true);
    const QFontMetricsF boldMetrics(bold, &printer);
    const std::vector<Band> bands = bandsOf(columnWidths(table, metrics, boldMetrics, body.width()), body.width(), keyColumn);
    const int rowsPerPage = std::max(1, int((body.height() - rowHeight) / rowHeight));
    const int rowPages = std::max<int>(1, int((table.rows.size() + size_t(rowsPerPage) - 1) / size_t(rowsPerPage)));
    const int pages = rowPages * int(bands.size());
    const QString printed = QLocale().toString(printedAt.date(), QLocale::ShortFormat) + u' ' +
                            printedAt.time().toString(QStringLiteral("HH:mm"));

    const auto drawRow = [&](const Band& band, double y, const QFontMetricsF& drawn, bool shaded, const auto& cellOf) {
        double x = body.left();
        for (size_t at = 0; at < band.columns.size(); ++at) {
            const size_t column = band.columns[at];
            const double width = band.widths[at];
            const QRectF cell(x, y, width, rowHeight);
            const double pad = metrics.averageCharWidth() / 2;
            if (shaded) painter.fillRect(cell, QColor(0xD4, 0xD4, 0xD4));
            painter.drawRect(cell);
            const GridTable::Cell& shown = cellOf(column);
            if (!shaded && table.columns[column].kind == FieldKind::Bool)
                drawCheckBox(painter, cell, shown.value.isValid() && shown.value.toBool());
            else
                painter.drawText(cell.adjusted(pad, 0, -pad, 0), Qt::AlignVCenter | Qt::AlignLeft,
                                 drawn.elidedText(shown.text, Qt::ElideRight, width - 2 * pad));
            x += width;
        }
    };
    // The rows of a page go out with all their columns, band after band, before the next rows.
    for (int p = 0; p < pages; ++p) {
        const Band& band = bands[size_t(p) % bands.size()];
        const int rowPage = p / int(bands.size());
        if (p > 0) printer.newPage();
        const double headerY = paperTop + mm(kHeaderMm);
        painter.setFont(font);
        painter.drawText(QRectF(body.left(), headerY, body.width(), rowHeight), Qt::AlignLeft | Qt::AlignTop, table.title);
        painter.drawText(QRectF(body.left(), headerY, body.width(), rowHeight), Qt::AlignRight | Qt::AlignTop, printed);
        const double footerY = paperBottom - mm(kHeaderMm) - rowHeight;
        painter.drawText(QRectF(body.left(), footerY, body.width(), rowHeight), Qt::AlignHCenter | Qt::AlignBottom,
                         QStringLiteral("%1 / %2").arg(p + 1).arg(pages));

        painter.setFont(bold);
        GridTable::Cell caption;
        drawRow(band, body.top(), boldMetrics, true, [&](size_t c) -> const GridTable::Cell& {
            caption.text = table.columns[c].caption;
            return caption;
        });
        painter.setFont(font);
        double y = body.top() + rowHeight;
        const size_t first = size_t(rowPage) * size_t(rowsPerPage);
        for (size_t r = first; r < table.rows.size() && r < first + size_t(rowsPerPage); ++r, y += rowHeight)
            drawRow(band, y, metrics, false, [&](size_t c) -> const GridTable::Cell& { return table.rows[r][c]; });
    }
    painter.end();
}
