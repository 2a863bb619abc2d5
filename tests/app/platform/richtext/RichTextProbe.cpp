/*
 * Implements the probe notation declared in the header: a probe finds the first run whose text
 * contains its piece, then compares that run's format and its paragraph's attributes with the
 * listed tokens. The formatters that print attributes for failure messages also build describe's
 * dump of the whole document, so every failing probe shows each paragraph and run.
 */
#include "RichTextProbe.h"

#include <QStringList>
#include <sstream>

using namespace rtf;

namespace {

const char* alignmentName(Alignment a) {
    switch (a) {
    case Alignment::Left: return "left";
    case Alignment::Centre: return "centre";
    case Alignment::Right: return "right";
    case Alignment::Justified: return "justified";
    }
    // Reached only for a value outside the four named alignments.
    return "?";
}

std::string colourName(const std::optional<Colour>& colour) {
    if (!colour) return "auto";
    char buffer[16];
    // Example: red 255, green 0, blue 128 gives "#ff0080", the same form a "c=" token uses;
    // sixteen bytes hold the seven characters and the terminator.
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", colour->red, colour->green, colour->blue);
    return buffer;
}

std::string runAttributes(const CharFormat& f) {
    std::string out;
    if (f.bold) out += "b ";
    if (f.italic) out += "i ";
    if (f.underline) out += "u ";
    if (f.isProtected) out += "p ";
    // Spaces become underscores so the family stays one token, as in "f=Courier_New".
    out += "f=" + QString(f.fontFamily).replace(' ', '_').toStdString();
    out += " s=" + std::to_string(f.halfPoints) + " c=" + colourName(f.color);
    return out;
}

std::string paragraphAttributes(const Paragraph& p) {
    std::string out = alignmentName(p.alignment);
    if (p.bullet) out += " bullet";
    out += " fi=" + std::to_string(p.firstIndentTwips) + " li=" + std::to_string(p.leftIndentTwips);
    return out;
}

testing::AssertionResult checkRun(const CharFormat& f, const std::string& expected) {
    bool bold = false, italic = false, underline = false, isProtected = false;
    // Flags absent from the expected string must be off, while font, size and colour are compared
    // only when their token is given; unknown tokens are ignored.
    for (const QString& token : QString::fromStdString(expected).split(' ', Qt::SkipEmptyParts)) {
        if (token == "b") bold = true;
        else if (token == "i") italic = true;
        else if (token == "u") underline = true;
        else if (token == "p") isProtected = true;
        else if (token.startsWith("f=") && f.fontFamily != token.mid(2).replace('_', ' '))
            return testing::AssertionFailure() << "font " << f.fontFamily.toStdString();
        else if (token.startsWith("s=") && f.halfPoints != token.mid(2).toInt())
            return testing::AssertionFailure() << "size " << f.halfPoints;
        else if (token.startsWith("c=") && colourName(f.color) != token.mid(2).toStdString())
            return testing::AssertionFailure() << "colour " << colourName(f.color);
    }
    // Example: expecting "b" of a bold italic run fails here, because italic was not asked for.
    if (f.bold != bold || f.italic != italic || f.underline != underline || f.isProtected != isProtected)
        return testing::AssertionFailure() << "attributes " << runAttributes(f);
    return testing::AssertionSuccess();
}

testing::AssertionResult checkParagraph(const Paragraph& p, const std::string& expected) {
    bool bullet = false;
    // A paragraph string with no alignment token expects Left.
    Alignment alignment = Alignment::Left;
    for (const QString& token : QString::fromStdString(expected).split(' ', Qt::SkipEmptyParts)) {
        if (token == "bullet") bullet = true;
        else if (token == "centre") alignment = Alignment::Centre;
        else if (token == "right") alignment = Alignment::Right;
        else if (token == "justified") alignment = Alignment::Justified;
        else if (token.startsWith("fi=") && p.firstIndentTwips != token.mid(3).toInt())
            return testing::AssertionFailure() << "paragraph " << paragraphAttributes(p);
        else if (token.startsWith("li=") && p.leftIndentTwips != token.mid(3).toInt())
            return testing::AssertionFailure() << "paragraph " << paragraphAttributes(p);
    }
    // Bullet and alignment are always compared; indents only when "fi=" or "li=" was given.
    if (p.bullet != bullet || p.alignment != alignment)
        return testing::AssertionFailure() << "paragraph " << paragraphAttributes(p);
    return testing::AssertionSuccess();
}

}  // namespace

testing::AssertionResult probeHolds(const Document& document, const Probe& probe) {
    const QString text = QString::fromUtf8(probe.text);
    for (const Paragraph& p : document.paragraphs) {
        for (const Run& run : p.runs) {
            // The first run containing the text decides the result; later runs with the same text
            // are never checked.
            if (!run.text.contains(text)) continue;
            auto result = checkRun(run.format, probe.run);
            // The paragraph is checked only when the run passes, so the message names the first
            // mismatch.
            if (result) result = checkParagraph(p, probe.paragraph);
            return result << " at \"" << probe.text << "\" in " << describe(document);
        }
    }
    return testing::AssertionFailure() << "no run holds \"" << probe.text << "\" in " << describe(document);
}

std::string describe(const Document& document) {
    std::ostringstream out;
    for (const Paragraph& p : document.paragraphs) {
        out << "\n  [" << paragraphAttributes(p) << "]";
        for (const Run& run : p.runs) out << " <" << runAttributes(run.format) << ">" << run.text.toStdString();
    }
    return out.str();
}

// Prints each string quoted inside braces, e.g. { "a" "b" }.
void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << "{ ";
    for (const QString& text : texts) *out << '"' << text.toStdString() << "\" ";
    *out << "}";
}
