/*
 * Converts colours between QColor and the composer's text forms: upper-case hex for HTML
 * attributes and editing commands, a gallery caption, and the engine's rgb()/rgba() and
 * font-family answers. Each parser gives no value rather than guessing.
 */
#include "platform/web/HtmlColors.h"

#include <QHash>
#include <QRegularExpression>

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

QString ColorCaption(const QColor& colour) {
    // Built once on first use: of names sharing one value the first listed wins, and names that
    // are not fully opaque are left out.
    static const QHash<QRgb, QString> names = [] {
        QHash<QRgb, QString> byValue;
        for (const QString& name : QColor::colorNames())   // in the alphabet's order
            if (const QColor named(name); named.alpha() == 255 && !byValue.contains(named.rgb()))
                byValue.insert(named.rgb(), name);
        return byValue;
    }();
    if (const auto named = names.constFind(colour.rgb()); named != names.cend()) return *named;
    return QStringLiteral("$%1%2%3")
        .arg(colour.blue(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<QColor> HtmlColorToColor(const QString& text) {
    // Only exactly seven characters pass: "#1a2B3c" reads in either case as 0x1A2B3C, while "#abc"
    // or "red" give none.
    if (text.size() != 7 || text[0] != QLatin1Char('#')) return std::nullopt;
    uint rgb = 0;
    for (int i = 1; i < 7; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return std::nullopt;
        // Each digit shifts the value one nibble left, so six digits fill exactly the 24 colour
        // bits.
        rgb = rgb << 4 | uint(digit);
    }
    return QColor::fromRgb(QRgb(rgb));
}

std::optional<QColor> ColorFromCommand(const QString& answer) {
    static const QRegularExpression rgb(QStringLiteral(
        R"(^\s*rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([0-9.]+)\s*)?\)\s*$)"));
    const auto match = rgb.match(answer);
    if (!match.hasMatch()) return std::nullopt;
    // An alpha of zero, as in "rgba(0, 0, 0, 0)", gives none; any other alpha is ignored.
    if (match.hasCaptured(4) && match.captured(4).toDouble() == 0) return std::nullopt;
    const int r = match.captured(1).toInt(), g = match.captured(2).toInt(), b = match.captured(3).toInt();
    // The pattern lets up to three digits through, so "300" reaches here and is refused.
    if (r > 255 || g > 255 || b > 255) return std::nullopt;
    return QColor(r, g, b);
}

QString FontFamilyFromCommand(const QString& answer) {
    // "'Times New Roman', serif" yields Times New Roman: the first list item, trimmed, with
    // matching outer quotes removed.
    QString family = answer.section(QLatin1Char(','), 0, 0).trimmed();
    if (family.size() >= 2 && (family.front() == u'"' || family.front() == u'\'') && family.back() == family.front())
        family = family.mid(1, family.size() - 2);
    return family;
}
