#include "mail/HtmlPlainText.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace {

// The text of one block as a reader sees it: line breaks inside a paragraph become lines,
// pictures and other objects leave nothing.
QString BlockText(const QTextBlock& block) {
    QString text = block.text();
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::Nbsp, u' ');
    if (block.textList()) text.prepend(QStringLiteral("- "));
    return text;
}

void AppendFrame(QTextFrame* frame, QStringList& lines);

// The cell's text on one line: the table row is the line, its cells separated by tabs.
QString CellText(const QTextTableCell& cell) {
    QStringList parts;
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
        if (QTextFrame* inner = it.currentFrame()) {
            QStringList nested;
            AppendFrame(inner, nested);
            parts << nested.join(u' ');
        } else if (it.currentBlock().isValid()) {
            parts << BlockText(it.currentBlock()).replace(u'\n', u' ');
        }
    }
    parts.removeAll(QString());
    return parts.join(u' ').simplified();
}

void AppendTable(QTextTable* table, QStringList& lines) {
    for (int row = 0; row < table->rows(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            // A spanned cell is written once, where it starts.
            if (cell.row() != row || cell.column() != column) continue;
            cells << CellText(cell);
        }
        // A row left blank, as a new table's spare rows are, is no line of the text.
        if (!cells.join(QString()).isEmpty()) lines << cells.join(u'\t');
    }
}

void AppendFrame(QTextFrame* frame, QStringList& lines) {
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        AppendTable(table, lines);
        return;
    }
    // The document keeps an empty block after each table, which is no line of the text.
    bool afterTable = false;
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* inner = it.currentFrame()) {
            AppendFrame(inner, lines);
            afterTable = qobject_cast<QTextTable*>(inner) != nullptr;
        } else if (it.currentBlock().isValid()) {
            const QString text = BlockText(it.currentBlock());
            if (!(afterTable && text.isEmpty())) lines << text.split(u'\n');
            afterTable = false;
        }
    }
}

}  // namespace

QString PlainTextOfHtml(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    QStringList lines;
    AppendFrame(document.rootFrame(), lines);
    for (QString& line : lines) {
        while (line.endsWith(u' ')) line.chop(1);
    }
    // The empty blocks the document keeps around tables and at its ends are no text.
    while (!lines.isEmpty() && lines.front().isEmpty()) lines.removeFirst();
    while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}
