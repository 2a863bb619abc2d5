/*
 * Measures whether the texts of a window read against what is drawn behind them. A Drawn grabs the
 * window once into an image when it is built, and every later check reads that image, so it must
 * be built after the window shows the state to check. ExpectTextsLegible walks the window's
 * children. Labels and check or radio boxes are judged by their palette colour; other buttons,
 * header sections, tabs and grid check-box cells by the strongest ink found in their area.
 * Background takes the commonest colour, and Contrast's luminance ratio must reach kLegible.
 */
#include "app/screens/Legibility.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Relative luminance from 0 (black) to 1 (white). Each channel is linearized first. For example,
// 128 gives c = 0.502 and ((0.502 + 0.055) / 1.055)^2.4 ≈ 0.216.
double Luminance(QRgb rgb) {
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// Not hidden under a page that is not the current one, nor scrolled away.
bool IsShown(const QWidget& widget) {
    // Widgets of 4 pixels or less in either direction are treated as not showing.
    return !widget.visibleRegion().isEmpty() && widget.width() > 4 && widget.height() > 4;
}

}  // namespace

// Symmetric ratio from 1 for one colour to 21 for black on white: (1 + 0.05) / (0 + 0.05) = 21.
double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The image is taken once, here; changes to the window afterwards are not seen by the checks.
Drawn::Drawn(QWidget& window, QString where)
    : window_(window), where_(std::move(where)), image_(window.grab().toImage()) {}

void Drawn::Save(const QString& file) const {
    QString path = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots/") + file;
    // At a scale of 2, contacts.png becomes contacts-x2.png. The tag goes four characters before
    // the end, in front of a four-character extension.
    if (image_.devicePixelRatio() > 1)   // as the other screenshots: <name>-x<scale>.png
        path.insert(path.size() - 4, QStringLiteral("-x%1").arg(image_.devicePixelRatio()));
    EXPECT_TRUE(image_.save(path)) << path.toStdString();
    std::printf("screenshot: %s\n", qPrintable(path));
}

// Counts the colours of the area's pixels and returns the commonest. Sample::Whole counts every
// pixel; otherwise only the rectangle's outer ring is counted, where text rarely reaches. Alpha is
// forced to opaque so equal colours count together. A tie goes by hash order, and an empty area
// returns 0.
QRgb Drawn::Background(const QWidget& widget, const QRect& area, Sample sample) const {
    QHash<QRgb, int> counts;
    const QRect pixels = Pixels(widget, area);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (sample == Sample::Whole || y == pixels.top() || y == pixels.bottom() || x == pixels.left() ||
                x == pixels.right())
                ++counts[image_.pixel(x, y) | 0xff000000];
    QRgb most = 0;
    int mostCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > mostCount) most = it.key(), mostCount = it.value();
    return most;
}

void Drawn::ExpectLegible(const QWidget& widget, const QRect& area, QRgb foreground, const QString& text,
                          Sample sample) const {
    // Nothing of the area falls inside the image, so there is nothing to measure.
    if (Pixels(widget, area).isEmpty()) return;
    const QRgb background = Background(widget, area, sample);
    EXPECT_GE(Contrast(foreground, background), kLegible)
        << where_.toStdString() << ": " << widget.metaObject()->className() << ' '
        << widget.objectName().toStdString() << " \"" << text.toStdString() << "\" "
        << QColor(foreground).name().toStdString() << " on " << QColor(background).name().toStdString();
}

void Drawn::ExpectInkLegible(const QWidget& widget, const QRect& area, const QString& text) const {
    // A 2-pixel inset keeps borders and frames along the edge from being taken as ink.
    const QRect inner = area.adjusted(2, 2, -2, -2);
    const QRect pixels = Pixels(widget, inner);
    if (pixels.isEmpty()) return;
    const QRgb background = Background(widget, inner);
    // The ink is the single pixel with the most contrast to the background, so anti-aliased edges
    // do not weaken it. A blank area leaves ink equal to the background, a contrast of 1.
    QRgb ink = background;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (Contrast(image_.pixel(x, y), background) > Contrast(ink, background)) ink = image_.pixel(x, y);
    ExpectLegible(widget, inner, ink, text);
}

void Drawn::ExpectTextsLegible() const {
    for (const QWidget* widget : window_.findChildren<QWidget*>()) {
        // Children hidden within the window, disabled, or on a page that is not current or
        // scrolled off are skipped.
        if (!widget->isVisibleTo(&window_) || !widget->isEnabled() || !IsShown(*widget)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            // Labels that are blank or show a picture are not measured.
            if (!label->text().trimmed().isEmpty() && label->pixmap().isNull())
                ExpectLegible(*label, label->contentsRect(), label->palette().color(label->foregroundRole()).rgb(),
                              label->text());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            const auto* tool = qobject_cast<const QToolButton*>(button);
            // Buttons with no text, and tool buttons that show only their icon, have nothing to
            // read.
            if (button->text().trimmed().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly))
                continue;
            // A check or radio box draws its caption in the palette's WindowText over the widget's
            // own background.
            if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))
                ExpectLegible(*button, button->rect(), button->palette().color(QPalette::WindowText).rgb(), button->text());
            else   // a button's face and text change with its state through the sheet's rules
                ExpectInkLegible(*button, TextArea(*button), button->text());
        } else if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
            // Section positions are in viewport coordinates, so each section's strip is measured
            // on the header's viewport.
            for (int section = 0; section < header->count(); ++section) {
                const QString text =
                    header->model() ? header->model()->headerData(section, header->orientation()).toString() : QString();
                if (header->isSectionHidden(section) || text.trimmed().isEmpty()) continue;
                const int at = header->sectionViewportPosition(section), size = header->sectionSize(section);
                ExpectInkLegible(*header->viewport(),
                                 header->orientation() == Qt::Horizontal ? QRect(at, 0, size, header->height())
                                                                         : QRect(0, at, header->width(), size),
                                 text);
            }
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
            // Hidden tabs are skipped; every other tab's rectangle is measured with its caption.
            for (int tab = 0; tab < tabs->count(); ++tab)
                if (tabs->isTabVisible(tab)) ExpectInkLegible(*tabs, tabs->tabRect(tab), tabs->tabText(tab));
        } else if (const auto* grid = qobject_cast<const QTableView*>(widget)) {
            ExpectCheckBoxesShow(*grid);
        }
    }
}

// A grid's yes/no cells: their boxes stand out from the cell, ticked or not.
void Drawn::ExpectCheckBoxesShow(const QTableView& grid) const {
    const QAbstractItemModel* model = grid.model();
    if (!model) return;
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex cell = model->index(row, column);
            // Only cells whose model answers the check-state role are yes/no cells.
            if (grid.isColumnHidden(column) || !model->data(cell, Qt::CheckStateRole).isValid()) continue;
            // A 1-pixel inset keeps the grid lines out of the cell.
            const QRect area = grid.visualRect(cell).adjusted(1, 1, -1, -1);
            // Cells not wholly inside the viewport are skipped, as part of their box may not be
            // drawn.
            if (!grid.viewport()->rect().contains(area)) continue;
            ExpectInkLegible(*grid.viewport(), area,
                             QStringLiteral("the check box of %1").arg(model->headerData(column, Qt::Horizontal).toString()));
        }
}

// Where a button writes its text: beside or under its picture.
QRect Drawn::TextArea(const QAbstractButton& button) {
    const auto* tool = qobject_cast<const QToolButton*>(&button);
    // Plain buttons and tool buttons without an icon write across their whole rectangle.
    if (!tool || tool->icon().isNull()) return button.rect();
    switch (tool->toolButtonStyle()) {
    // The icon's height plus a 4-pixel gap is dropped from the top for text under the icon, or its
    // width plus 6 from the left for text beside it. Other styles keep the whole rectangle.
    case Qt::ToolButtonTextUnderIcon: return button.rect().adjusted(0, tool->iconSize().height() + 4, 0, 0);
    case Qt::ToolButtonTextBesideIcon: return button.rect().adjusted(tool->iconSize().width() + 6, 0, 0, 0);
    default: return button.rect();
    }
}

// The pixels of `area` of `widget` inside the drawn window, clipped to what shows.
QRect Drawn::Pixels(const QWidget& widget, const QRect& area) const {
    // The area's corner is mapped into window coordinates, then scaled by the image's pixel ratio
    // and clipped to the image. For example, at ratio 2 a rectangle (10, 5, 20 × 8) becomes (20,
    // 10, 40 × 16).
    const QRect inWindow(widget.mapTo(&window_, area.topLeft()), area.size());
    const qreal scale = image_.devicePixelRatio();
    const QRect scaled(QPoint(int(inWindow.left() * scale), int(inWindow.top() * scale)),
                       QSize(int(inWindow.width() * scale), int(inWindow.height() * scale)));
    return scaled.intersected(image_.rect());
}
