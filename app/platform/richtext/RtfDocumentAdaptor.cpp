#include "platform/richtext/RtfDocumentAdaptor.h"

#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace rtf {

namespace {

// QTextDocument measures margins in pixels of a 96 dpi screen: 15 twips each.
constexpr double kTwipsPerPixel = 15.0;

QTextCharFormat toQt(const CharFormat& f) {
    QTextCharFormat q;
    q.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
    q.setFontItalic(f.italic);
    q.setFontUnderline(f.underline);
    if (!f.fontFamily.isEmpty()) q.setFontFamilies(QStringList{f.fontFamily});
    if (f.halfPoints > 0) q.setFontPointSize(f.halfPoints / 2.0);
    if (f.color) q.setForeground(QColor(f.color->red, f.color->green, f.color->blue));
    if (f.isProtected) q.setProperty(RtfDocumentAdaptor::kProtectedProperty, true);
    return q;
}

QTextBlockFormat toQt(const Paragraph& p) {
    QTextBlockFormat q;
    switch (p.alignment) {
    case Alignment::Left: q.setAlignment(Qt::AlignLeft); break;
    case Alignment::Centre: q.setAlignment(Qt::AlignHCenter); break;
    case Alignment::Right: q.setAlignment(Qt::AlignRight); break;
    case Alignment::Justified: q.setAlignment(Qt::AlignJustify); break;
    }
    if (!p.bullet) {
        q.setTextIndent(p.firstIndentTwips / kTwipsPerPixel);
        q.setLeftMargin(p.leftIndentTwips / kTwipsPerPixel);
    }
    return q;
}

CharFormat fromQt(const QTextCharFormat& q, const QFont& defaultFont) {
    CharFormat f;
    f.bold = q.fontWeight() >= QFont::DemiBold;
    f.italic = q.fontItalic();
    f.underline = q.fontUnderline();
    f.isProtected = q.boolProperty(RtfDocumentAdaptor::kProtectedProperty);
    const QStringList families = q.fontFamilies().toStringList();
    f.fontFamily = families.isEmpty() ? defaultFont.family() : families.front();
    double points = q.fontPointSize() > 0 ? q.fontPointSize() : defaultFont.pointSizeF();
    f.halfPoints = points > 0 ? qRound(points * 2) : 24;
    if (q.hasProperty(QTextFormat::ForegroundBrush) && q.foreground().style() != Qt::NoBrush) {
        const QColor colour = q.foreground().color();
        f.color = Colour{uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue())};
    }
    return f;
}

Alignment fromQt(Qt::Alignment alignment) {
    switch (alignment & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute) {
    case Qt::AlignHCenter: return Alignment::Centre;
    case Qt::AlignRight: return Alignment::Right;
    case Qt::AlignJustify: return Alignment::Justified;
    default: return Alignment::Left;
    }
}

void appendRun(Paragraph& p, QString text, const CharFormat& format) {
    if (text.isEmpty()) return;
    if (!p.runs.empty() && p.runs.back().format == format) p.runs.back().text += text;
    else p.runs.push_back(Run{std::move(text), format});
}

// The block's text without the pictures it holds.
void appendBlockRuns(Paragraph& p, const QTextBlock& block, const QFont& defaultFont) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || fragment.charFormat().isImageFormat()) continue;
        QString text = fragment.text();
        text.remove(QChar::ObjectReplacementCharacter);
        appendRun(p, std::move(text), fromQt(fragment.charFormat(), defaultFont));
    }
}

Paragraph paragraphOf(const QTextBlock& block, const QFont& defaultFont) {
    Paragraph p;
    const QTextBlockFormat format = block.blockFormat();
    p.alignment = fromQt(format.alignment());
    p.bullet = block.textList() != nullptr;
    if (!p.bullet) {
        p.firstIndentTwips = qRound(format.textIndent() * kTwipsPerPixel);
        p.leftIndentTwips = qRound(format.leftMargin() * kTwipsPerPixel);
    }
    appendBlockRuns(p, block, defaultFont);
    return p;
}

// A row becomes one paragraph, its cells separated by tabs and the lines
// inside a cell by line breaks.
void captureTable(const QTextTable& table, const QFont& defaultFont, Document& out) {
    for (int row = 0; row < table.rows(); ++row) {
        Paragraph p;
        for (int column = 0; column < table.columns(); ++column) {
            const QTextTableCell cell = table.cellAt(row, column);
            if (cell.row() != row || cell.column() != column) continue;   // spanned
            if (column > 0) appendRun(p, QStringLiteral("\t"), p.runs.empty() ? CharFormat{} : p.runs.back().format);
            bool firstLine = true;
            for (auto it = cell.begin(); !it.atEnd(); ++it) {
                if (!it.currentBlock().isValid()) continue;
                if (!firstLine && !p.runs.empty()) appendRun(p, QString(QChar::LineSeparator), p.runs.back().format);
                firstLine = false;
                appendBlockRuns(p, it.currentBlock(), defaultFont);
            }
        }
        out.paragraphs.push_back(std::move(p));
    }
}

void captureFrame(const QTextFrame& frame, const QFont& defaultFont, Document& out) {
    for (auto it = frame.begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(child)) captureTable(*table, defaultFont, out);
            else captureFrame(*child, defaultFont, out);
        } else if (it.currentBlock().isValid()) {
            out.paragraphs.push_back(paragraphOf(it.currentBlock(), defaultFont));
        }
    }
}

}  // namespace

void RtfDocumentAdaptor::load(const Document& document, QTextDocument& target) {
    // Loading is not an edit the user could undo, as with QTextEdit::setHtml.
    const bool undo = target.isUndoRedoEnabled();
    target.setUndoRedoEnabled(false);
    target.clear();
    QTextCursor cursor(&target);
    cursor.beginEditBlock();
    QTextList* list = nullptr;
    bool first = true;
    for (const Paragraph& p : document.paragraphs) {
        if (first) cursor.setBlockFormat(toQt(p));
        else cursor.insertBlock(toQt(p), QTextCharFormat());
        first = false;
        if (p.bullet) {
            if (list != nullptr) list->add(cursor.block());
            else list = cursor.createList(QTextListFormat::ListDisc);
        } else {
            list = nullptr;
        }
        for (const Run& run : p.runs) cursor.insertText(run.text, toQt(run.format));
    }
    cursor.endEditBlock();
    target.setUndoRedoEnabled(undo);
    target.setModified(false);
}

Document RtfDocumentAdaptor::capture(const QTextDocument& source) {
    Document document;
    captureFrame(*source.rootFrame(), source.defaultFont(), document);
    if (document.paragraphs.empty()) document.paragraphs.emplace_back();
    return document;
}

void RtfDocumentAdaptor::loadRtf(const QByteArray& bytes, QTextDocument& target, QString* problem) {
    load(RtfReader::read(bytes, problem), target);
}

QByteArray RtfDocumentAdaptor::saveRtf(const QTextDocument& source) {
    return RtfWriter::write(capture(source));
}

QString RtfDocumentAdaptor::plainText(const QTextDocument& source) {
    return capture(source).plainText();
}

bool RtfDocumentAdaptor::isProtected(const QTextCharFormat& format) {
    return format.boolProperty(kProtectedProperty);
}

bool RtfDocumentAdaptor::touchesProtectedText(const QTextCursor& cursor) {
    const QTextDocument* document = cursor.document();
    if (document == nullptr) return false;
    // Whether a character in [from, to) is protected.
    auto protectedIn = [document](int from, int to) {
        for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.position() < to && fragment.position() + fragment.length() > from &&
                    isProtected(fragment.charFormat()))
                    return true;
            }
        }
        return false;
    };
    if (cursor.hasSelection()) return protectedIn(cursor.selectionStart(), cursor.selectionEnd());
    const int position = cursor.position();
    return position > 0 && protectedIn(position - 1, position) && protectedIn(position, position + 1);
}

}  // namespace rtf
