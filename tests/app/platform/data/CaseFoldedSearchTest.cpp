/*
 * Folds a needle once and matches it against one buffer that holds a row's texts, appended from
 * UTF-8 bytes, from a QString or from an integer. Each result is compared with the QString route,
 * which folds both sides through searchFoldedText and then runs a plain substring test. usable()
 * tells whether the needle could be folded at all. The cases cover case and accent folding, "ñ"
 * kept apart from "n", special folds and scripts, invalid UTF-8, lone surrogates, and boundaries
 * between texts of one buffer.
 */
#include "platform/grid/CaseFoldedSearch.h"

#include "platform/data/SearchFolding.h"

#include <QString>

#include <string>

#include <gtest/gtest.h>

namespace {

bool foundInUtf8(const CaseFoldedSearch& search, const QByteArray& utf8) {
    std::string texts;
    // The view takes the QByteArray's size explicitly, so the bytes are read in full without
    // relying on a terminating zero.
    CaseFoldedSearch::appendUtf8(texts, std::string_view(utf8.constData(), size_t(utf8.size())));
    return search.foundIn(texts);
}

// The QString search that the folded UTF-8 search stands for.
bool foundInQString(const QString& text, const QString& needle) {
    // The folded needle must occur inside the folded text; an empty needle would match anything.
    return searchFoldedText(text).contains(searchFoldedText(needle));
}

} // namespace

// Case and accents do not count, as at a collation's primary strength; "ñ" is a letter of
// its own, as a Spanish reader reads it, whether written whole or as "n" and a tilde.
TEST(CaseFoldedSearch, FindsATextWhateverItsCaseAndAccents) {
    struct Case {
        const char* what;
        QString text;
        QString needle;
        bool found;
    };
    const Case cases[] = {
        {"ASCII in another case", "Nombre Apellido", "APELLIDO", true},
        {"ASCII absent", "Nombre Apellido", "proveedor", false},
        {"accented capitals fold", QString::fromUtf8("ÁLAVA Señor"), QString::fromUtf8("álava SEÑOR"), true},
        {"an accent is its bare letter", QString::fromUtf8("Bélgica"), "belgica", true},
        {"a bare letter is its accented one", "Belgica", QString::fromUtf8("BÉLGICA"), true},
        {"a diaeresis", QString::fromUtf8("Pingüino"), "pinguino", true},
        {"a cedilla", QString::fromUtf8("Barça"), "BARCA", true},
        {"a ring, written apart", QString::fromUtf8("Ålesund"), QString::fromUtf8("ålesund"), true},
        {"a decomposed accent", QString::fromUtf8("Mérida"), "MERIDA", true},
        {"ñ is not n", QString::fromUtf8("Peña"), "pena", false},
        {"n is not ñ", "Pena", QString::fromUtf8("peña"), false},
        {"Ñ is ñ", QString::fromUtf8("ESPAÑA"), QString::fromUtf8("españa"), true},
        {"n and a combining tilde are ñ", QString::fromUtf8("Peña"), QString::fromUtf8("PEÑA"), true},
        {"n and a combining tilde are not n", QString::fromUtf8("Peña"), "pena", false},
        {"a needle ending in n does not stop inside ñ", QString::fromUtf8("Peña"), "pen", false},
        {"Kelvin sign folds to k", QString::fromUtf8("Kelvin"), "kelvin", true},
        {"Angstrom sign folds to a", QString::fromUtf8("Å"), "a", true},
        {"long s folds to s", QString::fromUtf8("ſol"), "SOL", true},
        {"final sigma folds to sigma", QString::fromUtf8("ΟΔΟΣ"), QString::fromUtf8("οδος"), true},
        {"Greek tonos", QString::fromUtf8("Ωμέγα"), QString::fromUtf8("ΩΜΕΓΑ"), true},
        {"sharp s stays one letter", QString::fromUtf8("Straße"), "strasse", false},
        {"capital sharp s folds to sharp s", QString::fromUtf8("STRAẞS"), QString::fromUtf8("straß"), true},
        {"dotted capital I is i", QString::fromUtf8("İstanbul"), "istanbul", true},
        {"a Hangul syllable stays whole", QString::fromUtf8("한국"), QString::fromUtf8("한"), true},
        {"a letter beyond the first plane", QString::fromUtf8("𐐀x"), QString::fromUtf8("𐐨X"), true},
        {"an emoji", QString::fromUtf8("hola 😀 adiós"), QString::fromUtf8("😀 ADIOS"), true},
        {"the needle longer than the text", "ab", "abc", false},
        {"digits", "+34 91 123", "91 12", true},
    };
    // Each case is checked three ways: from raw UTF-8, from a QString appended directly, and by
    // the QString reference. All three must give the expected result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CaseFoldedSearch search(c.needle);
        ASSERT_TRUE(search.usable());
        EXPECT_EQ(foundInUtf8(search, c.text.toUtf8()), c.found);
        std::string texts;
        CaseFoldedSearch::appendText(texts, c.text);
        EXPECT_EQ(search.foundIn(texts), c.found);
        EXPECT_EQ(foundInQString(c.text, c.needle), c.found);
    }
}

// Bytes that are not UTF-8 read as QString::fromUtf8 reads them; a lone surrogate in a
// text stops a match across it; a needle with one is left to the QString search.
TEST(CaseFoldedSearch, ReadsBrokenTextsAsQStringDoes) {
    // Five byte strings that are not valid UTF-8, each broken in a different place.
    const QByteArray broken[] = {QByteArray("ab\xff" "cd"), QByteArray("ab\xc3"), QByteArray("\xe0\x80\x80" "ab"),
                                 QByteArray("\xed\xa0\x80" "ab"), QByteArray("ab\xf4\x90\x80\x80")};
    for (const QByteArray& bytes : broken)
        for (const QString& needle : {QStringLiteral("AB"), QStringLiteral("bcd"), QString(QChar(0xfffd)),
                                     QString(QChar(0xfffd)) + "AB"}) {
            SCOPED_TRACE(bytes.toHex().toStdString() + " / " + needle.toStdString());
            EXPECT_EQ(foundInUtf8(CaseFoldedSearch(needle), bytes),
                      foundInQString(QString::fromUtf8(bytes), needle));
        }

    const QString loneSurrogate = QString("ab") + QChar(0xd800) + "cd";
    std::string texts;
    CaseFoldedSearch::appendText(texts, loneSurrogate);
    // "bc" could match only across the lone surrogate, so it is not found; "CD" lies wholly after
    // it and is found.
    EXPECT_FALSE(CaseFoldedSearch(QStringLiteral("bc")).foundIn(texts));
    EXPECT_TRUE(CaseFoldedSearch(QStringLiteral("CD")).foundIn(texts));
    EXPECT_FALSE(CaseFoldedSearch(loneSurrogate).usable());
}

// The texts of a row are searched at once, but a match never spans two of them.
TEST(CaseFoldedSearch, AMatchStaysWithinOneText) {
    std::string texts;
    CaseFoldedSearch::appendUtf8(texts, "Calle Mayor");
    // The integer goes in as its decimal text, so "-401" is found inside "-4012".
    CaseFoldedSearch::appendInteger(texts, -4012);
    CaseFoldedSearch::appendText(texts, QStringLiteral("Ciudad"));
    EXPECT_TRUE(CaseFoldedSearch(QStringLiteral("MAYOR")).foundIn(texts));
    EXPECT_TRUE(CaseFoldedSearch(QStringLiteral("-401")).foundIn(texts));
    EXPECT_TRUE(CaseFoldedSearch(QStringLiteral("ciudad")).foundIn(texts));
    // Both needles would match only across the join of two texts ("Mayor"+"-4012",
    // "4012"+"Ciudad"), so each must be missed.
    EXPECT_FALSE(CaseFoldedSearch(QStringLiteral("mayor-4012")).foundIn(texts));
    EXPECT_FALSE(CaseFoldedSearch(QStringLiteral("12c")).foundIn(texts));
}
