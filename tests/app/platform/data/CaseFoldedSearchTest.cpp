#include "platform/grid/CaseFoldedSearch.h"

#include <QString>

#include <string>

#include <gtest/gtest.h>

namespace {

// Each case's answer is QString's own case-insensitive search over the same texts.
struct Case {
    const char* what;
    QString text;
    QString needle;
};

bool foundInUtf8(const CaseFoldedSearch& search, const QByteArray& utf8) {
    std::string texts;
    CaseFoldedSearch::appendUtf8(texts, std::string_view(utf8.constData(), size_t(utf8.size())));
    return search.foundIn(texts);
}

} // namespace

TEST(CaseFoldedSearch, FindsATextWhereQStringsCaseInsensitiveSearchDoes) {
    const Case cases[] = {
        {"ASCII in another case", "Nombre Apellido", "APELLIDO"},
        {"ASCII absent", "Nombre Apellido", "proveedor"},
        {"accented capitals fold", QString::fromUtf8("ÁLAVA Señor"), QString::fromUtf8("álava SEÑOR")},
        {"an accent is not its bare letter", QString::fromUtf8("Álava"), "alava"},
        {"Kelvin sign folds to k", QString::fromUtf8("\u212Aelvin"), "kelvin"},
        {"long s folds to s", QString::fromUtf8("\u017Fol"), "SOL"},
        {"final sigma folds to sigma", QString::fromUtf8("ΟΔΟΣ"), QString::fromUtf8("οδος")},
        {"sharp s stays one letter", QString::fromUtf8("Straße"), "strasse"},
        {"capital sharp s folds to sharp s", QString::fromUtf8("STRA\u1E9ES"), QString::fromUtf8("straß")},
        {"dotted capital I has no simple folding", QString::fromUtf8("\u0130stanbul"), "istanbul"},
        {"a letter beyond the first plane", QString::fromUtf8("\U00010400x"), QString::fromUtf8("\U00010428X")},
        {"an emoji", QString::fromUtf8("hola 😀 adiós"), QString::fromUtf8("😀 ADIÓS")},
        {"the needle longer than the text", "ab", "abc"},
        {"digits", "+34 91 123", "91 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CaseFoldedSearch search(c.needle);
        ASSERT_TRUE(search.usable());
        const bool expected = c.text.contains(c.needle, Qt::CaseInsensitive);
        EXPECT_EQ(foundInUtf8(search, c.text.toUtf8()), expected);
        std::string texts;
        CaseFoldedSearch::appendText(texts, c.text);
        EXPECT_EQ(search.foundIn(texts), expected);
    }
}

// Bytes that are not UTF-8 read as QString::fromUtf8 reads them; a lone surrogate in a
// text stops a match across it; a needle with one is left to QString.
TEST(CaseFoldedSearch, ReadsBrokenTextsAsQStringDoes) {
    const QByteArray broken[] = {QByteArray("ab\xff" "cd"), QByteArray("ab\xc3"), QByteArray("\xe0\x80\x80" "ab"),
                                 QByteArray("\xed\xa0\x80" "ab"), QByteArray("ab\xf4\x90\x80\x80")};
    for (const QByteArray& bytes : broken)
        for (const QString& needle : {QStringLiteral("AB"), QStringLiteral("bcd"), QString(QChar(0xfffd)),
                                     QString(QChar(0xfffd)) + "AB"}) {
            SCOPED_TRACE(bytes.toHex().toStdString() + " / " + needle.toStdString());
            EXPECT_EQ(foundInUtf8(CaseFoldedSearch(needle), bytes),
                      QString::fromUtf8(bytes).contains(needle, Qt::CaseInsensitive));
        }

    const QString loneSurrogate = QString("ab") + QChar(0xd800) + "cd";
    std::string texts;
    CaseFoldedSearch::appendText(texts, loneSurrogate);
    EXPECT_FALSE(CaseFoldedSearch(QStringLiteral("bc")).foundIn(texts));
    EXPECT_TRUE(CaseFoldedSearch(QStringLiteral("CD")).foundIn(texts));
    EXPECT_FALSE(CaseFoldedSearch(loneSurrogate).usable());
}

// The texts of a row are searched at once, but a match never spans two of them.
TEST(CaseFoldedSearch, AMatchStaysWithinOneText) {
    std::string texts;
    CaseFoldedSearch::appendUtf8(texts, "Calle Mayor");
    CaseFoldedSearch::appendInteger(texts, -4012);
    CaseFoldedSearch::appendText(texts, QStringLiteral("Ciudad"));
    EXPECT_TRUE(CaseFoldedSearch(QStringLiteral("MAYOR")).foundIn(texts));
    EXPECT_TRUE(CaseFoldedSearch(QStringLiteral("-401")).foundIn(texts));
    EXPECT_TRUE(CaseFoldedSearch(QStringLiteral("ciudad")).foundIn(texts));
    EXPECT_FALSE(CaseFoldedSearch(QStringLiteral("mayor-4012")).foundIn(texts));
    EXPECT_FALSE(CaseFoldedSearch(QStringLiteral("12c")).foundIn(texts));
}
