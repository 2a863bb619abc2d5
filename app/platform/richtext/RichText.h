#pragma once
// The document model shared by the RTF reader, the RTF writer and the
// QTextDocument adaptor: paragraphs of runs, each run one set of character
// attributes. QtCore only, so plain text can be had without a GUI.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace rtf {

struct Colour {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Colour&) const = default;
};

// Character attributes a run carries. A font size is kept in half-points,
// as RTF writes it (\fs21 is 10.5 points); no colour means automatic.
struct CharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool isProtected = false;
    QString fontFamily;            // empty: the document's default font
    int halfPoints = 24;
    std::optional<Colour> color;

    bool operator==(const CharFormat&) const = default;
};

struct Run {
    QString text;                  // tabs as '\t', line breaks as U+2028
    CharFormat format;
};

enum class Alignment { Left, Centre, Right, Justified };

struct Paragraph {
    Alignment alignment = Alignment::Left;
    bool bullet = false;
    int firstIndentTwips = 0;      // \fi, relative to the left indent
    int leftIndentTwips = 0;       // \li
    std::vector<Run> runs;

    QString text() const;
};

// Plain-text line end of every copy the program keeps (TXT, Mensaje).
inline constexpr char16_t kLineEnd[] = u"\r\n";

// Appends a run's text to out as plain text (see Document::plainText).
void appendPlainText(QString& out, const QString& runText);

struct Document {
    std::vector<Paragraph> paragraphs;   // never empty once read

    // Paragraphs and line breaks end in CR LF (none after the last paragraph);
    // tabs stay; soft hyphens are left out so the copy can be searched; Symbol-font
    // characters (U+F0xx) become the signs the font draws.
    QString plainText() const;
    bool isEmpty() const;                // no character at all
};

}  // namespace rtf
