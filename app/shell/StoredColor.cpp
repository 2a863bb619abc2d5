#include "shell/StoredColor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace {
// The palette role that stands for each system colour number (0..30).
QPalette::ColorRole roleOfSystemColor(int index)
{
    switch (index) {
    case 5: return QPalette::Base;               // window background
    case 6: return QPalette::Shadow;             // window frame
    case 7: return QPalette::WindowText;         // menu text
    case 8: return QPalette::Text;               // window text
    case 9: return QPalette::HighlightedText;    // caption text
    case 12: return QPalette::Mid;               // application workspace
    case 2: case 13: case 26: case 27: case 29:
        return QPalette::Highlight;              // captions, selection, hot tracking
    case 14: return QPalette::HighlightedText;
    case 16: return QPalette::Dark;              // button shadow
    case 17: return QPalette::PlaceholderText;   // grey text
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;             // button highlight
    case 21: return QPalette::Shadow;            // 3D dark shadow
    case 22: return QPalette::Midlight;          // 3D light
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 1: case 3: case 10: case 11: case 28:
        return QPalette::Mid;                    // desktop, inactive captions and borders
    case 19: return QPalette::PlaceholderText;   // inactive caption text
    default: return QPalette::Button;            // scroll bar, menu, button face, menu bar
    }
}

// MulDiv: a * b / c rounded to the nearest integer.
int mulDiv(int a, int b, int c) { return int(std::lround(double(a) * b / c)); }
}  // namespace

QColor ColorFromStored(qint64 stored, const QPalette& palette)
{
    if (stored < 0)
        return palette.color(QPalette::Active, roleOfSystemColor(int(stored & 0xFF)));
    return QColor(int(stored & 0xFF), int((stored >> 8) & 0xFF), int((stored >> 16) & 0xFF));
}

QColor ColorFromStored(qint64 stored)
{
    return ColorFromStored(stored, QGuiApplication::palette());
}

qint32 StoredFromColor(const QColor& color)
{
    return qint32(color.red() | (color.green() << 8) | (color.blue() << 16));
}

void GradientFill(QPixmap& picture, qint64 a, qint64 b, int steps)
{
    if (picture.isNull())
        return;
    const QColor from = ColorFromStored(a);
    const QColor to = ColorFromStored(b);
    QPainter painter(&picture);
    const QRect area = picture.rect();
    if (from == to || steps <= 0) {
        painter.fillRect(area, from);
        return;
    }
    const int width = area.width();
    const double stepPerPixel = double(steps) / width;
    for (int i = 0; i < width; ++i) {
        const int shade = int(i * stepPerPixel);
        const QColor line(from.red() + mulDiv(shade, to.red() - from.red(), steps),
                          from.green() + mulDiv(shade, to.green() - from.green(), steps),
                          from.blue() + mulDiv(shade, to.blue() - from.blue(), steps));
        painter.setPen(line);
        painter.drawLine(area.left() + i, area.top(), area.left() + i, area.bottom());
    }
}
