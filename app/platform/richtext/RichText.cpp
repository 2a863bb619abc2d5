/*
 * Implements the text accessors of the run model. A paragraph's text joins its runs, and isEmpty
 * looks for any character at all. plainText writes each paragraph through appendPlainText, with
 * kLineEnd between paragraphs.
 */
#include "platform/richtext/RichText.h"

#include "platform/richtext/SymbolFont.h"

namespace rtf {

QString Paragraph::text() const {
    QString all;
    for (const Run& run : runs) all += run.text;
    return all;
}

bool Document::isEmpty() const {
    for (const Paragraph& p : paragraphs)
        for (const Run& run : p.runs)
            if (!run.text.isEmpty()) return false;
    return true;
}

void appendPlainText(QString& out, const QString& runText) {
    for (QChar c : runText) {
        // One U+2028 becomes two characters, CR and LF.
        if (c == QChar::LineSeparator) out += kLineEnd;
        else if (isSymbolFontChar(c.unicode())) out += QChar(symbolFontCharacter(uchar(c.unicode() - kSymbolBase)));
        else if (c != QChar::SoftHyphen) out += c;
    }
}

QString Document::plainText() const {
    qsizetype size = 0;
    for (const Paragraph& p : paragraphs)
        for (const Run& run : p.runs) size += run.text.size() + 2;
    QString out;
    // The reserve is only an estimate of 2 extra characters per run and per paragraph, and the
    // string grows past it when needed.
    out.reserve(size + 2 * qsizetype(paragraphs.size()));
    bool first = true;
    for (const Paragraph& p : paragraphs) {
        // Writing the separator before every paragraph but the first leaves none after the last
        // one.
        if (!first) out += kLineEnd;
        first = false;
        for (const Run& run : p.runs) appendPlainText(out, run.text);
    }
    return out;
}

}  // namespace rtf
