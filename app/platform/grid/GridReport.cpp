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

// Column widths in proportion to the widest of caption and sampled cells.
std::vector<double> columnWidths(const GridTable& table, const QFontMetricsF& metrics, double pageWidth) {
    std::vector<double> widths;
    for (size_t c = 0; c < table.columns.size(); ++c) {
        double widest = metrics.horizontalAdvance(table.columns[c].caption);
        for (size_t r = 0; r < table.rows.size() && r < size_t(kSampledRows); ++r)
            widest = std::max(widest, metrics.horizontalAdvance(table.rows[r][c].text));
        widths.push_back(std::min(widest, pageWidth / 2) + metrics.averageCharWidth() * 2);
    }
    double total = 0;
    for (double w : widths) total += w;
    if (total > 0)
        for (double& w : widths) w = w * pageWidth / total;
    return widths;
}

}  // namespace

void SetUpGridReportPrinter(QPrinter& printer) {
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                      QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
}

void PaintGridReport(const GridTable& table, QPrinter& printer, const QDateTime& printedAt) {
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
    const std::vector<double> widths = columnWidths(table, metrics, body.width());
    const int rowsPerPage = std::max(1, int((body.height() - rowHeight) / rowHeight));
    const int pages = std::max<int>(1, int((table.rows.size() + size_t(rowsPerPage) - 1) / size_t(rowsPerPage)));
    const QString printed = QLocale().toString(printedAt.date(), QLocale::ShortFormat) + u' ' +
                            printedAt.time().toString(QStringLiteral("HH:mm"));

    const auto drawRow = [&](double y, bool shaded, const auto& textOf) {
        double x = body.left();
        for (size_t c = 0; c < widths.size(); ++c) {
            const QRectF cell(x, y, widths[c], rowHeight);
            const double pad = metrics.averageCharWidth() / 2;
            if (shaded) painter.fillRect(cell, QColor(0xD4, 0xD4, 0xD4));
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(pad, 0, -pad, 0), Qt::AlignVCenter | Qt::AlignLeft,
                             metrics.elidedText(textOf(c), Qt::ElideRight, widths[c] - 2 * pad));
            x += widths[c];
        }
    };
    for (int p = 0; p < pages; ++p) {
        if (p > 0) printer.newPage();
        const double headerY = paperTop + mm(kHeaderMm);
        painter.setFont(font);
        painter.drawText(QRectF(body.left(), headerY, body.width(), rowHeight), Qt::AlignLeft | Qt::AlignTop, table.title);
        painter.drawText(QRectF(body.left(), headerY, body.width(), rowHeight), Qt::AlignRight | Qt::AlignTop, printed);
        const double footerY = paperBottom - mm(kHeaderMm) - rowHeight;
        painter.drawText(QRectF(body.left(), footerY, body.width(), rowHeight), Qt::AlignHCenter | Qt::AlignBottom,
                         QStringLiteral("%1 / %2").arg(p + 1).arg(pages));

        painter.setFont(bold);
        drawRow(body.top(), true, [&](size_t c) { return table.columns[c].caption; });
        painter.setFont(font);
        double y = body.top() + rowHeight;
        const size_t first = size_t(p) * size_t(rowsPerPage);
        for (size_t r = first; r < table.rows.size() && r < first + size_t(rowsPerPage); ++r, y += rowHeight)
            drawRow(y, false, [&](size_t c) { return table.rows[r][c].text; });
    }
    painter.end();
}
