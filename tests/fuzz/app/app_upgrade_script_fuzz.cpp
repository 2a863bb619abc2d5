// Any text as an upgrade script, and as a client filter expression.
#include "DatabaseUpgrade.h"
#include "platform/Dataset.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    SplitUpgradeScript(text);
    Dataset dataset;
    dataset.setFilter(text);
    return 0;
}
