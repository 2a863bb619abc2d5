#pragma once
// The colours the composer's galleries offer: six schemes of ten colours, the lighter and
// darker variants of a scheme colour, and the ten standard colours. "window" and "window
// text" stand for the palette's Base and Text, so a scheme follows the desktop's colours.
#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

#include <array>

struct ColorScheme {
    QString name;
    std::array<QColor, 10> colours;
    std::array<QString, 10> captions;   // the HTML names, "window" and "windowtext" for the desktop's two
};

QList<ColorScheme> ColorSchemes(const QPalette& palette);   // "Predeterminado" first; names in Spanish
std::array<QColor, 10> StandardColors();

// The five variants shown under a scheme colour, top to bottom: lighter ones for a dark
// colour, darker ones for a light colour, both for the colours between.
std::array<QColor, 5> ColorVariants(const QColor& colour);
