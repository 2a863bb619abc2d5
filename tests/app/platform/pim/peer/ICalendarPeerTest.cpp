// python3-icalendar is the other calendar program here: what it reads from our file is
// what another program shows, and what it writes we must read at the right times. With
// dateutil it also lists a year of occurrences and reminders of files shaped as other
// programs write them, which the agenda must show alike.
#include "../AgendaFixture.h"
#include "peers/RunProgram.h"
#include "platform/pim/ICalendar.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/scheduler/WallClock.h"

#include "app/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "app/platform/pim/MadridZone.h"

namespace {

// Tests the agenda's iCalendar reading and writing against python3 scripts run as a second program
// through runProgram. Each python run gets TZ=Europe/Madrid from kEnvironment, so the scripts'
// local time is the agenda's. Each test moves data one way: WriteICalendar output goes to a script
// on stdin, or a script's stdout is parsed by ReadICalendar and then stored with
// StoreICalendarEvents, in that order. Both sides are reduced to plain text lines and compared
// whole, with occurrence times mostly as UTC instants taken from the agenda's Madrid wall times
// through WallTimeToInstant. Each test builds its own database or fixture, so no state passes
// between tests.
const QStringList kEnvironment = {QStringLiteral("TZ=Europe/Madrid")};

// Prints each VEVENT of the calendar on stdin as one line of what a reader sees.
const char* const kRead = R"(
import sys
from datetime import timezone
from icalendar import Calendar
cal = Calendar.from_ical(sys.stdin.buffer.read())
def instant(v):
    d = v.dt
    if not hasattr(d, 'hour'): return d.isoformat()
    return d.astimezone(timezone.utc).strftime('%Y-%m-%dT%H:%MZ')
for e in cal.walk('VEVENT'):
    out = [str(e.get('SUMMARY')), instant(e['DTSTART']), instant(e['DTEND'])]
    out.append('loc=' + str(e.get('LOCATION', '')))
    out.append('desc=' + repr(str(e.get('DESCRIPTION', ''))))
    out.append('transp=%s status=%s prio=%s' % (e.get('TRANSP'), e.get('STATUS'), e.get('PRIORITY')))
    if 'RRULE' in e: out.append('rrule=' + e['RRULE'].to_ical().decode())
    if 'EXDATE' in e:
        ex = e['EXDATE'] if isinstance(e['EXDATE'], list) else [e['EXDATE']]
        out.append('exdate=' + ','.join(instant(d) for x in ex for d in x.dts))
    if 'RECURRENCE-ID' in e: out.append('rid=' + instant(e['RECURRENCE-ID']))
    for a in e.walk('VALARM'): out.append('alarm=%s %s' % (a['ACTION'], a['TRIGGER'].to_ical().decode()))
    for k in sorted(k for k in e.keys() if k.startswith('X-PLANDORA-') and k != 'X-PLANDORA-RECURRENCE'):
        params = ''.join(' %s=%s' % p for p in sorted(e[k].params.items()))
        out.append('%s=%s%s' % (k, e[k], params))
    print(' | '.join(out))
)";

// Exports the fixture's agenda and has the reader script print one line per VEVENT, so every
// property we write is checked as another program parses it: text escapes in SUMMARY, LOCATION and
// DESCRIPTION, times as UTC instants or dates, the rule with its exclusion and moved occurrence,
// alarms, and the program's own X- properties, whose parameters the script sorts by name.
TEST(ICalendarPeer, PythonIcalendarReadsEveryPropertyOfOurExport) {
    AgendaFixture agenda;
    // The meeting's contact, with what a parameter must quote or encode in its details: a quote
    // goes as RFC 6868's ^', which this python-icalendar hands out as written.
    ASSERT_TRUE(agenda.db.connection.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, NombreComercial, Email, VCardUID) "
                                             "VALUES (7, 'Ana Gil', 'Gil; \"Hermanos\", S.L.', 'ana@example.es', 'card:7')"));
    // The third argument is a fixed UTC instant, where the other tests pass the current time.
    const QByteArray text = WriteICalendar(agenda.db.storage(), kMadrid, QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC));
    const ProgramResult read = runProgram("/usr/bin/python3", {"-c", kRead}, text, 60000, kEnvironment);
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString() << text.toStdString();
    const QStringList lines = read.out.trimmed().split(u'\n');
    // Four VEVENTs are expected: the moved occurrence of the weekly series is written as its own
    // VEVENT with a RECURRENCE-ID, not inside its series.
    ASSERT_EQ(lines.size(), 4) << read.out.toStdString();
    // Times come back as UTC: 09:30Z is 10:30 on Madrid's winter clock (UTC+1). Commas and
    // semicolons inside text values come back unescaped, the description keeps its trailing line
    // break, and the contact's company, email and card UID travel as parameters of one property.
    EXPECT_EQ(lines[0],
              "Reunión, presupuesto; año 2024 | 2024-03-05T09:30Z | 2024-03-05T11:00Z | loc=Sala 2, Madrid | "
              "desc='Primera línea\\nSegunda, con coma\\n' | transp=OPAQUE status=CONFIRMED prio=1 | "
              "alarm=DISPLAY -PT15M | X-PLANDORA-CONADJUNTO=1 | X-PLANDORA-CONTACT=Ana Gil "
              "X-PLANDORA-COMPANY=Gil; ^'Hermanos^', S.L. X-PLANDORA-EMAIL=ana@example.es X-PLANDORA-UID=card:7 | "
              "X-PLANDORA-LABEL=5 | X-PLANDORA-STATE=3");
    // An all-day event keeps plain dates, and DTEND is the day after its last one: 30 March ends
    // an event held on 28 and 29 March.
    EXPECT_EQ(lines[1], "Puente | 2024-03-28 | 2024-03-30 | loc= | desc='' | transp=TRANSPARENT status=CONFIRMED prio=9 | "
                        "X-PLANDORA-STATE=0");
    // 9:00 in Madrid is 8:00 UTC before 31 March and 7:00 after it.
    EXPECT_EQ(lines[2], "Semanal | 2024-03-18T08:00Z | 2024-03-18T09:00Z | loc= | desc='' | "
                        "transp=OPAQUE status=CONFIRMED prio=None | rrule=FREQ=WEEKLY;COUNT=10;INTERVAL=1;BYDAY=MO;WKST=MO | "
                        "exdate=2024-03-25T08:00Z | X-PLANDORA-STATE=2");
    // The moved occurrence names the slot it replaces: RECURRENCE-ID 07:00Z is Monday 1 April at
    // 9:00 on Madrid's summer clock (UTC+2), the day after the change, while its new start at
    // 14:00Z is 16:00 on Tuesday.
    EXPECT_EQ(lines[3], "Semanal (movida) | 2024-04-02T14:00Z | 2024-04-02T15:00Z | loc= | desc='' | "
                        "transp=OPAQUE status=CONFIRMED prio=None | rid=2024-04-01T07:00Z | X-PLANDORA-STATE=2");
}

// python3-icalendar writes a zone by name without a VTIMEZONE, UTC, dates and a rule.
const char* const kWrite = R"(
import sys
from datetime import datetime, date, timedelta
import pytz
from dateutil import tz
from icalendar import Calendar, Event, Alarm, vRecur
cal = Calendar()
cal.add('prodid', '-//peer//EN'); cal.add('version', '2.0')
ny = pytz.timezone('America/New_York')
e = Event(); e.add('uid', 'p1'); e.add('summary', 'Llamada, Nueva York')
e.add('dtstart', ny.localize(datetime(2024, 3, 12, 9, 0))); e.add('dtend', ny.localize(datetime(2024, 3, 12, 9, 45)))
e.add('description', 'línea 1\nlínea 2'); cal.add_component(e)
e = Event(); e.add('uid', 'p2'); e.add('summary', 'Vacaciones')
e.add('dtstart', date(2024, 4, 8)); e.add('dtend', date(2024, 4, 13)); cal.add_component(e)
e = Event(); e.add('uid', 'p3'); e.add('summary', 'Cada martes')
e.add('dtstart', datetime(2024, 3, 26, 16, 0, tzinfo=tz.UTC)); e.add('dtend', datetime(2024, 3, 26, 17, 0, tzinfo=tz.UTC))
e.add('rrule', {'freq': 'weekly', 'count': 3, 'byday': 'TU'})
e.add('exdate', datetime(2024, 4, 2, 16, 0, tzinfo=tz.UTC))
a = Alarm(); a.add('action', 'DISPLAY'); a.add('trigger', timedelta(minutes=-10)); a.add('description', 'x')
e.add_component(a); cal.add_component(e)
sys.stdout.buffer.write(cal.to_ical())
)";

// The other direction: the writer script's output is read with Madrid as the agenda's zone,
// stored, and its March and April occurrences are listed as Madrid wall times with the reminder's
// minutes. The New York call at 9:00 on 12 March falls after the US change of 10 March (UTC-4) and
// before Madrid's (UTC+1), so 13:00Z shows as 14:00, although its zone comes only as a TZID
// without a VTIMEZONE.
TEST(ICalendarPeer, WeReadWhatPythonIcalendarWritesAtLocalTimes) {
    const ProgramResult written = runProgram("/usr/bin/python3", {"-c", kWrite}, {}, 60000, kEnvironment);
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    EventsDatabase db;
    DeclareAgendaFields(db.storage());
    EventStorageView view(db.storage());
    ICalendarContent content;
    QString error;
    // ReadICalendar fills content, and StoreICalendarEvents then stores content.events through the
    // view; both report a failure through error.
    ASSERT_TRUE(ReadICalendar(written.out.toUtf8(), db.storage(), kMadrid, content, error)) << error.toStdString();
    ASSERT_TRUE(StoreICalendarEvents(view, content.events, error)) << error.toStdString();
    QStringList seen;
    // The description's line break comes back as CRLF, which the listing turns into a slash; the
    // last field stays empty for an event without a reminder.
    for (const EventOccurrence& o : db.storage().Occurrences(At(2024, 3, 1), At(2024, 5, 1)))
        seen << QStringList{o.event->Caption(), o.start.toString("MM-dd HH:mm"), o.finish.toString("MM-dd HH:mm"),
                            o.event->value(SchedulerField::Message).toString().replace("\r\n", "/"),
                            o.event->HasOption(EventOption::Reminder)
                                ? o.event->value(SchedulerField::ReminderMinutesBeforeStart).toString()
                                : QString()}
                    .join(u'|');
    // The expected lines follow start order. Cada martes at 16:00Z is 17:00 on 26 March and 18:00
    // on 9 April, after Madrid's change on 31 March; 2 April is in EXDATE, and COUNT=3 leaves only
    // these two. Vacaciones ends at midnight at the start of 13 April, its DTEND day.
    EXPECT_EQ(seen, QStringList({"Llamada, Nueva York|03-12 14:00|03-12 14:45|línea 1/línea 2|",
                                 "Cada martes|03-26 17:00|03-26 18:00||10", "Vacaciones|04-08 00:00|04-13 00:00||",
                                 "Cada martes|04-09 18:00|04-09 19:00||10"}))
        << "a UTC series keeps its instant after Madrid's clock change; the excluded 2 April stays out";
}

// A series of another zone, written back by us: dateutil expands it in that zone and
// names the same instants the agenda shows on Madrid's clock, through both countries' changes.
const char* const kExpand = R"(
import sys
from datetime import timezone
from icalendar import Calendar
from dateutil.rrule import rrulestr
cal = Calendar.from_ical(sys.stdin.buffer.read())
for e in cal.walk('VEVENT'):
    start = e['DTSTART'].dt
    zone = start.tzinfo
    # The rule repeats the wall time of its zone; pytz zones place each one themselves.
    place = zone.localize if hasattr(zone, 'localize') else (lambda d: d.replace(tzinfo=zone))
    rule = rrulestr(e['RRULE'].to_ical().decode(), dtstart=start.replace(tzinfo=None))
    print(e['DTSTART'].to_ical().decode(), e['DTSTART'].params.get('TZID', 'Z'), e['DTEND'].to_ical().decode(),
          e['DTEND'].params.get('TZID', 'Z'))
    print(' '.join(place(d).astimezone(timezone.utc).strftime('%m-%dT%H:%MZ') for d in rule))
)";

// A New York series, given by TZID without a VTIMEZONE, is stored, listed by the agenda as
// instants, written back and expanded by dateutil in its own zone, and both lists must agree. Its
// 36 weekly Mondays run from 4 March to 4 November 2024, across the US changes of 10 March and 3
// November and Madrid's of 31 March and 27 October: 9:00 is 14:00Z on 4 March, 13:00Z on 11 March
// and 14:00Z again on 4 November.
TEST(ICalendarPeer, DateutilRepeatsOurSeriesOfAnotherZoneAtTheInstantsWeShow) {
    EventsDatabase db;
    DeclareAgendaFields(db.storage());
    EventStorageView view(db.storage());
    ICalendarContent content;
    QString error;
    ASSERT_TRUE(ReadICalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:ny\r\nSUMMARY:NY\r\n"
                              "DTSTART;TZID=America/New_York:20240304T090000\r\nDTEND;TZID=America/New_York:20240304T100000\r\n"
                              "RRULE:FREQ=WEEKLY;COUNT=36\r\n"
                              "END:VEVENT\r\nEND:VCALENDAR\r\n",
                              db.storage(), kMadrid, content, error))
        << error.toStdString();
    ASSERT_TRUE(StoreICalendarEvents(view, content.events, error)) << error.toStdString();
    QStringList shown;
    for (const EventOccurrence& o : db.storage().Occurrences(At(2024, 1, 1), At(2025, 1, 1)))
        shown << WallTimeToInstant(o.start, kMadrid).toString("MM-ddTHH:mmZ");
    // All 36 occurrences fall in 2024, so a shorter list means the agenda lists fewer than the
    // rule makes.
    ASSERT_EQ(shown.size(), 36);

    const QByteArray text = WriteICalendar(db.storage(), kMadrid, QDateTime::currentDateTimeUtc());
    const ProgramResult read = runProgram("/usr/bin/python3", {"-c", kExpand}, text, 60000, kEnvironment);
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString() << text.toStdString();
    const QStringList lines = read.out.trimmed().split(u'\n');
    // The expansion script prints two lines per VEVENT, so two lines mean the series was written
    // back as a single VEVENT.
    ASSERT_EQ(lines.size(), 2) << read.out.toStdString();
    // The written series must keep New York's wall times and TZID, not times converted to Madrid
    // or UTC.
    EXPECT_EQ(lines[0], "20240304T090000 America/New_York 20240304T100000 America/New_York");
    // dateutil repeats 9:00 in the written zone and localizes each occurrence on its own, and its
    // instants must match the agenda's one by one, in order.
    EXPECT_EQ(lines[1], shown.join(u' ')) << text.toStdString();
}

// Files as other calendar programs write them, each read twice into an empty agenda on
// Madrid's clock and listed for 2024 occurrence by occurrence: start, end and when the
// reminder rings, as instants. python3-icalendar and dateutil read the same file, counting
// an alarm's days on the calendar of the event's zone and its hours in real time, as
// iCalendar says; the alarms neither of us holds are counted on both sides.
const char* const kOccurrences = R"(
import sys
from datetime import datetime, date, timedelta, timezone
import pytz
from icalendar import Calendar
from dateutil.rrule import rrulestr

UTC = timezone.utc
LOCAL = pytz.timezone('Europe/Madrid')   # the user's zone: floating times are its wall times
LO, HI = datetime(2024, 1, 1, tzinfo=UTC), datetime(2025, 1, 1, tzinfo=UTC)
cal = Calendar.from_ical(sys.stdin.buffer.read())

def zone(t):
    return t.tzinfo or LOCAL

def wall(t):   # the wall time of `t` in its own zone
    return t.replace(tzinfo=None)

def place(naive, z):   # a wall time of zone `z` as an instant
    return z.localize(naive) if hasattr(z, 'localize') else naive.replace(tzinfo=z)

def instant(t):
    return place(t, LOCAL) if t.tzinfo is None else t

def text(t):
    if not isinstance(t, datetime): return t.isoformat()
    return instant(t).astimezone(UTC).strftime('%m-%dT%H:%MZ')

def key(t):   # an occurrence of any year
    return t.isoformat() if not isinstance(t, datetime) else instant(t).astimezone(UTC).isoformat()

# RFC 5545: a trigger's days are calendar days of the event's zone, its hours real time.
def rings(alarm, start, end):
    trigger = alarm['TRIGGER']
    t = trigger.dt
    if isinstance(t, datetime): return instant(t)
    base = end if trigger.params.get('RELATED') == 'END' else start
    sign = -1 if t < timedelta(0) else 1
    z = zone(base)
    day = place(wall(instant(base).astimezone(z)) + sign * timedelta(days=abs(t).days), z)
    return day + sign * timedelta(seconds=abs(t).seconds)

unheld = 0
def reminder(component, start, end, count):
    global unheld
    alarms = component.walk('VALARM')
    for a in alarms:
        r = rings(a, start, end)
        if r <= instant(start):
            if count: unheld += len(alarms) - 1
            return text(r)
    if count: unheld += len(alarms)
    return '-'

def end_of(c, start):
    if 'DTEND' in c: return c['DTEND'].dt
    if 'DURATION' in c: return start + c['DURATION'].dt
    return start + timedelta(days=1) if not isinstance(start, datetime) else start

def each(c, name):   # every property of that name, however many lines it takes
    return c[name] if isinstance(c.get(name), list) else [c[name]] if name in c else []

events = cal.walk('VEVENT')
moved = {}
for e in events:
    if 'RECURRENCE-ID' in e: moved[(str(e['UID']), key(e['RECURRENCE-ID'].dt))] = e
lines = []
for m in (e for e in events if 'RECURRENCE-ID' not in e):
    start = m['DTSTART'].dt
    allday = not isinstance(start, datetime)
    end = end_of(m, start)
    length = end - start if allday else instant(end) - instant(start)
    reminder(m, start, end, True)
    starts = [start]
    if 'RRULE' in m:
        rule = m['RRULE']
        if 'UNTIL' in rule and isinstance(rule['UNTIL'][0], datetime) and rule['UNTIL'][0].tzinfo:
            rule['UNTIL'] = [wall(rule['UNTIL'][0].astimezone(zone(start)))]
        first = datetime.combine(start, datetime.min.time()) if allday else wall(start)
        starts = []
        for d in rrulestr(rule.to_ical().decode(), dtstart=first):
            s = d.date() if allday else (place(d, start.tzinfo) if start.tzinfo else d)
            if (s if allday else instant(s)) >= (HI.date() if allday else HI): break
            starts.append(s)
    # RFC 5545: the recurrence set is DTSTART, the rule's and the RDATE dates, less the EXDATE ones.
    said = set(key(s) for s in starts)
    for x in each(m, 'RDATE'):
        for d in x.dts:
            s = d.dt[0] if isinstance(d.dt, tuple) else d.dt
            if allday and isinstance(s, datetime): s = s.date()
            if key(s) not in said and (s < HI.date() if allday else instant(s) < HI):
                said.add(key(s))
                starts.append(s)
    excluded = set()
    for x in each(m, 'EXDATE'):
        excluded.update(key(d.dt) for d in x.dts)
    for s in starts:
        known = (str(m['UID']), key(s))
        if known[1] in excluded: continue
        c = moved.get(known)
        if c is not None:
            s = c['DTSTART'].dt
            e = end_of(c, s)
        else:
            e = s + length if allday else (instant(s) + length).astimezone(zone(s))
        if not allday and not (LO <= instant(s) < HI): continue
        shown = c if c is not None else m
        lines.append(' '.join([text(s), text(e), '-' if allday else reminder(shown, s, e, False), str(shown.get('SUMMARY', ''))]))
for c in moved.values(): reminder(c, c['DTSTART'].dt, end_of(c, c['DTSTART'].dt), True)
print('unheld=%d' % unheld)
print('\n'.join(sorted(lines)))
)";

// A VTIMEZONE for New York with rules for both changes, summer from the second Sunday of March and
// winter from the first Sunday of November; it is placed before the events that name it by TZID.
const char* const kNewYorkZone =
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\nDTSTART:19700308T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\nDTSTART:19701101T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
// The same rules as kNewYorkZone under the zone name Windows uses, with the STANDARD block first,
// the properties in another order and rules starting in 1601.
const char* const kEasternZone =
    "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard Time\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16011104T020000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\n"
    "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010311T020000\r\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\n"
    "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// Expands to adjacent string literals, so its argument must itself be a literal such as
// "TRIGGER:-PT10M", and the result joins the neighbouring literals at compile time; it is
// undefined again after the table.
#define ALARM(trigger) "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Aviso\r\n" trigger "\r\nEND:VALARM\r\n"

// One case of the table below: name labels every failure message, and the test splices components
// between its VCALENDAR header and END:VCALENDAR.
struct ForeignFile {
    const char* name;
    QByteArray components;   // VTIMEZONEs and VEVENTs, in UTF-8
    // Handed to us in Windows-1252 without a word of it, as older programs write; dateutil
    // reads the same text in UTF-8.
    bool windows1252 = false;
};

// A daily series from 2023 to 2026 with `count` of its days (two of every three) left out
// by EXDATE, `perLine` dates a line.
QByteArray DailyWithDaysLeftOut(int count, int perLine) {
    // A floating 08:30 series of 1200 days from 1 June 2023, long enough that every date left out
    // below falls inside it: 750 dates need days up to 1124.
    QByteArray event = "BEGIN:VEVENT\r\nUID:daily-out@example.com\r\nDTSTART:20230601T083000\r\nDTEND:20230601T090000\r\n"
                       "RRULE:FREQ=DAILY;COUNT=1200\r\nSUMMARY:Diaria\r\n";
    QList<QByteArray> days;
    // day counts from 1 June 2023 and skips every multiple of 3, and ++left is always true once
    // incremented, so it only counts. Days 1, 2, 4 and 5 give 20230602, 20230603, 20230605 and
    // 20230606, and 750 dates end at day 1124.
    for (int day = 0, left = 0; left < count; ++day)
        if (day % 3 != 0 && ++left) days << QDate(2023, 6, 1).addDays(day).toString("yyyyMMdd").toLatin1() + "T083000";
    // Writes perLine dates to each EXDATE line, the last line shorter when count is not a
    // multiple: 750 dates at 30 a line make 25 lines, and at 750 a line make one.
    for (qsizetype from = 0; from < days.size(); from += perLine) event += "EXDATE:" + days.mid(from, perLine).join(',') + "\r\n";
    return event + "END:VEVENT\r\n";
}
// The alarm cases depend on the split the script makes. In the Madrid Sundays, PT12H before 9:00
// on 31 March (07:00Z) rings at 19:00Z, twelve real hours. In the change-day case, -P1D before
// 10:00 on 31 March (08:00Z) rings at 10:00 on 30 March, 09:00Z, a calendar day of 25 hours.
// -P1DT2H before 10:00 on 27 October (09:00Z) rings at 08:00Z less two hours, 06:00Z.
const ForeignFile kForeignFiles[] = {
    {"weekly in UTC all year, through both of Madrid's changes",
     "BEGIN:VEVENT\r\nUID:utc-weekly@example.com\r\nDTSTART:20240102T090000Z\r\nDTEND:20240102T100000Z\r\n"
     "RRULE:FREQ=WEEKLY;BYDAY=TU\r\nSUMMARY:Equipo\r\n" ALARM("TRIGGER:-PT10M") "END:VEVENT\r\n"},
    {"new york with its zone all year, a week left out, one moved, alarms related to the end",
     QByteArray(kNewYorkZone) +
         "BEGIN:VEVENT\r\nUID:ny-weekly@example.com\r\nDTSTART;TZID=America/New_York:20240104T090000\r\n"
         "DTEND;TZID=America/New_York:20240104T094500\r\nRRULE:FREQ=WEEKLY;BYDAY=TH;UNTIL=20241227T140000Z\r\n"
         "EXDATE;TZID=America/New_York:20240314T090000\r\nSUMMARY:Llamada NY\r\n"
         ALARM("TRIGGER;RELATED=END:-PT1H") "END:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:ny-weekly@example.com\r\nRECURRENCE-ID;TZID=America/New_York:20241031T090000\r\n"
         "DTSTART;TZID=America/New_York:20241031T113000\r\nDTEND;TZID=America/New_York:20241031T121500\r\n"
         "SUMMARY:Llamada NY movida\r\n" ALARM("TRIGGER:-PT5M") "END:VEVENT\r\n"},
    {"new york named without its zone, the last friday of each month, twelve hours before",
     "BEGIN:VEVENT\r\nUID:ny-monthly@example.com\r\nDTSTART;TZID=America/New_York:20240126T170000\r\n"
     "DTEND;TZID=America/New_York:20240126T180000\r\nRRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=12\r\n"
     "SUMMARY:Cierre\r\n" ALARM("TRIGGER:-PT12H") "END:VEVENT\r\n"},
    {"new york sundays, a day before, through both countries' spring changes",
     QByteArray(kNewYorkZone) +
         "BEGIN:VEVENT\r\nUID:ny-sundays@example.com\r\nDTSTART;TZID=America/New_York:20240303T090000\r\n"
         "DTEND;TZID=America/New_York:20240303T100000\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\nSUMMARY:Brunch\r\n"
         ALARM("TRIGGER:-P1D") "END:VEVENT\r\n"},
    {"a windows zone name, every other tuesday",
     QByteArray(kEasternZone) +
         "BEGIN:VEVENT\r\nUID:040000008200E00074C5B7101A82E008@outlook\r\n"
         "DTSTART;TZID=Eastern Standard Time:20240305T080000\r\nDTEND;TZID=Eastern Standard Time:20240305T083000\r\n"
         "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU;COUNT=22\r\nSUMMARY:Outlook\r\n" ALARM("TRIGGER:-PT15M") "END:VEVENT\r\n"},
    {"madrid sundays, twelve hours before across both changes",
     "BEGIN:VEVENT\r\nUID:madrid-sundays@example.com\r\nDTSTART;TZID=Europe/Madrid:20240303T090000\r\n"
     "DTEND;TZID=Europe/Madrid:20240303T100000\r\nRRULE:FREQ=WEEKLY;BYDAY=SU;COUNT=40\r\nSUMMARY:Misa\r\n"
     ALARM("TRIGGER:-PT12H") "END:VEVENT\r\n"},
    {"a day before, on both change days",
     "BEGIN:VEVENT\r\nUID:day-spring@example.com\r\nDTSTART;TZID=Europe/Madrid:20240331T100000\r\n"
     "DTEND;TZID=Europe/Madrid:20240331T110000\r\nSUMMARY:Primavera\r\n" ALARM("TRIGGER:-P1D") "END:VEVENT\r\n"
     "BEGIN:VEVENT\r\nUID:day-autumn@example.com\r\nDTSTART;TZID=Europe/Madrid:20241027T100000\r\n"
     "DTEND;TZID=Europe/Madrid:20241027T110000\r\nSUMMARY:Otoño\r\n" ALARM("TRIGGER:-P1DT2H") "END:VEVENT\r\n"
     "BEGIN:VEVENT\r\nUID:week-autumn@example.com\r\nDTSTART:20241030T080000Z\r\nDTEND:20241030T090000Z\r\n"
     "SUMMARY:Semana\r\n" ALARM("TRIGGER:-P1W") "END:VEVENT\r\n"},
    {"alarms at an instant, one of them two days before across the spring change",
     "BEGIN:VEVENT\r\nUID:at-utc@example.com\r\nDTSTART:20240615T120000Z\r\nDTEND:20240615T130000Z\r\n"
     "SUMMARY:Junio\r\n" ALARM("TRIGGER;VALUE=DATE-TIME:20240614T180000Z") "END:VEVENT\r\n"
     "BEGIN:VEVENT\r\nUID:at-spring@example.com\r\nDTSTART;TZID=Europe/Madrid:20240401T090000\r\n"
     "DTEND;TZID=Europe/Madrid:20240401T100000\r\nSUMMARY:Abril\r\n"
     ALARM("TRIGGER;VALUE=DATE-TIME:20240330T080000Z") "END:VEVENT\r\n"},
    {"alarms the agenda cannot hold: one after the start, and more than one",
     "BEGIN:VEVENT\r\nUID:several@example.com\r\nDTSTART:20240510T070000Z\r\nDTEND:20240510T080000Z\r\n"
     "SUMMARY:Varios\r\n" ALARM("TRIGGER:PT5M") ALARM("TRIGGER:-PT30M") ALARM("TRIGGER:-PT1H") "END:VEVENT\r\n"},
    {"a floating series with a duration across the spring change",
     "BEGIN:VEVENT\r\nUID:floating@example.com\r\nDTSTART:20240325T080000\r\nDURATION:PT45M\r\n"
     "RRULE:FREQ=DAILY;COUNT=10\r\nSUMMARY:Desayuno\r\n" ALARM("TRIGGER:-PT15M") "END:VEVENT\r\n"},
    {"days of a weekly all-day series",
     "BEGIN:VEVENT\r\nUID:allday@example.com\r\nDTSTART;VALUE=DATE:20240301\r\nDTEND;VALUE=DATE:20240302\r\n"
     "RRULE:FREQ=WEEKLY;COUNT=10\r\nSUMMARY:Mercado\r\nEND:VEVENT\r\n"},
    {"a start and four extra dates without a rule, one of them in UTC and one at another hour",
     "BEGIN:VEVENT\r\nUID:dates@example.com\r\nDTSTART;TZID=Europe/Madrid:20240304T100000\r\n"
     "DTEND;TZID=Europe/Madrid:20240304T110000\r\nRDATE;TZID=Europe/Madrid:20240311T100000,20240402T100000\r\n"
     "RDATE:20240415T080000Z\r\nRDATE;TZID=Europe/Madrid:20240520T163000\r\nSUMMARY:Visitas\r\n"
     ALARM("TRIGGER:-PT30M") "END:VEVENT\r\n"},
    {"a weekly series of four with two extra dates on one line, one of them left out",
     "BEGIN:VEVENT\r\nUID:weekly-more@example.com\r\nDTSTART:20240305T090000\r\nDTEND:20240305T093000\r\n"
     "RRULE:FREQ=WEEKLY;COUNT=4\r\nRDATE:20240307T120000,20240404T090000,20240319T090000\r\n"
     "EXDATE:20240307T120000\r\nSUMMARY:Revisión\r\nEND:VEVENT\r\n"},
    {"extra days of a yearly all-day series, and extra dates of a series of another zone",
     QByteArray("BEGIN:VEVENT\r\nUID:allday-more@example.com\r\nDTSTART;VALUE=DATE:20240110\r\nDTEND;VALUE=DATE:20240111\r\n"
                "RRULE:FREQ=YEARLY\r\nRDATE;VALUE=DATE:20240214,20240601\r\nSUMMARY:Fiesta\r\nEND:VEVENT\r\n") +
         kNewYorkZone +
         "BEGIN:VEVENT\r\nUID:ny-more@example.com\r\nDTSTART;TZID=America/New_York:20240305T090000\r\n"
         "DTEND;TZID=America/New_York:20240305T100000\r\nRRULE:FREQ=MONTHLY;COUNT=3\r\n"
         "RDATE;TZID=America/New_York:20240320T090000,20241105T090000\r\nSUMMARY:NY más\r\nEND:VEVENT\r\n"},
    {"750 days left out on one line", DailyWithDaysLeftOut(750, 750)},
    {"750 days left out over 25 lines", DailyWithDaysLeftOut(750, 30)},
    {"every day but one left out on one line", DailyWithDaysLeftOut(1, 1)},
    // Every character that tells Windows-1252 from Latin-1 (the euro, curly quotes, a dash) and
    // the accents of the program's languages.
    {"a file in Windows-1252, a series with an extra date among its events",
     "BEGIN:VEVENT\r\nUID:cp1252-single@example.com\r\nDTSTART:20240306T100000\r\nDTEND:20240306T110000\r\n"
     "SUMMARY:Reunión en la sala pequeña – “Begoña”\r\nLOCATION:Cafetería\r\nEND:VEVENT\r\n"
     "BEGIN:VEVENT\r\nUID:cp1252-weekly@example.com\r\nDTSTART:20240305T090000\r\nDTEND:20240305T093000\r\n"
     "RRULE:FREQ=WEEKLY;COUNT=3\r\nRDATE:20240402T120000\r\nSUMMARY:Cuota 30 € – Königsallee, Façade\r\n"
     "END:VEVENT\r\n",
     true},
};
#undef ALARM

// `text` as iconv writes it in Windows-1252; empty when it cannot.
QByteArray InWindows1252(const QByteArray& text) {
    // Converts through files in a temporary directory that is removed when the function returns,
    // after the result has been read.
    QTemporaryDir dir;
    const QString in = dir.filePath("utf8.ics"), out = dir.filePath("cp1252.ics");
    QFile source(in);
    // A failed open or a short write gives an empty result, which the caller asserts against.
    if (!source.open(QIODevice::WriteOnly) || source.write(text) != text.size()) return {};
    source.close();
    // iconv fails on a character Windows-1252 lacks, and that failure also gives an empty result.
    if (runProgram("iconv", {"-f", "UTF-8", "-t", "WINDOWS-1252", "-o", out, in}).exitCode != 0) return {};
    QFile encoded(out);
    return encoded.open(QIODevice::ReadOnly) ? encoded.readAll() : QByteArray();
}

// What the agenda shows for 2024, in the reference's form.
QString AgendaYear(const EventStorage& storage, int unheldAlarms) {
    // A clock fixed at 1 June 2024 UTC on Madrid's zone, handed to DueOf for every reminder, so
    // the listing does not depend on when the test runs.
    const WallClock clock(kMadrid, QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC));
    // Turns a Madrid wall time into a UTC instant in the script's 'MM-ddTHH:mmZ' form, without the
    // year, as the script's text() writes it.
    const auto instant = [](const QDateTime& wall) { return WallTimeToInstant(wall, kMadrid).toString("MM-ddTHH:mmZ"); };
    QStringList lines;
    for (const EventOccurrence& o : storage.Occurrences(At(2024, 1, 1), At(2025, 1, 1))) {
        // An all-day occurrence prints its start and finish dates and '-', since the script
        // computes no reminder for whole days.
        if (o.event->AllDay()) {
            lines << o.start.date().toString(Qt::ISODate) + u' ' + o.finish.date().toString(Qt::ISODate) + " - " +
                         o.event->Caption();
            continue;
        }
        // Any other occurrence prints its start, its end and the reminder's due instant from
        // DueOf, or '-' when the event has no reminder, as the script does when no alarm rings at
        // or before the start.
        lines << QStringList{instant(o.start), instant(o.finish),
                             o.event->HasOption(EventOption::Reminder)
                                 ? instant(SchedulerReminders::DueOf(*o.event, o.start, clock))
                                 : "-",
                             o.event->Caption()}
                     .join(u' ');
    }
    // Sorted as the script sorts its lines, so the order Occurrences returns does not matter.
    lines.sort();
    // The unheld count comes first, as the script prints it before its list, and trimming matches
    // the script's trimmed output even when no occurrence line follows.
    return (QStringLiteral("unheld=%1\n").arg(unheldAlarms) + lines.join(u'\n')).trimmed();
}

// Wraps each foreign file in a VCALENDAR, lists it for 2024 with the python script, and reads it
// twice into one fresh agenda. Both readings must list what the script lists. The second must find
// every event unchanged, replace none and add no row to EVENTOS. The reader's count of alarms not
// held must equal the script's unheld count: for each master and each moved occurrence, every
// alarm but the first one that rings at or before the start.
TEST(ICalendarPeer, FilesOfOtherProgramsShowTheOccurrencesAndRemindersOfPythonAllYearAndReadTwiceStayOnce) {
    for (const ForeignFile& file : kForeignFiles) {
        const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//peer//EN\r\n" + file.components + "END:VCALENDAR\r\n";
        // The script always reads the UTF-8 text, even for a Windows-1252 case, so both sides see
        // the same characters.
        const ProgramResult expected = runProgram("/usr/bin/python3", {"-c", kOccurrences}, text, 60000, kEnvironment);
        ASSERT_EQ(expected.exitCode, 0) << file.name << "\n" << expected.err.toStdString();
        ASSERT_GT(expected.out.count(u'\n'), 1) << file.name << ": python lists no occurrence";
        // For a Windows-1252 case the agenda gets the bytes iconv converted, and an empty result
        // means the conversion failed.
        const QByteArray given = file.windows1252 ? InWindows1252(text) : text;
        ASSERT_FALSE(given.isEmpty()) << file.name;
        EventsDatabase db;
        DeclareAgendaFields(db.storage());
        EventStorageView view(db.storage());
        int rows = 0;
        // Both readings go into the same database, so the second one meets the events the first
        // one stored.
        for (int reading = 1; reading <= 2; ++reading) {
            ICalendarContent content;
            QString error;
            ASSERT_TRUE(ReadICalendar(given, db.storage(), kMadrid, content, error)) << file.name << ": " << error.toStdString();
            // The file declares no charset, so the encoding must be recognised from the bytes
            // alone.
            EXPECT_EQ(content.readAsWindows1252, file.windows1252) << file.name;
            // No component of these files may be left out by the reader.
            EXPECT_EQ(content.leftOut, QStringList()) << file.name;
            // Taken from each reading, so the second reading must report the same number for its
            // listing to match.
            const int unheld = int(content.alarmsNotHeld.size());
            const size_t events = content.events.size();
            ICalendarStored stored;
            ASSERT_TRUE(StoreICalendarEvents(view, content.events, error, &stored)) << file.name << ": " << error.toStdString();
            // Read again, the file changes nothing: its events are found as the agenda holds them.
            EXPECT_EQ(int(stored.replaced.size()), 0) << file.name;
            // On the first reading nothing is stored yet, so nothing can be unchanged; on the
            // second reading every event read must be.
            EXPECT_EQ(stored.unchanged, reading == 1 ? 0 : int(events)) << file.name;
            EXPECT_EQ(AgendaYear(db.storage(), unheld), expected.out.trimmed()) << file.name << ", reading " << reading;
            // The row count after the first reading is the baseline the second reading must keep.
            if (reading == 1) rows = db.count("SELECT COUNT(*) FROM EVENTOS");
        }
        EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS"), rows) << file.name << ": read twice, stored once";
    }
}

// Each VEVENT of the file: its DTSTART and the occurrences dateutil repeats its rule at, as
// wall times of Madrid, where the series repeat.
const char* const kSeries = R"(
import sys
from icalendar import Calendar
from dateutil.rrule import rrulestr
cal = Calendar.from_ical(sys.stdin.buffer.read())
for e in cal.walk('VEVENT'):
    start = e['DTSTART'].dt.replace(tzinfo=None)
    rule = rrulestr(e['RRULE'].to_ical().decode(), dtstart=start)
    print(str(e['SUMMARY']) + '|' + start.strftime('%Y-%m-%d %H:%M') + '|' + ','.join(d.strftime('%Y-%m-%d %H:%M') for d in rule))
)";

// A series of each kind made on Monday 14 December 2026 at 18:00, six times: the file's
// DTSTART is its first occurrence, and another program repeats it on the agenda's days.
TEST(ICalendarPeer, EachKindOfSeriesStartsOnItsFirstOccurrenceAndRepeatsOnTheAgendasDays) {
    // One row of recurrence settings, copied field by field into RecurrenceInfo; days is a weekday
    // bit mask and stays 0 for the kinds that do not use it.
    struct Kind { const char* name; int kind; int periodicity; int dayType; int dayNumber; int days; };
    using R = RecurrenceInfo;
    // Ten kinds, each saved as a series of six from the same start; the name is also the caption,
    // and so the SUMMARY by which the script's lines are matched back to the agenda.
    const Kind kinds[] = {
        {"every 2 days", R::Daily, 2, R::Day, 1, 0},
        {"every weekday", R::Daily, 1, R::WeekDay, 1, 0},
        {"Tuesdays and Thursdays", R::Weekly, 1, R::Day, 1, (1 << 2) | (1 << 4)},
        {"every 2 weeks on Sunday", R::Weekly, 2, R::Day, 1, 1 << 0},
        {"day 20 of every month", R::Monthly, 1, R::Day, 20, 0},
        {"the last Friday of every month", R::Monthly, 1, R::Friday, 5, 0},
        {"the second weekday of every 2 months", R::Monthly, 2, R::WeekDay, 2, 0},
        {"the last weekend day of every month", R::Monthly, 1, R::WeekEndDay, 5, 0},
        {"3 March every year", R::Yearly, 3, R::Day, 3, 0},
        {"the last Sunday of October", R::Yearly, 10, R::Sunday, 5, 0},
    };
    EventsDatabase db;
    DeclareAgendaFields(db.storage());
    // Monday 14 December 2026 at 18:00 on the wall clock. A kind need not occur that day, so its
    // first occurrence can come later, as for '3 March every year', whose first should be 3 March
    // 2027.
    const QDateTime made = WallTime(QDate(2026, 12, 14), QTime(18, 0));
    for (const Kind& k : kinds) {
        SchedulerEvent series = db.storage().CreateEvent();
        series.SetCaption(QString::fromUtf8(k.name));
        series.SetTimes(made, made.addSecs(3600));
        series.SetType(EventType::Pattern);
        RecurrenceInfo info;
        info.Recurrence = k.kind;
        info.Periodicity = k.periodicity;
        info.DayType = k.dayType;
        info.DayNumber = k.dayNumber;
        info.OccurDays = k.days;
        // Six occurrences, counted from Start, the day the series was made.
        info.Count = 6;
        info.Start = made.date();
        series.SetRecurrence(info);
        ASSERT_TRUE(db.storage().Post(series)) << k.name;
    }
    QHash<QString, QStringList> agenda;
    // Six years from the start hold six occurrences even of the yearly kinds, whose last falls in
    // 2032; each caption keeps its starts in the order Occurrences yields them.
    for (const EventOccurrence& o : db.storage().Occurrences(made, made.addYears(6)))
        agenda[o.event->Caption()] << o.start.toString("yyyy-MM-dd HH:mm");

    // The script drops each DTSTART's zone, so dateutil repeats wall times in the same form as
    // these agenda strings.
    const QByteArray text = WriteICalendar(db.storage(), kMadrid, QDateTime::currentDateTimeUtc());
    const ProgramResult read = runProgram("/usr/bin/python3", {"-c", kSeries}, text, 60000, kEnvironment);
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString() << text.toStdString();
    const QStringList lines = read.out.trimmed().split(u'\n');
    // One line per kind: each series must be written as one VEVENT.
    ASSERT_EQ(lines.size(), qsizetype(std::size(kinds))) << read.out.toStdString();
    for (const QString& line : lines) {
        const QStringList parts = line.split(u'|');
        ASSERT_EQ(parts.size(), 3) << line.toStdString();
        const QStringList shown = agenda.value(parts[0]);
        // The agenda must show all six occurrences of each kind inside the window.
        ASSERT_EQ(shown.size(), 6) << parts[0].toStdString();
        // dateutil's whole expansion must equal the agenda's occurrences, day and hour.
        EXPECT_EQ(parts[2].split(u','), shown) << parts[0].toStdString();
        // DTSTART must also be the first occurrence, not the day the series was made when that day
        // is not an occurrence.
        EXPECT_EQ(parts[1], shown.front()) << parts[0].toStdString() << ": DTSTART is the first occurrence";
    }
}

}  // namespace
