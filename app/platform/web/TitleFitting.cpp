/*
 * Fits a page title for the window caption or a tab, measuring in pixels of the tab font and
 * trimming by whole graphemes.
 */
#include "platform/web/TitleFitting.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>

namespace {

// `text` without its last character as a person sees it (a surrogate pair or an emoji
// sequence goes whole).
QString WithoutLastCharacter(const QString& text) {
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    boundaries.toEnd();
    // toPreviousBoundary gives -1 when there is none, which the clamp turns into an empty result.
    const qsizetype previous = boundaries.toPreviousBoundary();
    return text.left(std::max<qsizetype>(previous, 0));
}

}  // namespace

QString FitTitle(const QString& title, TitleMode mode, const QFontMetrics& metrics,
                 const QString& blankTitle) {
    QString text = title.isEmpty() ? blankTitle : title;
    if (mode == TitleMode::Window) return text + QStringLiteral(" - BrimExplorer");
    if (metrics.horizontalAdvance(text) < kTabTitleWidth) {
        while (metrics.horizontalAdvance(text) < kTabTitleWidth) text += u' ';
        return text;
    }
    while (!text.isEmpty() && metrics.horizontalAdvance(text) >= kTabTitleWidth)
        text = WithoutLastCharacter(text);
    // Three more characters go after the width loop, making room for the "..." appended next.
    for (int i = 0; i < 3; ++i) text = WithoutLastCharacter(text);
    return text + QStringLiteral("...");
}
