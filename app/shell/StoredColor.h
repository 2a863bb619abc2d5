#pragma once
// Colours as the database keeps them: 0x00BBGGRR integers, or negative values that
// name a system colour (0x80000000 plus the system colour's number), which follow the
// current palette.
#include <QColor>
#include <QPalette>

QColor ColorFromStored(qint64 stored, const QPalette& palette);
QColor ColorFromStored(qint64 stored);   // with the application's palette
qint32 StoredFromColor(const QColor& color);

class QPixmap;

// Paints `picture` with a horizontal gradient from colour `a` at the left edge to `b`
// at the right edge, in `steps` shades (the list windows' headers use 256).
void GradientFill(QPixmap& picture, qint64 a, qint64 b, int steps);
