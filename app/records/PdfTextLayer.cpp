#include "records/PdfTextLayer.h"

#include "records/CjkRadicalIdeographs.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include <fontconfig/fontconfig.h>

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

// The character as printed, in UTF-16 as a character map writes it; a font's ligature (ﬁ for
// "fi") as the letters it joins, which are what was typed.
QByteArray printedHexOf(char32_t c) {
    if (c < 0xFB00 || c > 0xFB06) return hexOf(printedCharacter(c));
    QByteArray letters;
    for (const QChar letter : QString(QChar(char16_t(c))).normalized(QString::NormalizationForm_KC))
        letters += hexOf(letter.unicode());
    return letters;
}

// "<2F49>" or "<00410042>": each code unit in it as printed.
QByteArray printedHex(const QByteArray& digits) {
    if (digits.size() % 4 != 0) return digits;
    QByteArray out;
    for (qsizetype at = 0; at < digits.size(); at += 4) {
        bool read = false;
        const uint unit = digits.mid(at, 4).toUInt(&read, 16);
        if (!read) return digits;
        out += printedHexOf(unit);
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
    for (uint c = first; c <= first + (to - from); ++c) changes = changes || printedHexOf(c) != hexOf(c);
    if (!changes) return line;
    QByteArray each = "[";
    for (uint c = first; c <= first + (to - from); ++c) each += '<' + printedHexOf(c) + "> ";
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

// The stream of object `number` as it is written, when it is written plainly ("<< /Length n >>"):
// where its dictionary starts, where its data starts, and its size.
struct PlainStream {
    qsizetype dictionary = -1, stream = -1, data = -1, size = 0;
};
std::optional<PlainStream> plainStreamOf(const QByteArray& pdf, const QByteArray& number) {
    const qsizetype object = pdf.indexOf('\n' + number + " 0 obj");
    if (object < 0) return std::nullopt;
    PlainStream found;
    found.dictionary = pdf.indexOf("<<", object);
    found.stream = pdf.indexOf("stream", found.dictionary);
    if (found.dictionary < 0 || found.stream < 0) return std::nullopt;
    const QByteArray keys = pdf.mid(found.dictionary, found.stream - found.dictionary);
    static const QRegularExpression length(QStringLiteral("^<<\\s*/Length\\s+(\\d+)\\s*>>\\s*$"));
    const auto m = length.match(QString::fromLatin1(keys));
    if (!m.hasMatch()) return std::nullopt;   // compressed, or its length elsewhere
    found.data = found.stream + 6;
    if (pdf.mid(found.data, 2) == "\r\n") found.data += 2;
    else if (pdf.mid(found.data, 1) == "\n") found.data += 1;
    found.size = m.captured(1).toLongLong();
    if (found.data + found.size > pdf.size()) return std::nullopt;
    return found;
}

// The character map of object `number`, written anew when it names a radical or a glyph it
// leaves out is found (`found`, by glyph): its dictionary, its length and its stream. Nothing
// when the object is of another shape.
std::optional<Change> printedMapObject(const QByteArray& pdf, const QByteArray& number, const QMap<uint, char32_t>& found) {
    const std::optional<PlainStream> plain = plainStreamOf(pdf, number);
    if (!plain) return std::nullopt;
    const QByteArray map = pdf.mid(plain->data, plain->size);
    QByteArray printed = printedCharacterMap(map);
    if (!found.isEmpty()) {
        QByteArray block = QByteArray::number(found.size()) + " beginbfchar\n";
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            block += '<' + QByteArray::number(it.key(), 16).toUpper().rightJustified(4, '0') + "> <" + hexOf(it.value()) + ">\n";
        block += "endbfchar\n";
        const qsizetype end = printed.indexOf("endcmap");
        if (end < 0) return std::nullopt;
        printed.insert(end, block);
    }
    if (printed == map) return std::nullopt;
    return Change{plain->dictionary, plain->data + plain->size - plain->dictionary,
                  "<< /Length " + QByteArray::number(printed.size()) + " >>\n" +
                      pdf.mid(plain->stream, plain->data - plain->stream) + printed};
}

// The glyphs a character map names.
QSet<uint> mappedGlyphs(const QByteArray& map) {
    static const QRegularExpression entry(QStringLiteral("^\\s*<([0-9A-Fa-f]+)>\\s*(?:<([0-9A-Fa-f]+)>)?"));
    QSet<uint> glyphs;
    enum class Block { None, Range, Char } block = Block::None;
    for (const QByteArray& line : map.split('\n')) {
        const QByteArray word = line.trimmed();
        if (word.endsWith("beginbfrange")) block = Block::Range;
        else if (word.endsWith("beginbfchar")) block = Block::Char;
        else if (word == "endbfrange" || word == "endbfchar") block = Block::None;
        else if (const auto m = entry.match(QString::fromLatin1(line)); block != Block::None && m.hasMatch()) {
            const uint first = m.captured(1).toUInt(nullptr, 16);
            const uint last = block == Block::Range ? m.captured(2).toUInt(nullptr, 16) : first;
            for (uint glyph = first; glyph <= last && glyph - first < 0x10000; ++glyph) glyphs.insert(glyph);
        }
    }
    return glyphs;
}

// The number of the object `key` refers to in `text` ("/Key n 0 R" or "/Key [n 0 R]").
QByteArray referenceIn(const QByteArray& text, const char* key) {
    const QRegularExpression reference(QStringLiteral("/%1\\s*\\[?\\s*(\\d+)\\s+0\\s+R").arg(QLatin1String(key)));
    return reference.match(QString::fromLatin1(text)).captured(1).toLatin1();
}

// The text of object `number`, up to its end.
QByteArray objectText(const QByteArray& pdf, const QByteArray& number) {
    const qsizetype object = pdf.indexOf('\n' + number + " 0 obj");
    const qsizetype end = object < 0 ? -1 : pdf.indexOf("endobj", object);
    return end < 0 ? QByteArray() : pdf.mid(object, end - object);
}

// A font of the file whose character map leaves glyphs out: the printer names a glyph only by a
// character up to U+FFFF, and one it draws for a character beyond has no name.
struct FontLeavingOut {
    QByteArray map;          // the number of its character map
    QByteArray name;         // PostScript name of the font it was made from
    std::vector<uint> unnamed;   // its glyphs left out, in the order they were first drawn
};

std::optional<FontLeavingOut> fontLeavingOut(const QByteArray& pdf, const QByteArray& font, const QByteArray& map) {
    const QByteArray descendant = objectText(pdf, referenceIn(font, "DescendantFonts"));
    const QByteArray descriptor = objectText(pdf, referenceIn(descendant, "FontDescriptor"));
    const QByteArray set = referenceIn(descriptor, "CIDSet");
    static const QRegularExpression baseFont(QStringLiteral("/BaseFont\\s*/([^\\s/<>\\[\\]()]+)"));
    const QByteArray name = baseFont.match(QString::fromLatin1(descendant)).captured(1).toLatin1();
    if (set.isEmpty() || name.isEmpty()) return std::nullopt;
    const std::optional<PlainStream> bits = plainStreamOf(pdf, set);
    const std::optional<PlainStream> names = plainStreamOf(pdf, map);
    if (!bits || !names) return std::nullopt;
    const QSet<uint> named = mappedGlyphs(pdf.mid(names->data, names->size));
    FontLeavingOut found{map, name, {}};
    for (qsizetype byte = 0; byte < bits->size; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            if (const uint glyph = uint(byte * 8 + bit); glyph > 0 && (uchar(pdf[bits->data + byte]) & (0x80 >> bit)) &&
                                                          !named.contains(glyph))
                found.unnamed.push_back(glyph);
    if (found.unnamed.empty()) return std::nullopt;
    return found;
}

// Whether the system's font of that PostScript name draws `c`.
class FontCharacters {
public:
    FontCharacters() { FcInit(); }
    ~FontCharacters() {
        for (FcCharSet* set : std::as_const(sets_))
            if (set) FcCharSetDestroy(set);
    }
    FontCharacters(const FontCharacters&) = delete;
    FontCharacters& operator=(const FontCharacters&) = delete;

    bool draws(const QByteArray& font, char32_t c) {
        auto set = sets_.find(font);
        if (set == sets_.end()) set = sets_.insert(font, charactersOf(font));
        return *set && FcCharSetHasChar(*set, c);
    }

private:
    static FcCharSet* charactersOf(const QByteArray& font) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(font.constData()));
        FcObjectSet* wanted = FcObjectSetBuild(FC_CHARSET, nullptr);
        FcFontSet* fonts = FcFontList(nullptr, pattern, wanted);
        FcCharSet* characters = nullptr;
        if (fonts && fonts->nfont > 0) {
            FcCharSet* first = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[0], FC_CHARSET, 0, &first) == FcResultMatch) characters = FcCharSetCopy(first);
        }
        if (fonts) FcFontSetDestroy(fonts);
        FcObjectSetDestroy(wanted);
        FcPatternDestroy(pattern);
        return characters;
    }

    QHash<QByteArray, FcCharSet*> sets_;
};

// The characters beyond U+FFFF each font left without a name drew, by its glyphs: each run of
// the drawing is one font's, the one font of those leaving glyphs out that draws all of its
// characters; its characters, in the order first drawn, are its glyphs left out, in the order
// first drawn. A font whose count differs is left as it is: which glyph is which cannot be told.
QHash<QByteArray, QMap<uint, char32_t>> namesOfLeftOut(const std::vector<FontLeavingOut>& fonts, const QStringList& runs) {
    FontCharacters characters;
    std::vector<std::vector<char32_t>> drawn(fonts.size());
    for (const QString& run : runs) {
        std::vector<char32_t> beyond;
        for (const char32_t c : run.toUcs4())
            if (c > 0xFFFF) beyond.push_back(c);
        if (beyond.empty()) continue;
        std::optional<size_t> owner;
        bool alone = true;
        for (size_t f = 0; f < fonts.size(); ++f)
            if (std::all_of(beyond.begin(), beyond.end(), [&](char32_t c) { return characters.draws(fonts[f].name, c); })) {
                alone = !owner;
                owner = f;
            }
        if (!owner || !alone) continue;
        for (const char32_t c : beyond)
            if (std::find(drawn[*owner].begin(), drawn[*owner].end(), c) == drawn[*owner].end()) drawn[*owner].push_back(c);
    }
    QHash<QByteArray, QMap<uint, char32_t>> names;
    for (size_t f = 0; f < fonts.size(); ++f) {
        if (drawn[f].size() != fonts[f].unnamed.size()) continue;
        for (size_t g = 0; g < drawn[f].size(); ++g) names[fonts[f].map].insert(fonts[f].unnamed[g], drawn[f][g]);
    }
    return names;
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

QByteArray WithPrintedCharacters(const QByteArray& pdf, const std::function<QStringList()>& drawnRuns) {
    static const QRegularExpression maps(QStringLiteral("/ToUnicode\\s+(\\d+)\\s+0\\s+R"));
    QByteArrayList numbers;
    std::vector<FontLeavingOut> leavingOut;
    for (auto match = maps.globalMatch(QString::fromLatin1(pdf)); match.hasNext();) {
        const auto m = match.next();
        numbers << m.captured(1).toLatin1();
        const qsizetype font = pdf.lastIndexOf(" 0 obj", m.capturedStart());
        const qsizetype end = pdf.indexOf("endobj", m.capturedStart());
        if (font < 0 || end < 0 || !drawnRuns) continue;
        if (auto found = fontLeavingOut(pdf, pdf.mid(font, end - font), numbers.back())) leavingOut.push_back(std::move(*found));
    }
    // The document is drawn again only for a file whose text layer leaves something out.
    const QHash<QByteArray, QMap<uint, char32_t>> found =
        leavingOut.empty() ? QHash<QByteArray, QMap<uint, char32_t>>() : namesOfLeftOut(leavingOut, drawnRuns());
    std::vector<Change> changes;
    for (const QByteArray& number : std::as_const(numbers))
        if (auto change = printedMapObject(pdf, number, found.value(number))) changes.push_back(*change);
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
