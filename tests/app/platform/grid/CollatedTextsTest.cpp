// Qt's collator is the judge: texts sorted through their collation keys come in the order a
// stable sort by QCollator::compare gives them, in every language of the program, with nulls
// first (last when descending) and equal texts in the order they were given.
#include "platform/grid/CollatedTexts.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Case, accents, letters some languages place apart, long texts that tie on their first
// words, empty and broken UTF-8, digits, punctuation and the scripts of Chinese and Japanese.
const char* const kTexts[] = {
    "Álava", "alava", "Alava", "ALAVA", "Ávila", "avila", "Zamora", "zamora", "Zaragoza", "Núñez", "Nuñez", "Nunez",
    "Nuño", "llave", "Luna", "chico", "Cuenca", "Ötzi", "Oso", "Zürich", "Zorro", "ébano", "Eje", "œuvre", "Oeste",
    "Construcciones y Reformas del Norte Sociedad Limitada 1", "Construcciones y Reformas del Norte Sociedad Limitada 2",
    "Construcciones y Reformas del Norte Sociedad Limitada", "Construcciones y reformas del norte sociedad limitada 2",
    "", " ", "-", "10", "9", "a-b", "ab", "a b", "\xC3", "x\xFFy", "北京", "上海", "東京", "とうきょう", "トウキョウ",
    "Ana García López", "Ana Garcia Lopez", "ana garcía lópez",
};

struct Language {
    QLocale locale;
    const char* name;
};
const Language kLanguages[] = {
    {QLocale(QLocale::Spanish, QLocale::Spain), "Español"},   {QLocale(QLocale::English, QLocale::UnitedStates), "English"},
    {QLocale(QLocale::Catalan, QLocale::Spain), "Català"},    {QLocale(QLocale::German, QLocale::Germany), "Deutsch"},
    {QLocale(QLocale::French, QLocale::France), "Français"},  {QLocale(QLocale::Chinese, QLocale::China), "Chinese"},
    {QLocale(QLocale::Japanese, QLocale::Japan), "Japanese"},
};

TEST(CollatedTexts, SortAsQtsCollatorComparesInEveryLanguage) {
    // Enough texts that the keys and the sort are cut into slices on several threads.
    constexpr int kCount = 20000;
    std::vector<std::optional<std::string>> texts;
    for (int i = 0; i < kCount; ++i)
        texts.push_back(i % 17 == 0 ? std::nullopt
                                    : std::optional<std::string>(kTexts[(i * 7) % std::size(kTexts)]));
    CollatedTexts collated;
    collated.reserve(texts.size());
    collated.take(0, texts.size() / 3, [&](size_t at, TextBlocks::Text& utf8) {
        if (texts[at]) utf8.append(*texts[at]);
        return texts[at].has_value();
    });
    collated.take(texts.size() / 3, texts.size(), [&](size_t at, TextBlocks::Text& utf8) {
        if (texts[at]) utf8.append(*texts[at]);
        return texts[at].has_value();
    });
    std::vector<QString> shown;
    for (const auto& text : texts) shown.push_back(text ? QString::fromStdString(*text) : QString());
    // A previous sort's order, which equal texts keep.
    std::vector<int> given(texts.size());
    std::iota(given.begin(), given.end(), 0);
    std::reverse(given.begin(), given.end());

    for (const Language& language : kLanguages)
        for (const bool descending : {false, true}) {
            SCOPED_TRACE(std::string(language.name) + (descending ? " descending" : " ascending"));
            QCollator collator(language.locale);
            const auto less = [&](int a, int b) {
                if (!texts[size_t(a)] || !texts[size_t(b)]) return !texts[size_t(a)] && texts[size_t(b)];
                return collator.compare(shown[size_t(a)], shown[size_t(b)]) < 0;
            };
            std::vector<int> expected = given;
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return descending ? less(b, a) : less(a, b); });
            MappedVector<int> sorted(given.begin(), given.end());
            collated.sort(sorted, language.locale, descending);
            ASSERT_EQ(sorted.size(), expected.size());
            for (size_t at = 0; at < sorted.size(); ++at)
                ASSERT_EQ(sorted[at], expected[at]) << at << ": " << texts[size_t(sorted[at])].value_or("(null)")
                                                    << " where " << texts[size_t(expected[at])].value_or("(null)");
        }
}

}  // namespace
