// The program's regular expressions: case, whole characters, and a bounded search.
#include "platform/web/RegExpr.h"

#include <gtest/gtest.h>
#include "app/QtPrinters.h"

// gtest shows QString values as text.
namespace {

struct ReplaceCase {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;
};
const ReplaceCase kReplace[] = {
    // The composer's list entries lose their names and keep the bare addresses.
    {"ana@x.es (Ana Pérez); luis@y.es (Luis)", " \\((.*?)\\)", "", "ana@x.es; luis@y.es"},
    {"ana@x.es", " \\((.*?)\\)", "", "ana@x.es"},                                 // no name: unchanged
    {"ana@x.es (Ana (jefa))", " \\((.*?)\\)", "", "ana@x.es)"},                   // stops at the first ")"
    {"a@x.es (Luis); b@x.es (luis)", " \\((.*?)\\)", "", "a@x.es; b@x.es"},      // two matches, case apart
    // Each match replaces the first occurrence of its text, compared without regard to case.
    {"x ABC abc", "abc", "-", "x - -"},
    {"<META charset=\"iso-8859-1\">", "charset=\"[^\"]*\"", "charset=\"utf-8\"", "<META charset=\"utf-8\">"},
    {"ÑANDÚ ñandú", "ñandú", "ave", "ave ave"},                                   // case beyond ASCII
    {"😀a😀A", "a", "b", "😀b😀b"},                                              // offsets in whole characters
    {"abc", "x*", "-", "abc"},                                                     // empty matches replace nothing
    {"abc", "(", "-", "abc"},                                                      // a broken pattern finds nothing
};

TEST(ReplaceRegExMatches, ReplacesEachMatch) {
    for (const ReplaceCase& c : kReplace)
        EXPECT_EQ(ReplaceRegExMatches(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern),
                                      QString::fromUtf8(c.replacement)),
                  QString::fromUtf8(c.expected))
            << c.text << " / " << c.pattern;
}

TEST(RegExpr, FindsEveryMatchInOrder) {
    const RegExpr expression(QStringLiteral("<img[^>]+>"));
    const QString html = QStringLiteral("<IMG src=a><p><img src=b>");
    const QList<RegExpr::Match> matches = expression.FindAll(html);
    ASSERT_EQ(matches.size(), 2);
    EXPECT_EQ(html.mid(matches[0].start, matches[0].length), "<IMG src=a>");
    EXPECT_EQ(html.mid(matches[1].start, matches[1].length), "<img src=b>");
}

// A pattern that backtracks without end on a crafted text gives up and finds nothing,
// and text with broken UTF-16 is searched instead of rejected.
TEST(RegExpr, HostileTextEndsTheSearchInsteadOfStallingIt) {
    const RegExpr backtracking(QStringLiteral("(a+)+$"));
    ASSERT_TRUE(backtracking.IsValid());
    EXPECT_TRUE(backtracking.FindAll(QString(40, u'a') + u'!').isEmpty());

    const RegExpr tag(QStringLiteral("<img[^>]+>"));
    QString broken = QStringLiteral("x<img src=1>");
    broken.insert(0, QChar(0xD800));   // a lone surrogate
    ASSERT_EQ(tag.FindAll(broken).size(), 1);
    EXPECT_EQ(tag.FindAll(broken).front().start, 2);
}

}  // namespace
