#include "platform/richtext/RtfWriter.h"

#include "platform/richtext/CodePageText.h"
#include "platform/richtext/SymbolFont.h"

#include <QStringList>
#include <algorithm>

namespace rtf {

namespace {

const QString kFallbackFamily = QStringLiteral("Arial");
const QString kSymbolFamily = QStringLiteral("Symbol");

void appendNumber(QByteArray& out, const char* word, int value) {
    out += word;
    out += QByteArray::number(value);
}

void appendHexByte(QByteArray& out, int byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\'";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// A font's name as a reader gets it back from the font table: ';' would end the entry,
// and what the text writer turns into control words or drops is no part of a name there.
QString writtenFontName(const QString& family) {
    QString name = family;
    name.removeIf([](QChar c) {
        return c.unicode() < 0x20 || c == u';' || c == u'\u00A0' || c == u'\u00AD' || c == u'\u2011' ||
               c == u'\u2028';
    });
    return name;
}

// Decided on the written name, as the reader decides.
bool isSymbolFamily(const QString& family) {
    return writtenFontName(family).trimmed().compare(kSymbolFamily, Qt::CaseInsensitive) == 0;
}

// Text of a run, a font name or anything else written between control words.
void appendText(QByteArray& out, const QString& text) {
    for (QChar qc : text) {
        char16_t c = qc.unicode();
        switch (c) {
        case u'\\': out += "\\\\"; continue;
        case u'{': out += "\\{"; continue;
        case u'}': out += "\\}"; continue;
        case u'\t': out += "\\tab "; continue;
        case u'\n': case u'\u2028': out += "\\line "; continue;
        case u'\u00A0': out += "\\~"; continue;
        case u'\u00AD': out += "\\-"; continue;
        case u'\u2011': out += "\\_"; continue;
        default: break;
        }
        if (c < 0x20) continue;   // other control characters are not text
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        int byte = windows1252Byte(c);
        if (byte >= 0) {
            appendHexByte(out, byte);
        } else {
            appendNumber(out, "\\u", int(int16_t(c)));
            out += '?';
        }
    }
}

// Text of a run in a Symbol font: what the font draws is written as its byte, so that
// readers show the same signs; other characters as Unicode, which no font changes (a
// byte, even a letter's, would be read as a symbol).
void appendSymbolText(QByteArray& out, const QString& text) {
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        const int byte = c >= 0x20 ? symbolFontByte(c) : -1;
        if (byte >= 0x80 || byte == '\\' || byte == '{' || byte == '}') {
            appendHexByte(out, byte);
        } else if (byte >= 0) {
            out += char(byte);
        } else if (c < 0x20 || c == u'\u00A0' || c == u'\u00AD' || c == u'\u2011' || c == u'\u2028') {
            appendText(out, QString(qc));   // tabs, breaks and the like are no characters of a font
        } else {
            appendNumber(out, "\\u", int(int16_t(c)));
            out += '?';
        }
    }
}

class Writer {
public:
    explicit Writer(const Document& document);
    QByteArray take() { return std::move(out_); }

private:
    void collectTables(const Document& document);
    void header();
    void paragraph(const Paragraph& paragraph);
    void run(const Run& run);
    int fontIndex(const QString& family) const;

    QByteArray out_;
    QStringList fonts_;
    int symbolFont_ = -1;
    std::vector<Colour> colours_;
    CharFormat current_;
    int currentFont_ = 0;
    int currentColour_ = 0;
};

Writer::Writer(const Document& document) {
    collectTables(document);
    header();
    for (const Paragraph& p : document.paragraphs) paragraph(p);
    out_ += "}\r\n";
}

void Writer::collectTables(const Document& document) {
    bool bullets = false;
    for (const Paragraph& p : document.paragraphs) {
        bullets = bullets || p.bullet;
        for (const Run& run : p.runs) {
            const QString& family = run.format.fontFamily;
            if (!family.isEmpty() && !fonts_.contains(family)) fonts_.append(family);
            if (run.format.color && std::find(colours_.begin(), colours_.end(), *run.format.color) == colours_.end())
                colours_.push_back(*run.format.color);
        }
    }
    // Readers take the default font's code page for text only where it names no font: a
    // Symbol font must not be the default, or its bytes would be read as letters.
    if (fonts_.isEmpty() || isSymbolFamily(fonts_.front())) fonts_.prepend(kFallbackFamily);
    if (bullets) {
        symbolFont_ = int(fonts_.indexOf(kSymbolFamily));
        if (symbolFont_ < 0) {
            symbolFont_ = int(fonts_.size());
            fonts_.append(kSymbolFamily);
        }
    }
}

void Writer::header() {
    out_ += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (int i = 0; i < fonts_.size(); ++i) {
        appendNumber(out_, "{\\f", i);
        out_ += isSymbolFamily(fonts_[i]) ? "\\fnil\\fcharset2 " : "\\fnil\\fcharset0 ";
        appendText(out_, writtenFontName(fonts_[i]));
        out_ += ";}";
    }
    out_ += "}\r\n{\\colortbl ;";
    for (const Colour& colour : colours_) {
        appendNumber(out_, "\\red", colour.red);
        appendNumber(out_, "\\green", colour.green);
        appendNumber(out_, "\\blue", colour.blue);
        out_ += ';';
    }
    out_ += "}\r\n\\viewkind4";
}

int Writer::fontIndex(const QString& family) const {
    return family.isEmpty() ? 0 : int(fonts_.indexOf(family));
}

void Writer::paragraph(const Paragraph& p) {
    out_ += "\\pard";
    if (p.bullet) {
        appendNumber(out_, "{\\pntext\\f", symbolFont_);
        out_ += "\\'b7\\tab}";
        appendNumber(out_, "{\\*\\pn\\pnlvlblt\\pnf", symbolFont_);
        out_ += "\\pnindent0{\\pntxtb\\'b7}}\\fi-360\\li360";
    } else {
        if (p.firstIndentTwips != 0) appendNumber(out_, "\\fi", p.firstIndentTwips);
        if (p.leftIndentTwips != 0) appendNumber(out_, "\\li", p.leftIndentTwips);
    }
    switch (p.alignment) {
    case Alignment::Left: break;
    case Alignment::Centre: out_ += "\\qc"; break;
    case Alignment::Right: out_ += "\\qr"; break;
    case Alignment::Justified: out_ += "\\qj"; break;
    }
    out_ += ' ';
    for (const Run& r : p.runs) run(r);
    out_ += "\\par\r\n";
}

void Writer::run(const Run& r) {
    const CharFormat& f = r.format;
    const qsizetype before = out_.size();
    if (f.bold != current_.bold) out_ += f.bold ? "\\b" : "\\b0";
    if (f.italic != current_.italic) out_ += f.italic ? "\\i" : "\\i0";
    if (f.underline != current_.underline) out_ += f.underline ? "\\ul" : "\\ulnone";
    if (f.isProtected != current_.isProtected) out_ += f.isProtected ? "\\protect" : "\\protect0";
    int font = fontIndex(f.fontFamily);
    if (font != currentFont_) appendNumber(out_, "\\f", font);
    int halfPoints = f.halfPoints > 0 ? f.halfPoints : 24;
    if (halfPoints != current_.halfPoints) appendNumber(out_, "\\fs", halfPoints);
    int colour = f.color ? int(std::find(colours_.begin(), colours_.end(), *f.color) - colours_.begin()) + 1 : 0;
    if (colour != currentColour_) appendNumber(out_, "\\cf", colour);
    if (out_.size() != before) out_ += ' ';
    current_ = f;
    current_.halfPoints = halfPoints;
    currentFont_ = font;
    currentColour_ = colour;
    if (isSymbolFamily(f.fontFamily)) appendSymbolText(out_, r.text);
    else appendText(out_, r.text);
}

}  // namespace

QByteArray RtfWriter::write(const Document& document) {
    return Writer(document).take();
}

}  // namespace rtf
