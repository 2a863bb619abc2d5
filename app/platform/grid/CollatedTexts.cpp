#include "platform/grid/CollatedTexts.h"

#include "platform/grid/ParallelSlices.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <memory>

using namespace ParallelSlices;

namespace {

constexpr int kTextsPerSlice = 4096;

// Each slice of [begin, end) appends its values to a text of its own in the blocks through
// add(position, text), which returns false for a null; then the values are found in
// their text by position, since a text moves while it grows.
template <typename MakeAdd>
void fillBlocks(TextBlocks& blocks, MappedVector<std::string_view>& views, size_t begin, size_t end,
                size_t bytesEach, MakeAdd&& makeAdd) {
    const int count = int(end - begin);
    const std::vector<int> bounds = sliceBounds(count, std::max(1, count / kTextsPerSlice));
    forEachSlice(bounds, threadsFor(count), [&] {
        return [&, add = makeAdd()](size_t, int from, int to) mutable {
            TextBlocks::Text block(blocks, size_t(to - from) * bytesEach);
            std::vector<size_t> ends(size_t(to - from));
            std::vector<bool> nulls(size_t(to - from));
            for (int at = from; at < to; ++at) {
                nulls[size_t(at - from)] = !add(begin + size_t(at), block);
                ends[size_t(at - from)] = block.size();
            }
            for (int at = from; at < to; ++at) {
                const size_t start = at == from ? 0 : ends[size_t(at - from - 1)];
                views[begin + size_t(at)] = nulls[size_t(at - from)]
                                                ? std::string_view()
                                                : block.view().substr(start, ends[size_t(at - from)] - start);
            }
        };
    });
}

using Collator = std::unique_ptr<UCollator, decltype(&ucol_close)>;

// A collator set as QCollator sets its own for the locale: its keys order texts as
// QCollator::compare does. Null when the locale has none, and texts then go by their bytes.
Collator collatorFor(const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    Collator collator(ucol_open(locale.bcp47Name().replace(u'-', u'_').toLatin1().constData(), &status), &ucol_close);
    if (U_FAILURE(status)) return Collator(nullptr, &ucol_close);
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_DEFAULT_STRENGTH, &status);
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return collator;
}

// The key of one text appended to `keys`, through `wide`, the thread's UTF-16 buffer.
// UTF-8 that does not decode is read with replacement characters, as QString reads it.
// A key ends with a zero byte and holds no other.
void appendKey(const UCollator* collator, std::string_view utf8, std::u16string& wide, TextBlocks::Text& keys) {
    if (!collator) {
        keys.append(utf8);
        keys.push_back('\0');
        return;
    }
    int32_t length = 0;
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(wide.data(), int32_t(wide.size()), &length, utf8.data(), int32_t(utf8.size()), 0xFFFD,
                             nullptr, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        wide.resize(size_t(length) + 1);
    }
    const size_t at = keys.size();
    for (int32_t room = 2 * length + 16;;) {
        keys.resize(at + size_t(room));
        const int32_t size = ucol_getSortKey(collator, wide.data(), length, reinterpret_cast<uint8_t*>(keys.data() + at), room);
        if (size <= room) {
            keys.resize(at + size_t(size));
            return;
        }
        room = size;
    }
}

// A text to sort: sixteen bytes of its key at a time, as two numbers that order as the
// bytes do (turned over for a descending sort), and its place before the sort.
struct Item {
    uint64_t high;
    uint64_t low;
    int text;
    int place;
    bool operator<(const Item& other) const {
        return high != other.high ? high < other.high : low != other.low ? low < other.low : place < other.place;
    }
};

constexpr size_t kWindow = 16;

uint64_t bigEndian(std::string_view bytes, size_t from) {
    uint64_t value = 0;
    for (size_t at = from; at < from + 8; ++at) value = value << 8 | (at < bytes.size() ? uint8_t(bytes[at]) : 0);
    return value;
}

void loadWindow(Item& item, std::string_view key, size_t depth, bool descending) {
    item.high = bigEndian(key, depth * kWindow);
    item.low = bigEndian(key, depth * kWindow + 8);
    if (descending) {
        item.high = ~item.high;
        item.low = ~item.low;
    }
}

// Items [begin, end) ordered by their keys' window at `depth`, and then each run that ties
// on it by the next window, until the keys end: the window that holds a key's final zero
// byte is the same in every key of its run, so they are equal.
void refine(MappedVector<Item>& items, size_t begin, size_t end, size_t depth, const MappedVector<std::string_view>& keys,
            bool descending) {
    for (size_t at = begin; at < end; ++at) loadWindow(items[at], keys[size_t(items[at].text)], depth, descending);
    std::sort(items.begin() + qsizetype(begin), items.begin() + qsizetype(end));
    for (size_t run = begin, next; run < end; run = next) {
        for (next = run + 1; next < end && items[next].high == items[run].high && items[next].low == items[run].low;) ++next;
        if (next - run > 1 && keys[size_t(items[run].text)].size() > (depth + 1) * kWindow)
            refine(items, run, next, depth + 1, keys, descending);
    }
}

}  // namespace

void CollatedTexts::take(size_t begin, size_t end, const Reader& text) {
    if (texts_.size() < end) texts_.resize(end);
    fillBlocks(*blocks_, texts_, begin, end, 24, [&] { return text; });
}

// Each text's key, made on several threads; then the texts sorted by the first window of
// their keys, and the runs that tie on it by the next ones, side by side.
void CollatedTexts::sort(MappedVector<int>& order, const QLocale& locale, bool descending) const {
    TextBlocks keyBlocks;
    MappedVector<std::string_view> keys(texts_.size());
    fillBlocks(keyBlocks, keys, 0, texts_.size(), 48, [&] {
        return [this, collator = collatorFor(locale), wide = std::u16string(64, u'\0')](size_t position,
                                                                                       TextBlocks::Text& block) mutable {
            const std::string_view text = texts_[position];
            if (!text.data()) return false;
            appendKey(collator.get(), text, wide, block);
            return true;
        };
    });
    MappedVector<int> nulls;
    MappedVector<Item> items;
    items.reserve(order.size());
    for (size_t place = 0; place < order.size(); ++place) {
        const int text = order[place];
        if (!keys[size_t(text)].data()) {
            nulls.push_back(text);
            continue;
        }
        Item& item = items.emplace_back(Item{0, 0, text, int(place)});
        loadWindow(item, keys[size_t(text)], 0, descending);
    }
    sortInSlices(items, std::less<Item>());
    std::vector<std::pair<size_t, size_t>> ties;
    for (size_t run = 0, next; run < items.size(); run = next) {
        for (next = run + 1; next < items.size() && items[next].high == items[run].high && items[next].low == items[run].low;)
            ++next;
        if (next - run > 1 && keys[size_t(items[run].text)].size() > kWindow) ties.emplace_back(run, next);
    }
    forEachTask(ties.size(), threadsFor(int(items.size())), [&] {
        return [&](size_t tie) { refine(items, ties[tie].first, ties[tie].second, 1, keys, descending); };
    });
    auto shown = std::copy(nulls.begin(), nulls.end(), order.begin() + qsizetype(descending ? items.size() : 0));
    if (descending) shown = order.begin();
    for (const Item& item : items) *shown++ = item.text;
}

struct CollatedBeginning::Collator {
    Collator(const QLocale& locale) : collator(collatorFor(locale)) {}
    ::Collator collator;
};

CollatedBeginning::CollatedBeginning(const QLocale& locale, QStringView beginning)
    : collator_(std::make_unique<Collator>(locale)), beginning_(beginning.toUtf8().toStdString()) {
    if (collator_->collator) ucol_setStrength(collator_->collator.get(), UCOL_PRIMARY);
}

CollatedBeginning::~CollatedBeginning() = default;

bool CollatedBeginning::SortsBefore(std::string_view utf8) const {
    if (!collator_->collator) return utf8 < std::string_view(beginning_);
    UErrorCode status = U_ZERO_ERROR;
    return ucol_strcollUTF8(collator_->collator.get(), utf8.data(), int32_t(utf8.size()), beginning_.data(),
                            int32_t(beginning_.size()), &status) == UCOL_LESS;
}

