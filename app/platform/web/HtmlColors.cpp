#include "platform/web/HtmlColors.h"

QString ColorToCommandValue(const QColor& colour) {
    return QStringLiteral("%1%2%3")
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString ColorToHtmlColor(const QColor& colour) {
    return QLatin1Char('#') + ColorToCommandValue(colour);
}

std::optional<QColor> HtmlColorToColor(const QString& text) {
    if (text.size() != 7 || text[0] != QLatin1Char('#')) return std::nullopt;
    uint rgb = 0;
    for (int i = 1; i < 7; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return std::nullopt;
        rgb = rgb << 4 | uint(digit);
    }
    return QColor::fromRgb(QRgb(rgb));
}
