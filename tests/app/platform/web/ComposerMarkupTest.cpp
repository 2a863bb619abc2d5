// What the composer writes into a document: table markup, colours, the charset declaration
// and the gallery's colour variants.
#include "platform/web/ColorSchemes.h"
#include "platform/web/HtmlCharset.h"
#include "platform/web/HtmlColors.h"
#include "platform/web/HtmlTableMarkup.h"

#include <gtest/gtest.h>

namespace {

// Builds the expected table body of rows by cols empty cells; Rows(5, 2) gives five rows of two
// "&nbsp;" cells each.
QString Rows(int rows, int cols) {
    QString row = "<tr>" + QString("<td>&nbsp;</td>").repeated(cols) + "</tr>";
    return row.repeated(rows);
}

// The argument order, traced from these cases: columns, rows, border, cellpadding, cellspacing,
// width, height, border colour, background. Thus (3, 1, 0, 4, 2) gives three cells in one row with
// border=0, cellpadding=4 and cellspacing=2.
TEST(BuildHTMLTableMarkup, WritesTheDialogsValues) {
    // The dialog's initial values: background white, border grey.
    EXPECT_EQ(BuildHTMLTableMarkup(2, 5, 1, 0, 0, "75%", "", "#808080", "#FFFFFF"),
              "<table  width=\"75%\"  borderColor=\"#808080\"  bgColor=\"#FFFFFF\"  border=1 "
              "cellspacing=0 cellpadding=0>" + Rows(5, 2) + "</table>");
    // An empty width or colour leaves its attribute out.
    EXPECT_EQ(BuildHTMLTableMarkup(3, 1, 0, 4, 2, "", "40", "", ""),
              "<table  height=\"40\"  border=0 cellspacing=2 cellpadding=4>" + Rows(1, 3) + "</table>");
    // What the user types cannot leave its attribute.
    EXPECT_EQ(BuildHTMLTableMarkup(1, 1, 1, 0, 0, "50\" onclick=\"x<&>", "", "", ""),
              "<table  width=\"50&quot; onclick=&quot;x&lt;&amp;&gt;\"  border=1 cellspacing=0 "
              "cellpadding=0>" + Rows(1, 1) + "</table>");
}

// ColorToHtmlColor writes an uppercase hash form, and ColorToCommandValue writes the same digits
// without the hash; the parser accepts hex digits in either case.
TEST(HtmlColors, OnlyTheHashHexFormIsAColour) {
    EXPECT_EQ(ColorToHtmlColor(QColor(0xC0, 0x00, 0x0A)), "#C0000A");
    EXPECT_EQ(ColorToCommandValue(QColor(0x4F, 0x81, 0xBD)), "4F81BD");
    EXPECT_EQ(HtmlColorToColor("#4f81BD"), QColor(0x4F, 0x81, 0xBD));
    // Rejected forms: a name, three digits, no hash, a non-hex digit, a space, a sign and the
    // empty string.
    for (const char* notAColour : {"red", "#FFF", "4F81BD", "#4F81BG", "# 4F81B", "#+4F81B", ""})
        EXPECT_FALSE(HtmlColorToColor(notAColour).has_value()) << notAColour;
}

TEST(WithUtf8Meta, DeclaresUtf8OnlyWhereItIsMissing) {
    const QString utf8Meta = "<META content=\"text/html; charset=utf-8\" http-equiv=Content-Type>";
    EXPECT_EQ(WithUtf8Meta("<HTML><HEAD><META content=\"text/html; charset=iso-8859-1\" "
                           "http-equiv=Content-Type><meta name=x></HEAD></HTML>"),
              "<HTML><HEAD>" + utf8Meta + utf8Meta + "</HEAD></HTML>");
    // A document that already declares utf-8 through meta charset comes back unchanged, its other
    // meta tags included.
    const QString declared = "<html><meta charset=\"utf-8\"><meta name=x></html>";
    EXPECT_EQ(WithUtf8Meta(declared), declared);
    // Without a head nothing is inserted.
    EXPECT_EQ(WithUtf8Meta("<p>sin cabecera</p>"), "<p>sin cabecera</p>");
}

TEST(HtmlColors, ReadsTheEnginesAnswers) {
    EXPECT_EQ(ColorFromCommand("rgb(192, 0, 0)"), QColor(192, 0, 0));
    // The alpha of an rgba answer is dropped. A fully transparent colour, a channel above 255 and
    // keywords give no colour.
    EXPECT_EQ(ColorFromCommand("rgba(1, 2, 3, 0.5)"), QColor(1, 2, 3));
    for (const char* none : {"rgba(0, 0, 0, 0)", "", "transparent", "rgb(300, 0, 0)", "false"})
        EXPECT_FALSE(ColorFromCommand(none).has_value()) << none;
    // Only the first family of a list is kept, without its quotes.
    EXPECT_EQ(FontFamilyFromCommand("\"Times New Roman\""), "Times New Roman");
    EXPECT_EQ(FontFamilyFromCommand("Arial, sans-serif"), "Arial");
    EXPECT_EQ(FontFamilyFromCommand("'DejaVu Sans'"), "DejaVu Sans");
}

// Five expected variants per colour, in the order ColorVariants returns them.
struct VariantCase {
    QRgb colour;
    QRgb rows[5];
};
constexpr VariantCase kVariants[] = {
    {0x000000, {0x7F7F7F, 0xA5A5A5, 0xBFBFBF, 0xD8D8D8, 0xF2F2F2}},   // dark: lighter only
    {0xFFFFFF, {0xE5E5E5, 0xBFBFBF, 0x7F7F7F, 0x3F3F3F, 0x191919}},   // light: darker only
    {0x4F81BD, {0x729ACA, 0x95B3D7, 0x95B3D7, 0x3B608D, 0x27405E}},   // between: both
};

TEST(ColorVariants, FollowTheColoursBrightness) {
    for (const auto& c : kVariants) {
        const auto rows = ColorVariants(QColor::fromRgb(c.colour));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(rows[i].rgb() & 0xFFFFFF, c.rows[i]) << std::hex << c.colour << " row " << i;
    }
}

// Palette roles feed the schemes: Text becomes colour 1 of scheme 0 and Base becomes colour 0 of
// scheme 3. The other checked colours are fixed values.
TEST(ColorSchemes, WindowColoursComeFromThePalette) {
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(1, 2, 3));
    palette.setColor(QPalette::Text, QColor(4, 5, 6));
    const auto schemes = ColorSchemes(palette);
    ASSERT_EQ(schemes.size(), 6);
    EXPECT_EQ(schemes[0].name, "Predeterminado");
    EXPECT_EQ(schemes[5].name, "Tema 5");
    EXPECT_EQ(schemes[0].colours[1], QColor(4, 5, 6));
    EXPECT_EQ(schemes[3].colours[0], QColor(1, 2, 3));
    EXPECT_EQ(schemes[5].colours[9], QColor(0x7D, 0x3C, 0x4A));
    EXPECT_EQ(StandardColors()[9], QColor(0x70, 0x30, 0xA0));
}

}  // namespace
