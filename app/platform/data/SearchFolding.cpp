/*
 * Folds text for search so that case and accents are ignored while ñ stays distinct. searchFolded
 * lowercases ASCII directly, looks up other Basic Multilingual Plane code points in a table built
 * on first use, and calls computeFolded for anything above it. computeFolded drops non-spacing and
 * enclosing marks, case folds, and then follows canonical decompositions down to their base
 * letter. searchFoldedCodePoints joins surrogate pairs, merges "n" followed by U+0303 into ñ, and
 * skips marks that fold away. searchFoldedText writes that result back as UTF-16.
 */
#include "platform/data/SearchFolding.h"

#include <QChar>
#include <QList>

#include <array>
#include <memory>

namespace {

bool isHangulSyllable(char32_t c) { return c >= 0xac00 && c <= 0xd7a3; }

char32_t computeFolded(char32_t c) {
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
        return kFoldedAway;
    const char32_t folded = QChar::toCaseFolded(c);
    // Checked before decomposition, so ñ is never reduced to "n". By contrast, "É" folds to "é",
    // whose decomposition starts with "e", so it returns "e".
    if (folded == U'ñ')
        return folded;
    // A Hangul syllable is one letter to its reader, not the jamo it decomposes into.
    if (QChar::decompositionTag(folded) != QChar::Canonical || isHangulSyllable(folded))
        return folded;
    // The first code point is the base letter; the rest are the marks on it.
    const QString decomposition = QChar::decomposition(folded);
    const char32_t base = decomposition.isEmpty() ? folded : decomposition.toUcs4().front();
    // The recursion folds the base again in case it decomposes further. It stops once a code
    // point's base is itself.
    return base == folded ? folded : computeFolded(base);
}

// The Basic Multilingual Plane, where nearly every text lives, answers from a table.
const std::array<char32_t, 0x10000>& basicPlane() {
    // The table of 0x10000 four-byte entries is built once, on the first call from any thread.
    static const std::unique_ptr<std::array<char32_t, 0x10000>> table = [] {
        auto built = std::make_unique<std::array<char32_t, 0x10000>>();
        for (char32_t c = 0; c < 0x10000; ++c)
            (*built)[c] = c >= 0xd800 && c <= 0xdfff ? c : computeFolded(c);
        return built;
    }();
    return *table;
}

} // namespace

char32_t searchFolded(char32_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return c < 0x10000 ? basicPlane()[c] : computeFolded(c);
}

std::u32string searchFoldedCodePoints(QStringView text) {
    std::u32string folded;
    // Each UTF-16 unit yields at most one code point, so the reserved size is never too small.
    folded.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        // Checked before folding, because the tilde alone would fold away. "N" followed by U+0303
        // also works, since "N" was already stored as "n".
        if (!folded.empty() && makesEnye(folded.back(), c)) {
            folded.back() = U'ñ';
            continue;
        }
        if (const char32_t f = searchFolded(c); f != kFoldedAway)
            folded += f;
    }
    return folded;
}

QString searchFoldedText(QStringView text) {
    QString folded;
    folded.reserve(text.size());
    for (const char32_t c : searchFoldedCodePoints(text)) {
        if (c < 0x10000) {
            folded += QChar(char16_t(c));
        } else {
            folded += QChar(QChar::highSurrogate(c));
            folded += QChar(QChar::lowSurrogate(c));
        }
    }
    return folded;
}
