// iCalendar text both ways over real SQLite files: what we write reads back whole,
// files of the shapes other programs write land at the right local times, an event that
// cannot be read whole is left out with its reason while the rest is stored, and what
// is not a calendar, or cannot be stored, leaves the agenda as it was.
#include "AgendaFixture.h"
#include "platform/pim/ICalendarImport.h"
#include "platform/scheduler/RecurrenceDescription.h"

#include "app/QtPrinters.h"

#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>
#include "app/platform/pim/MadridZone.h"

namespace {

const SchedulerEvent* ByCaption(EventStorage& storage, const QString& caption) {
    for (const SchedulerEvent& event : storage.Events())
        if (event.Caption() == caption) return &event;
    return nullptr;
}

bool Import(EventsDatabase& db, const QByteArray& text, QString* error = nullptr, ICalendarContent* read = nullptr) {
    EventStorageView view(db.storage());
    ICalendarContent content;
    QString reason;
    const bool ok = ReadICalendar(text, db.storage(), kMadrid, content, reason) &&
                    StoreICalendarEvents(view, content.events, reason);
    if (error) *error = reason;
    if (read) *read = content;
    return ok;
}

TEST(ICalendar, WhatWeWriteReadsBackWithEveryMappedField) {
    AgendaFixture agenda;
    // The third argument is a fixed UTC instant, 5 March 2024 08:00, where other cases pass the
    // current time; nothing below reads that value back, so it only keeps the written text the
    // same from run to run.
    const QByteArray text = WriteICalendar(agenda.db.storage(), kMadrid, QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC));
    EventsDatabase other;
    // The receiving database declares the same fields as the fixture's, so the custom values the
    // file carries, Prioridad and ConAdjunto among them, can be compared one by one below.
    DeclareAgendaFields(other.storage());
    QString error;
    // On failure both the reason and the whole written text are printed, so a line the reader
    // refused can be found in the output.
    ASSERT_TRUE(Import(other, text, &error)) << error.toStdString() << text.toStdString();
    EventStorage& storage = other.storage();
    // The pattern's exceptions are rows of their own, so an exception lost or doubled on the way
    // shows up in this count before any field is compared.
    ASSERT_EQ(storage.Events().size(), 5u) << "three events and the pattern's two exceptions";

    // The caption holds a comma and a semicolon, both of which iCalendar text escapes, so finding
    // it by exact caption shows that writing and reading agree on the escaping.
    const SchedulerEvent* meeting = ByCaption(storage, "Reunión, presupuesto; año 2024");
    ASSERT_NE(meeting, nullptr) << text.toStdString();
    // Each field is compared through toString, so a value read back as another QVariant type still
    // passes when it prints the same; the state, label, options and reminder fields are included
    // to show that flags and the alarm survive, not only times and texts.
    for (int field : {int(SchedulerField::Start), int(SchedulerField::Finish), int(SchedulerField::Location),
                      int(SchedulerField::Message), int(SchedulerField::State), int(SchedulerField::LabelColor),
                      int(SchedulerField::Options), int(SchedulerField::ReminderMinutesBeforeStart),
                      int(SchedulerField::ReminderDate)})
        EXPECT_EQ(meeting->value(field).toString(), agenda.meeting.value(field).toString()) << "field " << field;
    // Custom fields are compared as integers on both sides, looked up by name on the fixture's
    // storage and on the new one.
    for (const char* field : {"Prioridad", "ConAdjunto"})
        EXPECT_EQ(storage.CustomValue(*meeting, field).toInt(), agenda.db.storage().CustomValue(agenda.meeting, field).toInt())
            << field;

    // The holiday covers the all-day path: date-only values must come back as the same midnight
    // boundaries of 28 and 30 March, and a Prioridad of -1 must be written and read like any other
    // number.
    const SchedulerEvent* holiday = ByCaption(storage, "Puente");
    ASSERT_NE(holiday, nullptr);
    EXPECT_TRUE(holiday->AllDay());
    EXPECT_EQ(holiday->Start(), At(2024, 3, 28));
    EXPECT_EQ(holiday->Finish(), At(2024, 3, 30));
    EXPECT_EQ(holiday->State(), 0);
    EXPECT_EQ(storage.CustomValue(*holiday, "Prioridad").toInt(), -1);

    const SchedulerEvent* weekly = ByCaption(storage, "Semanal");
    ASSERT_NE(weekly, nullptr);
    // The weekly event must come back as a pattern whose recurrence compares equal to the
    // fixture's, not merely as one with the same occurrences.
    ASSERT_EQ(weekly->Type(), EventType::Pattern);
    ASSERT_NE(weekly->Recurrence(), nullptr);
    EXPECT_EQ(*weekly->Recurrence(), *agenda.weekly.Recurrence());
    // In the window from 18 March to 9 April the Mondays of 25 March and 1 April do not appear at
    // 09:00, while a moved instance shows on 2 April at 16:00, so the exceptions must still apply
    // to the pattern after reading back.
    const auto shown = storage.Occurrences(At(2024, 3, 18), At(2024, 4, 9));
    QStringList seen;
    // Each occurrence is keyed by its Madrid wall time and caption, in the order Occurrences
    // returns them, so the expected list also fixes that order.
    for (const EventOccurrence& o : shown) seen << o.start.toString("MM-dd HH:mm") + " " + o.event->Caption();
    EXPECT_EQ(seen, QStringList({"03-18 09:00 Semanal", "03-28 00:00 Puente", "04-02 16:00 Semanal (movida)",
                                 "04-08 09:00 Semanal"}));
}

// Shapes other programs write: America/New_York with its VTIMEZONE, UTC, floating,
// dates, a zone named without a VTIMEZONE, a rule with EXDATE and an override, folded
// lines and escaped commas. Expected: local (Madrid) wall times.
struct ImportCase {
    // Printed with each failure, since all cases run inside one test and only the name tells them
    // apart.
    const char* name;
    // One or more VEVENT blocks, placed after the calendar header and kNewYork and before
    // END:VCALENDAR.
    const char* events;
    const char* expected;   // "caption|start|finish|allday" lines of what is shown in March-April 2024
};
// The America/New_York zone as a file would define it: UTC-4 from the second Sunday of March,
// UTC-5 from the first Sunday of November. Every import case is given it, including those that
// never name the zone, so an unused VTIMEZONE must not disturb them.
const char* const kNewYork =
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\nDTSTART:19700308T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\nDTSTART:19701101T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
// Expectations are Madrid wall times. New York's 12 March 09:00 is after the US change of 10
// March, so UTC-4 and 13:00 UTC; Madrid keeps UTC+1 until 31 March, giving 14:00. The UTC case's
// 08:00 on 1 April is after Madrid's change, UTC+2, so 10:00, and DURATION PT90M ends it at 11:30.
const ImportCase kImports[] = {
    {"new york with its vtimezone",
     "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=America/New_York:20240312T090000\r\n"
     "DTEND;TZID=America/New_York:20240312T100000\r\nSUMMARY:NY\r\nEND:VEVENT\r\n",
     "NY|03-12 14:00|03-12 15:00|0"},
    {"utc",
     "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20240401T080000Z\r\nDURATION:PT90M\r\nSUMMARY:UTC\r\nEND:VEVENT\r\n",
     "UTC|04-01 10:00|04-01 11:30|0"},
    {"floating",
     "BEGIN:VEVENT\r\nUID:c\r\nDTSTART:20240305T183000\r\nSUMMARY:Flotante\r\nEND:VEVENT\r\n",
     "Flotante|03-05 18:30|03-05 18:30|0"},
    {"all day without an end",
     "BEGIN:VEVENT\r\nUID:d\r\nDTSTART;VALUE=DATE:20240319\r\nSUMMARY:San José\r\nEND:VEVENT\r\n",
     "San José|03-19 00:00|03-20 00:00|1"},
    {"zone named without a vtimezone",
     "BEGIN:VEVENT\r\nUID:e\r\nDTSTART;TZID=Asia/Tokyo:20240310T090000\r\n"
     "DTEND;TZID=Asia/Tokyo:20240310T100000\r\nSUMMARY:Tokio\r\nEND:VEVENT\r\n",
     "Tokio|03-10 01:00|03-10 02:00|0"},
    {"folded line and escaped comma",
     "BEGIN:VEVENT\r\nUID:f\r\nDTSTART:20240306T100000Z\r\nSUMMARY:Comida\\, con cl\r\n ientes\r\nEND:VEVENT\r\n",
     "Comida, con clientes|03-06 11:00|03-06 11:00|0"},
    {"rule with exdate and an override",
     "BEGIN:VEVENT\r\nUID:g\r\nDTSTART;TZID=America/New_York:20240401T090000\r\n"
     "DTEND;TZID=America/New_York:20240401T093000\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"
     "EXDATE;TZID=America/New_York:20240402T090000\r\nSUMMARY:Diario\r\nEND:VEVENT\r\n"
     "BEGIN:VEVENT\r\nUID:g\r\nRECURRENCE-ID;TZID=America/New_York:20240403T090000\r\n"
     "DTSTART;TZID=America/New_York:20240403T110000\r\nDTEND;TZID=America/New_York:20240403T113000\r\n"
     "SUMMARY:Diario tarde\r\nEND:VEVENT\r\n",
     "Diario|04-01 15:00|04-01 15:30|0\nDiario tarde|04-03 17:00|04-03 17:30|0\nDiario|04-04 15:00|04-04 15:30|0"},
    {"until in utc",
     "BEGIN:VEVENT\r\nUID:h\r\nDTSTART:20240325T080000Z\r\nRRULE:FREQ=DAILY;UNTIL=20240327T080000Z\r\n"
     "SUMMARY:Hasta\r\nEND:VEVENT\r\n",
     "Hasta|03-25 09:00|03-25 09:00|0\nHasta|03-26 09:00|03-26 09:00|0\nHasta|03-27 09:00|03-27 09:00|0"},
};

// An agenda on UTC writes its times as UTC ("Z", no TZID, no VTIMEZONE), which read back
// as the same times and the same series.
TEST(ICalendar, AnAgendaOnUtcWritesUtcTimesThatReadBack) {
    // Both zone names must be written as UTC: neither may produce a TZID, and both must read back
    // to the same times.
    for (const char* name : {"UTC", "Etc/UTC"}) {
        const QTimeZone zone(name);
        AgendaFixture agenda;
        const QByteArray text = WriteICalendar(agenda.db.storage(), zone, QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC));
        // With no TZID anywhere in the text, no time can be written in a named zone, and no
        // VTIMEZONE block can have been written.
        EXPECT_FALSE(text.contains("TZID")) << name << "\n" << text.toStdString();
        // The meeting's start, as stored, must appear verbatim as a DTSTART ending in Z, which
        // holds only because the agenda's zone is UTC itself and its wall time is the UTC time.
        EXPECT_TRUE(text.contains("DTSTART:" + agenda.meeting.Start().toString("yyyyMMddTHHmmss").toLatin1() + "Z\r\n"))
            << name << "\n" << text.toStdString();
        EventsDatabase other;
        DeclareAgendaFields(other.storage());
        EventStorageView view(other.storage());
        ICalendarContent content;
        QString error;
        // The read uses the same UTC zone as the write, so the stored starts and finishes must
        // match the fixture's exactly.
        ASSERT_TRUE(ReadICalendar(text, other.storage(), zone, content, error) &&
                    StoreICalendarEvents(view, content.events, error)) << error.toStdString();
        const SchedulerEvent* meeting = ByCaption(other.storage(), "Reunión, presupuesto; año 2024");
        ASSERT_NE(meeting, nullptr);
        EXPECT_EQ(meeting->Start(), agenda.meeting.Start()) << name;
        EXPECT_EQ(meeting->Finish(), agenda.meeting.Finish()) << name;
        const SchedulerEvent* weekly = ByCaption(other.storage(), "Semanal");
        ASSERT_NE(weekly, nullptr);
        ASSERT_NE(weekly->Recurrence(), nullptr);
        // The recurrence is compared through its text form here, not with == as in the round trip
        // through Madrid.
        EXPECT_EQ(weekly->Recurrence()->toText(), agenda.weekly.Recurrence()->toText()) << name << text.toStdString();
    }
}

// The caption is ten Spanish phrases and then sixty CJK characters of three UTF-8 bytes each, 180
// bytes of them alone, far beyond one 75-octet line, so the writer must fold it many times, with
// folds falling next to multibyte characters.
TEST(ICalendar, LongTextsFoldWithinCharactersAndReadBack) {
    EventsDatabase db;
    DeclareAgendaFields(db.storage());
    SchedulerEvent event = db.storage().CreateEvent();
    const QString caption = QStringLiteral("Año nuevo, señal; ").repeated(10) + QStringLiteral("日本語").repeated(20);
    event.SetCaption(caption);
    event.SetTimes(At(2024, 3, 5, 9), At(2024, 3, 5, 10));
    ASSERT_TRUE(db.storage().Post(event));
    const QByteArray text = WriteICalendar(db.storage(), kMadrid, QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC));
    // Splitting at LF leaves the CR on each piece, which is why the limit checked is 76 bytes and
    // not 75.
    for (const QByteArray& line : text.split('\n')) {
        EXPECT_LE(line.size(), 76) << line.toStdString();   // 75 octets and the CR
        // Decoding a line as UTF-8 and encoding it again gives back the same bytes only if the
        // line holds whole characters; a fold between the bytes of one character leaves invalid
        // sequences that come back changed.
        EXPECT_TRUE(QString::fromUtf8(line).toUtf8() == line) << "a fold inside a character: " << line.toStdString();
    }
    EventsDatabase other;
    DeclareAgendaFields(other.storage());
    // Reading back must rejoin the folded pieces exactly, with no space lost or added at any fold,
    // for the caption to compare equal below.
    ASSERT_TRUE(Import(other, text));
    ASSERT_EQ(other.storage().Events().size(), 1u);
    EXPECT_EQ(other.storage().Events()[0].Caption(), caption);
}

// Each case runs on a fresh database, so a case's expected list holds only its own occurrences.
TEST(ICalendar, ImportsTheShapesOtherProgramsWriteAtLocalTimes) {
    for (const ImportCase& c : kImports) {
        EventsDatabase db;
        DeclareAgendaFields(db.storage());
        // Every file gets the same header, kNewYork and the case's events, then END:VCALENDAR.
        const QByteArray text = QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n") + kNewYork +
                                c.events + "END:VCALENDAR\r\n";
        QString error;
        ASSERT_TRUE(Import(db, text, &error)) << c.name << ": " << error.toStdString();
        QStringList seen;
        // The window from 1 March to 1 May covers every case. For the daily rule, 1 April 09:00 in
        // New York is 13:00 UTC and 15:00 in Madrid; EXDATE drops 2 April, the override moves 3
        // April to 11:00 there, 17:00 here, and 4 April stays at 15:00, which makes COUNT=4 show
        // three occurrences.
        for (const EventOccurrence& o : db.storage().Occurrences(At(2024, 3, 1), At(2024, 5, 1)))
            seen << QStringList{o.event->Caption(), o.start.toString("MM-dd HH:mm"), o.finish.toString("MM-dd HH:mm"),
                                QString::number(o.event->AllDay())}.join(u'|');
        // Tokyo, UTC+9, has no VTIMEZONE in the file, yet 09:00 there, 00:00 UTC, must show at
        // 01:00 in Madrid. A floating time is read as Madrid's own, with its finish equal to its
        // start when there is no end; a date without an end lasts one day; "cl" and the folded
        // "ientes" rejoin as "clientes".
        EXPECT_EQ(seen.join(u'\n'), QString::fromUtf8(c.expected)) << c.name;
    }
}

// Series of other zones keep their instants on Madrid's clock through both countries'
// changes (EU 31 March and 27 October 2024, US 10 March and 3 November), and are written
// back in their own zone so that reading our file again shows the same times.
struct SeriesCase {
    // Printed with each failure, since all series cases run inside one test.
    const char* name;
    const char* event;      // DTSTART, RRULE and EXDATE lines
    const char* zone;       // what the series is kept in
    const char* expected;   // each occurrence's Madrid start, "MM-dd HH:mm"
};
// A zone defined under a Windows-style name with rules dated from 1601; the expectations show its
// series kept as America/New_York.
const char* const kWindowsEastern =
    "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard Time\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nDTSTART:16010311T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nDTSTART:16011104T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
// UTC series at 09:00Z show at 10:00 in Madrid through 25 March and at 11:00 from 1 April; on 28
// October, after Madrid's change of 27 October, they show at 10:00 again. New York's 4 March 09:00
// is UTC-5, 14:00 UTC and 15:00 here; from 11 March it is UTC-4, 14:00 here until 31 March, then
// 15:00.
const SeriesCase kSeries[] = {
    {"utc weekly across the spring change", "DTSTART:20240304T090000Z\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\n", "UTC",
     "03-04 10:00 03-11 10:00 03-18 10:00 03-25 10:00 04-01 11:00 04-08 11:00"},
    {"utc weekly across the autumn change", "DTSTART:20241021T090000Z\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n", "UTC",
     "10-21 11:00 10-28 10:00 11-04 10:00"},
    {"new york weekly across march, one week excluded",
     "DTSTART;TZID=America/New_York:20240304T090000\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\n"
     "EXDATE;TZID=America/New_York:20240318T090000\r\n",
     "America/New_York", "03-04 15:00 03-11 14:00 03-25 14:00 04-01 15:00 04-08 15:00"},
    {"new york weekly across october and november",
     "DTSTART;TZID=America/New_York:20241021T090000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n", "America/New_York",
     "10-21 15:00 10-28 14:00 11-04 15:00 11-11 15:00"},
    {"new york until an instant", "DTSTART;TZID=America/New_York:20240304T090000\r\n"
     "RRULE:FREQ=WEEKLY;UNTIL=20240325T130000Z\r\n", "America/New_York", "03-04 15:00 03-11 14:00 03-18 14:00 03-25 14:00"},
    {"a windows zone name", "DTSTART;TZID=Eastern Standard Time:20240304T090000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n",
     "America/New_York", "03-04 15:00 03-11 14:00 03-18 14:00"},
    {"a local series stays on the local clock", "DTSTART;TZID=Europe/Madrid:20240325T090000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n",
     "", "03-25 09:00 04-01 09:00 04-08 09:00"},
    {"a floating series too", "DTSTART:20240325T090000\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n", "", "03-25 09:00 04-01 09:00"},
};

// Lists the Madrid start of every occurrence in 2024, joined by spaces, so a case's whole series
// is compared as one string.
QString SeriesStarts(EventStorage& storage) {
    QStringList starts;
    for (const EventOccurrence& o : storage.Occurrences(At(2024, 1, 1), At(2025, 1, 1)))
        starts << o.start.toString("MM-dd HH:mm");
    return starts.join(u' ');
}

// Each case is read, checked for the zone kept with its series and for the occurrence starts, then
// written out and read into a second database, which must show the same starts.
TEST(ICalendar, ASeriesOfAnotherZoneKeepsItsInstantsAndIsWrittenInItsZone) {
    for (const SeriesCase& c : kSeries) {
        EventsDatabase db;
        DeclareAgendaFields(db.storage());
        QString error;
        // Both zone definitions go into every file, whichever zone the case names.
        ASSERT_TRUE(Import(db, QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") + kNewYork + kWindowsEastern +
                                   "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:Serie\r\n" + c.event + "END:VEVENT\r\nEND:VCALENDAR\r\n",
                           &error))
            << c.name << ": " << error.toStdString();
        const auto& events = db.storage().Events();
        // The first event of pattern type is taken as the series; each file holds only one VEVENT.
        const auto series = std::find_if(events.begin(), events.end(),
                                         [](const SchedulerEvent& e) { return e.Type() == EventType::Pattern; });
        ASSERT_TRUE(series != events.end() && series->Recurrence()) << c.name;
        // The zone kept with the recurrence: UTC, America/New_York, or empty for a local or
        // floating series, which then follows Madrid's clock, as the 09:00 on both sides of 31
        // March in those cases shows.
        EXPECT_EQ(series->Recurrence()->TimeZone, c.zone) << c.name;
        EXPECT_EQ(SeriesStarts(db.storage()), QString(c.expected)) << c.name;

        // Written with the current time as its third argument; only occurrence starts are compared
        // afterwards.
        const QByteArray written = WriteICalendar(db.storage(), kMadrid, QDateTime::currentDateTimeUtc());
        EventsDatabase again;
        DeclareAgendaFields(again.storage());
        ASSERT_TRUE(Import(again, written, &error)) << c.name << ": " << error.toStdString();
        // The second import must give the same string as the first; a series that lost its zone on
        // writing would show here as hours shifted around the US and EU changes.
        EXPECT_EQ(SeriesStarts(again.storage()), QString(c.expected)) << c.name << "\n" << written.toStdString();
    }
}

// A rule from another program is described as the agenda describes its own: the record's
// kinds say what they can of it.
struct RuleCase {
    const char* rule;   // from Tuesday 5 March 2024, 9:00 to 10:00
    // The expected Spanish description of the imported rule.
    const char* described;
};
// 5 March 2024 is a Tuesday, so a plain weekly rule is described as every Tuesday, a plain monthly
// rule as day 5, and a plain yearly one as March, day 5, all taken from the start. The last rule
// is recited with BYHOUR before BYDAY, not in the order the file gives them.
const RuleCase kRules[] = {
    {"FREQ=WEEKLY;COUNT=30", "cada martes de 9:00 a 10:00"},
    {"FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH", "cada 2 semanas en martes y jueves de 9:00 a 10:00"},
    {"FREQ=DAILY;INTERVAL=3", "cada 3 días de 9:00 a 10:00"},
    {"FREQ=MONTHLY", "el día 5 de cada mes de 9:00 a 10:00"},
    {"FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=15", "el día 15 de cada 3 meses de 9:00 a 10:00"},
    {"FREQ=MONTHLY;BYDAY=-1FR", "el último viernes de cada mes de 9:00 a 10:00"},
    {"FREQ=MONTHLY;BYDAY=2MO", "el segundo lunes de cada mes de 9:00 a 10:00"},
    {"FREQ=YEARLY", "cada mes de marzo el día 5 de 9:00 a 10:00"},
    {"FREQ=YEARLY;BYMONTH=11;BYDAY=4TH", "el cuarto jueves de noviembre de 9:00 a 10:00"},
    // A position over the set of days picks one of them, never the start's day of the month.
    {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "el último día de la semana de cada mes de 9:00 a 10:00"},
    {"FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1", "el último viernes de cada mes de 9:00 a 10:00"},
    {"FREQ=MONTHLY;INTERVAL=2;BYDAY=SA,SU;BYSETPOS=1", "el primer día del fin de semana de cada 2 meses de 9:00 a 10:00"},
    {"FREQ=YEARLY;BYMONTH=12;BYDAY=MO,TU,WE,TH,FR,SA,SU;BYSETPOS=-1", "el último día de diciembre de 9:00 a 10:00"},
    // What the agenda has no pattern for is said to be the imported rule.
    {"FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=2", "según la regla importada FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=2 de 9:00 a 10:00"},
    {"FREQ=MONTHLY;BYMONTHDAY=1,15", "según la regla importada FREQ=MONTHLY;BYMONTHDAY=1,15 de 9:00 a 10:00"},
    {"FREQ=WEEKLY;BYDAY=TU;BYHOUR=9,15", "según la regla importada FREQ=WEEKLY;BYHOUR=9,15;BYDAY=TU de 9:00 a 10:00"},
};

TEST(ICalendar, ARuleOfAnotherProgramIsDescribedAsTheAgendaDescribesItsOwn) {
    for (const RuleCase& c : kRules) {
        EventsDatabase db;
        DeclareAgendaFields(db.storage());
        QString error;
        // The start and end are floating times, with no Z and no TZID, so they are read as
        // Madrid's 09:00 and 10:00, the hours each description ends with.
        ASSERT_TRUE(Import(db, QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:r\r\n"
                                          "DTSTART:20240305T090000\r\nDTEND:20240305T100000\r\nRRULE:") +
                                   c.rule + "\r\nSUMMARY:Regla\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                           &error))
            << c.rule << ": " << error.toStdString();
        ASSERT_EQ(db.storage().Events().size(), 1u) << c.rule;
        const SchedulerEvent& pattern = db.storage().Events()[0];
        ASSERT_NE(pattern.Recurrence(), nullptr) << c.rule;
        // DescribeRecurrence is given an occurrence standing for the pattern, at its own start and
        // finish; with false these expectations have no opening words and no date range, unlike
        // the later case, which passes true.
        const EventOccurrence occurrence{&pattern, EventType::Pattern, -1, pattern.Start(), pattern.Finish()};
        EXPECT_EQ(DescribeRecurrence(*pattern.Recurrence(), occurrence, false, SchedulerWording::Spanish()),
                  QString::fromUtf8(c.described))
            << c.rule;
    }
}

TEST(ICalendar, ReadsAReminderAndSkipsWhatIsNotAnEvent) {
    EventsDatabase db;
    DeclareAgendaFields(db.storage());
    ICalendarContent read;
    // The VTODO and VJOURNAL blocks are not events: they go to notEvents, named with their SUMMARY
    // where they have one, as the bare "VJOURNAL" entry shows.
    ASSERT_TRUE(Import(db,
                       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                       "BEGIN:VTODO\r\nUID:t\r\nSUMMARY:Tarea\r\nEND:VTODO\r\n"
                       "BEGIN:VJOURNAL\r\nUID:j\r\nDTSTART:20240301T100000Z\r\nEND:VJOURNAL\r\n"
                       "BEGIN:VEVENT\r\nUID:v\r\nDTSTART:20240301T090000Z\r\nDTEND:20240301T100000Z\r\n"
                       "SUMMARY:Aviso\r\nPRIORITY:2\r\n"
                       "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:-PT5M\r\nEND:VALARM\r\n"
                       "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT1H30M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
                       "END:VCALENDAR\r\n",
                       nullptr, &read));
    EXPECT_EQ(read.notEvents, QStringList({"VTODO: Tarea", "VJOURNAL"}));
    // The first alarm counts from the end: 10:00Z minus 5 minutes is 09:55Z, after the 09:00Z
    // start, so it cannot be held as minutes before the start and is reported. The second, 1 hour
    // 30 minutes before the start, becomes the 90-minute reminder checked below.
    EXPECT_EQ(read.alarmsNotHeld, QStringList{"Aviso: un aviso suena después del comienzo."});
    ASSERT_EQ(db.storage().Events().size(), 1u);
    const SchedulerEvent& event = db.storage().Events()[0];
    EXPECT_TRUE(event.HasOption(EventOption::Reminder));
    EXPECT_EQ(event.value(SchedulerField::ReminderMinutesBeforeStart).toInt(), 90);
    // PRIORITY 2 in the file is expected to land as Prioridad 1.
    EXPECT_EQ(db.storage().CustomValue(event, "Prioridad").toInt(), 1);
}

// Alarms as other programs set them, held as minutes before the start between the
// instants: the reminder's wall time in Madrid, or what the agenda cannot hold.
struct AlarmCase {
    // Printed with each failure, since all alarm cases run inside one test.
    const char* name;
    const char* event;        // DTSTART, DTEND and VALARM lines
    int minutes;              // -1: no reminder
    const char* rings;        // the reminder's wall time, "MM-dd HH:mm"
    // How many entries alarmsNotHeld must hold after reading.
    int unheld;
};
// Related to the end: 10:00Z minus 2 hours is 08:00Z, 60 minutes before the start, which rings at
// 09:00 in Madrid on UTC+1. Across the change: 31 March 09:00 in Madrid is UTC+2, so 07:00Z; 12
// hours earlier is 19:00Z on 30 March, 20:00 on UTC+1. That is 720 minutes between the instants,
// though the wall clocks are 13 hours apart.
const AlarmCase kAlarms[] = {
    {"related to the end", "DTSTART:20240301T090000Z\r\nDTEND:20240301T100000Z\r\n"
     "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:-PT2H\r\nEND:VALARM\r\n", 60, "03-01 09:00", 0},
    {"at an instant", "DTSTART:20240301T090000Z\r\nDTEND:20240301T100000Z\r\n"
     "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20240301T084500Z\r\nEND:VALARM\r\n", 15,
     "03-01 09:45", 0},
    {"across the spring clock change", "DTSTART;TZID=Europe/Madrid:20240331T090000\r\n"
     "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT12H\r\nEND:VALARM\r\n", 720, "03-30 20:00", 0},
    {"after the start", "DTSTART:20240301T090000Z\r\n"
     "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT10M\r\nEND:VALARM\r\n", -1, "", 1},
    {"a second one", "DTSTART:20240301T090000Z\r\n"
     "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n"
     "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n", 10, "03-01 09:50", 1},
};

// Only ReadICalendar runs here: nothing is stored, and the parsed event itself is checked.
TEST(ICalendar, AlarmsBecomeTheReminderAtTheirInstantOrAreCounted) {
    for (const AlarmCase& c : kAlarms) {
        EventsDatabase db;
        DeclareAgendaFields(db.storage());
        ICalendarContent content;
        QString error;
        ASSERT_TRUE(ReadICalendar(QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\n") + c.event +
                                      "END:VEVENT\r\nEND:VCALENDAR\r\n",
                                  db.storage(), kMadrid, content, error))
            << c.name << ": " << error.toStdString();
        ASSERT_EQ(content.events.size(), 1u) << c.name;
        const SchedulerEvent& event = content.events[0].event;
        // The reminder option must be set exactly when the case expects minutes, so the
        // after-start alarm must leave it off.
        EXPECT_EQ(event.HasOption(EventOption::Reminder), c.minutes >= 0) << c.name;
        if (c.minutes >= 0) {
            EXPECT_EQ(event.value(SchedulerField::ReminderMinutesBeforeStart).toInt(), c.minutes) << c.name;
            // The reminder's date is printed as Madrid wall time, so the spring case checks the
            // instant, not the start's wall time minus twelve hours.
            EXPECT_EQ(event.value(SchedulerField::ReminderDate).toDateTime().toString("MM-dd HH:mm"), c.rings) << c.name;
        }
        // In the two-alarm case the first, 10 minutes before the start, becomes the reminder at
        // 09:50, and the one-day AUDIO alarm is only counted.
        EXPECT_EQ(int(content.alarmsNotHeld.size()), c.unheld) << c.name;
    }
}

// A file imported twice, the second time changed: its events are updated in place, their
// changed occurrences replaced, nothing doubled; an event without a UID is new each time.
TEST(ICalendar, AFileImportedAgainUpdatesTheEventsHoldingItsUids) {
    EventsDatabase db;
    DeclareAgendaFields(db.storage());
    // Builds the same file each time, only the series' caption changing: a New York daily series
    // under UID serie@otro, an override of 3 April under the same UID, and an event with no UID at
    // all.
    const auto file = [](const char* caption) {
        return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") + kNewYork +
               "BEGIN:VEVENT\r\nUID:serie@otro\r\nDTSTART;TZID=America/New_York:20240401T090000\r\n"
               "RRULE:FREQ=DAILY;COUNT=4\r\nSUMMARY:" + caption + "\r\nEND:VEVENT\r\n"
               "BEGIN:VEVENT\r\nUID:serie@otro\r\nRECURRENCE-ID;TZID=America/New_York:20240403T090000\r\n"
               "DTSTART;TZID=America/New_York:20240403T110000\r\nSUMMARY:Movida\r\nEND:VEVENT\r\n"
               "BEGIN:VEVENT\r\nDTSTART:20240405T090000Z\r\nSUMMARY:Sin UID\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    ASSERT_TRUE(Import(db, file("Diario")));
    // The first import gives three rows: the series, its override and the UID-less event.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS"), 3);
    // Only one of the three rows holds the UID, though two VEVENTs carry it.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS WHERE ICalendarUID = 'serie@otro'"), 1);
    EventStorageView view(db.storage());
    ICalendarContent content;
    QString error;
    // The second read runs against the database that already holds the first import, whose UID is
    // matched during the store step.
    ASSERT_TRUE(ReadICalendar(file("Diario nuevo"), db.storage(), kMadrid, content, error));
    ICalendarStored stored;
    // The optional ICalendarStored is passed here so the events that were replaced can be checked.
    ASSERT_TRUE(StoreICalendarEvents(view, content.events, error, &stored)) << error.toStdString();
    // The replaced list names the caption the event had before, not the one it has now.
    EXPECT_EQ(stored.replaced, QStringList{"Diario"});
    // 3 rows before, plus the UID-less event added a second time, gives 4; the series and its
    // override are replaced, not added.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS"), 4) << "the series and its occurrence once, the UID-less twice";
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS WHERE Asunto = 'Diario nuevo' AND ICalendarUID = 'serie@otro'"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS WHERE Asunto = 'Movida'"), 1);
}

// A field of the user's own holding several lines goes out as one X- line and comes back
// as it was, backslashes included.
TEST(ICalendar, AMultiLineFieldOfTheUsersOwnReadsBackAsItWas) {
    AgendaFixture agenda;
    // The column is added to the table first and then declared as a custom field, and the
    // receiving database below does the same, so the value has somewhere to go on both sides.
    ASSERT_TRUE(agenda.db.connection.execute("ALTER TABLE EVENTOS ADD COLUMN Notas TEXT"));
    ASSERT_TRUE(agenda.db.storage().AddCustomField("Notas"));
    SchedulerEvent meeting = *agenda.db.storage().GetEventByID(agenda.meeting.ID);
    // The C++ escapes give a literal backslash followed by n inside "C:\nuevo", the same two
    // characters iCalendar uses for an escaped line break. Reading back must tell those apart from
    // the real CR LF breaks and keep those as CR LF.
    const QString notes = QStringLiteral("primera\r\nC:\\nuevo\\dir\r\núltima");
    agenda.db.storage().SetCustomValue(meeting, "Notas", notes);
    ASSERT_TRUE(agenda.db.storage().Post(meeting));
    const QByteArray text = WriteICalendar(agenda.db.storage(), kMadrid, QDateTime::currentDateTimeUtc());
    EventsDatabase other;
    DeclareAgendaFields(other.storage());
    ASSERT_TRUE(other.connection.execute("ALTER TABLE EVENTOS ADD COLUMN Notas TEXT"));
    ASSERT_TRUE(other.storage().AddCustomField("Notas"));
    ASSERT_TRUE(Import(other, text));
    const SchedulerEvent* read = ByCaption(other.storage(), agenda.meeting.Caption());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(other.storage().CustomValue(*read, "Notas").toString(), notes);
}

TEST(ICalendar, WhatIsNotACalendarStoresNothingAndSaysWhy) {
    // A semicolon-separated table, a vCard and an empty text: none starts a calendar, and each
    // must fail before anything is stored.
    const struct {
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"Nombre;Fecha\r\nAna;2024-03-05\r\n", "BEGIN:VCALENDAR"},
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana\r\nEND:VCARD\r\n", "BEGIN:VCALENDAR"},
        {"", "BEGIN:VCALENDAR"},
    };
    for (const auto& c : cases) {
        AgendaFixture agenda;
        QString error;
        EXPECT_FALSE(Import(agenda.db, c.text, &error)) << c.reason;
        // The reason must name the missing BEGIN:VCALENDAR line, empty input included.
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        // The fixture holds five events, and each failed import must leave exactly those five
        // rows.
        EXPECT_EQ(agenda.db.count("SELECT COUNT(*) FROM EVENTOS"), 5);
    }
}

TEST(ICalendar, AFileWhoseSecondEventCannotBeStoredStoresNone) {
    AgendaFixture agenda;
    // The trigger aborts any insert whose Asunto is Dos, so Uno is inserted first and Dos then
    // refused within the same store.
    ASSERT_TRUE(agenda.db.connection.execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON EVENTOS WHEN NEW.Asunto = 'Dos' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QString error;
    EXPECT_FALSE(Import(agenda.db,
                        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                        "BEGIN:VEVENT\r\nUID:1\r\nDTSTART:20240301T090000Z\r\nSUMMARY:Uno\r\nEND:VEVENT\r\n"
                        "BEGIN:VEVENT\r\nUID:2\r\nDTSTART:20240301T100000Z\r\nSUMMARY:Dos\r\nEND:VEVENT\r\n"
                        "END:VCALENDAR\r\n",
                        &error));
    // SQLite's RAISE message must reach the returned reason.
    EXPECT_TRUE(error.contains("refused")) << error.toStdString();
    EXPECT_EQ(agenda.db.count("SELECT COUNT(*) FROM EVENTOS"), 5);
    // The in-memory event list is checked as well as the table, so Uno must not linger there after
    // the rollback.
    EXPECT_EQ(agenda.db.storage().Events().size(), 5u) << "the store is read again";
    EXPECT_EQ(ByCaption(agenda.db.storage(), "Uno"), nullptr);
}

// The import the window runs stores its events a slice at a time: the event loop turns
// between slices, the agenda is told of the change once, at the end, and a cancel between
// slices keeps nothing of the file, not even the event it had replaced already.
TEST(ICalendar, AnImportInSlicesAnswersBetweenThemAndACancelKeepsNothingOfTheFile) {
    AgendaFixture agenda;
    EventStorage& storage = agenda.db.storage();
    const QByteArray replacing = "BEGIN:VEVENT\r\nUID:1\r\nDTSTART:20240301T090000Z\r\nSUMMARY:Sustituto\r\nEND:VEVENT\r\n";
    // A first import stores Original under UID 1, so the file's first event, Sustituto under the
    // same UID, replaces it.
    ASSERT_TRUE(Import(agenda.db, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + QByteArray(replacing).replace("Sustituto", "Original") +
                                      "END:VCALENDAR\r\n"));
    const int before = agenda.db.count("SELECT COUNT(*) FROM EVENTOS");
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + replacing;
    // After the replacing event come 3000 new ones with UIDs n0 to n2999, each of which becomes a
    // row of its own.
    constexpr int kNew = 3000;
    for (int i = 0; i < kNew; ++i)
        text += QStringLiteral("BEGIN:VEVENT\r\nUID:n%1\r\nDTSTART:20240305T090000Z\r\nSUMMARY:Nuevo %1\r\nEND:VEVENT\r\n")
                    .arg(i)
                    .toUtf8();
    text += "END:VCALENDAR\r\n";
    EventStorageView view(storage);
    int announced = 0;
    // Counts every changed signal the storage emits during a pass.
    QObject::connect(&storage, &EventStorage::changed, [&] { ++announced; });
    int ticks = 0;
    // A zero-interval timer fires only while the event loop processes events, and the test runs no
    // loop of its own, so ticks above zero show that ImportICalendar let the loop turn as it
    // worked.
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(0);
    // The canceled pass runs first and must leave the agenda as it was, so the second pass starts
    // from the same rows; its before + kNew and its replacement of Original both depend on that
    // order.
    for (const bool cancel : {true, false}) {
        int storedWhenAsked = 0;
        ICalendarImportWatch watch;
        // progress reports how many events have been stored so far.
        watch.progress = [&](int done, int) { storedWhenAsked = done; };
        // Cancel is asked for only once progress has reported a stored event, so it lands during
        // storing, after the replacement of Original may already have been made.
        watch.canceled = [&] { return cancel && storedWhenAsked > 0; };
        ICalendarContent content;
        ICalendarStored stored;
        QString error;
        // Both counters are reset for each pass.
        announced = ticks = 0;
        const ICalendarImportEnd end = ImportICalendar(view, text, kMadrid, watch, content, stored, error);
        EXPECT_GT(ticks, 0) << "the event loop turned meanwhile";
        // Whether canceled or not, no transaction may be left open on the connection.
        EXPECT_FALSE(agenda.db.connection.inTransaction());
        if (cancel) {
            EXPECT_EQ(end, ICalendarImportEnd::Canceled);
            EXPECT_GT(storedWhenAsked, 0) << "canceled while storing";
            EXPECT_EQ(agenda.db.count("SELECT COUNT(*) FROM EVENTOS"), before);
            EXPECT_EQ(storage.Events().size(), size_t(before)) << "the store is read again";
            // Original still being present after the cancel shows that its replacement was undone
            // too.
            EXPECT_NE(ByCaption(storage, "Original"), nullptr);
            EXPECT_EQ(ByCaption(storage, "Nuevo 0"), nullptr);
        } else {
            ASSERT_EQ(end, ICalendarImportEnd::Imported) << error.toStdString();
            // A single change announcement for the whole import, however many slices it took.
            EXPECT_EQ(announced, 1);
            EXPECT_EQ(stored.added, kNew);
            EXPECT_EQ(stored.replaced, QStringList{"Original"});
            EXPECT_EQ(agenda.db.count("SELECT COUNT(*) FROM EVENTOS"), before + kNew);
            EXPECT_NE(ByCaption(storage, "Sustituto"), nullptr);
        }
    }
}

TEST(ICalendar, AnImportWhoseCommitFailsStoresNoneAndLeavesTheNextImportFree) {
    AgendaFixture agenda;
    // A check the database makes only when the transaction ends.
    for (const char* sql : {"PRAGMA foreign_keys = ON", "CREATE TABLE padre (id INTEGER PRIMARY KEY)",
                            "CREATE TABLE hijo (p INTEGER REFERENCES padre (id) DEFERRABLE INITIALLY DEFERRED)",
                            "CREATE TRIGGER huerfano AFTER INSERT ON EVENTOS WHEN NEW.Asunto = 'Uno' "
                            "BEGIN INSERT INTO hijo VALUES (999); END"})
        ASSERT_TRUE(agenda.db.connection.execute(sql)) << agenda.db.connection.lastError().toStdString();
    // Both files use UID 1; only the caption differs, and only Uno fires the trigger.
    auto calendar = [](const char* summary) {
        return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART:20240301T090000Z\r\n"
                          "SUMMARY:") + summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    QString error;
    // The trigger adds a hijo row pointing at padre 999, which does not exist; since the key is
    // deferred, the insert itself succeeds and the failure comes only when the transaction
    // commits.
    EXPECT_FALSE(Import(agenda.db, calendar("Uno"), &error));
    EXPECT_FALSE(error.isEmpty());
    // The failed commit must not leave the transaction open.
    EXPECT_FALSE(agenda.db.connection.inTransaction());
    EXPECT_EQ(agenda.db.count("SELECT COUNT(*) FROM EVENTOS"), 5);
    EXPECT_EQ(ByCaption(agenda.db.storage(), "Uno"), nullptr);

    // Dos does not fire the trigger and must be stored, so the failed commit left the connection
    // usable: 5 rows plus 1 gives 6.
    EXPECT_TRUE(Import(agenda.db, calendar("Dos"), &error)) << error.toStdString();
    EXPECT_EQ(agenda.db.count("SELECT COUNT(*) FROM EVENTOS"), 6);
}

// Events a file gives that the agenda cannot hold as they stand are left out, each with
// its reason; the others of the same file are stored, and nothing half-read is.
TEST(ICalendar, AnEventThatCannotBeReadWholeIsLeftOutWithItsReasonAndTheRestIsStored) {
    // Ten thousand VALARM openings followed by as many closings, for case j's nesting.
    const QByteArray nested = QByteArray("BEGIN:VALARM\r\n").repeated(10000) + QByteArray("END:VALARM\r\n").repeated(10000);
    const struct {
        QByteArray lines;   // the VEVENT's own lines, SUMMARY:Mala included; <NUL> a NUL byte
        // The expected reason, which leftOut gives after "Mala: ".
        const char* reason;
    } cases[] = {
        {"UID:a\r\nSUMMARY:Mala\r\nDTSTART:99999999T999999\r\nDTEND:20240305T100000\r\n", "no se puede leer su inicio."},
        {"UID:b\r\nSUMMARY:Mala\r\nDTSTART:20241399T090000\r\n", "no se puede leer su inicio."},
        {"UID:c\r\nSUMMARY:Mala\r\nDTEND:20240305T100000\r\n", "no se puede leer su inicio."},
        {"UID:d\r\nSUMMARY:Mala\r\nDTSTART:20240305T090000\r\nDTEND:20240345T100000\r\n", "no se puede leer su final."},
        {"UID:e\r\nSUMMARY:Mala\r\nDTSTART:20240305T090000\r\nRRULE:FREQ=SECONDLY\r\n",
         "la agenda no puede repetir la regla FREQ=SECONDLY."},
        {"UID:f\r\nSUMMARY:Mala\r\nDTSTART:20240305T090000\r\nRRULE:FREQ=HOURLY;INTERVAL=2\r\n",
         "la agenda no puede repetir la regla FREQ=HOURLY;INTERVAL=2."},
        {"UID:g\r\nSUMMARY:Mala\r\nDTSTART;TZID=Lejos:20240305T090000\r\n", "la zona Lejos tiene un desfase imposible."},
        // The parser would stop reading the file at the NUL, or read what is not text.
        {"UID:h\r\nSUMMARY:Mala\r\nDTSTART:20240305T090000\r\nDESCRIPTION:a<NUL>b\r\n", "su texto contiene un carácter nulo."},
        {"UID:i\r\nSUMMARY:Mala\r\nDTSTART:20240305T090000\r\nLOCATION:Sala \xFF\xFE\r\n", "su texto no está escrito en UTF-8."},
        {"UID:j\r\nSUMMARY:Mala\r\nDTSTART:20240305T090000\r\n" + nested, "anida sus componentes a demasiada profundidad."},
        // A rule or a date the parser cannot read would leave the series on other days.
        {"UID:k\r\nSUMMARY:Mala\r\nDTSTART:20240305T090000\r\nRRULE:FREQ=DAILY;INTERVAL=100000\r\n",
         "la agenda no puede repetir la regla FREQ=DAILY;INTERVAL=100000."},
        {"UID:l\r\nSUMMARY:Mala\r\nDTSTART:20240305T090000\r\nRRULE:FREQ=DAILY;INTERVAL=20000\r\n",
         "la agenda no puede repetir la regla FREQ=DAILY;INTERVAL=20000."},
        {"UID:m\r\nSUMMARY:Mala\r\nDTSTART:20240305T090000\r\nRRULE:FREQ=DAILY\r\nEXDATE:20240312T090000,2024XX13\r\n",
         "no se puede leer su EXDATE 2024XX13."},
        {"UID:n\r\nSUMMARY:Mala\r\nDTSTART:20240305T090000\r\nRDATE:20240301T090000\r\n",
         "tiene una fecha añadida (RDATE) anterior a su inicio: 01/03/2024 09:00."},
    };
    // The zone Lejos, used by case g, has an offset of minus 25 hours 30 minutes, more than a day.
    const QByteArray zone = "BEGIN:VTIMEZONE\r\nTZID:Lejos\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                            "TZOFFSETFROM:-2530\r\nTZOFFSETTO:-2530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    // The rest of the file is UTF-8 beyond ASCII: a file of one page (TextEncoding.h) is read whole in it.
    const QByteArray good = "BEGIN:VEVENT\r\nUID:buena\r\nSUMMARY:Buena\r\nLOCATION:Sala pequeña\r\n"
                            "DTSTART:20240305T090000\r\nDTEND:20240305T100000\r\nEND:VEVENT\r\n";
    for (const auto& c : cases) {
        EventsDatabase db;
        DeclareAgendaFields(db.storage());
        // A NUL cannot sit inside the literal, since a QByteArray built from a C string ends at
        // it, so a marker is swapped for the byte here.
        const QByteArray lines = QByteArray(c.lines).replace("<NUL>", QByteArray(1, '\0'));
        // Each file holds the zone, the good event, the case's bad event and then a changed
        // occurrence of it.
        const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + zone + good + "BEGIN:VEVENT\r\n" + lines +
                                "END:VEVENT\r\n"
                                // A changed occurrence of the series left out goes with it.
                                "BEGIN:VEVENT\r\n" + lines.left(7) +
                                "SUMMARY:Cambio\r\nRECURRENCE-ID:20240312T090000\r\nDTSTART:20240312T110000\r\n"
                                "END:VEVENT\r\nEND:VCALENDAR\r\n";
        EventStorageView view(db.storage());
        ICalendarContent content;
        QString error;
        ASSERT_TRUE(ReadICalendar(text, db.storage(), kMadrid, content, error)) << c.reason << error.toStdString();
        ASSERT_TRUE(StoreICalendarEvents(view, content.events, error)) << error.toStdString();
        // leftOut lists the bad event first and its changed occurrence second, in file order.
        EXPECT_EQ(content.leftOut, QStringList({QStringLiteral("Mala: ") + QString::fromUtf8(c.reason),
                                                QStringLiteral("Cambio: su serie no se ha importado.")}))
            << c.reason;
        // Exactly one row, Buena's, must be stored; neither the bad event nor its occurrence may
        // be.
        EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS"), 1) << c.reason;
        ASSERT_NE(ByCaption(db.storage(), "Buena"), nullptr) << c.reason;
        // Buena's floating 09:00 must be read as Madrid's 09:00 whatever bad bytes or nesting
        // follow it in the file.
        EXPECT_EQ(ByCaption(db.storage(), "Buena")->Start(), At(2024, 3, 5, 9)) << c.reason;
    }
}

}  // namespace

namespace {

// A series of a zone with other clock changes than Madrid's is told at its own hours, with its
// zone, which every occurrence keeps though Madrid shows them an hour later after its spring
// change; a series' extra dates are counted in its description and end its range.
TEST(ICalendar, ASeriesIsDescribedAsItsOccurrencesFall) {
    EventsDatabase db;
    DeclareAgendaFields(db.storage());
    // Equipo is at 09:00Z on Tuesdays from 19 March, three times: 19 and 26 March show at 10:00 in
    // Madrid on UTC+1, and 2 April at 11:00 on UTC+2, while the description keeps 9:00 and names
    // UTC.
    ASSERT_TRUE(Import(db, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                           "BEGIN:VEVENT\r\nUID:utc\r\nSUMMARY:Equipo\r\nDTSTART:20240319T090000Z\r\nDTEND:20240319T100000Z\r\n"
                           "RRULE:FREQ=WEEKLY;BYDAY=TU;COUNT=3\r\nEND:VEVENT\r\n"
                           "BEGIN:VEVENT\r\nUID:dates\r\nSUMMARY:Visitas\r\nDTSTART;TZID=Europe/Madrid:20240304T100000\r\n"
                           "DTEND;TZID=Europe/Madrid:20240304T110000\r\nRDATE;TZID=Europe/Madrid:20240311T100000,20240520T100000\r\n"
                           "END:VEVENT\r\n"
                           "BEGIN:VEVENT\r\nUID:more\r\nSUMMARY:Revisión\r\nDTSTART:20240305T090000\r\nDTEND:20240305T093000\r\n"
                           "RRULE:FREQ=WEEKLY;COUNT=4\r\nRDATE:20240307T120000,20240404T090000\r\nEND:VEVENT\r\n"
                           "END:VCALENDAR\r\n"));
    const struct {
        const char* caption;
        const char* description;
        QStringList shown;   // its occurrences in Madrid
    } cases[] = {
        {"Equipo", "Tiene lugar cada martes efectiva el 19/03/2024 hasta 02/04/2024 de 9:00 a 10:00 (hora de UTC).",
         {"19/03 10:00", "26/03 10:00", "02/04 11:00"}},
        {"Visitas", "Tiene lugar en 3 fechas efectiva el 04/03/2024 hasta 20/05/2024 de 10:00 a 11:00.",
         {"04/03 10:00", "11/03 10:00", "20/05 10:00"}},
        {"Revisión", "Tiene lugar cada martes y en 2 fechas más efectiva el 05/03/2024 hasta 04/04/2024 de 9:00 a 9:30.",
         {"05/03 09:00", "07/03 12:00", "12/03 09:00", "19/03 09:00", "26/03 09:00", "04/04 09:00"}},
    };
    for (const auto& c : cases) {
        const SchedulerEvent* series = ByCaption(db.storage(), QString::fromUtf8(c.caption));
        ASSERT_NE(series, nullptr) << c.caption;
        ASSERT_NE(series->Recurrence(), nullptr) << c.caption;
        // With true the description opens with "Tiene lugar" and gives the series' first and last
        // dates, which these expectations check.
        const EventOccurrence pattern{series, EventType::Pattern, -1, series->Start(), series->Finish()};
        EXPECT_EQ(DescribeRecurrence(*series->Recurrence(), pattern, true, SchedulerWording::Spanish()),
                  QString::fromUtf8(c.description));
        QStringList shown;
        // Only this series' occurrences are kept. Revisión has four weekly Tuesdays from 5 to 26
        // March plus 7 March at 12:00 and 4 April, six in start order, and its range ends on 4
        // April at the extra date, not on 26 March.
        for (const EventOccurrence& o : db.storage().Occurrences(At(2024, 1, 1), At(2025, 1, 1)))
            if (o.event == series) shown << o.start.toString("dd/MM HH:mm");
        EXPECT_EQ(shown, c.shown) << c.caption;
    }
}

}  // namespace

// An event's contact crosses as who the contact is, not as its key: a file of one database
// imported into another holding other contacts (the first of them made before any of the
// file's) links each event only to the contact it names, by its card's UID or by its name,
// company and e-mail, and names the events whose contact this database does not hold. Keys
// of another database, as files written before carry them under either spelling, name nobody.
TEST(ICalendar, AnEventsContactLinksOnlyToTheContactItNames) {
    EventsDatabase from;
    DeclareAgendaFields(from.storage());
    // In the source database, María has a company and an e-mail, Juan a card UID, Pedro only a
    // name, and Nadie is linked to no event.
    for (const char* row : {"(1, 'María López', 'Muebles Sur', 'maria@example.es', NULL, NULL)",
                            "(2, 'Juan Ruiz', NULL, NULL, 'card-juan', '/user/contacts/juan.vcf')",
                            "(3, 'Pedro Sin', NULL, NULL, NULL, NULL)", "(4, 'Nadie', NULL, NULL, NULL, NULL)"})
        ASSERT_TRUE(from.connection.execute(
            QStringLiteral("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, NombreComercial, Email, VCardUID, EntryID) VALUES ") +
            QString::fromUtf8(row)));
    EventStorageView fromView(from.storage());
    // ID_CONTACTOS is set as a custom value only when contact is non-zero, so 0 posts an event
    // with no contact.
    const auto post = [&](const char* caption, int contact, int day) {
        SchedulerEvent event = fromView.CreateEvent();
        event.SetCaption(QString::fromUtf8(caption));
        event.SetTimes(At(2024, 4, day, 9), At(2024, 4, day, 10));
        if (contact) from.storage().SetCustomValue(event, "ID_CONTACTOS", contact);
        ASSERT_TRUE(fromView.Post(event)) << from.storage().lastError().toStdString();
    };
    post("Cumpleaños de María López", 1, 23);
    post("Reunión con Juan", 2, 10);
    post("Llamada a Pedro", 3, 11);
    post("Sin contacto", 0, 12);
    QString error;
    // KeepEventContactUids gives a UID of its own to each contact an event links that has none;
    // that makes two here, María and Pedro.
    ASSERT_TRUE(KeepEventContactUids(from.connection, error)) << error.toStdString();
    EXPECT_EQ(from.count("SELECT COUNT(*) FROM CONTACTOS WHERE VCardUID LIKE 'plandora-%'"), 2)
        << "María and Pedro get a UID; Juan keeps his card's, Nadie plans nothing";
    const QByteArray text = WriteICalendar(from.storage(), kMadrid, QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC));
    // The key's column name must not appear in the written file, so this database's keys do not
    // travel.
    EXPECT_FALSE(text.contains("ID_CONTACTOS")) << text.toStdString();
    // Juan's line carries his card UID as a parameter and his name as the value.
    EXPECT_TRUE(text.contains("X-PLANDORA-CONTACT;X-PLANDORA-UID=\"card-juan\":Juan Ruiz")) << text.toStdString();

    struct FileCase {
        const char* name;
        QByteArray text;
        QStringList linked;     // "caption|contact's name" of every event, "" for none
        QStringList notHeld;    // what the summary names
    };
    // Builds a file whose one event holds key 1 under the given property name.
    const auto old = [](const char* property) {
        return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:viejo\r\nDTSTART:20240405T090000Z\r\n"
                          "SUMMARY:Visita\r\n") + property + ":1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    // In the target, key 1 belongs to Zacarías, so an event linked by key would show his name; the
    // empty contact expected for the old files shows that keys name nobody.
    const FileCase files[] = {
        {"another database's export", text,
         {"Cumpleaños de María López|María López", "Llamada a Pedro|", "Reunión con Juan|Juan Ruiz", "Sin contacto|"},
         {"Llamada a Pedro: Pedro Sin"}},
        {"a key, as files were written", old("X-PLANDORA-ID_CONTACTOS"), {"Visita|"},
         {"Visita: contacto n.º 1 de otra base de datos"}},
        {"a key, as a server rewrites it", old("X-PLANDORA-ID-CONTACTOS"), {"Visita|"},
         {"Visita: contacto n.º 1 de otra base de datos"}},
    };
    for (const FileCase& c : files) {
        EventsDatabase into;
        DeclareAgendaFields(into.storage());
        // Zacarías is made first, and takes the key María had there; a second María López
        // of another company is not the one the file names.
        for (const char* row : {"(1, 'Zacarías Otro', NULL, NULL, NULL)", "(2, 'Juan Ruiz', NULL, NULL, 'card-juan')",
                                "(3, 'María López', 'Muebles Sur', 'MARIA@example.es', NULL)",
                                "(4, 'María López', 'Otra', NULL, NULL)", "(5, 'Pedro Sin', 'Sin SL', NULL, NULL)"})
            ASSERT_TRUE(into.connection.execute(
                QStringLiteral("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, NombreComercial, Email, VCardUID) VALUES ") +
                QString::fromUtf8(row)));
        ICalendarContent content;
        // Import is given content so that contactsNotHeld can be compared below.
        ASSERT_TRUE(Import(into, c.text, &error, &content)) << c.name << ": " << error.toStdString();
        QStringList linked;
        // The LEFT JOIN keeps events with no contact, whose name reads as empty, and ordering by
        // Asunto makes the list independent of insertion order.
        into.connection.forEachRow("SELECT e.Asunto, c.Nombre FROM EVENTOS e LEFT JOIN CONTACTOS c ON c.ID_CONTACTOS = "
                                   "e.ID_CONTACTOS ORDER BY e.Asunto",
                                   [&](const QSqlQuery& row) { linked << row.value(0).toString() + u'|' + row.value(1).toString(); });
        // María links to row 3 though that row's e-mail is in capitals, not to row 4 with another
        // company; Pedro stays unlinked because this database's Pedro Sin has a company the file's
        // has not.
        EXPECT_EQ(linked, c.linked) << c.name;
        EXPECT_EQ(content.contactsNotHeld, c.notHeld) << c.name;
    }
}

// A file's inline attachments become the event's attachments under their file names (a
// nameless one named after its type), once however often the file is imported; one that
// cannot be kept is named with why, as is one by address.
TEST(ICalendar, InlineAttachmentsBecomeTheEventsFilesOrAreNamed) {
    EventsDatabase db;
    DeclareAgendaFields(db.storage());
    // One event carries four attachments: a named one whose base64 is folded over two lines and
    // must be rejoined before decoding, a nameless PDF, one with bad base64 and one by address.
    // The series' override carries a fifth.
    const QByteArray text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VEVENT\r\nUID:adjuntos\r\nDTSTART:20240306T090000Z\r\nSUMMARY:Con adjuntos\r\n"
        "ATTACH;ENCODING=BASE64;VALUE=BINARY;X-FILENAME=hello.txt:SGVsbG8sIHdv\r\n cmxkIQ==\r\n"
        "ATTACH;FMTTYPE=application/pdf;ENCODING=BASE64;VALUE=BINARY:JVBERi0xLjQK\r\n"
        "ATTACH;ENCODING=BASE64;VALUE=BINARY;X-FILENAME=roto.bin:no*es*base64\r\n"
        "ATTACH:https://example.org/plano.pdf\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:serie\r\nDTSTART:20240311T090000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:Serie\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:serie\r\nRECURRENCE-ID:20240312T090000Z\r\nDTSTART:20240312T100000Z\r\nSUMMARY:Movida\r\n"
        "ATTACH;ENCODING=BASE64;VALUE=BINARY;X-FILENAME=acta.txt:YWN0YQ==\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // The file is imported twice into the same database; the second round must report the same and
    // leave the same two files, not copies.
    for (int round = 0; round < 2; ++round) {
        ICalendarContent content;
        QString error;
        ASSERT_TRUE(Import(db, text, &error, &content)) << error.toStdString();
        // The bad base64 and the override's attachment are named with their reasons, in file
        // order.
        EXPECT_EQ(content.attachmentsNotKept,
                  QStringList({"Con adjuntos: roto.bin: su contenido no está en base64.",
                               "Movida: acta.txt: la agenda guarda los adjuntos de la serie, no los de una repetición."}));
        EXPECT_EQ(content.attachmentsByAddress, QStringList{"Con adjuntos: https://example.org/plano.pdf"});
        QStringList files;
        // Attachments are joined to their events and ordered by file name, so the expected rows
        // are fixed whatever the order of insertion.
        db.connection.forEachRow("SELECT e.Asunto, e.ConAdjunto, a.Nombre, a.Archivo, a.Tamano FROM EVENTOS_ARCHIVOS a "
                                 "JOIN EVENTOS e ON e.ID_EVENTOS = a.ID_EVENTOS ORDER BY a.Nombre",
                                 [&](const QSqlQuery& row) {
                                     QStringList cells;
                                     for (int i = 0; i < 5; ++i) cells << row.value(i).toString();
                                     files << cells.join(u'|');
                                 });
        // The nameless PDF gets a name ending in .pdf from its type, and the event is marked as
        // having attachments; only the two files that could be kept are stored.
        EXPECT_EQ(files, QStringList({"Con adjuntos|1|adjunto2.pdf|%PDF-1.4\n|1", "Con adjuntos|1|hello.txt|Hello, world!|1"}))
            << "round " << round;
    }
}
