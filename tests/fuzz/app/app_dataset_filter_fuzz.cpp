// Any text as a list's filter expression, and as a text and a LIKE pattern (split at
// the first line break) matched against each other.
#include "platform/data/Dataset.h"
#include "platform/data/LikePattern.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    Dataset rows;
    rows.setFilter(input);
    const qsizetype split = input.indexOf(u'\n');
    if (split >= 0) LikeMatches(input.left(split), input.mid(split + 1));
    return 0;
}
