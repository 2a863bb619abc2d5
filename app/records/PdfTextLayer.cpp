#include "records/PdfTextLayer.h"

#include "records/CjkRadicalIdeographs.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

namespace {

// A radical stands for the ideograph Unicode makes it equivalent to, and a tab, which fonts
// draw with the blank's glyph, for the blank: no printout draws a tab as a glyph.
char32_t printedCharacter(char32_t c) {
    if (c == u'\t') return u' ';
    if (c < 0x2E80 || c > 0x2FDF) return c;
    const auto* end = std::end(kCjkRadicalIdeographs);
    const auto* found = std::lower_bound(std::begin(kCjkRadicalIdeographs), end, c,
                                         [](const CjkRadicalIdeograph& entry, char32_t radical) { return entry.radical < radical; });
    return found != end && found->radical == c ? found->ideograph : c;
}

// The character in UTF-16, as a character map writes it: a pair of code units beyond U+FFFF.
QByteArray hexOf(char32_t c) {
    const auto unit = [](uint u) { return QByteArray::number(u, 16).toUpper().rightJustified(4, '0'); };
    if (c <= 0xFFFF) return unit(c);
    return unit(0xD800 + ((c - 0x10000) >> 10)) + unit(0xDC00 + ((c - 0x10000) & 0x3FF));
}

// "<2F49>" or "<00410042>": each code unit in it as printed.
QByteArray printedHex(const QByteArray& digits) {
    if (digits.size() % 4 != 0) return digits;
    QByteArray out;
    for (qsizetype at = 0; at < digits.size(); at += 4) {
        bool read = false;
        const uint unit = digits.mid(at, 4).toUInt(&read, 16);
        if (!read) return digits;
        out += hexOf(printedCharacter(unit));
    }
    return out;
}

QByteArray printedHexStrings(const QByteArray& text) {
    static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]+)>"));
    QByteArray out;
    qsizetype done = 0;
    const QString latin = QString::fromLatin1(text);
    for (auto match = hex.globalMatch(latin); match.hasNext();) {
        const auto m = match.next();
        out += text.mid(done, m.capturedStart(1) - done) + printedHex(m.captured(1).toLatin1());
        done = m.capturedEnd(1);
    }
    return out + text.mid(done);
}

// One line of a character map: "<from> <to> [<u> ...]" or "<from> <to> <first u>" in a
// range block, "<code> <u>" in a character block. A run of characters that holds a radical is
// written out one by one.
QByteArray printedMapLine(const QByteArray& line, bool range) {
    static const QRegularExpression rangeLine(QStringLiteral("^\\s*<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(.*)$"));
    static const QRegularExpression charLine(QStringLiteral("^(\\s*<[0-9A-Fa-f]+>)(.*)$"));
    const QString latin = QString::fromLatin1(line);
    if (!range) {
        const auto m = charLine.match(latin);
        return m.hasMatch() ? m.captured(1).toLatin1() + printedHexStrings(m.captured(2).toLatin1()) : line;
    }
    const auto m = rangeLine.match(latin);
    if (!m.hasMatch()) return line;
    const QByteArray head = line.left(m.capturedStart(3));
    const QByteArray targets = m.captured(3).toLatin1();
    if (targets.trimmed().startsWith('[')) return head + printedHexStrings(targets);
    bool read = false;
    const uint from = m.captured(1).toUInt(&read, 16);
    const uint to = m.captured(2).toUInt(nullptr, 16);
    const uint first = targets.trimmed().mid(1, targets.trimmed().size() - 2).toUInt(nullptr, 16);
    if (!read || to < from || first > 0xFFFF || first + (to - from) > 0xFFFF) return line;
    bool changes = false;
    for (uint c = first; c <= first + (to - from); ++c) changes = changes || printedCharacter(c) != c;
    if (!changes) return line;
    QByteArray each = "[";
    for (uint c = first; c <= first + (to - from); ++c) each += '<' + hexOf(printedCharacter(c)) + "> ";
    return head + each + ']';
}

QByteArray printedCharacterMap(const QByteArray& map) {
    QList<QByteArray> lines = map.split('\n');
    enum class Block { None, Range, Char } block = Block::None;
    for (QByteArray& line : lines) {
        const QByteArray word = line.trimmed();
        if (word.endsWith("beginbfrange")) block = Block::Range;
        else if (word.endsWith("beginbfchar")) block = Block::Char;
        else if (word == "endbfrange" || word == "endbfchar") block = Block::None;
        else if (block != Block::None) line = printedMapLine(line, block == Block::Range);
    }
    return lines.join('\n');
}

struct Change {
    qsizetype at = 0, length = 0;   // the bytes replaced
    QByteArray bytes;
};

// The character map of object `number`, written anew when it names a radical: its
// dictionary, its length and its stream. Nothing when the object is of another shape.
std::optional<Change> printedMapObject(const QByteArray& pdf, const QByteArray& number) {
    const qsizetype object = pdf.indexOf('\n' + number + " 0 obj");
    if (object < 0) return std::nullopt;
    const qsizetype dictionary = pdf.indexOf("<<", object);
    const qsizetype stream = pdf.indexOf("stream", dictionary);
    if (dictionary < 0 || stream < 0) return std::nullopt;
    const QByteArray keys = pdf.mid(dictionary, stream - dictionary);
    static const QRegularExpression length(QStringLiteral("^<<\\s*/Length\\s+(\\d+)\\s*>>\\s*$"));
    const auto m = length.match(QString::fromLatin1(keys));
    if (!m.hasMatch()) return std::nullopt;   // compressed, or its length elsewhere
    qsizetype data = stream + 6;
    if (pdf.mid(data, 2) == "\r\n") data += 2;
    else if (pdf.mid(data, 1) == "\n") data += 1;
    const qsizetype size = m.captured(1).toLongLong();
    if (data + size > pdf.size()) return std::nullopt;
    const QByteArray map = pdf.mid(data, size);
    const QByteArray printed = printedCharacterMap(map);
    if (printed == map) return std::nullopt;
    return Change{dictionary, data + size - dictionary,
                  "<< /Length " + QByteArray::number(printed.size()) + " >>\n" + pdf.mid(stream, data - stream) + printed};
}

// Every offset the cross-reference table holds, moved by the changes before it; false when
// the file has no table of the printer's shape.
bool moveCrossReferences(QByteArray& pdf, qsizetype table, const std::function<qsizetype(qsizetype)>& moved) {
    if (pdf.mid(table, 4) != "xref") return false;
    qsizetype at = table + 4;
    const auto skipSpace = [&] {
        while (at < pdf.size() && (pdf[at] == ' ' || pdf[at] == '\n' || pdf[at] == '\r')) ++at;
    };
    const auto number = [&](bool& read) {
        const qsizetype start = at;
        while (at < pdf.size() && pdf[at] >= '0' && pdf[at] <= '9') ++at;
        read = at > start;
        return pdf.mid(start, at - start).toLongLong();
    };
    for (;;) {
        skipSpace();
        if (pdf.mid(at, 7) == "trailer") return true;
        bool read = false;
        number(read);
        skipSpace();
        const qsizetype count = number(read);
        if (!read) return false;
        skipSpace();
        for (qsizetype entry = 0; entry < count; ++entry, at += 20) {
            if (at + 20 > pdf.size()) return false;
            if (pdf[at + 17] != 'n') continue;
            const qsizetype offset = moved(pdf.mid(at, 10).toLongLong());
            pdf.replace(at, 10, QByteArray::number(offset).rightJustified(10, '0'));
        }
    }
}

}  // namespace

QByteArray WithPrintedCharacters(const QByteArray& pdf) {
    static const QRegularExpression maps(QStringLiteral("/ToUnicode\\s+(\\d+)\\s+0\\s+R"));
    std::vector<Change> changes;
    for (auto match = maps.globalMatch(QString::fromLatin1(pdf)); match.hasNext();)
        if (auto change = printedMapObject(pdf, match.next().captured(1).toLatin1())) changes.push_back(*change);
    if (changes.empty()) return pdf;
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
    const qsizetype xrefWord = pdf.lastIndexOf("startxref");
    if (xrefWord < 0) return pdf;
    qsizetype at = xrefWord + 9;
    while (at < pdf.size() && (pdf[at] == ' ' || pdf[at] == '\n' || pdf[at] == '\r')) ++at;
    qsizetype digits = at;
    while (digits < pdf.size() && pdf[digits] >= '0' && pdf[digits] <= '9') ++digits;
    const qsizetype table = pdf.mid(at, digits - at).toLongLong();
    if (digits == at || table <= changes.back().at) return pdf;

    const auto moved = [&changes](qsizetype offset) {
        qsizetype by = 0;
        for (const Change& change : changes)
            if (change.at < offset) by += change.bytes.size() - change.length;
        return offset + by;
    };
    QByteArray out;
    out.reserve(pdf.size() + 4096);
    qsizetype done = 0;
    for (const Change& change : changes) {
        if (change.at < done) return pdf;   // overlapping objects: not the printer's file
        out += pdf.mid(done, change.at - done) + change.bytes;
        done = change.at + change.length;
    }
    out += pdf.mid(done, at - done) + QByteArray::number(moved(table)) + pdf.mid(digits);
    if (!moveCrossReferences(out, moved(table), moved)) return pdf;
    return out;
}
