// python3-icalendar is the other calendar program here: what it reads from our file is
// what another program shows, and what it writes we must read at the right times.
#include "../AgendaFixture.h"
#include "peers/RunProgram.h"
#include "platform/pim/ICalendar.h"

#include "app/QtPrinters.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "app/platform/pim/MadridZone.h"

namespace {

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
        out.append('%s=%s' % (k, e[k]))
    print(' | '.join(out))
)";

TEST(ICalendarPeer, PythonIcalendarReadsEveryPropertyOfOurExport) {
    AgendaFixture agenda;
    const QByteArray text = WriteICalendar(agenda.db.storage(), kMadrid, QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC));
    const ProgramResult read = runProgram("/usr/bin/python3", {"-c", kRead}, text, 60000, kEnvironment);
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString() << text.toStdString();
    const QStringList lines = read.out.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 4) << read.out.toStdString();
    EXPECT_EQ(lines[0],
              "Reunión, presupuesto; año 2024 | 2024-03-05T09:30Z | 2024-03-05T11:00Z | loc=Sala 2, Madrid | "
              "desc='Primera línea\\nSegunda, con coma\\n' | transp=OPAQUE status=CONFIRMED prio=1 | "
              "alarm=DISPLAY -PT15M | X-PLANDORA-CONADJUNTO=1 | X-PLANDORA-ID_CONTACTOS=7 | X-PLANDORA-LABEL=5 | "
              "X-PLANDORA-STATE=3");
    EXPECT_EQ(lines[1], "Puente | 2024-03-28 | 2024-03-30 | loc= | desc='' | transp=TRANSPARENT status=CONFIRMED prio=9 | "
                        "X-PLANDORA-STATE=0");
    // 9:00 in Madrid is 8:00 UTC before 31 March and 7:00 after it.
    EXPECT_EQ(lines[2], "Semanal | 2024-03-18T08:00Z | 2024-03-18T09:00Z | loc= | desc='' | "
                        "transp=OPAQUE status=CONFIRMED prio=None | rrule=FREQ=WEEKLY;COUNT=10;INTERVAL=1;BYDAY=MO;WKST=MO | "
                        "exdate=2024-03-25T08:00Z | X-PLANDORA-STATE=2");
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

TEST(ICalendarPeer, WeReadWhatPythonIcalendarWritesAtLocalTimes) {
    const ProgramResult written = runProgram("/usr/bin/python3", {"-c", kWrite}, {}, 60000, kEnvironment);
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    EventsDatabase db;
    DeclareAgendaFields(db.storage());
    EventStorageView view(db.storage());
    ICalendarContent content;
    QString error;
    ASSERT_TRUE(ReadICalendar(written.out.toUtf8(), db.storage(), kMadrid, content, error)) << error.toStdString();
    ASSERT_TRUE(StoreICalendarEvents(view, content.events, error)) << error.toStdString();
    QStringList seen;
    for (const EventOccurrence& o : db.storage().Occurrences(At(2024, 3, 1), At(2024, 5, 1)))
        seen << QStringList{o.event->Caption(), o.start.toString("MM-dd HH:mm"), o.finish.toString("MM-dd HH:mm"),
                            o.event->value(SchedulerField::Message).toString().replace("\r\n", "/"),
                            o.event->HasOption(EventOption::Reminder)
                                ? o.event->value(SchedulerField::ReminderMinutesBeforeStart).toString()
                                : QString()}
                    .join(u'|');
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
    print(e['DTSTART'].to_ical().decode(), e['DTSTART'].params.get('TZID', 'Z'))
    print(' '.join(place(d).astimezone(timezone.utc).strftime('%m-%dT%H:%MZ') for d in rule))
)";

TEST(ICalendarPeer, DateutilRepeatsOurSeriesOfAnotherZoneAtTheInstantsWeShow) {
    EventsDatabase db;
    DeclareAgendaFields(db.storage());
    EventStorageView view(db.storage());
    ICalendarContent content;
    QString error;
    ASSERT_TRUE(ReadICalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:ny\r\nSUMMARY:NY\r\n"
                              "DTSTART;TZID=America/New_York:20240304T090000\r\nRRULE:FREQ=WEEKLY;COUNT=36\r\n"
                              "END:VEVENT\r\nEND:VCALENDAR\r\n",
                              db.storage(), kMadrid, content, error))
        << error.toStdString();
    ASSERT_TRUE(StoreICalendarEvents(view, content.events, error)) << error.toStdString();
    QStringList shown;
    for (const EventOccurrence& o : db.storage().Occurrences(At(2024, 1, 1), At(2025, 1, 1)))
        shown << WallTimeToInstant(o.start, kMadrid).toString("MM-ddTHH:mmZ");
    ASSERT_EQ(shown.size(), 36);

    const QByteArray text = WriteICalendar(db.storage(), kMadrid, QDateTime::currentDateTimeUtc());
    const ProgramResult read = runProgram("/usr/bin/python3", {"-c", kExpand}, text, 60000, kEnvironment);
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString() << text.toStdString();
    const QStringList lines = read.out.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << read.out.toStdString();
    EXPECT_EQ(lines[0], "20240304T090000 America/New_York");
    EXPECT_EQ(lines[1], shown.join(u' ')) << text.toStdString();
}

}  // namespace
