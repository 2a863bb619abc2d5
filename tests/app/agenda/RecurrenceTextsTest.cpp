// The Spanish sentences that describe a recurrence and a reminder's due time: the same
// words whatever the system locale, and no time part for a one-day all-day event.
#include "app/agenda/RecurrenceRecords.h"
#include "agenda/SchedulerTextsES.h"
#include "platform/scheduler/SchedulerEvent.h"
#include "platform/scheduler/WallTime.h"

#include <QFile>
#include <QHash>
#include <gtest/gtest.h>

namespace {

// Week-day bits as the records' OccurDays takes them, Sunday lowest; a set of days is their OR, so
// Tue | Thu is 20 and reads as "martes y jueves" in the cases below.
constexpr int Sun = 1, Mon = 2, Tue = 4, Wed = 8, Thu = 16, Fri = 32, Sat = 64;
using R = RecurrenceInfo;

// A case's event times: its start on the clock, its length in minutes and whether it is all-day;
// kDay, 1440 minutes, makes a length of whole days.
struct Times { QTime start; int minutes; bool allDay; };
constexpr int kHour = 60, kDay = 1440;

// One expected sentence: shows only labels a failure, and full picks the long form that opens with
// "Tiene lugar" and names the range from its first day.
struct DescriptionCase {
    const char* shows;
    RecurrenceInfo info;
    Times times;
    bool full;
    const char* text;
};

// Every record starts on 4 March 2024, so a daily count of ten ends on 13/03/2024 (4 plus 9 days).
// Day number 5 reads as the last, and day number 0 leaves no ordinal, so that sentence opens with
// a bare space.
const DescriptionCase kDescriptions[] = {
    {"every weekday", Record(R::Daily, 1, R::WeekDay), {QTime(9, 0), kHour, false}, false,
     "todos los días de la semana de 9:00 a 10:00"},
    {"every day", Record(R::Daily, 1), {QTime(14, 5), 25, false}, false, "todos los días de 14:05 a 14:30"},
    {"every third day, full, no end", Record(R::Daily, 3), {QTime(9, 0), kHour, false}, true,
     "Tiene lugar cada 3 días efectiva el 04/03/2024 de 9:00 a 10:00."},
    {"a range that ends after ten", Record(R::Daily, 1, R::Day, 1, 0, 10), {QTime(9, 0), kHour, false}, true,
     "Tiene lugar todos los días efectiva el 04/03/2024 hasta 13/03/2024 de 9:00 a 10:00."},
    {"a range that ends by a date", Record(R::Weekly, 1, R::Day, 1, Mon, 0, QDate(2024, 12, 30)),
     {QTime(9, 0), kHour, false}, true, "Tiene lugar cada lunes efectiva el 04/03/2024 hasta 30/12/2024 de 9:00 a 10:00."},
    {"one week day", Record(R::Weekly, 1, R::Day, 1, Sun), {QTime(9, 0), kHour, false}, false, "cada domingo de 9:00 a 10:00"},
    {"two week days", Record(R::Weekly, 2, R::Day, 1, Tue | Thu), {QTime(9, 0), kHour, false}, false,
     "cada 2 semanas en martes y jueves de 9:00 a 10:00"},
    {"three week days", Record(R::Weekly, 1, R::Day, 1, Mon | Wed | Fri), {QTime(9, 0), kHour, false}, false,
     "cada lunes, miércoles y viernes de 9:00 a 10:00"},
    {"all seven", Record(R::Weekly, 1, R::Day, 1, Sun | Mon | Tue | Wed | Thu | Fri | Sat), {QTime(9, 0), kHour, false}, false,
     "cada domingo, lunes, martes, miércoles, jueves, viernes y sábado de 9:00 a 10:00"},
    {"day 15 every 3 months", Record(R::Monthly, 3, R::Day, 15), {QTime(9, 0), kHour, false}, false,
     "el día 15 de cada 3 meses de 9:00 a 10:00"},
    {"day 15 of every month", Record(R::Monthly, 1, R::Day, 15), {QTime(9, 0), kHour, false}, false,
     "el día 15 de cada mes de 9:00 a 10:00"},
    {"the first weekday", Record(R::Monthly, 2, R::WeekDay, 1), {QTime(9, 0), kHour, false}, false,
     "el primer día de la semana de cada 2 meses de 9:00 a 10:00"},
    {"the second weekend day", Record(R::Monthly, 1, R::WeekEndDay, 2), {QTime(9, 0), kHour, false}, false,
     "el segundo día del fin de semana de cada mes de 9:00 a 10:00"},
    {"the third day", Record(R::Monthly, 1, R::EveryDay, 3), {QTime(9, 0), kHour, false}, false,
     "el tercer día de cada mes de 9:00 a 10:00"},
    {"the fourth Monday", Record(R::Monthly, 1, R::Monday, 4), {QTime(9, 0), kHour, false}, false,
     "el cuarto lunes de cada mes de 9:00 a 10:00"},
    {"the last Friday", Record(R::Monthly, 1, R::Friday, 5), {QTime(9, 0), kHour, false}, false,
     "el último viernes de cada mes de 9:00 a 10:00"},
    {"day number 0: no ordinal", Record(R::Monthly, 1, R::Friday, 0), {QTime(9, 0), kHour, false}, false,
     " viernes de cada mes de 9:00 a 10:00"},
    {"yearly on 5 March", Record(R::Yearly, 3, R::Day, 5), {QTime(9, 0), kHour, false}, false,
     "cada mes de marzo el día 5 de 9:00 a 10:00"},
    {"yearly, the second Tuesday of June", Record(R::Yearly, 6, R::Tuesday, 2), {QTime(9, 0), kHour, false}, false,
     "el segundo martes de junio de 9:00 a 10:00"},
    {"a birthday has no time part", Record(R::Yearly, 5, R::Day, 10), {QTime(0, 0), kDay, true}, false,
     "cada mes de mayo el día 10"},
    {"a birthday, full", Record(R::Yearly, 5, R::Day, 10), {QTime(0, 0), kDay, true}, true,
     "Tiene lugar cada mes de mayo el día 10 efectiva el 04/03/2024."},
    {"two all-day days", Record(R::Weekly, 1, R::Day, 1, Mon), {QTime(0, 0), 2 * kDay, true}, false,
     "cada lunes desde las 0:00 durante 2 días"},
    {"a whole day that is not all-day", Record(R::Weekly, 1, R::Day, 1, Mon), {QTime(9, 30), kDay, false}, false,
     "cada lunes desde las 9:30 durante 1 día"},
};

// The same Spanish text is expected under both default locales, so no word or date may follow the
// system's language.
TEST(RecurrenceDescription, SpanishWhateverTheSystemLocale) {
    for (const char* system : {"en_US", "es_ES"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(system)));
        for (const DescriptionCase& c : kDescriptions) {
            SchedulerEvent pattern(SchedulerField::FirstCustom);
            // The event sits on the record's first day at the case's clock time and lasts its
            // minutes, turned to seconds in 64 bits; 25 minutes from 14:05 ends at 14:30, as the
            // second case reads.
            const QDateTime start = WallTime(c.info.Start, c.times.start);
            pattern.SetTimes(start, start.addSecs(60LL * c.times.minutes));
            pattern.SetOption(EventOption::AllDay, c.times.allDay);
            pattern.SetType(EventType::Pattern);
            // The occurrence is built from the pattern itself, so its times match the event's.
            const EventOccurrence occurrence{&pattern, EventType::Pattern, -1, pattern.Start(), pattern.Finish()};
            EXPECT_EQ(BuildRecurrenceDescriptionES(c.info, occurrence, c.full), QString::fromUtf8(c.text))
                << system << ": " << c.shows;
        }
    }
    // Restores the C locale so later tests do not run under es_ES, the last one set.
    QLocale::setDefault(QLocale::c());
}

// Another language's times keep their separator, whatever the table says of the words.
TEST(RecurrenceDescription, OtherLanguagesKeepTheTimeSeparator) {
    // A half-hour from 15:00 puts 15:00 or 15:30 in the text; English is expected to show them as
    // 3:00 and 3:30, every other code keeps the 24-hour form.
    struct Case { const char* code; const char* times; };
    const Case cases[] = {{"EN", "3:00"}, {"EN", "3:30"}, {"DE", "15:00"}, {"FR", "15:30"}, {"CA", "15:00"}, {"JP", "15:30"}};
    for (const Case& c : cases) {
        // An empty translation, so only the locale's own way of writing times is under test.
        const SchedulerWording wording = SchedulerWording::Of(SchedulerLocale(c.code), {});
        SchedulerEvent pattern(SchedulerField::FirstCustom);
        const QDateTime start = WallTime(QDate(2024, 3, 4), QTime(15, 0));
        pattern.SetTimes(start, start.addSecs(1800));
        pattern.SetType(EventType::Pattern);
        const EventOccurrence occurrence{&pattern, EventType::Pattern, -1, pattern.Start(), pattern.Finish()};
        // A daily record every day, in the short form without the range.
        const QString text = DescribeRecurrence(Record(R::Daily, 1), occurrence, false, wording);
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.times))) << c.code << ": " << text.toStdString();
    }
}

// Each language's cells of the shipped translation source, as the program reads them.
std::function<QString(const QString&)> ShippedTranslation(const QString& language) {
    // The translation table is read from the source tree, one row per Spanish text, one
    // tab-separated column per language.
    QFile source(QStringLiteral(PLANDORA_SOURCE_DIR "/app/db/idioma.tsv"));
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(source.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The header row names the languages, so the wanted column is the language's position in it.
    const qsizetype column = lines.value(0).split(u'\t').indexOf(language);
    QHash<QString, QString> cells;
    for (const QString& line : lines) {
        const QStringList row = line.split(u'\t');
        // Each row maps its first cell, the Spanish text, to the cell in the chosen column.
        cells.insert(row.value(0), row.value(column));
    }
    // A text with no row comes back in Spanish, as the lookup's default.
    return [cells](const QString& spanish) { return cells.value(spanish, spanish); };
}

// An ordinal takes its article as each language joins them.
TEST(RecurrenceDescription, TheLastFridayOfEveryMonthInEachLanguage) {
    // Each case pairs a locale code with the header name of its column in the table.
    struct Case { const char* code; const char* language; const char* said; };
    const Case cases[] = {{"CA", "Català", "l'últim divendres de cada mes"},
                          {"EN", "English", "the last Friday of every month"},
                          {"DE", "Deutsch", "am letzten Freitag jedes Monats"},
                          {"FR", "Français", "le dernier vendredi de chaque mois"}};
    for (const Case& c : cases) {
        const SchedulerWording wording = SchedulerWording::Of(SchedulerLocale(c.code), ShippedTranslation(QString::fromUtf8(c.language)));
        SchedulerEvent pattern(SchedulerField::FirstCustom);
        // 25 December 2026 is a Friday and the last one of its month.
        const QDateTime start = WallTime(QDate(2026, 12, 25), QTime(18, 0));
        pattern.SetTimes(start, start.addSecs(3600));
        pattern.SetType(EventType::Pattern);
        const EventOccurrence occurrence{&pattern, EventType::Pattern, -1, pattern.Start(), pattern.Finish()};
        // Monthly with day type Friday and number 5 means the last Friday; only the opening words
        // are checked, so the time part may differ by language.
        const QString text = DescribeRecurrence(Record(R::Monthly, 1, R::Friday, 5), occurrence, false, wording);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.said))) << c.code << ": " << text.toStdString();
    }
}

// A single event has no sentence even in the full form, and neither does an empty occurrence.
TEST(RecurrenceDescription, EmptyForAnEventThatDoesNotRepeat) {
    SchedulerEvent single(SchedulerField::FirstCustom);
    single.SetTimes(WallTime(QDate(2024, 3, 4), QTime(9, 0)), WallTime(QDate(2024, 3, 4), QTime(10, 0)));
    const EventOccurrence occurrence{&single, EventType::None, -1, single.Start(), single.Finish()};
    EXPECT_EQ(BuildRecurrenceDescriptionES(Record(R::Daily, 1), occurrence, true), "");
    EXPECT_EQ(BuildRecurrenceDescriptionES(Record(R::Daily, 1), EventOccurrence{}, false), "");
}

// A due time and its text; in these cases the first field 0 gives "Ahora", 1 adds "vencido" and 2
// does not, the second picks minutes, hours, days or weeks (0 to 3), and the third is the count,
// singular at 1.
struct DueCase { ReminderDueTime due; const char* text; };
const DueCase kDue[] = {
    {{0, 0, 0}, "Ahora"},
    {{2, 1, 1}, "1 hora"},
    {{1, 2, 2}, "2 dias vencido"},
    {{2, 3, 3}, "3 semanas"},
    {{1, 0, 1}, "1 minuto vencido"},
    {{2, 0, 45}, "45 minutos"},
    {{1, 3, 1}, "1 semana vencido"},
};

// Each text is also the failure label, so the failing case names itself.
TEST(ReminderDueTimeText, CountUnitAndOverdue) {
    for (const DueCase& c : kDue) EXPECT_EQ(BuildReminderDueTimeTextES(c.due), QString::fromUtf8(c.text)) << c.text;
}

}  // namespace
