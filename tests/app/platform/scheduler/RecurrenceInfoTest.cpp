// The recurrence record's stored text and its iCalendar rule.
#include "platform/scheduler/RecurrenceInfo.h"

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// DayType chooses either a plain day of the month or a kind of day. DayNumber is that day, or
// which occurrence of the kind; the expected rules below turn 5 into BYSETPOS=-1, the last one.
RecurrenceInfo Monthly(int dayType, int dayNumber, int every = 1) {
    RecurrenceInfo info;
    info.Recurrence = RecurrenceInfo::Monthly;
    info.DayType = dayType;
    info.DayNumber = dayNumber;
    info.Periodicity = every;
    return info;
}

// Every field is set away from its default. The rule and the unknown-key values hold ';', '=', '%'
// and a line break, so escaping is exercised. The text must stay on one line, carry v=1, read back
// equal and write back unchanged.
TEST(RecurrenceInfoText, RoundTripsEveryFieldUnknownKeysAndAVerbatimRule) {
    RecurrenceInfo info;
    info.Recurrence = RecurrenceInfo::Yearly;
    info.Periodicity = 2;
    info.YearPeriodicity = 3;
    info.DayType = RecurrenceInfo::Day;
    info.DayNumber = 29;
    info.OccurDays = 0x2a;
    info.Count = 0;
    info.Start = QDate(2024, 2, 29);
    info.Finish = QDate(2040, 3, 1);
    info.DismissDate = QDateTime(QDate(2024, 5, 1), QTime(8, 15, 30));
    info.RRule = QStringLiteral("FREQ=MONTHLY;BYDAY=MO;BYSETPOS=2");   // ';' and '=' inside a value
    info.TimeZone = QStringLiteral("America/New_York");
    info.UnknownKeys = {{QStringLiteral("calendar"), QStringLiteral("gregorian")},
                        {QStringLiteral("note"), QStringLiteral("50%; a=b\nc")}};
    const QString text = info.toText();
    EXPECT_FALSE(text.contains(u'\n'));
    EXPECT_TRUE(text.startsWith(QStringLiteral("v=1;")));
    RecurrenceInfo read;
    ASSERT_TRUE(RecurrenceInfo::fromText(text, read));
    EXPECT_EQ(read, info);
    EXPECT_EQ(read.toText(), text);
}

struct BadText { const char* text; const char* why; };
constexpr BadText kBadTexts[] = {
    {"", "empty"},
    {"kind=1;period=2", "no version"},
    {"v=2;kind=1", "a version from the future"},
    {"v=1;kind=7", "kind out of range"},
    {"v=1;period=0", "periodicity below 1"},
    {"v=1;daytype=11", "day type out of range"},
    {"v=1;count=-2", "count below -1"},
    {"v=1;start=2024-02-30", "no such date"},
    {"v=1;kind=3;period=13", "yearly month 13"},
    {"v=1;=x", "empty key"},
    {"v=1;rrule=FREQ%3DDAILY%0A", "line break in the rule"},
    {"v=1;tz=../../etc/passwd", "a zone id climbing out of the zone folder"},
    {"v=1;tz=/etc/localtime", "a zone id that is a path"},
    {"v=1;note=%4", "cut escape"},
    {"v=1;note=%zz", "bad escape"},
};

// The target starts with Count 7, so a parse that writes fields and then fails is caught. Each
// refusal must also fill the error text.
TEST(RecurrenceInfoText, RefusesWhatIsNotARecordAndLeavesTheTargetAlone) {
    for (const BadText& bad : kBadTexts) {
        RecurrenceInfo target;
        target.Count = 7;
        QString error;
        EXPECT_FALSE(RecurrenceInfo::fromText(QString::fromUtf8(bad.text), target, &error)) << bad.why;
        EXPECT_FALSE(error.isEmpty()) << bad.why;
        EXPECT_EQ(target.Count, 7) << bad.why;
    }
}

struct RuleCase { RecurrenceInfo info; const char* rule; };

// A record left at its defaults is daily every day. Count 10 becomes COUNT. Count 0 leaves the end
// to Finish, which is written as UNTIL at 23:59:59 of that day.
TEST(RecurrenceInfoRule, EachKindBecomesItsRRule) {
    RecurrenceInfo daily3;
    daily3.Periodicity = 3;
    daily3.Count = 10;
    RecurrenceInfo weekdays;
    weekdays.DayType = RecurrenceInfo::WeekDay;
    weekdays.Count = 0;
    weekdays.Finish = QDate(2024, 12, 31);
    RecurrenceInfo weekly;
    weekly.Recurrence = RecurrenceInfo::Weekly;
    weekly.Periodicity = 2;
    weekly.OccurDays = (1 << 2) | (1 << 4);   // Tuesday, Thursday
    RecurrenceInfo birthday;
    birthday.Recurrence = RecurrenceInfo::Yearly;
    birthday.Periodicity = 2;
    birthday.DayNumber = 29;
    // Day 31 becomes the last of days 28 to 31, so short months still get an occurrence. A yearly
    // record takes its month from Periodicity, so birthday's 2 is February, and its 29th falls
    // back to the 28th in common years.
    const RuleCase cases[] = {
        {daily3, "FREQ=DAILY;INTERVAL=3;COUNT=10"},
        {weekdays, "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;UNTIL=20241231T235959"},
        {weekly, "FREQ=WEEKLY;INTERVAL=2;WKST=MO;BYDAY=TU,TH"},
        {Monthly(RecurrenceInfo::Day, 15, 3), "FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=15"},
        {Monthly(RecurrenceInfo::Day, 31), "FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=28,29,30,31;BYSETPOS=-1"},
        {Monthly(RecurrenceInfo::Friday, 5), "FREQ=MONTHLY;INTERVAL=1;BYDAY=FR;BYSETPOS=-1"},
        {Monthly(RecurrenceInfo::WeekEndDay, 2), "FREQ=MONTHLY;INTERVAL=1;BYDAY=SU,SA;BYSETPOS=2"},
        {birthday, "FREQ=YEARLY;INTERVAL=1;BYMONTH=2;BYMONTHDAY=28,29;BYSETPOS=-1"},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(c.info.toRRule(), QString::fromLatin1(c.rule));
}

}  // namespace
