/*
 * Turns a GridTable (a title, columns with captions and kinds, rows of cells with text and value)
 * into the bytes of an export file: HTML, comma-separated text or XML here, with XLS handed to
 * GridToXls. GridExportBytes picks the writer by format. GridExportFilter and FileDialogFilterOf
 * give the file-dialog choices, and GridExportExtension gives the extension for each format.
 */
#include "platform/grid/GridExport.h"

#include <QXmlStreamWriter>

namespace {

// XML 1.0 has no place for most control characters; they are dropped.
QString xmlSafe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') out.append(c);
    return out;
}

// A value holding the separator, a quote or a line break is quoted, so columns stay apart.
QString textField(const QString& text) {
    // For example, 5" x 3 becomes "5"" x 3", each quote doubled inside the surrounding quotes;
    // plain 5 x 3 stays as it is.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')) return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A yes/no column shows a check box, as the grid draws it, ticked for a true value.
QString htmlCell(const GridTable::Column& column, const GridTable::Cell& cell) {
    // Any other column writes its shown text, escaped so that markup in a value stays text.
    if (column.kind != FieldKind::Bool) return cell.text.toHtmlEscaped();
    return cell.value.toBool() ? QStringLiteral("<input type=\"checkbox\" checked disabled>")
                               : QStringLiteral("<input type=\"checkbox\" disabled>");
}

}  // namespace

QString GridExportFilter() {
    // Caption and pattern pairs joined by '|'; FileDialogFilterOf turns them into a Qt file-dialog
    // filter.
    return QStringLiteral("MS Excel (.xls)|*.xls|HTML (.html)|*.html|Text (.txt)|*.txt|XML (.xml)|*.xml");
}

QString FileDialogFilterOf(const QString& captionsAndPatterns) {
    const QStringList parts = captionsAndPatterns.split(u'|');
    QStringList filters;
    // Takes parts two at a time: "Text (.txt)|*.txt" gives "Text (.txt) (*.txt)", and the pairs
    // join with ";;"; an odd last part has no pattern and is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + u')';
    return filters.join(QStringLiteral(";;"));
}

QString GridExportExtension(GridExportFormat format) {
    switch (format) {
    case GridExportFormat::Html: return QStringLiteral("html");
    case GridExportFormat::Text: return QStringLiteral("txt");
    case GridExportFormat::Xml: return QStringLiteral("xml");
    case GridExportFormat::Xls: break;
    }
    // Xls leaves the switch, so it shares this return with any value the cases above do not name.
    return QStringLiteral("xls");
}

QByteArray GridToHtml(const GridTable& table) {
    QString html = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") +
                   table.title.toHtmlEscaped() + QStringLiteral("</title>\n</head>\n<body>\n<table border=\"1\">\n<tr>");
    for (const auto& column : table.columns) html += QStringLiteral("<th>") + column.caption.toHtmlEscaped() + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    for (const auto& row : table.rows) {
        html += QStringLiteral("<tr>");
        // Each cell takes its column by position, so a row must have no more cells than the table
        // has columns.
        for (size_t c = 0; c < row.size(); ++c) html += QStringLiteral("<td>") + htmlCell(table.columns[c], row[c]) + QStringLiteral("</td>");
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body>\n</html>\n");
    return html.toUtf8();
}

QByteArray GridToText(const GridTable& table) {
    QStringList captions;
    for (const auto& column : table.columns) captions << textField(column.caption);
    // The caption line comes first; every line ends with CR LF, and the whole is UTF-8.
    QByteArray out = captions.join(u',').toUtf8() + "\r\n";
    for (const auto& row : table.rows) {
        QStringList fields;
        for (const auto& cell : row) fields << textField(cell.text);
        out += fields.join(u',').toUtf8();
        out += "\r\n";
    }
    return out;
}

QByteArray GridToXml(const GridTable& table) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("grid"));
    xml.writeAttribute(QStringLiteral("title"), xmlSafe(table.title));
    xml.writeStartElement(QStringLiteral("columns"));
    for (const auto& column : table.columns) xml.writeTextElement(QStringLiteral("column"), xmlSafe(column.caption));
    xml.writeEndElement();
    for (const auto& row : table.rows) {
        xml.writeStartElement(QStringLiteral("row"));
        for (size_t c = 0; c < row.size(); ++c) {
            xml.writeStartElement(QStringLiteral("cell"));
            // Each cell repeats its column's caption as an attribute, so a cell reads on its own
            // without the columns list.
            xml.writeAttribute(QStringLiteral("column"), xmlSafe(table.columns[c].caption));
            xml.writeCharacters(xmlSafe(row[c].text));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

bool GridExportBytes(const GridTable& table, GridExportFormat format, QByteArray& bytes, QString& error) {
    switch (format) {
    // Only the Xls writer can fail, leaving its reason in error; the others return true and leave
    // error untouched.
    case GridExportFormat::Xls: return GridToXls(table, bytes, error);
    case GridExportFormat::Html: bytes = GridToHtml(table); break;
    case GridExportFormat::Text: bytes = GridToText(table); break;
    case GridExportFormat::Xml: bytes = GridToXml(table); break;
    }
    return true;
}
