// Any text as a stored recurrence record: what reads is written back the same, and
// its rule expands over a bounded window without going astray.
#include "platform/scheduler/RecurrenceExpansion.h"
#include "platform/scheduler/WallTime.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    RecurrenceInfo info;
    if (!RecurrenceInfo::fromText(text, info)) return 0;
    RecurrenceInfo again;
    if (!RecurrenceInfo::fromText(info.toText(), again) || !(again == info)) __builtin_trap();
    std::vector<OccurrenceTime> times;
    const QDateTime start = WallTime(QDate(2024, 1, 31), QTime(9, 0));
    ExpandRecurrence(info, start, start, start.addDays(62), times);
    return 0;
}
