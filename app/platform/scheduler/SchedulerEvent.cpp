/*
 * Holds an event's field values as a short list of overrides laid over a database row that is read
 * lazily. Once the event has an origin, it records the as-read value of each field the first time
 * that field changes. It also caches the parsed recurrence record until the recurrence field is
 * set again.
 */
#include "SchedulerEvent.h"

#include "platform/scheduler/WallTime.h"

#include <algorithm>

SchedulerEvent::SchedulerEvent(int fieldCount, PackedRow row, std::shared_ptr<const std::vector<int>> columnOfField)
    : fieldCount_(fieldCount), row_(std::move(row)), columns_(std::move(columnOfField)) {
    set_.reserve(8);   // what the store reads at once, and a change or two
}

bool SchedulerEvent::IsWallTimeField(int field) {
    return field == SchedulerField::Start || field == SchedulerField::Finish || field == SchedulerField::ActualStart ||
           field == SchedulerField::ActualFinish || field == SchedulerField::ReminderDate;
}

// Values set since construction win over the row. An index outside fieldCount, a field with no
// column, or a null cell gives an invalid QVariant.
QVariant SchedulerEvent::value(int field) const {
    if (field < 0 || field >= fieldCount()) return {};
    for (const auto& [setField, value] : set_)
        if (setField == field) return value;
    const int column = columns_ && size_t(field) < columns_->size() ? (*columns_)[size_t(field)] : -1;
    if (column < 0 || row_.isNull(column)) return {};
    if (!IsWallTimeField(field)) return row_.at(column);
    // A date-time read from a server, taken by its fields: as a local QDateTime it would ask
    // the system's zone (a look at its file) for every event.
    QDate date;
    QTime time;
    if (row_.dateTimeAt(column, date, time)) return date.isValid() ? QVariant(WallTime(date, time)) : QVariant(QDateTime());
    return WallTimeFromValue(row_.at(column));
}

void SchedulerEvent::setValue(int field, const QVariant& value) {
    if (field < 0) return;
    // The as-read value is saved only on the first change after MarkRead, and it is read before it
    // is overwritten. A second setValue on the same field keeps the original.
    if (hasOrigin_ && std::none_of(originals_.begin(), originals_.end(), [field](const auto& entry) { return entry.first == field; }))
        originals_.emplace_back(field, this->value(field));
    // The field count grows so a field set beyond the declared count can be read back, since value
    // rejects any index at or past fieldCount.
    fieldCount_ = std::max(fieldCount_, field + 1);
    const auto it = std::find_if(set_.begin(), set_.end(), [field](const auto& entry) { return entry.first == field; });
    if (it != set_.end()) {
        it->second = value;
    } else {
        // An event made here takes a dozen fields one by one: room for them at once.
        if (set_.empty()) set_.reserve(16);
        set_.emplace_back(field, value);
    }
    // New recurrence text drops the cached parse, so Recurrence parses the text again.
    if (field == SchedulerField::RecurrenceInfo) {
        recurrence_.reset();
        recurrenceRead_ = false;
    }
}

void SchedulerEvent::MarkRead() {
    originals_.clear();
    hasOrigin_ = true;
}

void SchedulerEvent::ForgetOrigin() {
    originals_.clear();
    hasOrigin_ = false;
}

void SchedulerEvent::SetTimes(const QDateTime& start, const QDateTime& finish) {
    setValue(SchedulerField::Start, start);
    setValue(SchedulerField::Finish, finish);
}

void SchedulerEvent::SetOption(int bit, bool on) {
    // This is a read-modify-write of the option bits. For example, options 0x03 with
    // SetOption(Reminder 0x04, true) become 0x07.
    setValue(SchedulerField::Options, on ? (Options() | bit) : (Options() & ~bit));
}

const RecurrenceInfo* SchedulerEvent::Recurrence() const {
    // The text is parsed once. A failed or empty parse is also remembered, as null, until the
    // field is set again.
    if (!recurrenceRead_) {
        recurrenceRead_ = true;
        RecurrenceInfo info;
        const QString text = value(SchedulerField::RecurrenceInfo).toString();
        if (!text.isEmpty() && RecurrenceInfo::fromText(text, info))
            recurrence_ = std::make_shared<const RecurrenceInfo>(std::move(info));
    }
    return recurrence_.get();
}

bool SchedulerEvent::SetRecurrence(const RecurrenceInfo& info) {
    const QString text = info.toText();
    auto read = std::make_shared<RecurrenceInfo>();
    // The record is checked by a round trip through its text. The record cached is the one read
    // back, so Recurrence returns what a later read from the store would give.
    if (!RecurrenceInfo::fromText(text, *read)) return false;
    setValue(SchedulerField::RecurrenceInfo, text);
    recurrence_ = std::move(read);
    recurrenceRead_ = true;
    return true;
}
