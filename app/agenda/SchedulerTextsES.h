#pragma once
// The agenda's texts for a recurrence and a reminder's due time. In Spanish they are the
// program's own sentences, never passed through the translation table, with Spanish names
// whatever the system locale; every other language gets the component's own routines,
// with the same templates translated and that language's names.
#include "platform/scheduler/RecurrenceDescription.h"

#include <QLocale>
#include <QString>

#include <functional>

QString BuildRecurrenceDescriptionES(const RecurrenceInfo& info, const EventOccurrence& event, bool full);
QString BuildReminderDueTimeTextES(const ReminderDueTime& due);

// Puts the routines of `languageCode` (ES, EN, CA, DE, FR, CN, JP) into the agenda's
// replaceable slots, process-wide.
void InstallSchedulerTexts(const QString& languageCode, std::function<QString(const QString&)> translate);

// The names of days and months the agenda shows in a language (ES, EN, CA, DE, FR, CN, JP).
QLocale SchedulerLocale(const QString& languageCode);
// The wording of the current language: Spanish as it is, the others translated.
SchedulerWording CurrentSchedulerWording();
