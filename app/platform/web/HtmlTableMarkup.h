#pragma once
// The markup of a new table in the composer: `rows` rows of `cols` cells holding a blank.
// An empty width, height or colour leaves its attribute out; the texts are escaped, so what
// the user types stays inside its attribute.
#include <QString>

QString BuildHTMLTableMarkup(int cols, int rows, int border, int cellPadding, int cellSpacing,
                             const QString& width, const QString& height,
                             const QString& borderColour, const QString& backgroundColour);

// The text with "&", double quotes, "<" and ">" as entities, for an attribute value.
QString EscapeHtmlAttribute(const QString& text);

// A table's attributes as "Propiedades" shows and writes them; empty is an absent attribute
// (for the colours, when writing: one not to change).
struct TableProperties {
    QString width, height, border, cellPadding, cellSpacing, bgColor, borderColor;
};
