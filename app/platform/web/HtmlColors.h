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

// A colour gallery item's caption: the colour's HTML name ("aliceblue"; of two names for one
// colour, the first in the alphabet), else "$" and the stored value's six hex digits, blue
// first ("$0000C0" for a dark red).
QString ColorCaption(const QColor& colour);

// The engine's answers to the ribbon's queries: "rgb(192, 0, 0)" is a colour, "rgba(…, 0)"
// none; a font name may come quoted or as a list, of which the first family counts.
std::optional<QColor> ColorFromCommand(const QString& answer);
QString FontFamilyFromCommand(const QString& answer);
