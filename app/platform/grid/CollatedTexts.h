#pragma once
// The texts of a column, copied out of the rows so that a sort on other threads never reads
// rows the window may change meanwhile, and ordered there in a locale's collation: two texts
// compare as QCollator compares them in that locale, and a null comes before every text.
// Texts and their collation keys lie side by side in mapped blocks (TextBlocks), and the
// arrays over them are mapped too (MappedArray): a million of them cost a few dozen
// mappings, not an allocation each, and the megabytes a sort took go back to the system.
#include "platform/data/MappedArray.h"
#include "platform/grid/TextBlocks.h"

#include <QLocale>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CollatedTexts {
public:
    // Room for `count` texts. Its memory is first touched as texts are taken, so that taking
    // a few thousand at a time never pays for the million still to come.
    void reserve(size_t count) { texts_.reserve(count); }
    size_t size() const { return texts_.size(); }
    // Takes the texts of positions [begin, end) on several threads: text(position, utf8)
    // appends the position's text to `utf8` and returns true, or returns false for a null.
    // It is called for disjoint positions at once. Positions before `begin` never taken
    // are null.
    using Reader = std::function<bool(size_t position, TextBlocks::Text& utf8)>;
    void take(size_t begin, size_t end, const Reader& text);

    // Orders `order`, positions of texts, by their texts, on several threads: ascending with
    // the nulls first, or descending with the nulls last; equal texts keep their places.
    void sort(MappedVector<int>& order, const QLocale& locale, bool descending) const;

private:
    std::unique_ptr<TextBlocks> blocks_ = std::make_unique<TextBlocks>();
    MappedVector<std::string_view> texts_;  // into the blocks; a null has no data
};

// A text typed to be looked for at the beginning of texts sorted by CollatedTexts in the same
// locale: a text that sorts before it by its letters alone (the collation's primary strength,
// case and accents aside) sorts, in ascending order, before every text that begins with it.
class CollatedBeginning {
public:
    CollatedBeginning(const QLocale& locale, QStringView beginning);
    ~CollatedBeginning();
    bool SortsBefore(std::string_view utf8) const;

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
    std::string beginning_;
};

