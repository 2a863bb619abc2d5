/*
 * Builds the HTML of a new blank table and escapes attribute text. Optional attributes go through
 * AttributePart, which drops empty values; border, spacing and padding are always written.
 */
#include "platform/web/HtmlTableMarkup.h"

namespace {

// Gives " width="50%" " with padding spaces, or nothing for an empty value; the extra spaces
// inside the tag are harmless.
QString AttributePart(const char* name, const QString& value) {
    if (value.isEmpty()) return {};
    return QStringLiteral(" %1=\"%2\" ").arg(QLatin1String(name), EscapeHtmlAttribute(value));
}

}  // namespace

QString EscapeHtmlAttribute(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    // Escaping goes character by character, so an existing "&amp;" becomes "&amp;amp;"; single
    // quotes stay because values sit in double quotes.
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

QString BuildHTMLTableMarkup(int cols, int rows, int border, int cellPadding, int cellSpacing,
                             const QString& width, const QString& height,
                             const QString& borderColour, const QString& backgroundColour) {
    QString markup = QLatin1String("<table ") + AttributePart("width", width) +
                     AttributePart("height", height) + AttributePart("borderColor", borderColour) +
                     AttributePart("bgColor", backgroundColour) +
                     QStringLiteral(" border=%1 cellspacing=%2 cellpadding=%3>")
                         .arg(border).arg(cellSpacing).arg(cellPadding);
    // One row is built and repeated; zero columns give empty rows, zero rows a table without any.
    QString row = QLatin1String("<tr>");
    for (int c = 0; c < cols; ++c) row += QLatin1String("<td>&nbsp;</td>");
    row += QLatin1String("</tr>");
    for (int r = 0; r < rows; ++r) markup += row;
    return markup + QLatin1String("</table>");
}
