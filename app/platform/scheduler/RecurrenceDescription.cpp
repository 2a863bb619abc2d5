/*
 * Builds the agenda's sentences for a recurrence and for a reminder's due time out of Spanish
 * templates, each one passed through SchedulerWording::text, with the day names, month names,
 * dates and times of the wording's locale. DescribeRecurrence chooses a pattern phrase from the
 * record's kind of recurrence, or quotes a verbatim rule that KindsOfRule cannot express. It then
 * appends the range from RecurrenceRangeText and the hours from RecurrenceTimeText. The time and
 * range helpers take their times from the pattern record, or from the shown occurrence when it is
 * not a pattern and has a valid start of its own.
 */
#include "RecurrenceDescription.h"

#include "platform/scheduler/RecurrenceExpansion.h"
#include "platform/scheduler/RecurrenceRuleKinds.h"
#include "platform/scheduler/SchedulerEvent.h"
#include "platform/scheduler/WallTime.h"

#include <QTimeZone>

// No translate function is set, so text() gives the templates exactly as they are written.
SchedulerWording SchedulerWording::Spanish() {
    // Qt's own Spanish short date has a two-digit year.
    return {QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("dd/MM/yyyy"), QStringLiteral("H:mm"), {}};
}

SchedulerWording SchedulerWording::Of(const QLocale& locale, std::function<QString(const QString&)> translate) {
    QString date = locale.dateFormat(QLocale::ShortFormat);
    // A short date without four y's has its two-digit year widened; for example "dd/MM/yy" becomes
    // "dd/MM/yyyy".
    if (!date.contains(QLatin1String("yyyy"))) date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return {locale, date, locale.timeFormat(QLocale::ShortFormat), std::move(translate)};
}

QString SchedulerWording::text(const char* spanish) const {
    const QString source = QString::fromUtf8(spanish);
    return translate ? translate(source) : source;
}

namespace {

// The event whose times the description tells: the pattern, or the occurrence shown.
std::pair<QDateTime, QDateTime> patternTimes(const EventOccurrence& event) {
    if (event.event && (event.event->Type() == EventType::Pattern || !event.start.isValid()))
        return {event.event->Start(), event.event->Finish()};
    return {event.start, event.finish};
}

QString dayNameOf(int dayOfWeekFromSunday, const SchedulerWording& wording) {
    // QLocale numbers the days from 1 for Monday to 7 for Sunday, so Sunday's 0 becomes 7 and 1 to
    // 6 pass unchanged.
    return wording.locale.dayName(dayOfWeekFromSunday == 0 ? 7 : dayOfWeekFromSunday, QLocale::LongFormat);
}

}  // namespace

QString DurationText(int minutes, const SchedulerWording& wording) {
    struct Unit { int minutes; const char* one; const char* many; };
    static constexpr Unit kUnits[] = {{10080, "1 semana", "%1 semanas"}, {1440, "1 día", "%1 días"},
                                      {60, "1 hora", "%1 horas"}, {1, "1 minuto", "%1 minutos"}};
    // The units are tried from the largest down, and the first one that divides the length evenly
    // wins; the minute always matches. For example, 2880 gives "2 días", 90 gives "90 minutos" and
    // 0 gives "0 minutos".
    for (const Unit& unit : kUnits)
        if ((minutes >= unit.minutes && minutes % unit.minutes == 0) || unit.minutes == 1)
            return minutes == unit.minutes ? wording.text(unit.one) : wording.text(unit.many).arg(minutes / unit.minutes);
    return {};
}

std::pair<QString, QString> RecurrenceDayTexts(const RecurrenceInfo& info, const SchedulerWording& wording) {
    // With their article, which some languages join to the word ("l'últim").
    static const char* const kOrdinals[] = {"el primer", "el segundo", "el tercer", "el cuarto", "el último"};
    // Only DayNumber values 1 to 5 have an ordinal; any other value leaves the ordinal empty.
    const QString ordinal = info.DayNumber >= 1 && info.DayNumber <= 5 ? wording.text(kOrdinals[info.DayNumber - 1]) : QString();
    switch (info.DayType) {
    case RecurrenceInfo::EveryDay: return {ordinal, wording.text("día")};
    case RecurrenceInfo::WeekDay: return {ordinal, wording.text("día de la semana")};
    case RecurrenceInfo::WeekEndDay: return {ordinal, wording.text("día del fin de semana")};
    default:
        // A DayType outside Sunday to Saturday keeps its ordinal but has no day name.
        if (info.DayType < RecurrenceInfo::Sunday || info.DayType > RecurrenceInfo::Saturday) return {ordinal, {}};
        return {ordinal, dayNameOf(info.DayType - RecurrenceInfo::Sunday, wording)};
    }
}

QString RecurrenceWeekDaysText(const RecurrenceInfo& info, const SchedulerWording& wording) {
    // Only the low seven bits count, with bit 0 for Sunday, so the names are listed starting from
    // Sunday. No bit set gives an empty text.
    const int count = __builtin_popcount(unsigned(info.OccurDays & 0x7f));
    QString text;
    int left = count;
    for (int day = 0; day < 7; ++day) {
        if (!(info.OccurDays & (1 << day))) continue;
        const QString name = dayNameOf(day, wording);
        if (count == 1) return name;
        --left;
        // Names are joined with commas until the last one, which replaces the text with "%1 y %2".
        // For Monday, Wednesday and Friday this gives "lunes, miércoles y viernes".
        if (left > 1) text += name + QStringLiteral(", ");
        else if (left == 1) text += name;
        else text = wording.text("%1 y %2").arg(text, name);
    }
    return text;
}

QString RecurrenceTimeText(const EventOccurrence& event, const SchedulerWording& wording, const RecurrenceInfo* info) {
    auto [start, finish] = patternTimes(event);
    if (!start.isValid() || !finish.isValid()) return {};
    // Whole days are truncated: with a finish two days and three hours after the start, days is 2,
    // and the three extra hours never show in the text.
    const qint64 days = start.secsTo(finish) / 86400;
    if (event.event && event.event->AllDay() && days == 1) return {};
    // A series of a zone of its own keeps the hours of that zone, which are other hours here
    // whenever one of the two clocks changes and the other does not: its hours are told on
    // its own clock, and the zone named.
    if (!info && event.event) info = event.event->Recurrence();
    if (event.event && event.event->AllDay()) info = nullptr;
    const QTimeZone own = info && !info->TimeZone.isEmpty() ? QTimeZone(info->TimeZone.toUtf8()) : QTimeZone();
    // The event's own clock is used only when its zone is valid and differs from the system zone.
    const bool ownClock = own.isValid() && own.id() != QTimeZone::systemTimeZone().id();
    if (ownClock) {
        // Each wall time becomes an instant through WallTimeToInstant, is read in the series' zone
        // and is kept as a plain wall time.
        const auto there = [&own](const QDateTime& wall) {
            const QDateTime instant = WallTimeToInstant(wall).toTimeZone(own);
            return WallTime(instant.date(), instant.time());
        };
        start = there(start);
        finish = there(finish);
    }
    const QString startText = wording.locale.toString(start.time(), wording.shortTime);
    const QString zone = ownClock ? u' ' + wording.text("(hora de %1)").arg(info->TimeZone) : QString();
    // A span of a day or more gives its start time and its length; the finish time is left out.
    if (days >= 1)
        return u' ' + wording.text("desde las %1 durante %2")
                          .arg(startText, days == 1 ? wording.text("1 día") : wording.text("%1 días").arg(days)) + zone;
    return u' ' + wording.text("de %1 a %2").arg(startText, wording.locale.toString(finish.time(), wording.shortTime)) + zone;
}

QString RecurrenceRangeText(const RecurrenceInfo& info, const EventOccurrence& event, const SchedulerWording& wording) {
    const QDateTime patternStart = patternTimes(event).first;
    const QDate start = info.Start.isValid() ? info.Start : patternStart.date();
    QString text = u' ' + wording.text("efectiva el %1").arg(wording.locale.toString(start, wording.shortDate));
    // A negative Count leaves the range open, so no end date is written.
    if (info.Count < 0) return text;
    // The count is the rule's: its extra dates may end the series later.
    RecurrenceInfo rule = info;
    rule.Dates.clear();
    // Count 0 ends the series on Finish. A positive Count ends it on the occurrence with index
    // Count-1 of the rule without its extra dates (Count 5 gives index 4), so the extra dates take
    // no part in the numbering.
    QDate end = info.Count == 0 ? info.Finish : OccurrenceStart(rule, patternStart, info.Count - 1).date();
    // The last extra date ends the series when it falls later than the rule's own end.
    if (!info.Dates.empty()) end = std::max(end, info.Dates.back().date());
    return text + u' ' + wording.text("hasta %1").arg(wording.locale.toString(end, wording.shortDate));
}

QString DescribeRecurrence(const RecurrenceInfo& info, const EventOccurrence& event, bool full,
                           const SchedulerWording& wording) {
    // Nothing is said for an occurrence with no record, or for one whose record does not recur and
    // whose type is None.
    if (!event.event || (!event.event->IsRecurring() && event.type == EventType::None)) return {};
    QString pattern;
    RecurrenceInfo said = info;
    // When KindsOfRule returns false for a verbatim rule, the rule is quoted as it is; otherwise
    // the record's Recurrence kind picks the phrase.
    if (!info.RRule.isEmpty() &&
        !KindsOfRule(info.RRule, info.Start.isValid() ? info.Start : patternTimes(event).first.date(), said))
        pattern = wording.text("según la regla importada %1").arg(info.RRule);
    else switch (info.Recurrence) {
    case RecurrenceInfo::Daily:
        // Weekdays take precedence over the periodicity.
        if (info.DayType == RecurrenceInfo::WeekDay) pattern = wording.text("todos los días de la semana");
        else if (info.Periodicity == 1) pattern = wording.text("todos los días");
        else pattern = wording.text("cada %1 días").arg(info.Periodicity);
        break;
    case RecurrenceInfo::Weekly:
        if (info.Periodicity == 1) pattern = wording.text("cada %1").arg(RecurrenceWeekDaysText(info, wording));
        else pattern = wording.text("cada %1 semanas en %2").arg(info.Periodicity).arg(RecurrenceWeekDaysText(info, wording));
        break;
    case RecurrenceInfo::Monthly:
        // With DayType Day, DayNumber is the day of the month; every other day type is written as
        // an ordinal followed by a kind of day.
        if (info.DayType == RecurrenceInfo::Day) {
            pattern = info.Periodicity == 1 ? wording.text("el día %1 de cada mes").arg(info.DayNumber)
                                            : wording.text("el día %1 de cada %2 meses").arg(info.DayNumber).arg(info.Periodicity);
        } else {
            const auto [ordinal, day] = RecurrenceDayTexts(info, wording);
            pattern = info.Periodicity == 1 ? wording.text("%1 %2 de cada mes").arg(ordinal, day)
                                            : wording.text("%1 %2 de cada %3 meses").arg(ordinal, day).arg(info.Periodicity);
        }
        break;
    case RecurrenceInfo::Yearly: {
        // For yearly patterns, Periodicity holds the month; a value outside 1 to 12 leaves the
        // month name empty.
        const QString month = info.Periodicity >= 1 && info.Periodicity <= 12
            ? wording.locale.standaloneMonthName(info.Periodicity, QLocale::LongFormat) : QString();
        if (info.DayType == RecurrenceInfo::Day) {
            pattern = wording.text("cada mes de %1 el día %2").arg(month).arg(info.DayNumber);
        } else {
            const auto [ordinal, day] = RecurrenceDayTexts(info, wording);
            pattern = wording.text("%1 %2 de %3").arg(ordinal, day, month);
        }
        break;
    }
    default: return {};
    }
    // Dates of their own: alone, or besides the rule's.
    const int extra = int(info.Dates.size());
    // With Count 1, the pattern's single occurrence and its extra dates are counted together: 2
    // extra dates give "en 3 fechas".
    if (extra > 0 && info.Count == 1) pattern = wording.text("en %1 fechas").arg(extra + 1);
    else if (extra > 0) pattern += u' ' + wording.text("y en %1 fechas más").arg(extra);
    // Passing &info makes the zone come from this info rather than from the event's record.
    if (!full) return pattern + RecurrenceTimeText(event, wording, &info);
    return wording.text("Tiene lugar %1.").arg(pattern + RecurrenceRangeText(info, event, wording) +
                                              RecurrenceTimeText(event, wording, &info));
}

QString DescribeReminderDueTime(const ReminderDueTime& due, const SchedulerWording& wording) {
    // Kind 0 is "Ahora", kind 1 appends "vencido", and any other kind gives the bare amount.
    if (due.kind == 0) return wording.text("Ahora");
    // The unit's word with the plural "s" of the Spanish templates (and "dia" unaccented).
    static const char* const kUnits[4][2] = {{"minuto", "minutos"}, {"hora", "horas"}, {"dia", "dias"}, {"semana", "semanas"}};
    // The unit is clamped to 0 to 3. Only counts above 1 take the plural, so count 3 with unit 2
    // gives "3 dias", or "3 dias vencido" for kind 1.
    const int unit = std::clamp(due.unit, 0, 3);
    const QString text = QStringLiteral("%1 %2").arg(due.count).arg(wording.text(kUnits[unit][due.count > 1 ? 1 : 0]));
    return due.kind == 1 ? wording.text("%1 vencido").arg(text) : text;
}
