// Titles of the browser's tabs and caption, measured with one fixed font.
#include "platform/web/TitleFitting.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

// The static registers the font file only once per process; a failed load fails the test, but the
// metrics are still built from the family name.
QFontMetrics FixedMetrics() {
    static const int added =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    EXPECT_GE(added, 0);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    return QFontMetrics(font);
}

const QString kBlank = QStringLiteral("Blank page");
const QString kLong = QStringLiteral("Catálogo de repuestos y accesorios de la temporada de invierno");
const QString kEmoji = QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀");

TEST(FitTitle, TabTitlesArePaddedOrCutToTheTabWidth) {
    const QFontMetrics metrics = FixedMetrics();
    // An empty title falls back to the blank text padded with spaces up to the tab width, and no
    // further: dropping the last space leaves it narrower.
    const QString blank = FitTitle(QString(), TitleMode::Tab, metrics, kBlank);
    EXPECT_TRUE(blank.startsWith(kBlank + u' '));
    EXPECT_EQ(blank.trimmed(), kBlank);
    EXPECT_GE(metrics.horizontalAdvance(blank), kTabTitleWidth);
    EXPECT_LT(metrics.horizontalAdvance(blank.chopped(1)), kTabTitleWidth);   // one blank fewer

    // Both titles are too wide for a tab; the emoji one is all surrogate pairs, so a cut between
    // two code units would leave a lone high surrogate.
    for (const QString& title : {kLong, kEmoji}) {
        const QString tab = FitTitle(title, TitleMode::Tab, metrics, kBlank);
        EXPECT_LT(metrics.horizontalAdvance(tab), kTabTitleWidth) << tab.toStdString();
        ASSERT_TRUE(tab.endsWith(QStringLiteral("..."))) << tab.toStdString();
        const QString kept = tab.chopped(3);
        EXPECT_FALSE(kept.isEmpty());
        EXPECT_TRUE(title.startsWith(kept));
        EXPECT_FALSE(kept.back().isHighSurrogate()) << "half an emoji at the cut";
    }
}

TEST(FitTitle, WindowCaptionsKeepTheWholeTitle) {
    const QFontMetrics metrics = FixedMetrics();
    // Window captions get the suffix without being shortened, and the blank text stands in for an
    // empty title.
    EXPECT_EQ(FitTitle(kLong, TitleMode::Window, metrics, kBlank), kLong + " - BrimExplorer");
    EXPECT_EQ(FitTitle(QString(), TitleMode::Window, metrics, kBlank), "Blank page - BrimExplorer");
}

}  // namespace
