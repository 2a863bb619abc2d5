/*
 * Reads a skin's colours from the text after "palette:" in its style sheet and fills in the roles
 * the skin leaves out. PaletteOfSkin splits that text at semicolons, matches each piece against a
 * role name and a six-digit colour, and sets the role kRoles pairs with that name. Derived roles
 * are set only where the skin named none, through SetUnnamed. The disabled colours are always
 * overwritten, and MixedColour does most of the blending.
 */
#include "platform/shell/SkinPalette.h"

#include <QRegularExpression>

namespace {

struct NamedRole { const char* name; QPalette::ColorRole role; };
// Only these names are read; an entry with any other name matches the pattern but sets nothing.
constexpr NamedRole kRoles[] = {
    {"window", QPalette::Window},
    {"window-text", QPalette::WindowText},
    {"base", QPalette::Base},
    {"alternate-base", QPalette::AlternateBase},
    {"text", QPalette::Text},
    {"button", QPalette::Button},
    {"button-text", QPalette::ButtonText},
    {"highlight", QPalette::Highlight},
    {"highlighted-text", QPalette::HighlightedText},
    {"mid", QPalette::Mid},
    {"placeholder-text", QPalette::PlaceholderText},
};

// Lightness runs 0 to 255: window #2b2b2b has lightness 43, so it counts as dark.
bool IsDark(const QColor& colour) { return colour.lightness() < 128; }

// A role the skin leaves out is made from those it names.
void SetUnnamed(QPalette& palette, QPalette::ColorRole role, const QColor& colour) {
    // Only the Active group is checked, because setColor without a group sets every group at once.
    if (!palette.isBrushSet(QPalette::Active, role)) palette.setColor(role, colour);
}

}  // namespace

// A straight blend per channel with full opacity: black to white at 0.3 gives 0.3 grey.
QColor MixedColour(const QColor& from, const QColor& to, double amount) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

QPalette PaletteOfSkin(const QString& styleSheet) {
    static const QRegularExpression line(QStringLiteral(R"(palette:([^*]*))"));
    // The whole piece must be a lowercase name and exactly #rrggbb, so three-digit or named
    // colours are skipped.
    static const QRegularExpression entry(QStringLiteral(R"(^\s*([a-z-]+)\s+(#[0-9a-fA-F]{6})\s*$)"));
    QPalette palette;
    const QRegularExpressionMatch named = line.match(styleSheet);
    if (!named.hasMatch()) return palette;
    for (const QString& part : named.captured(1).split(u';')) {
        const QRegularExpressionMatch pair = entry.match(part);
        if (!pair.hasMatch()) continue;
        for (const NamedRole& known : kRoles)
            if (pair.captured(1) == QLatin1String(known.name)) palette.setColor(known.role, QColor(pair.captured(2)));
    }
    // No recognised entry leaves the mask at zero, and the palette is returned with no role set.
    if (palette.resolveMask() == 0) return palette;

    const QColor window = palette.color(QPalette::Window), button = palette.color(QPalette::Button);
    const QColor base = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
    const QColor windowText = palette.color(QPalette::WindowText), buttonText = palette.color(QPalette::ButtonText);
    const bool dark = IsDark(window);
    SetUnnamed(palette, QPalette::AlternateBase, MixedColour(base, text, 0.05));
    SetUnnamed(palette, QPalette::Mid, MixedColour(button, buttonText, 0.3));
    SetUnnamed(palette, QPalette::PlaceholderText, MixedColour(base, text, 0.55));
    SetUnnamed(palette, QPalette::Light, button.lighter(dark ? 140 : 150));
    // Light must already be set above, since Midlight is mixed halfway towards it.
    SetUnnamed(palette, QPalette::Midlight, MixedColour(button, palette.color(QPalette::Light), 0.5));
    SetUnnamed(palette, QPalette::Dark, button.darker(dark ? 150 : 200));
    SetUnnamed(palette, QPalette::Shadow, dark ? QColor(Qt::black) : button.darker(300));
    SetUnnamed(palette, QPalette::BrightText, dark ? QColor(Qt::white) : QColor(Qt::red));
    SetUnnamed(palette, QPalette::ToolTipBase, base);
    SetUnnamed(palette, QPalette::ToolTipText, text);
    const QColor highlight = palette.color(QPalette::Highlight);
    SetUnnamed(palette, QPalette::Link, dark ? highlight.lighter(150) : highlight);
    // Link is read after it was filled in above, so a derived link colour is blended too.
    SetUnnamed(palette, QPalette::LinkVisited, MixedColour(palette.color(QPalette::Link), text, 0.3));
    // Disabled texts greyed towards their own backgrounds, still to be made out.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, MixedColour(windowText, window, 0.45));
    palette.setColor(QPalette::Disabled, QPalette::Text, MixedColour(text, base, 0.45));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, MixedColour(buttonText, button, 0.45));
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, MixedColour(highlight, window, 0.5));
    return palette;
}
