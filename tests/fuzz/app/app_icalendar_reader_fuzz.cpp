// The iCalendar reader on arbitrary bytes: it must not crash, hang or leak, and what
// it accepts must be events with a start no later than their finish.
#include "platform/data/Dataset.h"
#include "platform/pim/ICalendar.h"
#include "platform/scheduler/EventStorage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Dataset query(nullptr);
    static EventStorage& storage = EventStorage::Of(query);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ICalendarContent content;
    QString error;
    if (!ReadICalendar(bytes, storage, QTimeZone("Europe/Madrid"), content, error)) {
        if (error.isEmpty() || !content.events.empty()) std::abort();
        return 0;
    }
    for (const ICalendarEvent& read : content.events) {
        if (read.event.Start() > read.event.Finish()) std::abort();
        for (const SchedulerEvent& exception : read.exceptions)
            if (exception.RecurrenceIndex() < 0) std::abort();
    }
    return 0;
}
