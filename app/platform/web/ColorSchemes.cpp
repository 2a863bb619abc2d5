/*
 * Turns the constant tables into QColor values. ColorSchemes resolves each scheme's marker entries
 * against the palette it is given and captions every colour, by name for markers and through
 * ColorCaption otherwise. The order of kSchemes gives the index that SelectScheme uses.
 * ColorVariants chooses lighter or darker steps from the mean channel, then derives each step with
 * integer arithmetic per channel.
 */
#include "platform/web/ColorSchemes.h"

#include "platform/web/HtmlColors.h"

namespace {

constexpr QRgb kWindow = 0x01000000;       // markers outside the RGB range
constexpr QRgb kWindowText = 0x02000000;

struct SchemeRow {
    const char* name;
    QRgb colours[10];
};
constexpr SchemeRow kSchemes[] = {
    {"Predeterminado", {0xFEFFFF, kWindowText, 0x8CB4D2, 0x8B0000, 0xFF0000, 0x0000FF, 0x2F6B55, 0x800080, 0x00FFFF, 0x00A5FF}},
    {"Tema 1", {kWindow, kWindowText, 0x1F497D, 0xEEECE1, 0x4F81BD, 0xC0504D, 0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646}},
    {"Tema 2", {kWindow, kWindowText, 0x69676D, 0xC9C2D1, 0xCEB966, 0x9CB084, 0x6BB1C9, 0x6585CF, 0x7E6BC9, 0xA379BB}},
    {"Tema 3", {kWindow, kWindowText, 0x323232, 0xE3DED1, 0xF07F09, 0x9F2936, 0x1B587C, 0x4E8542, 0x604878, 0xC19859}},
    {"Tema 4", {kWindow, kWindowText, 0x646B86, 0xC5D1D7, 0xD16349, 0xCCB400, 0x8CADAE, 0x8C7B70, 0x8FB08C, 0xD19049}},
    {"Tema 5", {kWindow, kWindowText, 0x464646, 0xDEF5FA, 0x2DA2BF, 0xDA1F28, 0xEB641B, 0x39639D, 0x474B78, 0x7D3C4A}},
};

constexpr QRgb kStandard[] = {0xC00000, 0xFF0000, 0xFFC000, 0xFFFF00, 0x92D050,
                              0x00B050, 0x00B0F0, 0x0070C0, 0x002060, 0x7030A0};

// Markers map to the palette's Base and Text roles; any other value is read as an RGB value.
QColor Resolve(QRgb value, const QPalette& palette) {
    if (value == kWindow) return palette.color(QPalette::Base);
    if (value == kWindowText) return palette.color(QPalette::Text);
    return QColor::fromRgb(value);
}

// Markers are captioned by name, not by their resolved colour, so the caption is the same under
// any palette.
QString SchemeCaption(QRgb value, const QColor& resolved) {
    if (value == kWindow) return QStringLiteral("window");
    if (value == kWindowText) return QStringLiteral("windowtext");
    return ColorCaption(resolved);
}

// Integer arithmetic on the whole value, so every channel truncates exactly once.
int Lighter(int channel, int percent) { return (25500 - (255 - channel) * percent) / 100; }
int Darker(int channel, int percent) { return channel * percent / 100; }

// The same step is applied to each channel. Lighter keeps that percent of the channel's distance
// to 255: channel 0 at 80 gives (25500 - 20400) / 100 = 51. Darker keeps that percent of the
// channel: 200 at 75 gives 150.
QColor Variant(const QColor& c, bool lighter, int percent) {
    auto f = lighter ? Lighter : Darker;
    return QColor(f(c.red(), percent), f(c.green(), percent), f(c.blue(), percent));
}

}  // namespace

// Each call builds a new list from the palette it is given. Names stay as Latin-1 text, and the
// caller translates them.
QList<ColorScheme> ColorSchemes(const QPalette& palette) {
    QList<ColorScheme> schemes;
    for (const auto& row : kSchemes) {
        ColorScheme scheme{QString::fromLatin1(row.name), {}, {}};
        for (int i = 0; i < 10; ++i) {
            scheme.colours[i] = Resolve(row.colours[i], palette);
            scheme.captions[i] = SchemeCaption(row.colours[i], scheme.colours[i]);
        }
        schemes.append(scheme);
    }
    return schemes;
}

std::array<QColor, 10> StandardColors() {
    std::array<QColor, 10> colours;
    for (int i = 0; i < 10; ++i) colours[i] = QColor::fromRgb(kStandard[i]);
    return colours;
}

// Brightness is the integer mean of the channels: (100 + 100 + 100) / 3 = 100 selects the middle
// case.
std::array<QColor, 5> ColorVariants(const QColor& colour) {
    const int brightness = (colour.red() + colour.green() + colour.blue()) / 3;
    // Below 20 the steps only lighten: black at 50 percent becomes 127 in each channel.
    if (brightness < 20)
        return {Variant(colour, true, 50), Variant(colour, true, 35), Variant(colour, true, 25),
                Variant(colour, true, 15), Variant(colour, true, 5)};
    // Between the bounds, three lighter steps are followed by two darker ones.
    if (brightness < 230)
        return {Variant(colour, true, 80), Variant(colour, true, 60), Variant(colour, true, 60),
                Variant(colour, false, 75), Variant(colour, false, 50)};
    // From 230 up the steps only darken: white at 90 percent becomes 229.
    return {Variant(colour, false, 90), Variant(colour, false, 75), Variant(colour, false, 50),
            Variant(colour, false, 25), Variant(colour, false, 10)};
}
