// Any bytes as a grid filter's text and a cell's stored UTF-8 (split at the first line
// break): the search over folded UTF-8 must find the text exactly where a search over
// the cell as a QString reads it, both folded by searchFoldedText, does.
#include "platform/data/SearchFolding.h"
#include "platform/grid/CaseFoldedSearch.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    if (split == std::string_view::npos) return 0;
    const QString needle = QString::fromUtf8(input.data(), qsizetype(split));
    const std::string_view cell = input.substr(split + 1);
    const CaseFoldedSearch search(needle);
    if (!search.usable() || needle.isEmpty()) return 0;
    std::string texts;
    CaseFoldedSearch::appendUtf8(texts, cell);
    const bool expected =
        searchFoldedText(QString::fromUtf8(cell.data(), qsizetype(cell.size()))).contains(searchFoldedText(needle));
    if (search.foundIn(texts) != expected) std::abort();
    return 0;
}
