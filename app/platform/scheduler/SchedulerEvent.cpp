#include "SchedulerEvent.h"

QVariant SchedulerEvent::value(int field) const {
    return field >= 0 && field < fieldCount() ? values_[size_t(field)] : QVariant();
}

void SchedulerEvent::setValue(int field, const QVariant& value) {
    if (field < 0) return;
    if (field >= fieldCount()) values_.resize(size_t(field) + 1);
    values_[size_t(field)] = value;
    if (field == SchedulerField::RecurrenceInfo) {
        recurrence_.reset();
        recurrenceRead_ = false;
    }
}

void SchedulerEvent::SetTimes(const QDateTime& start, const QDateTime& finish) {
    setValue(SchedulerField::Start, start);
    setValue(SchedulerField::Finish, finish);
}

void SchedulerEvent::SetOption(int bit, bool on) {
    setValue(SchedulerField::Options, on ? (Options() | bit) : (Options() & ~bit));
}

const RecurrenceInfo* SchedulerEvent::Recurrence() const {
    if (!recurrenceRead_) {
        recurrenceRead_ = true;
        RecurrenceInfo info;
        const QString text = value(SchedulerField::RecurrenceInfo).toString();
        if (!text.isEmpty() && RecurrenceInfo::fromText(text, info))
            recurrence_ = std::make_shared<const RecurrenceInfo>(std::move(info));
    }
    return recurrence_.get();
}

void SchedulerEvent::SetRecurrence(const RecurrenceInfo& info) {
    setValue(SchedulerField::RecurrenceInfo, info.toText());
}
