#pragma once
// Colours as the composer's documents write them. Only the hash-hex form "#RRGGBB" is read;
// colour names and the three-digit form give no colour, so a caller never writes back a colour
// the document did not hold.
#include <QColor>
#include <QString>

#include <optional>

QString ColorToHtmlColor(const QColor& colour);                 // "#RRGGBB", upper case
std::optional<QColor> HtmlColorToColor(const QString& text);     // none unless "#RRGGBB"
QString ColorToCommandValue(const QColor& colour);               // "RRGGBB", for ForeColor/BackColor
