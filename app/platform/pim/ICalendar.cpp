#include "ICalendar.h"

#include "platform/data/ColumnText.h"
#include "platform/data/Connection.h"
#include "platform/data/DataText.h"
#include "platform/pim/ICalendarLines.h"
#include "platform/pim/PropertyText.h"
#include "platform/pim/TextEncoding.h"
#include "platform/data/TableSchema.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/RecurrenceExpansion.h"
#include "platform/scheduler/RecurrenceRuleKinds.h"
#include "platform/scheduler/ReminderLead.h"
#include "platform/scheduler/WallClock.h"
#include "platform/scheduler/WallTime.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>

namespace {

const QString kPrefix = QStringLiteral("X-PLANDORA-");
const QString kLabel = QStringLiteral("X-PLANDORA-LABEL");
const QString kState = QStringLiteral("X-PLANDORA-STATE");
const QString kRecord = QStringLiteral("X-PLANDORA-RECURRENCE");
// Custom fields with a property of their own, or none at all (the rich notes stay home).
// The synchronisation's own record of when an item was last equal on both sides is no
// property of the event: it stays here. The contact travels as who it is (ICalendarContact.h).
const QStringList kMappedCustomFields = {QStringLiteral("MensajeTXT"), QStringLiteral("Prioridad"),
                                         QStringLiteral("SyncID"), QStringLiteral("LastModificationTime"),
                                         QStringLiteral("SyncedModificationTime"), kICalendarUidField,
                                         kEventContactField};

// The property of a custom field. A property's name holds letters, digits and hyphens only:
// an underscore is written as a hyphen, as servers rewrite it, and read as either.
QString FieldPropertyName(const QString& field) {
    QString name = kPrefix + field.toUpper();
    return name.replace(u'_', u'-');
}
// The key written before the contact travelled as who it is; read as either spelling.
bool IsForeignContactKey(QLatin1StringView name) {
    return QString(name).toUpper().replace(u'_', u'-') == FieldPropertyName(kEventContactField);
}

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

QString Text(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Times -------------------------------------------------------------------------------

icaltimetype IcalWall(const QDateTime& wall, bool date) {
    icaltimetype t = icaltime_null_time();
    t.year = wall.date().year();
    t.month = wall.date().month();
    t.day = wall.date().day();
    if (date) {
        t.is_date = 1;
    } else {
        t.hour = wall.time().hour();
        t.minute = wall.time().minute();
        t.second = wall.time().second();
    }
    return t;
}

// A zone that is UTC under another name: its times are written as UTC ("Z"), never with a
// TZID, which a UTC time must not carry.
bool IsUtcZone(const QTimeZone& zone) {
    static const QSet<QByteArray> kNames = {"UTC", "UCT", "Universal", "Zulu", "GMT", "GMT0", "GMT+0", "GMT-0", "Greenwich"};
    QByteArray id = zone.id();
    if (id.startsWith("Etc/")) id = id.mid(4);
    return kNames.contains(id);
}

QDateTime WallFromIcal(const icaltimetype& t) {
    return WallTime(QDate(t.year, t.month, t.day), t.is_date ? QTime(0, 0) : QTime(t.hour, t.minute, t.second));
}

// The zone a time property names: UTC, the file's VTIMEZONE or a zone libical knows by
// that name; null for floating times, dates and names nobody knows (read as floating).
const icaltimezone* ZoneOf(icalproperty* property, const icaltimetype& t, icalcomponent* calendar) {
    if (t.is_date) return nullptr;
    if (icaltime_is_utc(t)) return icaltimezone_get_utc_timezone();
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* name = tzid ? icalparameter_get_tzid(tzid) : nullptr;
    if (!name) return nullptr;
    if (const icaltimezone* own = icalcomponent_get_timezone(calendar, name)) return own;
    return icaltimezone_get_builtin_timezone(name);
}

// The wall time in `zone` (whose id is `zoneId`) of a DTSTART-like property inside `calendar`.
QDateTime WallOf(icalproperty* property, icaltimetype t, icalcomponent* calendar, const QTimeZone& zone,
                 const QByteArray& zoneId) {
    if (icaltime_is_null_time(t) || !QDate(t.year, t.month, t.day).isValid()) return {};
    // A time already in our zone (what we write ourselves) is its own wall time.
    if (!t.is_date && !icaltime_is_utc(t))
        if (icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
            tzid && zoneId == icalparameter_get_tzid(tzid))
            return WallFromIcal(t);
    const icaltimezone* from = ZoneOf(property, t, calendar);
    if (!from) return WallFromIcal(t);
    t.zone = from;
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(t, from), Qt::UTC);
    const QDateTime local = instant.toTimeZone(zone);
    return WallTime(local.date(), local.time());
}

// The time as a wall time of `target` (the zone of the pattern's DTSTART; floating when
// null): where a rule's occurrences are counted, as its own zone sees them.
QDateTime WallIn(icalproperty* property, icaltimetype t, icalcomponent* calendar, const icaltimezone* target) {
    if (icaltime_is_null_time(t) || !QDate(t.year, t.month, t.day).isValid()) return {};
    const icaltimezone* from = ZoneOf(property, t, calendar);
    if (from && target && from != target) {
        t.zone = from;
        t = icaltime_convert_to_zone(t, const_cast<icaltimezone*>(target));
    }
    return WallFromIcal(t);
}

// The IANA zone a TZID stands for: the name itself, the zone a Windows name or a
// publisher-prefixed name ("/example.org/2005_1/America/New_York") stands for, or the
// location its VTIMEZONE gives; empty when none is known here.
QString KnownZoneId(const QByteArray& name, icalcomponent* calendar) {
    auto known = [](const QByteArray& id) { return !id.isEmpty() && QTimeZone(id).isValid(); };
    if (known(name)) return QString::fromUtf8(name);
    if (const QByteArray windows = QTimeZone::windowsIdToDefaultIanaId(name); known(windows))
        return QString::fromUtf8(windows);
    for (qsizetype slash = name.indexOf('/'); slash >= 0; slash = name.indexOf('/', slash + 1))
        if (const QByteArray rest = name.mid(slash + 1); rest.contains('/') && known(rest)) return QString::fromUtf8(rest);
    if (icaltimezone* own = icalcomponent_get_timezone(calendar, name.constData()))
        if (const char* location = icaltimezone_get_location(own); location && known(location))
            return QString::fromUtf8(location);
    return {};
}

// VTIMEZONE from the zone's rules in force this year: a STANDARD and a DAYLIGHT part
// repeating yearly on the n-th (or last) weekday of their month, or one fixed offset.
QString OffsetText(int seconds) {
    const QChar sign = seconds < 0 ? u'-' : u'+';
    seconds = std::abs(seconds);
    return QStringLiteral("%1%2%3").arg(sign).arg(seconds / 3600, 2, 10, QChar(u'0')).arg(seconds / 60 % 60, 2, 10, QChar(u'0'));
}

QByteArray TimeZoneText(const QTimeZone& zone, const QByteArray& tzid, int year) {
    static const char* const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    QString text = QStringLiteral("BEGIN:VTIMEZONE\r\nTZID:%1\r\n").arg(QString::fromUtf8(tzid));
    const QDateTime from(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
    const QTimeZone::OffsetDataList changes = zone.transitions(from, from.addYears(1));
    if (changes.size() < 2) {
        const QString offset = OffsetText(zone.offsetFromUtc(from));
        text += QStringLiteral("BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:%1\r\nTZOFFSETTO:%1\r\n"
                               "END:STANDARD\r\n").arg(offset);
    } else {
        for (const QTimeZone::OffsetData& change : changes.mid(0, 2)) {
            const int before = zone.offsetFromUtc(change.atUtc.addSecs(-1));
            const QDateTime wall = change.atUtc.toUTC().addSecs(before);
            const QDate day = wall.date();
            const bool last = day.day() + 7 > day.daysInMonth();
            const int nth = last ? -1 : (day.day() - 1) / 7 + 1;
            // The same weekday rule in 1970, where the parts begin.
            QDate first(1970, day.month(), 1);
            QDate start = first;
            if (last) {
                start = QDate(1970, day.month(), first.daysInMonth());
                while (start.dayOfWeek() != day.dayOfWeek()) start = start.addDays(-1);
            } else {
                while (start.dayOfWeek() != day.dayOfWeek()) start = start.addDays(1);
                start = start.addDays(7 * (nth - 1));
            }
            const char* part = change.daylightTimeOffset != 0 ? "DAYLIGHT" : "STANDARD";
            text += QStringLiteral("BEGIN:%1\r\nDTSTART:%2T%3\r\nRRULE:FREQ=YEARLY;BYMONTH=%4;BYDAY=%5%6\r\n"
                                   "TZOFFSETFROM:%7\r\nTZOFFSETTO:%8\r\nTZNAME:%9\r\nEND:%1\r\n")
                        .arg(QLatin1String(part), start.toString(QStringLiteral("yyyyMMdd")),
                             wall.time().toString(QStringLiteral("HHmmss")), QString::number(day.month()),
                             QString::number(nth), QLatin1String(kDays[day.dayOfWeek() - 1]), OffsetText(before),
                             OffsetText(change.offsetFromUtc), change.abbreviation);
        }
    }
    text += QStringLiteral("END:VTIMEZONE\r\n");
    return text.toUtf8();
}

// Writing ------------------------------------------------------------------------------
// The text is written directly: building libical's tree only to print it costs more than
// the printing itself. Lines fold at 75 octets, never inside a UTF-8 sequence.

QString FieldText(const QVariant& value) {
    if (value.metaType().id() == QMetaType::Bool) return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.metaType().id() == QMetaType::QDateTime) return WallTimeText(WallTimeFromValue(value));
    return value.toString();
}

// Our plain text ends its lines with CR LF, iCalendar with LF.
QString FromIcalText(QString text) {
    if (!text.contains(u'\n')) return text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.replace(u'\n', QStringLiteral("\r\n"));
}

// A TEXT value (RFC 5545 3.3.11); line ends become \n.
QByteArray EscapedText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 8);
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case ';': out += "\\;"; break;
        case ',': out += "\\,"; break;
        case '\n': out += "\\n"; break;
        case '\r':
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') break;
            out += "\\n";
            break;
        default: out += c;
        }
    }
    return out;
}

// An X- value: only what would break the line is escaped (line ends as \n, and the
// backslash that would make a \n of its own); the parser takes both escapes off again.
QByteArray RawValue(const QString& text) {
    QByteArray out = text.toUtf8();
    return out.replace('\\', "\\\\").replace("\r\n", "\\n").replace('\n', "\\n").replace('\r', "\\n");
}


// A reminder's lead as an alarm's trigger: its whole days as days, which iCalendar counts
// on the calendar as the agenda does (ReminderLead.h), the rest as minutes.
QByteArray TriggerValue(int minutes) {
    if (minutes <= 0) return "PT0S";
    QByteArray out = "-P";
    if (minutes >= 24 * 60) out += QByteArray::number(minutes / (24 * 60)) + 'D';
    if (minutes % (24 * 60)) out += "T" + QByteArray::number(minutes % (24 * 60)) + 'M';
    return out;
}

void AppendDigits(QByteArray& out, int value, int width) {
    char digits[8];
    for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = char('0' + value % 10);
    out.append(digits, width);
}

// "yyyyMMdd", "yyyyMMddTHHmmss" or, for an instant, "yyyyMMddTHHmmssZ".
QByteArray TimeValue(const QDateTime& wall, bool date, bool utc = false) {
    QByteArray out;
    out.reserve(16);
    const QDate day = wall.date();
    AppendDigits(out, day.year(), 4);
    AppendDigits(out, day.month(), 2);
    AppendDigits(out, day.day(), 2);
    if (date) return out;
    const QTime time = wall.time();
    out += 'T';
    AppendDigits(out, time.hour(), 2);
    AppendDigits(out, time.minute(), 2);
    AppendDigits(out, time.second(), 2);
    if (utc) out += 'Z';
    return out;
}

// The rule of a pattern, with its end in the type of DTSTART: a date for all-day
// events, else the UTC instant of the end day's last second.
bool RuleOf(const RecurrenceInfo& info, bool allDay, const QTimeZone& zone, QByteArray& out) {
    const QString text = info.toRRule();
    const qsizetype until = text.indexOf(QLatin1String("UNTIL="));
    if (until < 0) {
        out = text.toLatin1();
        return !out.isEmpty();
    }
    const qsizetype end = text.indexOf(u';', until);
    const QString value = text.mid(until + 6, end < 0 ? -1 : end - until - 6);
    const QDate day = QDate::fromString(value.left(8), QStringLiteral("yyyyMMdd"));
    if (!day.isValid()) return false;
    QTime time = QTime::fromString(value.mid(9, 6), QStringLiteral("HHmmss"));
    if (!time.isValid()) time = QTime(23, 59, 59);
    const QByteArray replaced = allDay ? TimeValue(WallTime(day), true)
                                       : TimeValue(WallTimeToInstant(WallTime(day, time), zone), false, true);
    out = (text.left(until + 6) + QString::fromLatin1(replaced) + (end < 0 ? QString() : text.mid(end))).toLatin1();
    return true;
}

class Writer {
public:
    Writer(const EventStorage& storage, const QTimeZone& zone, const QDateTime& stampUtc)
        : storage_(storage), zone_(zone), tzid_(zone.id()), utc_(IsUtcZone(zone)),
          stamp_(TimeValue(stampUtc.toUTC(), false, true)) {
        for (const SchedulerEvent& event : storage.Events())
            if (event.Type() == EventType::Exception) exceptions_.insert(event.ParentID(), &event);
        for (const QString& field : storage.CustomFields())
            if (!kMappedCustomFields.contains(field, Qt::CaseInsensitive))
                otherFields_.push_back({field, FieldPropertyName(field).toUtf8()});
    }

    // `pattern`'s changed occurrences are `occurrences` instead of the storage's.
    void setOccurrences(qint64 pattern, const std::vector<SchedulerEvent>& occurrences) {
        exceptions_.remove(pattern);
        for (const SchedulerEvent& occurrence : occurrences) exceptions_.insert(pattern, &occurrence);
    }

    QByteArray write(const std::vector<const SchedulerEvent*>& events) {
        out_.reserve(qsizetype(events.size()) * 400 + 1024);
        readContacts(events);
        out_ += "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Plandora//Plandora//ES\r\n";
        const int year = QDate::currentDate().year();
        if (!utc_) out_ += TimeZoneText(zone_, tzid_, year);
        for (const SchedulerEvent* event : events)
            if (const QTimeZone* zone = seriesZone(*event); zone && !IsUtcZone(*zone) && !written_.contains(zone->id())) {
                out_ += TimeZoneText(*zone, zone->id(), year);
                written_.insert(zone->id());
            }
        for (const SchedulerEvent* event : events) add(*event);
        out_ += "END:VCALENDAR\r\n";
        return std::move(out_);
    }

private:
    // Who the events and their changed occurrences are planned with, read in one pass.
    void readContacts(const std::vector<const SchedulerEvent*>& events) {
        Connection* connection = storage_.connection();
        if (!connection) return;
        QList<qint64> keys;
        const auto add = [&](const SchedulerEvent& event) {
            if (const qint64 key = storage_.CustomValue(event, kEventContactField).toLongLong(); key > 0) keys << key;
        };
        for (const SchedulerEvent* event : events) {
            add(*event);
            for (auto it = exceptions_.constFind(event->ID); it != exceptions_.cend() && it.key() == event->ID; ++it) add(**it);
        }
        if (!keys.isEmpty()) contacts_ = EventContactsOf(*connection, keys);
    }

    // The zone a pattern repeats in when it is not the local one; null for the others.
    const QTimeZone* seriesZone(const SchedulerEvent& event) {
        const RecurrenceInfo* info = event.Type() == EventType::Pattern ? event.Recurrence() : nullptr;
        if (!info || info->TimeZone.isEmpty() || event.AllDay()) return nullptr;
        auto known = zones_.find(info->TimeZone);
        if (known == zones_.end()) known = zones_.insert(info->TimeZone, QTimeZone(info->TimeZone.toUtf8()));
        return known->isValid() && known->id() != tzid_ ? &*known : nullptr;
    }

    void line(const char* name, const QByteArray& value) { line(QByteArray::fromRawData(name, qstrlen(name)), value); }
    void line(const QByteArray& name, const QByteArray& value) {
        const qsizetype start = out_.size();
        out_ += name;
        out_ += ':';
        out_ += value;
        // Fold: a CRLF and a blank before each 75th octet that starts a character.
        qsizetype from = start;
        while (out_.size() - from > 75) {
            qsizetype cut = from + 75;
            while (cut > from + 1 && (uchar(out_[cut]) & 0xC0) == 0x80) --cut;
            out_.insert(cut, "\r\n ");
            from = cut + 2;   // the blank counts towards the next line
        }
        out_ += "\r\n";
    }
    // A time property: a date, or a wall time of the zone.
    void timeLine(const char* name, const QDateTime& wall, bool date) {
        if (date)
            line(QByteArray(name) + ";VALUE=DATE", TimeValue(wall, true));
        else if (utc_)
            line(name, TimeValue(wall, false, true));
        else
            line(QByteArray(name) + ";TZID=" + tzid_, TimeValue(wall, false));
    }
    // A pattern's start and end on the clock of the zone it repeats in, so others repeat it there too.
    void zonedLine(const char* name, const QDateTime& wall, const QTimeZone& zone) {
        const QDateTime instant = WallTimeToInstant(wall, zone_);
        if (IsUtcZone(zone)) {
            line(name, TimeValue(instant, false, true));
            return;
        }
        const QDateTime there = instant.toTimeZone(zone);
        line(QByteArray(name) + ";TZID=" + zone.id(), TimeValue(WallTime(there.date(), there.time()), false));
    }

    void add(const SchedulerEvent& event) {
        const QByteArray uid = EscapedText(ICalendarUid(storage_, event));
        const RecurrenceInfo* info = event.Type() == EventType::Pattern ? event.Recurrence() : nullptr;
        const QTimeZone* ownZone = seriesZone(event);
        QByteArray rule;
        if (!info || !RuleOf(*info, event.AllDay(), ownZone ? *ownZone : zone_, rule)) {
            vevent(event, uid, nullptr, [] {});
            return;
        }
        // A series whose stored start is not one of its occurrences (the day it was made on)
        // starts on its first occurrence: iCalendar counts DTSTART as one.
        SchedulerEvent first = event;
        RecurrenceInfo record = *info;
        if (const QDateTime start = OccurrenceStart(*info, event.Start(), 0); start.isValid() && start != event.Start()) {
            first.SetTimes(start, start.addSecs(event.Start().secsTo(event.Finish())));
            record.Start = start.date();
        }
        std::vector<std::pair<const SchedulerEvent*, QDateTime>> changed;
        vevent(first, uid, ownZone, [&] {
            line("RRULE", rule);
            // The extra dates, on the clock the series repeats on.
            for (const QDateTime& date : info->Dates)
                if (event.AllDay() || !ownZone) timeLine("RDATE", date, event.AllDay());
                else if (IsUtcZone(*ownZone)) line("RDATE", TimeValue(date, false, true));
                else line("RDATE;TZID=" + ownZone->id(), TimeValue(date, false));
            line(kRecord.toLatin1(), RawValue(record.toText()));
            for (auto it = exceptions_.constFind(event.ID); it != exceptions_.cend() && it.key() == event.ID; ++it) {
                const SchedulerEvent& exception = **it;
                const QDateTime original = OccurrenceStart(*info, event.Start(), exception.RecurrenceIndex());
                if (!original.isValid()) continue;
                if (exception.HasOption(EventOption::DeletedOccurrence))
                    timeLine("EXDATE", original, event.AllDay());
                else
                    changed.push_back({&exception, original});
            }
        });
        for (const auto& [exception, original] : changed)
            vevent(*exception, uid, nullptr, [&, original = original] { timeLine("RECURRENCE-ID", original, event.AllDay()); });
    }

    // `startZone`: the zone a pattern repeats in, when not the local one.
    template <typename Extra>
    void vevent(const SchedulerEvent& event, const QByteArray& uid, const QTimeZone* startZone, Extra extra) {
        out_ += "BEGIN:VEVENT\r\n";
        line("UID", uid);
        line("DTSTAMP", stamp_);
        const bool allDay = event.AllDay();
        if (startZone)
            zonedLine("DTSTART", event.Start(), *startZone);
        else
            timeLine("DTSTART", event.Start(), allDay);
        QDateTime finish = event.Finish();
        if (allDay && finish <= event.Start()) finish = event.Start().addDays(1);
        if (finish.isValid() && startZone)
            zonedLine("DTEND", finish, *startZone);
        else if (finish.isValid())
            timeLine("DTEND", finish, allDay);
        for (const auto& [name, field] : {std::pair{"SUMMARY", int(SchedulerField::Caption)},
                                          std::pair{"LOCATION", int(SchedulerField::Location)},
                                          std::pair{"DESCRIPTION", int(SchedulerField::Message)}}) {
            const QString value = event.value(field).toString();
            if (!value.isEmpty()) line(name, EscapedText(value));
        }
        const int state = event.State();
        line("TRANSP", state == 0 ? "TRANSPARENT" : "OPAQUE");
        line("STATUS", state == 1 ? "TENTATIVE" : "CONFIRMED");
        line(kState.toLatin1(), QByteArray::number(state));
        const QVariant priority = storage_.CustomValue(event, QStringLiteral("Prioridad"));
        if (priority.isValid() && !priority.isNull())
            line("PRIORITY", priority.toInt() > 0 ? "1" : priority.toInt() < 0 ? "9" : "5");
        const QVariant label = event.value(SchedulerField::LabelColor);
        if (label.isValid() && !label.isNull()) line(kLabel.toLatin1(), QByteArray::number(label.toLongLong()));
        const QDateTime modified = WallTimeFromValue(storage_.CustomValue(event, QStringLiteral("LastModificationTime")));
        if (modified.isValid()) line("LAST-MODIFIED", TimeValue(WallTimeToInstant(modified, zone_), false, true));
        for (const auto& [field, name] : otherFields_) {
            const QVariant value = storage_.CustomValue(event, field);
            if (value.isValid() && !value.isNull()) line(name, RawValue(FieldText(value)));
        }
        if (const auto contact = contacts_.constFind(storage_.CustomValue(event, kEventContactField).toLongLong());
            contact != contacts_.cend()) {
            line(EventContactProperty(*contact), RawValue(contact->name));
        }
        extra();
        if (event.HasOption(EventOption::Reminder)) {
            out_ += "BEGIN:VALARM\r\nACTION:DISPLAY\r\n";
            const int minutes = std::max(0, event.value(SchedulerField::ReminderMinutesBeforeStart).toInt());
            line("TRIGGER", TriggerValue(minutes));
            const QString caption = event.Caption();
            line("DESCRIPTION", EscapedText(caption.isEmpty() ? QStringLiteral("Plandora") : caption));
            out_ += "END:VALARM\r\n";
        }
        out_ += "END:VEVENT\r\n";
    }

    const EventStorage& storage_;
    QTimeZone zone_;
    QByteArray tzid_;
    bool utc_;
    QByteArray stamp_;
    QMultiHash<qint64, const SchedulerEvent*> exceptions_;
    std::vector<std::pair<QString, QByteArray>> otherFields_;   // column, property name
    QHash<qint64, EventContact> contacts_;                       // of the events written, by key
    QHash<QString, QTimeZone> zones_;   // the series' zones by id
    QSet<QByteArray> written_;          // the series' zones with a VTIMEZONE written
    QByteArray out_;
};

// Reading ------------------------------------------------------------------------------

// The text must open a calendar; libical accepts almost anything, so what is not
// iCalendar is refused here.
bool LooksLikeICalendar(const QByteArray& text, QString& error) {
    qsizetype at = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    if (!QByteArray::fromRawData(text.constData() + at, std::min<qsizetype>(15, text.size() - at))
             .toUpper()
             .startsWith("BEGIN:VCALENDAR")) {
        error = DataText(QStringLiteral("El archivo no es un archivo iCalendar (no empieza por BEGIN:VCALENDAR)."));
        return false;
    }
    return true;
}

// Whether a line holds `word` alone, in any case, blanks around it aside.
bool IsLine(QByteArrayView line, QByteArrayView word) {
    line = line.trimmed();
    return line.size() == word.size() && qstrnicmp(line.data(), word.data(), size_t(word.size())) == 0;
}

// A file cut short (a download or a copy that stopped) keeps the events before the cut: the
// text ends after the last whole VEVENT and the calendar is closed there. `cutEvent` names
// the event the cut went through ("VEVENT" when it has no SUMMARY yet); it stays empty when
// the file is whole or the cut fell between events.
QByteArray ClosedAfterLastWholeEvent(const QByteArray& text, QString& cutEvent) {
    // A whole file ends with the calendar's end: it is looked for there first.
    const QByteArrayView closing = QByteArrayView(text).trimmed();
    if (IsLine(closing.sliced(closing.lastIndexOf('\n') + 1), "END:VCALENDAR")) return text;
    qsizetype keep = -1, firstEvent = -1;
    for (qsizetype line = 0; line < text.size();) {
        qsizetype end = text.indexOf('\n', line);
        end = end < 0 ? text.size() : end + 1;
        const QByteArrayView content = QByteArrayView(text).sliced(line, end - line);
        if (IsLine(content, "END:VCALENDAR")) return text;
        if (IsLine(content, "END:VEVENT")) keep = end;
        if (firstEvent < 0 && IsLine(content, "BEGIN:VEVENT")) firstEvent = line;
        line = end;
    }
    if (keep < 0) keep = firstEvent >= 0 ? firstEvent : text.size();
    const QByteArray rest = text.mid(keep);
    if (const qsizetype begun = rest.toUpper().indexOf("BEGIN:VEVENT"); begun >= 0) {
        cutEvent = QStringLiteral("VEVENT");
        const qsizetype summary = rest.toUpper().indexOf("\nSUMMARY", begun);
        const qsizetype value = summary < 0 ? -1 : rest.indexOf(':', summary);
        if (value >= 0) {
            const qsizetype end = rest.indexOf('\n', value);
            const QString name = QString::fromUtf8(rest.mid(value + 1, end < 0 ? -1 : end - value - 1)).trimmed();
            if (!name.isEmpty() && end >= 0) cutEvent = name;
        }
    }
    QByteArray closed = text.left(keep);
    if (!closed.endsWith('\n')) closed += "\r\n";
    return closed + "END:VCALENDAR\r\n";
}

// The first calendar of a text of unfolded lines (several calendars in one file: the first is
// read). libical is given the lines one by one: reading a text whole, it copies a long line
// over and over, and a line of ten million characters takes seconds.
Component FirstCalendarOf(QByteArray lines) {
    icalparser* parser = icalparser_new();
    Component first;
    const auto take = [&first](icalcomponent* read) {
        if (!read) return;
        if (!first && icalcomponent_isa(read) == ICAL_VCALENDAR_COMPONENT) first.reset(read);
        else icalcomponent_free(read);
    };
    char* data = lines.data();   // each line ends in a NUL where its CRLF was
    for (qsizetype at = 0; at < lines.size();) {
        qsizetype end = lines.indexOf('\n', at);
        if (end < 0) end = lines.size();
        qsizetype stop = end;
        if (stop > at && data[stop - 1] == '\r') --stop;
        data[stop] = '\0';
        if (stop > at) take(icalparser_add_line(parser, data + at));
        at = end + 1;
    }
    // What is left unclosed stays the parser's and goes with it: the component its clean-up
    // hands back is one the parser frees again (after an END before its BEGIN, say).
    icalparser_free(parser);
    return first;
}

class Reader {
public:
    Reader(const EventStorage& storage, const EventTextWidths& widths, const QTimeZone& zone, icalcomponent* calendar)
        : storage_(storage), zone_(zone), zoneId_(zone.id()), zoneName_(QString::fromUtf8(zoneId_)),
          calendar_(calendar), clock_(zone), captionWidth_(widths.caption), locationWidth_(widths.location) {
        for (const QString& field : storage.CustomFields())
            if (!kMappedCustomFields.contains(field, Qt::CaseInsensitive))
                fieldOfProperty_.insert(FieldPropertyName(field), field);
    }

    // `leftOutUids`: series left out before the file was parsed; their changed occurrences go with them.
    void read(ICalendarContent& content, const QStringList& leftOutUids) {
        const int eventCount = icalcomponent_count_components(calendar_, ICAL_VEVENT_COMPONENT);
        std::vector<Properties> read;   // every event of the file, in its order
        read.reserve(size_t(eventCount));
        std::vector<size_t> masters;    // the patterns and single events in `read`
        std::vector<size_t> overrides;
        QHash<QString, size_t> masterOf;   // UID -> its master in `read`
        masterOf.reserve(eventCount);
        QSet<QString> seriesLeftOut(leftOutUids.cbegin(), leftOutUids.cend());   // with their changed occurrences
        for (icalcomponent* c = icalcomponent_get_first_component(calendar_, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar_, ICAL_ANY_COMPONENT)) {
            const icalcomponent_kind kind = icalcomponent_isa(c);
            if (kind == ICAL_VTIMEZONE_COMPONENT) continue;
            if (kind != ICAL_VEVENT_COMPONENT) {
                icalproperty* summary = icalcomponent_get_first_property(c, ICAL_SUMMARY_PROPERTY);
                const QString name = Text(summary ? icalproperty_get_summary(summary) : nullptr).simplified();
                const QString what = QString::fromLatin1(icalcomponent_kind_to_string(kind));
                content.notEvents << (name.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, name));
                continue;
            }
            Properties properties = PropertiesOf(c);
            icalproperty* uid = properties[ICAL_UID_PROPERTY];
            properties.uid = Text(uid ? icalproperty_get_uid(uid) : nullptr);
            if (const QString reason = unreadable(properties); !reason.isEmpty()) {
                content.leftOut << QStringLiteral("%1: %2").arg(NameOf(properties), reason);
                if (!properties[ICAL_RECURRENCEID_PROPERTY] && !properties.uid.isEmpty()) seriesLeftOut.insert(properties.uid);
                continue;
            }
            if (properties[ICAL_RECURRENCEID_PROPERTY]) {
                overrides.push_back(read.size());
            } else if (properties.uid.isEmpty() || !masterOf.contains(properties.uid)) {
                if (!properties.uid.isEmpty()) masterOf.insert(properties.uid, read.size());
                masters.push_back(read.size());
            } else {
                content.notEvents << QStringLiteral("%1: %2").arg(
                    NameOf(properties), DataText(QStringLiteral("otro evento del archivo tiene ya su UID %1.")).arg(properties.uid));
                continue;
            }
            read.push_back(std::move(properties));
        }
        QHash<QString, size_t> at;
        at.reserve(masters.size());
        std::vector<ICalendarEvent> events;
        events.reserve(masters.size() + overrides.size());
        for (size_t m : masters) {
            const Properties& master = read[m];
            ICalendarEvent imported;
            imported.uid = master.uid;
            QString refusal;
            imported.event = eventOf(master, &refusal);
            if (!refusal.isEmpty()) {
                content.leftOut << QStringLiteral("%1: %2").arg(NameOf(master), refusal);
                if (!imported.uid.isEmpty()) seriesLeftOut.insert(imported.uid);
                continue;
            }
            imported.lastModified = lastModifiedOf(master);
            if (contactNow_) content.contactsToLink.push_back({events.size(), -1, *contactNow_});
            imported.attachments = std::move(attachmentsNow_);
            if (!imported.uid.isEmpty()) storage_.SetCustomValue(imported.event, kICalendarUidField, imported.uid);
            if (imported.event.Type() == EventType::Pattern) exceptionsOf(master, imported);
            if (!imported.uid.isEmpty()) at.insert(imported.uid, events.size());
            events.push_back(std::move(imported));
        }
        for (size_t o : overrides) {
            const Properties& override = read[o];
            const QString& uid = override.uid;
            if (seriesLeftOut.contains(uid)) {
                content.leftOut << QStringLiteral("%1: %2").arg(NameOf(override),
                                                                DataText(QStringLiteral("su serie no se ha importado.")));
                continue;
            }
            const auto master = at.constFind(uid);
            ICalendarEvent* pattern = master != at.cend() ? &events[*master] : nullptr;
            SchedulerEvent changed = eventOf(override);
            const std::optional<EventContact> contact = contactNow_;
            changed.setValue(SchedulerField::RecurrenceInfo, QVariant());
            icalproperty* rid = override[ICAL_RECURRENCEID_PROPERTY];
            icalproperty* patternStart = pattern ? read[masterOf.value(uid)][ICAL_DTSTART_PROPERTY] : nullptr;
            const int index = pattern ? indexOf(*pattern, patternStart, rid, icalproperty_get_recurrenceid(rid)) : -1;
            if (index >= 0) {
                changed.SetType(EventType::Exception);
                changed.setValue(SchedulerField::RecurrenceIndex, index);
                if (contact) content.contactsToLink.push_back({*master, int(pattern->exceptions.size()), *contact});
                // The agenda keeps a series' files with the series.
                for (const ICalendarAttachment& file : attachmentsNow_)
                    attachmentsNotKept_ << QStringLiteral("%1: %2: %3").arg(NameOf(override), file.name,
                                                                           DataText(QStringLiteral("la agenda guarda los adjuntos de la serie, no los de una repetición.")));
                pattern->exceptions.push_back(std::move(changed));
            } else {
                // An occurrence of no pattern we know is still an event someone sees.
                changed.SetType(EventType::None);
                if (contact) content.contactsToLink.push_back({events.size(), -1, *contact});
                events.push_back({uid, std::move(changed), {}, lastModifiedOf(override), std::move(attachmentsNow_)});
            }
        }
        content.events = std::move(events);
        content.alarmsNotHeld = alarmsNotHeld_;
        content.cutTexts = cutTexts_;
        content.textsCut = textsCut_;
        content.attachmentsByAddress = attachmentsByAddress_;
        content.attachmentsNotKept = attachmentsNotKept_;
    }

private:
    // The kinds an event reads one property of: the first in its component counts.
    static constexpr icalproperty_kind kSingleKinds[] = {
        ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY,  ICAL_DURATION_PROPERTY, ICAL_RECURRENCEID_PROPERTY,
        ICAL_UID_PROPERTY,     ICAL_SUMMARY_PROPERTY, ICAL_LOCATION_PROPERTY, ICAL_DESCRIPTION_PROPERTY,
        ICAL_TRANSP_PROPERTY,  ICAL_STATUS_PROPERTY,  ICAL_PRIORITY_PROPERTY, ICAL_RRULE_PROPERTY,
        ICAL_LASTMODIFIED_PROPERTY, ICAL_DTSTAMP_PROPERTY};

    static constexpr size_t SlotOf(icalproperty_kind kind) {
        return size_t(std::find(std::begin(kSingleKinds), std::end(kSingleKinds), kind) - std::begin(kSingleKinds));
    }

    // The properties an event is read from, found in one walk over its component: a
    // look-up by kind walks the whole list each time.
    struct Properties {
        icalcomponent* component = nullptr;
        std::array<icalproperty*, std::size(kSingleKinds)> singles{};
        std::vector<icalproperty*> exdates;
        std::vector<icalproperty*> rdates;
        std::vector<icalproperty*> extensions;   // X- properties
        std::vector<icalproperty*> errors;       // what the parser could not read
        std::vector<icalproperty*> attachments;
        QString uid;

        icalproperty* operator[](icalproperty_kind kind) const {
            Q_ASSERT(SlotOf(kind) < singles.size());   // only the kinds read one of
            return singles[SlotOf(kind)];
        }
    };

    static QString NameOf(const Properties& properties) {
        icalproperty* summary = properties[ICAL_SUMMARY_PROPERTY];
        const QString name = Text(summary ? icalproperty_get_summary(summary) : nullptr).simplified();
        return !name.isEmpty() ? name : !properties.uid.isEmpty() ? properties.uid : QStringLiteral("VEVENT");
    }

    // Why an event cannot be held as the file gives it, in the program's language; empty
    // when it can. Its times must be times, in zones whose offsets are offsets, and its rule
    // one the agenda repeats.
    QString unreadable(const Properties& properties) {
        const auto readable = [](icalproperty* p, icaltimetype t) {
            return p && !icaltime_is_null_time(t) && QDate(t.year, t.month, t.day).isValid() &&
                   (t.is_date || QTime(t.hour, t.minute, std::min(t.second, 59)).isValid());
        };
        icalproperty* start = properties[ICAL_DTSTART_PROPERTY];
        if (!readable(start, start ? icalproperty_get_dtstart(start) : icaltime_null_time()))
            return DataText(QStringLiteral("no se puede leer su inicio."));
        icalproperty* finish = properties[ICAL_DTEND_PROPERTY];
        if (finish && !readable(finish, icalproperty_get_dtend(finish)))
            return DataText(QStringLiteral("no se puede leer su final."));
        icalproperty* occurrence = properties[ICAL_RECURRENCEID_PROPERTY];
        if (occurrence && !readable(occurrence, icalproperty_get_recurrenceid(occurrence)))
            return DataText(QStringLiteral("no se puede leer la fecha de la repetición que cambia."));
        for (icalproperty* timed : {start, finish, occurrence}) {
            icalparameter* tzid = timed ? icalproperty_get_first_parameter(timed, ICAL_TZID_PARAMETER) : nullptr;
            if (const char* name = tzid ? icalparameter_get_tzid(tzid) : nullptr; name && !zoneOffsetsHold(name))
                return DataText(QStringLiteral("la zona %1 tiene un desfase imposible.")).arg(QString::fromUtf8(name));
        }
        if (icalproperty* rrule = properties[ICAL_RRULE_PROPERTY]) {
            icalrecurrencetype rule = icalproperty_get_rrule(rrule);
            char* text = icalrecurrencetype_as_string_r(&rule);
            const QString said = Text(text);
            icalmemory_free_buffer(text);
            if (!AgendaHoldsRule(said)) return DataText(QStringLiteral("la agenda no puede repetir la regla %1.")).arg(said);
        }
        // A rule or a date of the series the parser could not read is gone from it: the
        // series would show on other days than the file's.
        for (icalproperty* error : properties.errors) {
            const QString said = Text(icalproperty_get_xlicerror(error));
            const qsizetype removed = said.indexOf(QLatin1String("property: "));
            const QString value = removed < 0 ? QString() : said.mid(removed + 10).trimmed();
            if (said.contains(QLatin1String(" RRULE property")))
                return DataText(QStringLiteral("la agenda no puede repetir la regla %1.")).arg(value);
            for (const char* name : {"RDATE", "EXDATE"})
                if (said.contains(QStringLiteral(" %1 property").arg(QLatin1String(name))))
                    return DataText(QStringLiteral("no se puede leer su %1 %2.")).arg(QLatin1String(name), value);
        }
        return {};
    }

    // False when the file's VTIMEZONE of that name moves the clock a day or more: no zone
    // does, and its times would land on another day.
    bool zoneOffsetsHold(const char* tzid) {
        // Asked twice an event: looked up in place, copied once.
        const QByteArray name = QByteArray::fromRawData(tzid, qsizetype(qstrlen(tzid)));
        if (const auto known = zoneOffsetsHold_.constFind(name); known != zoneOffsetsHold_.cend()) return *known;
        bool hold = true;
        icaltimezone* own = icalcomponent_get_timezone(calendar_, tzid);
        icalcomponent* definition = own ? icaltimezone_get_component(own) : nullptr;
        for (icalcomponent* part = definition ? icalcomponent_get_first_component(definition, ICAL_ANY_COMPONENT) : nullptr;
             part && hold; part = icalcomponent_get_next_component(definition, ICAL_ANY_COMPONENT)) {
            for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_ANY_PROPERTY); p && hold;
                 p = icalcomponent_get_next_property(part, ICAL_ANY_PROPERTY)) {
                const icalproperty_kind kind = icalproperty_isa(p);
                const int offset = kind == ICAL_TZOFFSETTO_PROPERTY     ? icalproperty_get_tzoffsetto(p)
                                   : kind == ICAL_TZOFFSETFROM_PROPERTY ? icalproperty_get_tzoffsetfrom(p)
                                                                        : 0;
                hold = std::abs(offset) < 24 * 3600;
            }
        }
        zoneOffsetsHold_.insert(QByteArray(tzid), hold);
        return hold;
    }

    static EventContact ContactOfProperty(icalproperty* property) {
        EventContact contact;
        contact.name = FromIcalText(Text(icalproperty_get_x(property))).trimmed();
        for (icalparameter* p = icalproperty_get_first_parameter(property, ICAL_X_PARAMETER); p;
             p = icalproperty_get_next_parameter(property, ICAL_X_PARAMETER))
            SetEventContactParameter(contact, Text(icalparameter_get_xname(p)), Text(icalparameter_get_xvalue(p)));
        return contact;
    }

    static Properties PropertiesOf(icalcomponent* c) {
        Properties found;
        found.component = c;
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
            const icalproperty_kind kind = icalproperty_isa(p);
            if (kind == ICAL_EXDATE_PROPERTY) {
                found.exdates.push_back(p);
            } else if (kind == ICAL_RDATE_PROPERTY) {
                found.rdates.push_back(p);
            } else if (kind == ICAL_XLICERROR_PROPERTY) {
                found.errors.push_back(p);
            } else if (kind == ICAL_X_PROPERTY) {
                found.extensions.push_back(p);
            } else if (kind == ICAL_ATTACH_PROPERTY) {
                found.attachments.push_back(p);
            } else if (const size_t slot = SlotOf(kind); slot < found.singles.size() && !found.singles[slot]) {
                found.singles[slot] = p;
            }
        }
        return found;
    }

    QDateTime wallOf(icalproperty* property, icalproperty_kind kind) {
        if (!property) return {};
        const icaltimetype t = kind == ICAL_DTSTART_PROPERTY    ? icalproperty_get_dtstart(property)
                               : kind == ICAL_DTEND_PROPERTY    ? icalproperty_get_dtend(property)
                               : kind == ICAL_EXDATE_PROPERTY   ? icalproperty_get_exdate(property)
                                                                : icalproperty_get_recurrenceid(property);
        return WallOf(property, t, calendar_, zone_, zoneId_);
    }

    // The position in the pattern's rule of the occurrence a RECURRENCE-ID or EXDATE
    // names, counted in the zone of the pattern's start, where the rule repeats.
    int indexOf(const ICalendarEvent& pattern, icalproperty* dtstart, icalproperty* property, icaltimetype t) {
        const RecurrenceInfo* info = pattern.event.Recurrence();
        if (!info || !dtstart) return -1;
        const icaltimetype first = icalproperty_get_dtstart(dtstart);
        const icaltimezone* zone = ZoneOf(dtstart, first, calendar_);
        const QDateTime start = WallIn(dtstart, first, calendar_, zone);
        const QDateTime at = WallIn(property, t, calendar_, zone);
        RecurrenceInfo onItsClock = *info;   // both times are on it already
        onItsClock.TimeZone.clear();
        return start.isValid() && at.isValid() ? OccurrenceIndex(onItsClock, start, at) : -1;
    }

    // `refusal`, when given, is set to why the event's series cannot be held, as unreadable() says it.
    // `contactNow_` is left holding who the event names as its contact, when it names one.
    SchedulerEvent eventOf(const Properties& properties, QString* refusal = nullptr) {
        contactNow_.reset();
        SchedulerEvent event = storage_.CreateEvent();
        icalproperty* dtstart = properties[ICAL_DTSTART_PROPERTY];
        const bool allDay = icalproperty_get_dtstart(dtstart).is_date;
        const QDateTime start = wallOf(dtstart, ICAL_DTSTART_PROPERTY);
        QDateTime finish = wallOf(properties[ICAL_DTEND_PROPERTY], ICAL_DTEND_PROPERTY);
        if (!finish.isValid()) {
            if (icalproperty* duration = properties[ICAL_DURATION_PROPERTY])
                finish = start.addSecs(icaldurationtype_as_int(icalproperty_get_duration(duration)));
            else
                finish = allDay ? start.addDays(1) : start;
        }
        if (allDay) finish = WallTime(finish.date());
        event.SetTimes(start, std::max(start, finish));
        event.SetOption(EventOption::AllDay, allDay);
        event.SetType(EventType::None);
        const auto text = [](icalproperty* p, const char* (*get)(const icalproperty*)) {
            return Text(p ? get(p) : nullptr);
        };
        event.SetCaption(held(text(properties[ICAL_SUMMARY_PROPERTY], icalproperty_get_summary), captionWidth_, "Asunto"));
        event.setValue(SchedulerField::Location,
                       held(text(properties[ICAL_LOCATION_PROPERTY], icalproperty_get_location), locationWidth_, "Ubicación"));
        const QString description = text(properties[ICAL_DESCRIPTION_PROPERTY], icalproperty_get_description);
        event.setValue(SchedulerField::Message, held(FromIcalText(description), kLongestText, "Mensaje"));
        if (!cutNow_.empty()) {
            const QString caption = event.Caption().simplified();
            for (const auto& [label, characters] : cutNow_)
                textsCut_ << DataText(QStringLiteral("%1: %2 (se guardan %3 caracteres)."))
                                 .arg(caption.isEmpty() ? NameOf(properties) : caption,
                                      DataText(QString::fromUtf8(label)), QString::number(characters));
            cutNow_.clear();
        }
        // The agenda's attachments are files it holds: one by address has no place there and is
        // named; one inline is kept, or named with why it cannot be.
        attachmentsNow_.clear();
        for (icalproperty* p : properties.attachments) {
            icalattach* attach = icalproperty_get_attach(p);
            if (!attach) continue;
            if (icalattach_get_is_url(attach)) {
                attachmentsByAddress_ << QStringLiteral("%1: %2").arg(NameOf(properties), Text(icalattach_get_url(attach)));
                continue;
            }
            ICalendarAttachment file;
            QString why;
            if (InlineAttachmentOf(p, int(attachmentsNow_.size() + attachmentsNotKept_.size()) + 1, file, why))
                attachmentsNow_.push_back(std::move(file));
            else
                attachmentsNotKept_ << QStringLiteral("%1: %2: %3").arg(NameOf(properties), file.name, why);
        }

        int state = 2;
        if (icalproperty* transp = properties[ICAL_TRANSP_PROPERTY];
            transp && icalproperty_get_transp(transp) == ICAL_TRANSP_TRANSPARENT)
            state = 0;
        else if (icalproperty* status = properties[ICAL_STATUS_PROPERTY];
                 status && icalproperty_get_status(status) == ICAL_STATUS_TENTATIVE)
            state = 1;
        if (icalproperty* priority = properties[ICAL_PRIORITY_PROPERTY]) {
            const int value = icalproperty_get_priority(priority);
            if (value > 0) storage_.SetCustomValue(event, QStringLiteral("Prioridad"), value < 5 ? 1 : value > 5 ? -1 : 0);
        }

        QString record;
        for (icalproperty* x : properties.extensions) {
            const char* rawName = icalproperty_get_x_name(x);
            if (!rawName || qstrnicmp(rawName, "X-PLANDORA-", 11) != 0) continue;
            const QLatin1StringView name(rawName);   // the names are ASCII
            const char* raw = icalproperty_get_x(x);
            const auto value = [raw] { return FromIcalText(Text(raw)); };
            // Numbers are read where they stand: every event carries two.
            const auto number = [raw](bool& ok) {
                return QByteArray::fromRawData(raw ? raw : "", raw ? qsizetype(qstrlen(raw)) : 0).trimmed().toLongLong(&ok);
            };
            const auto is = [&name](const QString& known) { return known.compare(name, Qt::CaseInsensitive) == 0; };
            if (is(kState)) {
                bool ok = false;
                const qint64 stored = number(ok);
                if (ok && stored >= 0 && stored <= 3) state = int(stored);
            } else if (is(kLabel)) {
                bool ok = false;
                const qint64 color = number(ok);
                if (ok) event.setValue(SchedulerField::LabelColor, color);
            } else if (is(kRecord)) {
                record = value();
            } else if (is(kEventContactProperty)) {
                contactNow_ = ContactOfProperty(x);
            } else if (IsForeignContactKey(name)) {
                if (!contactNow_) contactNow_ = EventContact{{}, {}, {}, {}, value().trimmed()};
            } else if (const auto field = fieldOfProperty_.constFind(QString(name).toUpper().replace(u'_', u'-'));
                       field != fieldOfProperty_.cend()) {
                storage_.SetCustomValue(event, *field, value());
            }
        }
        event.setValue(SchedulerField::State, state);

        icalproperty* rrule = properties[ICAL_RRULE_PROPERTY];
        if (rrule || !properties.rdates.empty()) {
            const QString zone = seriesZoneOf(dtstart);
            RecurrenceInfo info;
            const bool recorded = RecurrenceInfo::fromText(record, info);
            if (recorded && info.Start == start.date() && info.TimeZone == zone) {
                // Our own record, still true of the pattern: kept as written, not written again.
                event.setValue(SchedulerField::RecurrenceInfo, record);
            } else {
                // Dates without a rule: the start once, and the dates.
                if (!recorded && rrule)
                    info = recordOf(icalproperty_get_rrule(rrule), start.date(), zone.isEmpty() ? zone_ : QTimeZone(zone.toUtf8()));
                else if (!recorded)
                    info.Count = 1;
                info.Start = start.date();
                info.TimeZone = zone;
                if (const QString why = recorded ? QString() : extraDatesOf(properties, start, info); !why.isEmpty()) {
                    if (refusal) *refusal = why;
                    return event;
                }
                // A count or a period beyond what the record keeps would be stored as a series of no day.
                if (!event.SetRecurrence(info)) {
                    if (refusal) *refusal = DataText(QStringLiteral("la agenda no puede repetir la regla %1.")).arg(info.toRRule());
                    return event;
                }
            }
            event.SetType(EventType::Pattern);
        }
        reminderOf(properties, event);
        return event;
    }

    // The series' extra dates (RDATE) into `info`, as wall times of the clock it repeats on
    // (`start` is its start on the local clock). Why they cannot be held; empty when they can.
    QString extraDatesOf(const Properties& properties, const QDateTime& start, RecurrenceInfo& info) {
        icalproperty* dtstart = properties[ICAL_DTSTART_PROPERTY];
        const icaltimetype first = icalproperty_get_dtstart(dtstart);
        const bool ownClock = !info.TimeZone.isEmpty();
        const icaltimezone* own = ownClock ? ZoneOf(dtstart, first, calendar_) : nullptr;
        const QDateTime from = ownClock ? WallIn(dtstart, first, calendar_, own) : start;
        std::vector<QDateTime> dates;
        dates.reserve(properties.rdates.size());
        for (icalproperty* p : properties.rdates) {
            const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
            const icaltimetype t = icaltime_is_null_time(value.time) ? value.period.start : value.time;
            QDateTime at = ownClock ? WallIn(p, t, calendar_, own) : WallOf(p, t, calendar_, zone_, zoneId_);
            if (!at.isValid())
                return DataText(QStringLiteral("no se puede leer su %1 %2.")).arg(QStringLiteral("RDATE"), Text(icalproperty_get_value_as_string(p)));
            if (first.is_date) at = WallTime(at.date());
            if (at < from)
                return DataText(QStringLiteral("tiene una fecha añadida (RDATE) anterior a su inicio: %1."))
                    .arg(at.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
            dates.push_back(at);
        }
        std::sort(dates.begin(), dates.end());
        dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
        if (dates.size() > size_t(RecurrenceInfo::kMaxDates))
            return DataText(QStringLiteral("tiene %1 fechas añadidas (RDATE) y la agenda guarda hasta %2."))
                .arg(dates.size())
                .arg(RecurrenceInfo::kMaxDates);
        info.Dates = std::move(dates);
        return {};
    }

    // When the file's copy was last changed: LAST-MODIFIED, else DTSTAMP (when it was written).
    QDateTime lastModifiedOf(const Properties& properties) {
        for (const icalproperty_kind kind : {ICAL_LASTMODIFIED_PROPERTY, ICAL_DTSTAMP_PROPERTY}) {
            icalproperty* p = properties[kind];
            if (!p) continue;
            const icaltimetype t = kind == ICAL_LASTMODIFIED_PROPERTY ? icalproperty_get_lastmodified(p)
                                                                      : icalproperty_get_dtstamp(p);
            if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t) || t.is_date) continue;
            // The times of change are in UTC as a rule, and then their own instant.
            const QDateTime instant = icaltime_is_utc(t) ? WallFromIcal(t)
                                                         : WallTimeToInstant(WallOf(p, t, calendar_, zone_, zoneId_), zone_).toUTC();
            if (instant.isValid()) return instant;
        }
        return {};
    }

    // The zone a series starting at `dtstart` repeats in: "UTC", or the IANA zone its TZID
    // stands for. Empty when it repeats on the local clock: dates, floating times, the
    // local zone itself, and names nobody here knows.
    QString seriesZoneOf(icalproperty* dtstart) {
        const icaltimetype t = icalproperty_get_dtstart(dtstart);
        if (t.is_date) return {};
        QString zone;
        if (icaltime_is_utc(t)) {
            if (IsUtcZone(zone_)) return {};   // the agenda's own clock
            zone = QStringLiteral("UTC");
        } else if (icalparameter* tzid = icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER)) {
            const QByteArray name = icalparameter_get_tzid(tzid);
            const auto known = zoneIds_.constFind(name);
            zone = known != zoneIds_.cend() ? *known : *zoneIds_.insert(name, KnownZoneId(name, calendar_));
        }
        return zone == zoneName_ ? QString() : zone;
    }

    // A rule the record's kinds cannot be trusted to say is kept verbatim, its end as a
    // wall time of the zone the series repeats in (`zone`) like the pattern's occurrences.
    RecurrenceInfo recordOf(icalrecurrencetype rule, QDate start, const QTimeZone& zone) {
        RecurrenceInfo info;
        info.Start = start;
        info.Count = rule.count > 0 ? rule.count : -1;
        if (!icaltime_is_null_time(rule.until)) {
            QDateTime end;
            if (rule.until.is_date) {
                end = WallTime(QDate(rule.until.year, rule.until.month, rule.until.day), QTime(23, 59, 59));
            } else {
                const QDateTime instant = icaltime_is_utc(rule.until)
                    ? QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(rule.until, icaltimezone_get_utc_timezone()), Qt::UTC).toTimeZone(zone)
                    : WallFromIcal(rule.until);
                end = WallTime(instant.date(), instant.time());
            }
            rule.until = IcalWall(end, false);
            info.Count = 0;
            info.Finish = end.date();
        }
        char* text = icalrecurrencetype_as_string_r(&rule);
        info.RRule = Text(text);
        icalmemory_free_buffer(text);
        KindsOfRule(info.RRule, start, info);
        return info;
    }

    void exceptionsOf(const Properties& master, ICalendarEvent& pattern) {
        const std::vector<icalproperty*>& exdates = master.exdates;
        // Most patterns exclude nothing: their record is not read back for it.
        if (exdates.empty()) return;
        const RecurrenceInfo* info = pattern.event.Recurrence();
        if (!info) return;
        const qint64 length = pattern.event.Start().secsTo(pattern.event.Finish());
        for (icalproperty* p : exdates) {
            const int index = indexOf(pattern, master[ICAL_DTSTART_PROPERTY], p, icalproperty_get_exdate(p));
            if (index < 0) continue;
            SchedulerEvent deleted = pattern.event;
            deleted.setValue(SchedulerField::RecurrenceInfo, QVariant());
            deleted.SetType(EventType::Exception);
            deleted.setValue(SchedulerField::RecurrenceIndex, index);
            const QDateTime start = OccurrenceStart(*info, pattern.event.Start(), index);
            deleted.SetTimes(start, start.addSecs(length));
            deleted.SetOption(EventOption::DeletedOccurrence, true);
            pattern.exceptions.push_back(std::move(deleted));
        }
    }

    // The first alarm that rings before the start becomes the reminder; the others cannot be
    // held and are counted.
    void reminderOf(const Properties& properties, SchedulerEvent& event) {
        icalcomponent* c = properties.component;
        bool held = false;
        for (icalcomponent* alarm = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT); alarm;
             alarm = icalcomponent_get_next_component(c, ICAL_VALARM_COMPONENT)) {
            icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
            const int minutes = trigger ? leadOf(properties, trigger, event) : -1;
            if (held || minutes < 0) {
                const QString caption = event.Caption().simplified();
                alarmsNotHeld_ << QStringLiteral("%1: %2").arg(
                    caption.isEmpty() ? NameOf(properties) : caption,
                    held ? DataText(QStringLiteral("la agenda guarda un solo aviso por evento."))
                         : DataText(QStringLiteral("un aviso suena después del comienzo.")));
                continue;
            }
            event.SetOption(EventOption::Reminder, true);
            event.setValue(SchedulerField::ReminderMinutesBeforeStart, minutes);
            event.setValue(SchedulerField::ReminderDate, ReminderDue(event.Start(), minutes, clock_));
            held = true;
        }
    }

    // The lead in minutes before the start that an alarm's trigger gives (see ReminderLead.h);
    // negative when it rings after the start. A series keeps a lead before its start as
    // written, so every occurrence rings as the file says; any other alarm gets the lead
    // that rings at its instant, a trigger's days counted on the calendar of the event's zone.
    int leadOf(const Properties& properties, icalproperty* trigger, const SchedulerEvent& event) {
        const icaltriggertype value = icalproperty_get_trigger(trigger);
        const icaldurationtype lead = value.duration;
        // Bounded: no lead the agenda holds is longer than INT_MAX minutes.
        const int days = int(std::min<qint64>(qint64(lead.weeks) * 7 + lead.days, std::numeric_limits<int>::max() / 1440));
        const qint64 seconds = qint64(lead.hours) * 3600 + qint64(lead.minutes) * 60 + lead.seconds;
        QDateTime rings;
        if (!icaltime_is_null_time(value.time)) {
            icalparameter* tzid = icalproperty_get_first_parameter(trigger, ICAL_TZID_PARAMETER);
            const icaltimezone* from = icaltime_is_utc(value.time) ? icaltimezone_get_utc_timezone()
                                       : tzid ? ZoneOf(trigger, value.time, calendar_)
                                              : nullptr;
            if (from) {
                const QDateTime local =
                    QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(value.time, from), Qt::UTC).toTimeZone(zone_);
                rings = WallTime(local.date(), local.time());
            } else {
                rings = WallFromIcal(value.time);
            }
        } else {
            icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
            const bool fromEnd = related && icalparameter_get_related(related) == ICAL_RELATED_END;
            // Under a day before a single event's start, as written is at its instant too.
            if (!fromEnd && (event.Type() == EventType::Pattern || (days == 0 && seconds < 24 * 3600))) {
                if (!lead.is_neg) return days + seconds == 0 ? 0 : -1;
                return int(std::min<qint64>(qint64(days) * 24 * 60 + seconds / 60, std::numeric_limits<int>::max()));
            }
            const int sign = lead.is_neg ? -1 : 1;
            const QString own = days ? seriesZoneOf(properties[ICAL_DTSTART_PROPERTY]) : QString();
            const QDateTime base = fromEnd ? event.Finish() : event.Start();
            rings = clock_.addSecs(clock_.addDays(base, sign * days, own.isEmpty() ? QTimeZone() : QTimeZone(own.toUtf8())),
                                   sign * seconds);
        }
        return rings.isValid() ? ReminderLeadTo(event.Start(), rings, clock_) : -1;
    }

    const EventStorage& storage_;
    QTimeZone zone_;
    QByteArray zoneId_;   // asked of the zone once: each answer is a new array
    QString zoneName_;
    icalcomponent* calendar_;
    QHash<QString, QString> fieldOfProperty_;   // X-PLANDORA-<FIELD> -> custom field
    QHash<QByteArray, QString> zoneIds_;        // TZID -> the IANA zone it stands for
    QHash<QByteArray, bool> zoneOffsetsHold_;   // TZID -> whether its offsets are less than a day
    WallClock clock_;
    QStringList alarmsNotHeld_;
    int cutTexts_ = 0;
    QStringList textsCut_;
    QStringList attachmentsByAddress_;
    std::vector<std::pair<const char*, qsizetype>> cutNow_;   // of the event being read
    std::optional<EventContact> contactNow_;                  // of the event read last
    std::vector<ICalendarAttachment> attachmentsNow_;         // of the event read last
    QStringList attachmentsNotKept_;
    qsizetype captionWidth_;    // what the columns hold; 0: any length
    qsizetype locationWidth_;

    // A text far beyond what its column or any note holds is cut to it, and noted with what
    // it is (`label`, as the user knows the field) and what is kept.
    QString held(const QString& text, qsizetype characters, const char* label) {
        // A text of no more UTF-16 units than that holds no more characters either.
        if (characters <= 0 || text.size() <= characters || CharacterCount(text) <= characters) return text;
        ++cutTexts_;
        cutNow_.emplace_back(label, characters);
        return CutToCharacters(text, characters);
    }
};

}  // namespace

QString ICalendarUid(const EventStorage& storage, const SchedulerEvent& event) {
    const QString own = storage.CustomValue(event, kICalendarUidField).toString();
    return !own.isEmpty() ? own : QStringLiteral("plandora-event-%1").arg(event.ID);
}

bool KeepICalendarUids(EventStorage& storage, QString& error) {
    std::vector<qint64> without;
    for (const SchedulerEvent& event : storage.Events())
        if (event.Type() != EventType::Exception && storage.CustomValue(event, kICalendarUidField).toString().isEmpty())
            without.push_back(event.ID);
    if (without.empty()) return true;
    const bool ok = storage.WriteTogether([&] {
        for (qint64 id : without) {
            const SchedulerEvent* stored = storage.GetEventByID(id);
            if (!stored) continue;
            SchedulerEvent event = *stored;
            storage.SetCustomValue(event, kICalendarUidField,
                                   QStringLiteral("plandora-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
            if (!storage.Post(event)) return false;
        }
        return true;
    });
    if (!ok) error = storage.lastError();
    return ok;
}

QByteArray WriteICalendar(const EventStorage& storage, const std::vector<const SchedulerEvent*>& events,
                          const QTimeZone& zone, const QDateTime& stampUtc) {
    return Writer(storage, zone, stampUtc).write(events);
}

QByteArray WriteICalendar(const EventStorage& storage, const ICalendarEvent& read, const QTimeZone& zone,
                          const QDateTime& stampUtc) {
    // Known by an id no stored event has, so none of the storage's occurrences joins it.
    SchedulerEvent event = read.event;
    event.ID = -1;
    Writer writer(storage, zone, stampUtc);
    writer.setOccurrences(event.ID, read.exceptions);
    return writer.write({&event});
}

std::vector<const SchedulerEvent*> AgendaEventsToExport(const EventStorage& storage) {
    std::vector<const SchedulerEvent*> events;
    for (const SchedulerEvent& event : storage.Events())
        if (event.Type() != EventType::Exception) events.push_back(&event);
    return events;
}

QByteArray WriteICalendar(const EventStorage& storage, const QTimeZone& zone, const QDateTime& stampUtc) {
    return WriteICalendar(storage, AgendaEventsToExport(storage), zone, stampUtc);
}

EventTextWidths EventTextWidthsOf(const EventStorage& storage) {
    EventTextWidths widths;
    if (Connection* connection = storage.connection()) {
        TableSchemaCache schema(*connection);
        widths.caption = ColumnWidth(schema, QStringLiteral("EVENTOS"), QStringLiteral("Asunto"));
        widths.location = ColumnWidth(schema, QStringLiteral("EVENTOS"), QStringLiteral("Ubicacion"));
    }
    return widths;
}

bool ReadICalendar(const QByteArray& text, const EventStorage& storage, const QTimeZone& zone,
                   EventContactDirectory& contacts, ICalendarContent& content, QString& error) {
    if (!ReadICalendar(text, storage, EventTextWidthsOf(storage), zone, content, error)) return false;
    contacts.Link(storage, content);
    return true;
}

bool ReadICalendar(const QByteArray& text, const EventStorage& storage, const QTimeZone& zone,
                   ICalendarContent& content, QString& error) {
    EventContactDirectory contacts(storage.connection(), EventContactDirectory::Texts::One);
    return ReadICalendar(text, storage, zone, contacts, content, error);
}

bool ReadICalendar(const QByteArray& text, const EventStorage& storage, const EventTextWidths& widths,
                   const QTimeZone& zone, ICalendarContent& content, QString& error) {
    if (text.size() > kMaxICalendarBytes) {
        error = DataText(QStringLiteral("El calendario ocupa más de %1 MiB.")).arg(kMaxICalendarBytes >> 20);
        return false;
    }
    bool windows1252 = false;
    const QByteArray utf8 = AsUtf8Text(text, windows1252);
    if (!LooksLikeICalendar(utf8, error)) return false;
    ComponentsLeftOut unreadable;
    QString cutEvent;
    const QByteArray whole =
        ClosedAfterLastWholeEvent(WithTextBackslashesKept(ParserReadyCalendar(utf8, unreadable)), cutEvent);
    icalerror_clear_errno();
    Component root = FirstCalendarOf(whole);
    icalerror_clear_errno();
    icalcomponent* calendar = root.get();
    if (!calendar) {
        error = DataText(QStringLiteral("El archivo no contiene ningún calendario iCalendar."));
        return false;
    }
    ICalendarContent read;
    read.readAsWindows1252 = windows1252;
    read.leftOut = unreadable.named;
    Reader(storage, widths, zone, calendar).read(read, unreadable.uids);
    if (!cutEvent.isEmpty())
        read.leftOut << QStringLiteral("%1: %2").arg(cutEvent, DataText(QStringLiteral("el archivo se corta en medio de él.")));
    content = std::move(read);
    return true;
}
