#pragma once
// The agenda's own words for a recurrence ("el día 15 de cada 3 meses de 9:00 a 10:00")
// and for the time left until a reminder is due ("2 horas", "3 dias vencido"). The
// sentences are built from Spanish templates, passed through the wording's translation
// (none for Spanish), with the day and month names, short date and short time of the
// wording's locale.
#include "platform/scheduler/SchedulerEditors.h"

#include <QLocale>
#include <QString>

#include <functional>
#include <utility>

struct SchedulerWording {
    QLocale locale;
    QString shortDate;   // QLocale date pattern
    QString shortTime;   // QLocale time pattern
    std::function<QString(const QString&)> translate;   // null: the Spanish text as it is

    // Spanish names whatever the system locale: "dd/MM/yyyy" and "H:mm".
    static SchedulerWording Spanish();
    // The locale's short formats, the date always with four-digit years.
    static SchedulerWording Of(const QLocale& locale, std::function<QString(const QString&)> translate);

    QString text(const char* spanish) const;
};

// A length of time in its largest whole unit: "1 semana", "2 días", "3 horas", "5 minutos".
QString DurationText(int minutes, const SchedulerWording& wording);

// Ordinal ("primer" ... "último", empty for any other DayNumber) and name of the kind of day.
std::pair<QString, QString> RecurrenceDayTexts(const RecurrenceInfo& info, const SchedulerWording& wording);
// "lunes, miércoles y viernes".
QString RecurrenceWeekDaysText(const RecurrenceInfo& info, const SchedulerWording& wording);
// " de 9:00 a 10:00", " desde las 9:00 durante 2 días", or empty for a one-day all-day event.
// A series of a zone of its own (`info`, by default the event's record) is told on its own
// clock, the zone named: " de 8:00 a 9:00 (hora de UTC)".
QString RecurrenceTimeText(const EventOccurrence& event, const SchedulerWording& wording,
                           const RecurrenceInfo* info = nullptr);
// " efectiva el 04/03/2024", with " hasta " and the last day when the range ends.
QString RecurrenceRangeText(const RecurrenceInfo& info, const EventOccurrence& event, const SchedulerWording& wording);

// Empty when the event does not repeat. `full` gives the whole sentence ("Tiene lugar ... .").
QString DescribeRecurrence(const RecurrenceInfo& info, const EventOccurrence& event, bool full,
                           const SchedulerWording& wording);
QString DescribeReminderDueTime(const ReminderDueTime& due, const SchedulerWording& wording);
