/*
 * Picks the agenda's recurrence and due-time texts by language code. An empty or ES code gets the
 * Spanish wording. Any other code gets a wording built from SchedulerLocale's locale and a
 * translation function. InstallSchedulerTexts stores the chosen routines in
 * SchedulerEditors::Current(), while CurrentSchedulerWording builds a wording afresh on each call.
 */
#include "agenda/SchedulerTextsES.h"

#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"

QLocale SchedulerLocale(const QString& code) {
    struct Entry { const char* code; QLocale::Language language; QLocale::Territory territory; };
    static constexpr Entry kLocales[] = {
        {"EN", QLocale::English, QLocale::UnitedStates}, {"CA", QLocale::Catalan, QLocale::Spain},
        {"DE", QLocale::German, QLocale::Germany},       {"FR", QLocale::French, QLocale::France},
        {"CN", QLocale::Chinese, QLocale::China},        {"JP", QLocale::Japanese, QLocale::Japan},
    };
    for (const Entry& entry : kLocales)
        if (code.compare(QLatin1String(entry.code), Qt::CaseInsensitive) == 0) return QLocale(entry.language, entry.territory);
    return QLocale(QLocale::Spanish, QLocale::Spain);
}

QString BuildRecurrenceDescriptionES(const RecurrenceInfo& info, const EventOccurrence& event, bool full) {
    // A function-local static, built on the first call and reused by every later one.
    static const SchedulerWording spanish = SchedulerWording::Spanish();
    return DescribeRecurrence(info, event, full, spanish);
}

QString BuildReminderDueTimeTextES(const ReminderDueTime& due) {
    static const SchedulerWording spanish = SchedulerWording::Spanish();
    return DescribeReminderDueTime(due, spanish);
}

SchedulerWording CurrentSchedulerWording() {
    // With no main window the code is empty, which selects Spanish.
    const QString code = FormMain ? FormMain->LanguageCode : QString();
    if (code.isEmpty() || code.compare(QLatin1String("ES"), Qt::CaseInsensitive) == 0) return SchedulerWording::Spanish();
    return SchedulerWording::Of(SchedulerLocale(code), [](const QString& text) {
        return DataModuleMain ? DataModuleMain->Translate(text) : text;
    });
}

void InstallSchedulerTexts(const QString& languageCode, std::function<QString(const QString&)> translate) {
    SchedulerEditors& editors = SchedulerEditors::Current();
    if (languageCode.compare(QLatin1String("ES"), Qt::CaseInsensitive) == 0 || languageCode.isEmpty()) {
        editors.RecurrenceDescription = BuildRecurrenceDescriptionES;
        editors.ReminderDueTimeText = BuildReminderDueTimeTextES;
        return;
    }
    // Both installed lambdas share this one wording, which stays alive while either of them is
    // installed.
    auto wording = std::make_shared<const SchedulerWording>(SchedulerWording::Of(SchedulerLocale(languageCode), std::move(translate)));
    editors.RecurrenceDescription = [wording](const RecurrenceInfo& info, const EventOccurrence& event, bool full) {
        return DescribeRecurrence(info, event, full, *wording);
    };
    editors.ReminderDueTimeText = [wording](const ReminderDueTime& due) { return DescribeReminderDueTime(due, *wording); };
}
