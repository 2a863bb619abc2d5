// What the agenda writes back to a CalDAV/CardDAV server (Radicale) over an item a phone made
// (raw text PUT, as python3-caldav and python3-vobject send it): the item on the server is
// read back with python3-icalendar's content-line parser, every property with its
// parameters, and compared with the phone's own; the database is judged after the export
// and after the next import. Two desks share the calendar for birthdays, and a desk pointed
// at another calendar or address book and back is judged row by row.
#include "../AgendaFixture.h"
#include "RadicaleServer.h"
#include "peers/RunProgram.h"
#include "agenda/BirthdayEvents.h"
#include "platform/pim/ContactSync.h"
#include "platform/pim/DavStore.h"
#include "platform/pim/EventSync.h"

#include "app/QtPrinters.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include "app/platform/pim/MadridZone.h"

namespace {

// A weekly series of six Wednesdays from 1 April 2026 at 10:00 in Madrid, with what the agenda
// does not model: categories, an attendee, an address, an attachment by address, a property
// of the phone's own with a parameter, and an alarm property of its own.
const char* const kPhoneSeries =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Madrid\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\nUID:phone-series\r\nDTSTAMP:20260301T080000Z\r\n"
    "DTSTART;TZID=Europe/Madrid:20260401T100000\r\nDTEND;TZID=Europe/Madrid:20260401T110000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=6\r\nSUMMARY:Equip\r\nLOCATION:Sala 1\r\nCATEGORIES:Clients,Urgent\r\n"
    "ATTENDEE;CN=Marta Soler;ROLE=REQ-PARTICIPANT:mailto:marta@example.com\r\nURL:https://example.com/equip\r\n"
    "ATTACH:https://example.com/ordre-del-dia.pdf\r\nX-PHONE-COLOUR;X-SHADE=dark:blue\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Equip\r\nTRIGGER:-PT10M\r\nX-PHONE-ALARM:1\r\nEND:VALARM\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// The series with an occurrence the phone moved to the afternoon, with a property of its own.
const QString kPhoneSeriesMovedThere = QString::fromUtf8(kPhoneSeries).replace(
    "END:VEVENT\r\nEND:VCALENDAR",
    "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:phone-series\r\nRECURRENCE-ID;TZID=Europe/Madrid:20260422T100000\r\n"
    "DTSTAMP:20260301T080000Z\r\nDTSTART;TZID=Europe/Madrid:20260422T160000\r\nDTEND;TZID=Europe/Madrid:20260422T170000\r\n"
    "SUMMARY:Equip (tarda)\r\nX-PHONE-NOTE;X-FROM=phone:portar l'informe\r\nEND:VEVENT\r\nEND:VCALENDAR");

// A card with a structured name with a prefix, what the contact table has no column for, and
// values with parameters and parts the contact windows do not show (the address's floor).
const char* const kCardWithTitle =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:marta-soler\r\nFN:Marta Soler i Pons\r\nN:Soler i Pons;Marta;;Dra.;\r\n"
    "TITLE:Metgessa\r\nTEL;TYPE=CELL,VOICE,pref:600111222\r\nEMAIL;TYPE=INTERNET,WORK,pref:marta@example.com\r\n"
    "ADR;TYPE=WORK:;Planta 2;Calle Alcalá 100;Madrid;;28009;España\r\nREV:20260301T080000Z\r\nCATEGORIES:Clients,Urgent\r\n"
    "PHOTO;VALUE=uri:https://example.com/marta.jpg\r\nX-PHONE-NICK;X-KIND=a:Marteta\r\n"
    "item1.URL:https://marta.example.com\r\nitem1.X-ABLABEL:Web\r\nEND:VCARD\r\n";

// Every property of an item (read from the address given, or from the text given) as
// "components property;parameters:value", a changed occurrence's components named with its
// RECURRENCE-ID; the times an item is written at aside.
const char* const kProperties = R"(
import sys, urllib.request
from icalendar.parser import Contentline
source = sys.argv[1]
data = urllib.request.urlopen(source).read().decode('utf-8') if source.startswith('http') else source
lines = []
for raw in data.replace('\r\n', '\n').split('\n'):
    if raw[:1] in (' ', '\t') and lines:
        lines[-1] += raw[1:]
    elif raw.strip():
        lines.append(raw)
root = {'name': '', 'properties': [], 'children': []}
stack = [root]
for line in lines:
    name, params, value = Contentline(line).parts()
    name = name.upper()
    if name == 'BEGIN':
        stack.append({'name': value.upper(), 'properties': [], 'children': []})
        stack[-2]['children'].append(stack[-1])
    elif name == 'END':
        stack.pop()
    elif name not in ('DTSTAMP', 'LAST-MODIFIED', 'PRODID', 'REV'):
        stack[-1]['properties'].append('%s;%s:%s' % (name, ';'.join('%s=%s' % (k, params[k]) for k in sorted(params)), value))
out = []
def emit(component, path):
    rid = [p for p in component['properties'] if p.startswith('RECURRENCE-ID')]
    here = path + component['name'] + ('[%s]' % rid[0] if rid else '')
    out.extend('%s %s' % (here, p) for p in component['properties'])
    for child in component['children']:
        emit(child, here + '/')
for component in root['children']:
    emit(component, '')
print('\n'.join(sorted(out)))
)";

// The phone puts an item, as it holds it, at its UID's name.
const char* const kPhonePut = R"(
import sys, urllib.request
kind = 'text/vcard' if sys.argv[1].endswith('.vcf') else 'text/calendar'
urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=sys.argv[2].encode('utf-8'), method='PUT',
                                              headers={'Content-Type': kind}))
)";
const char* const kRaw = "import sys, urllib.request\nprint(urllib.request.urlopen(sys.argv[1]).read().decode())";
// The phone gives the item at the address another location, changing nothing else.
const char* const kMoveSeries = R"(
import sys, urllib.request
text = urllib.request.urlopen(sys.argv[1]).read().decode('utf-8').replace('LOCATION:Sala 1', 'LOCATION:Sala 3', 1)
urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=text.encode('utf-8'), method='PUT',
                                              headers={'Content-Type': 'text/calendar'}))
)";

QStringList Properties(const QString& source) {
    const ProgramResult read = runProgram("/usr/bin/python3", {"-c", kProperties, source});
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    return read.out.trimmed().split(u'\n');
}

// `properties` with each line starting with a key of `changed` replaced by its value (or
// left out, when empty), and the `added` lines; sorted as Properties() prints them.
QStringList With(QStringList properties, const QList<QPair<QString, QString>>& changed, const QStringList& added = {}) {
    for (const auto& [prefix, line] : changed) {
        const auto at = std::find_if(properties.begin(), properties.end(), [&](const QString& p) { return p.startsWith(prefix); });
        EXPECT_NE(at, properties.end()) << prefix.toStdString();
        if (at == properties.end()) continue;
        if (line.isEmpty()) properties.erase(at);
        else *at = line;
    }
    properties << added;
    std::sort(properties.begin(), properties.end());
    return properties;
}

// The same run as the window's: both ways for contacts; one direction for events.
struct Peer {
    RadicaleServer& server;
    QString collection;
    bool card;

    QString itemUrl() const {
        return server.url(collection + (card ? "marta-soler.vcf" : "phone-series.ics")).toString();
    }
    DavStore store(const QString& path = {}) const {
        return DavStore(card ? DavStore::Kind::Contacts : DavStore::Kind::Calendar,
                        server.url(path.isEmpty() ? collection : path), {}, {}, 10);
    }
};

const BirthdayCaptions kCaptions{QStringLiteral("Cumpleaños de %s"), {"Cumpleaños de %s", "%s's birthday", "%sの誕生日"}};

EventSyncOutcome RunEvents(bool import, EventsDatabase& db, CalendarStore& store) {
    EventStorageView view(db.storage());
    EventSyncOptions options;
    options.zone = kMadrid;
    options.sameHere = [&](SchedulerEvent& read) { return BirthdayEventOfItem(db.storage(), db.connection, kCaptions, read); };
    EventSyncOutcome outcome;
    QString error;
    EXPECT_TRUE((import ? ImportEvents : ExportEvents)(view, store, options, outcome, error)) << error.toStdString();
    return outcome;
}

ContactSyncOutcome RunContacts(EventsDatabase& db, CalendarStore& store) {
    ContactSyncOutcome outcome;
    QString error;
    EXPECT_TRUE(brimSyncContactData(db.connection, "SELECT * FROM CONTACTOS WHERE ParentID Is NULL", store, false, {}, error,
                                    &outcome))
        << error.toStdString();
    return outcome;
}

qint64 SeriesId(EventsDatabase& db) { return db.count("SELECT ID_EVENTOS FROM EVENTOS WHERE ICalendarUID = 'phone-series'"); }

// Writes occurrence `index` of the phone's series as changed here (or deleted) a second after the
// series was last made equal with the server, as the agenda's editor stamps it.
void ChangeOccurrence(EventsDatabase& db, int index, const QString& caption) {
    EventStorage& storage = db.storage();
    const SchedulerEvent series = *storage.GetEventByID(SeriesId(db));
    SchedulerEvent occurrence = series;
    occurrence.ID = 0;
    occurrence.SetType(EventType::Exception);
    occurrence.setValue(SchedulerField::ParentID, series.ID);
    occurrence.setValue(SchedulerField::RecurrenceIndex, index);
    occurrence.setValue(SchedulerField::RecurrenceInfo, QVariant());
    occurrence.SetTimes(series.Start().addDays(7 * index), series.Finish().addDays(7 * index));
    occurrence.SetOption(EventOption::DeletedOccurrence, caption.isEmpty());
    if (!caption.isEmpty()) occurrence.SetCaption(caption);
    const QDateTime synced = WallTimeFromValue(storage.CustomValue(series, "SyncedModificationTime"));
    storage.SetCustomValue(occurrence, "LastModificationTime", synced.addSecs(1));
    ASSERT_TRUE(storage.Post(occurrence)) << storage.lastError().toStdString();
}

enum class Change {
    Unmodelled,
    ChangedOccurrence,
    DeletedOccurrence,
    MovedSeries,
    NewCollection,
    SwitchAndBack,
    BirthdayTakenThenSaved,
    BirthdayMadeOnBothDesks,
    BirthdaySentFromBothLoserFirst,
    BirthdaySentFromBothWinnerFirst,
    BirthdaySentFromBothChangedThere,
    ValuesInTheirLines
};

struct WriteBackCase {
    const char* name;
    bool card;
    Change change;
};

const WriteBackCase kWriteBack[] = {
    {"event: properties the agenda does not model", false, Change::Unmodelled},
    {"event: an occurrence changed here while the phone changed the series", false, Change::ChangedOccurrence},
    {"event: an occurrence deleted here", false, Change::DeletedOccurrence},
    {"event: the series moved here, an occurrence the phone moved with its own property", false, Change::MovedSeries},
    {"event: a new empty calendar", false, Change::NewCollection},
    {"event: changed here while pointed at another calendar, then back", false, Change::SwitchAndBack},
    {"birthday: made on one desk, taken by the other, which then saves the contact", false, Change::BirthdayTakenThenSaved},
    {"birthday: made on both desks before the second one takes the first's", false, Change::BirthdayMadeOnBothDesks},
    {"birthday: sent from both desks, the desk whose item gives way takes first", false,
     Change::BirthdaySentFromBothLoserFirst},
    {"birthday: sent from both desks, the desk whose item stays takes first", false, Change::BirthdaySentFromBothWinnerFirst},
    {"birthday: sent from both desks, the item that gives way changed on the phone", false,
     Change::BirthdaySentFromBothChangedThere},
    {"card: properties the table does not model, N with a prefix", true, Change::Unmodelled},
    {"card: changed values keep their parameters and unseen parts", true, Change::ValuesInTheirLines},
    {"card: a new empty address book", true, Change::NewCollection},
    {"card: changed here while pointed at another address book, then back", true, Change::SwitchAndBack},
};

// Every row of a table, every column, in the order of its key.
QStringList Rows(EventsDatabase& db, const QString& table, const QString& key) {
    QStringList rows;
    QSqlQuery query(db.connection.database());
    EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, key)));
    while (query.next()) {
        QStringList cells;
        for (int i = 0; i < query.record().count(); ++i)
            cells << query.record().fieldName(i) + u'=' + query.value(i).toString();
        rows << cells.join(u'|');
    }
    return rows;
}

// A desk's contact María, saved with her birthday as the contact window saves it, after
// `others` contacts of its own, so that her key differs from desk to desk.
qint64 SaveMaria(EventsDatabase& db, int others) {
    for (int i = 0; i < others; ++i)
        EXPECT_TRUE(db.connection.execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Otro')"));
    EXPECT_TRUE(db.connection.execute("INSERT INTO CONTACTOS (Nombre, Nacimiento, VCardUID) VALUES "
                                      "('María Pérez', '1980-04-23 00:00:00', 'maria-perez')"));
    const qint64 id = db.connection.scalar("SELECT ID_CONTACTOS FROM CONTACTOS WHERE VCardUID = 'maria-perez'").toLongLong();
    EventStorageView view(db.storage());
    const SavedContact maria{QStringLiteral("María Pérez"), QDate(1980, 4, 23)};
    QString error;
    EXPECT_TRUE(KeepBirthdayEvent(view, kCaptions, id, QStringLiteral("María Pérez"), &maria, QDateTime::currentDateTime(), error))
        << error.toStdString();
    return id;
}

// The rows of a desk's birthday series of María: key of the contact, item, UID.
QStringList Birthdays(EventsDatabase& db) {
    QStringList rows;
    QSqlQuery query(db.connection.database());
    EXPECT_TRUE(query.exec("SELECT ID_CONTACTOS, SyncID, ICalendarUID, Comienzo FROM EVENTOS "
                           "WHERE Asunto = 'Cumpleaños de María Pérez' AND ParentID IS NULL"));
    while (query.next())
        rows << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                            query.value(3).toString()}
                    .join(u'|');
    return rows;
}

// How many items of a calendar are birthdays of María.
int BirthdayItems(RadicaleServer& server, const QString& path) {
    const char* const script = R"(
import sys, caldav
calendar = caldav.Calendar(client=caldav.DAVClient(sys.argv[1]), url=sys.argv[1])
print(sum('Cumpleaños de María Pérez' in event.data for event in calendar.events()))
)";
    const ProgramResult listed = runProgram("/usr/bin/python3", {"-c", script, server.url(path).toString()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    return listed.out.trimmed().toInt();
}

// The times an item says it was revised at, from its raw text.
QStringList Revisions(const QString& url) {
    const ProgramResult raw = runProgram("/usr/bin/python3", {"-c", kRaw, url});
    QStringList revisions;
    for (const QString& line : raw.out.split(u'\n'))
        if (line.startsWith("DTSTAMP") || line.startsWith("LAST-MODIFIED") || line.startsWith("REV")) revisions << line.trimmed();
    return revisions;
}

// The card changed here (`set`, stamped on `day`) and sent: the server's card is `expected`,
// and says it was revised then, once.
void SendChangedCard(EventsDatabase& db, const Peer& peer, const QString& set, const QString& day, const QStringList& expected) {
    ASSERT_TRUE(db.connection.execute(QStringLiteral("UPDATE CONTACTOS SET %1, LastModificationTime = '%2 00:00:00'").arg(set, day)));
    DavStore store = peer.store();
    EXPECT_EQ(RunContacts(db, store).sent, 1);
    EXPECT_EQ(Properties(peer.itemUrl()), expected);
    const QStringList revisions = Revisions(peer.itemUrl());
    EXPECT_EQ(revisions.filter("REV:").size(), 1);
    EXPECT_FALSE(revisions.contains("REV:20260301T080000Z")) << "a revised card says when";
}

const QString kSeries = QStringLiteral("VCALENDAR/VEVENT ");
const QString kMovedAt = QStringLiteral("VCALENDAR/VEVENT[RECURRENCE-ID;TZID=Europe/Madrid:20260408T100000] ");

}  // namespace

TEST(DavWriteBack, TheServersItemKeepsWhatTheAgendaDoesNotModel) {
    RadicaleServer server;
    ASSERT_TRUE(server.start()) << "radicale did not answer";
    int n = 0;
    for (const WriteBackCase& c : kWriteBack) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/user/case-%1/").arg(++n);
        ASSERT_TRUE(server.makeCollection(path, !c.card));
        const Peer peer{server, path, c.card};
        const QString phoneText = c.card                             ? QString::fromUtf8(kCardWithTitle)
                                  : c.change == Change::MovedSeries ? kPhoneSeriesMovedThere
                                                                    : QString::fromUtf8(kPhoneSeries);
        ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", kPhonePut, peer.itemUrl(), phoneText}).exitCode, 0);
        const QStringList phone = Properties(phoneText);
        ASSERT_GT(phone.size(), 10);

        AgendaFixture agenda;   // the agenda holds events of its own beside the phone's
        EventsDatabase& db = agenda.db;
        DavStore first = peer.store();
        if (c.card) {
            EXPECT_EQ(RunContacts(db, first).received, 1);
            EXPECT_EQ(db.connection.scalar("SELECT Nombre FROM CONTACTOS").toString(), "Marta Soler i Pons");
            EXPECT_EQ(Properties(peer.itemUrl()), phone) << "a run that changes nothing here writes nothing there";
        } else {
            const EventSyncOutcome imported = RunEvents(true, db, first);
            EXPECT_EQ(imported.created, 1);
            EXPECT_EQ(imported.attachmentsByAddress,
                      QStringList{"Equip: https://example.com/ordre-del-dia.pdf"})
                << "the agenda holds files, not addresses: the summary names it";
            ASSERT_GT(SeriesId(db), 0);
        }
        QThread::sleep(1);   // the server's times are whole seconds

        switch (c.change) {
        case Change::Unmodelled: {
            if (c.card) {
                SendChangedCard(db, peer, "Cargo = 'Cap de servei'", "2099-01-01",
                                With(phone, {{"VCARD TITLE;", "VCARD TITLE;:Cap de servei"}}));
                // A changed name keeps the parts of N it still says, the prefix with them.
                SendChangedCard(db, peer, "Nombre = 'Marta Soler i Vidal'", "2099-01-02",
                                With(phone, {{"VCARD TITLE;", "VCARD TITLE;:Cap de servei"},
                                             {"VCARD FN;", "VCARD FN;:Marta Soler i Vidal"},
                                             {"VCARD N;", "VCARD N;:Soler i Vidal;Marta;;Dra.;"}}));
            } else {
                SchedulerEvent series = *db.storage().GetEventByID(SeriesId(db));
                series.setValue(SchedulerField::Location, "Sala 7");
                db.storage().SetCustomValue(series, "LastModificationTime", WallTime(QDate(2099, 1, 1)));
                ASSERT_TRUE(db.storage().Post(series));
                DavStore store = peer.store();
                EXPECT_EQ(RunEvents(false, db, store).updated, 1);
                EXPECT_EQ(Properties(peer.itemUrl()), With(phone, {{kSeries + "LOCATION;", kSeries + "LOCATION;:Sala 7"}},
                                                           {kSeries + "SEQUENCE;:1"}));
                const QStringList revisions = Revisions(peer.itemUrl());
                EXPECT_EQ(revisions.size(), 2) << "a revised event says when: " << revisions.join(' ').toStdString();
                EXPECT_FALSE(revisions.contains("DTSTAMP:20260301T080000Z")) << revisions.join(' ').toStdString();
            }
            break;
        }
        case Change::ChangedOccurrence: {
            // Renamed here, then the phone gives the series another room: the import takes the
            // room and keeps the occurrence, which the next export sends.
            ChangeOccurrence(db, 1, "Equip (moguda)");
            QThread::sleep(2);
            ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", kMoveSeries, peer.itemUrl()}).exitCode, 0);
            DavStore imports = peer.store();
            const EventSyncOutcome imported = RunEvents(true, db, imports);
            EXPECT_EQ(imported.updated, 1);
            for (const ReplacedItem& replaced : imported.replacedHere)
                for (const ReplacedValue& value : replaced.values) EXPECT_NE(value.field, "Ocurrencia") << value.lost.toStdString();
            EXPECT_EQ(db.storage().GetEventByID(SeriesId(db))->value(SchedulerField::Location).toString(), "Sala 3");
            EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS WHERE Asunto = 'Equip (moguda)' AND RecurrenciaIndex = 1"), 1);
            DavStore exports = peer.store();
            EXPECT_EQ(RunEvents(false, db, exports).updated, 1);
            const QStringList server = Properties(peer.itemUrl());
            QStringList master;
            for (const QString& p : server)
                if (!p.contains("[RECURRENCE-ID")) master << p;
            EXPECT_EQ(master, With(phone, {{kSeries + "LOCATION;", kSeries + "LOCATION;:Sala 3"}}));
            EXPECT_TRUE(server.contains(kMovedAt + "SUMMARY;:Equip (moguda)")) << server.join('\n').toStdString();
            EXPECT_TRUE(server.contains(kMovedAt + "UID;:phone-series")) << server.join('\n').toStdString();
            DavStore quiet = peer.store();
            const EventSyncOutcome again = RunEvents(true, db, quiet);
            EXPECT_EQ(again.created + again.updated, 0) << "what went across is the same on both sides";
            break;
        }
        case Change::DeletedOccurrence: {
            ChangeOccurrence(db, 2, {});
            DavStore store = peer.store();
            EXPECT_EQ(RunEvents(false, db, store).updated, 1);
            EXPECT_EQ(Properties(peer.itemUrl()),
                      With(phone, {}, {kSeries + "EXDATE;TZID=Europe/Madrid:20260415T100000", kSeries + "SEQUENCE;:1"}));
            DavStore quiet = peer.store();
            const EventSyncOutcome again = RunEvents(true, db, quiet);
            EXPECT_EQ(again.created + again.updated, 0);
            EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS WHERE RecurrenciaIndex = 2 AND ParentID = " +
                               QString::number(SeriesId(db))),
                      1);
            break;
        }
        case Change::ValuesInTheirLines: {
            SendChangedCard(db, peer, "Direccion = 'Calle Alcalá 200', Movil = '600999888', Email = 'marta@soler.example'",
                            "2099-01-01",
                            With(phone, {{"VCARD ADR;", "VCARD ADR;TYPE=WORK:;Planta 2;Calle Alcalá 200;Madrid;;28009;España"},
                                         {"VCARD TEL;", "VCARD TEL;TYPE=['CELL', 'VOICE', 'pref']:600999888"},
                                         {"VCARD EMAIL;", "VCARD EMAIL;TYPE=['INTERNET', 'WORK', 'pref']:marta@soler.example"}}));
            break;
        }
        case Change::MovedSeries: {
            // The whole series an hour later here: the phone's afternoon occurrence is the same
            // one, at the instant it now replaces, with everything the phone wrote in it.
            SchedulerEvent series = *db.storage().GetEventByID(SeriesId(db));
            series.SetTimes(series.Start().addSecs(3600), series.Finish().addSecs(3600));
            db.storage().SetCustomValue(series, "LastModificationTime", WallTime(QDate(2099, 1, 1)));
            ASSERT_TRUE(db.storage().Post(series));
            DavStore store = peer.store();
            EXPECT_EQ(RunEvents(false, db, store).updated, 1);
            const QString was = QStringLiteral("VCALENDAR/VEVENT[RECURRENCE-ID;TZID=Europe/Madrid:20260422T100000] ");
            const QString now = QStringLiteral("VCALENDAR/VEVENT[RECURRENCE-ID;TZID=Europe/Madrid:20260422T110000] ");
            QStringList expected;
            for (QString p : phone) expected << p.replace(was, now).replace("RECURRENCE-ID;TZID=Europe/Madrid:20260422T100000",
                                                                             "RECURRENCE-ID;TZID=Europe/Madrid:20260422T110000");
            expected = With(expected, {{kSeries + "DTSTART;", kSeries + "DTSTART;TZID=Europe/Madrid:20260401T110000"},
                                       {kSeries + "DTEND;", kSeries + "DTEND;TZID=Europe/Madrid:20260401T120000"}},
                            {kSeries + "SEQUENCE;:1", now + "SEQUENCE;:1"});
            EXPECT_EQ(Properties(peer.itemUrl()), expected);
            DavStore quiet = peer.store();
            const EventSyncOutcome again = RunEvents(true, db, quiet);
            EXPECT_EQ(again.created + again.updated, 0);
            EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS WHERE Asunto = 'Equip (tarda)' AND RecurrenciaIndex = 3 AND "
                               "Comienzo = '2026-04-22 16:00:00'"),
                      1);
            break;
        }
        case Change::SwitchAndBack: {
            if (c.card) {
                // The same with contacts: the other address book takes them all, and the change
                // made here meanwhile is all that goes back to the first.
                const QString other = path.chopped(1) + "-other/";
                ASSERT_TRUE(server.makeCollection(other, false));
                DavStore second = peer.store(other);
                EXPECT_EQ(RunContacts(db, second).sent, db.count("SELECT COUNT(*) FROM CONTACTOS WHERE ParentID IS NULL"));
                QThread::sleep(1);
                ASSERT_TRUE(db.connection.execute("UPDATE CONTACTOS SET Cargo = 'Cap de servei', LastModificationTime = ?",
                                                  {WallTimeText(WallTime(QDate::currentDate(), QTime::currentTime()))}));
                DavStore changed = peer.store(other);
                EXPECT_EQ(RunContacts(db, changed).sent, 1);
                DavStore back = peer.store();
                const ContactSyncOutcome synced = RunContacts(db, back);
                EXPECT_EQ(synced.sent, 1);
                EXPECT_EQ(synced.received, 0);
                EXPECT_EQ(Properties(peer.itemUrl()), With(phone, {{"VCARD TITLE;", "VCARD TITLE;:Cap de servei"}}));
                for (const QString& to : {other, path, other}) {
                    const QStringList before = Rows(db, "CONTACTOS", "ID_CONTACTOS");
                    DavStore again = peer.store(to);
                    const ContactSyncOutcome quiet = RunContacts(db, again);
                    EXPECT_EQ(quiet.sent + quiet.received, 0) << to.toStdString();
                    EXPECT_EQ(Rows(db, "CONTACTOS", "ID_CONTACTOS"), before) << to.toStdString();
                }
                EXPECT_EQ(db.connection.scalar("SELECT Cargo FROM CONTACTOS").toString(), "Cap de servei");
                break;
            }
            // Linked to the first calendar with its own events too; pointed at a second one,
            // which takes them all; the phone's series gets another room here, sent to the second.
            const QString other = path.chopped(1) + "-other/";
            ASSERT_TRUE(server.makeCollection(other, true));
            DavStore first = peer.store();
            EXPECT_EQ(RunEvents(false, db, first).created, 3);
            DavStore second = peer.store(other);
            EXPECT_EQ(RunEvents(false, db, second).created, 4);
            QThread::sleep(1);
            SchedulerEvent series = *db.storage().GetEventByID(SeriesId(db));
            series.setValue(SchedulerField::Location, "Sala 7");
            db.storage().SetCustomValue(series, "LastModificationTime", WallTime(QDate::currentDate(), QTime::currentTime()));
            ASSERT_TRUE(db.storage().Post(series));
            DavStore changed = peer.store(other);
            EXPECT_EQ(RunEvents(false, db, changed).updated, 1);
            // Back to the first: its items did not change there since its last run, so they
            // take nothing here, and only the change made here goes there.
            const QStringList events = Rows(db, "EVENTOS", "ID_EVENTOS");
            DavStore back = peer.store();
            const EventSyncOutcome imported = RunEvents(true, db, back);
            EXPECT_EQ(imported.created + imported.updated, 0);
            EXPECT_EQ(imported.left, 1) << "the change made here, for the export to carry";
            EXPECT_EQ(Rows(db, "EVENTOS", "ID_EVENTOS"), events) << "the import changed no row";
            DavStore backOut = peer.store();
            const EventSyncOutcome exported = RunEvents(false, db, backOut);
            EXPECT_EQ(exported.created + exported.updated, 1);
            EXPECT_EQ(Properties(peer.itemUrl()),
                      With(phone, {{kSeries + "LOCATION;", kSeries + "LOCATION;:Sala 7"}}, {kSeries + "SEQUENCE;:1"}));
            // And each calendar, visited again, has nothing to give or take.
            for (const QString& to : {path, other, path}) {
                const QStringList before = Rows(db, "EVENTOS", "ID_EVENTOS");
                DavStore in = peer.store(to), out = peer.store(to);
                const EventSyncOutcome took = RunEvents(true, db, in);
                EXPECT_EQ(took.created + took.updated + took.left, 0) << to.toStdString();
                const EventSyncOutcome sent = RunEvents(false, db, out);
                EXPECT_EQ(sent.created + sent.updated + sent.left, 0) << to.toStdString();
                EXPECT_EQ(Rows(db, "EVENTOS", "ID_EVENTOS"), before) << to.toStdString();
            }
            EXPECT_EQ(db.storage().GetEventByID(SeriesId(db))->value(SchedulerField::Location).toString(), "Sala 7");
            break;
        }
        case Change::BirthdayTakenThenSaved:
        case Change::BirthdayMadeOnBothDesks: {
            // Desk A saves María and sends her birthday; desk B, where she is another row,
            // takes it (before or after saving her itself), saves her, and sends what it has.
            const qint64 onA = SaveMaria(db, 0);
            DavStore fromA = peer.store();
            EXPECT_EQ(RunEvents(false, db, fromA).created, 4);
            AgendaFixture other;
            EventsDatabase& b = other.db;
            const bool madeOnBoth = c.change == Change::BirthdayMadeOnBothDesks;
            qint64 onB = madeOnBoth ? SaveMaria(b, 2) : 0;
            DavStore intoB = peer.store();
            const EventSyncOutcome taken = RunEvents(true, b, intoB);
            EXPECT_EQ(taken.created, madeOnBoth ? 4 : 5) << "the phone's series, A's three, and the birthday when B had none";
            EXPECT_EQ(taken.updated, madeOnBoth ? 1 : 0) << "B's own birthday is the one that came";
            if (!madeOnBoth) onB = SaveMaria(b, 2);
            ASSERT_NE(onA, onB);
            const QStringList onDeskA = Birthdays(db);
            ASSERT_EQ(onDeskA.size(), 1);
            const QString item = onDeskA.front().section(u'|', 1, 1), uid = onDeskA.front().section(u'|', 2, 2);
            const QString expected = QStringList{QString::number(onB), item, uid, "1980-04-23 00:00:00"}.join(u'|');
            EXPECT_EQ(Birthdays(b), QStringList{expected}) << "one series on B, linked to B's María and to A's item";
            DavStore fromB = peer.store();
            const EventSyncOutcome sent = RunEvents(false, b, fromB);
            EXPECT_EQ(sent.created, 3) << "B's own events only";
            DavStore intoA = peer.store();
            const EventSyncOutcome back = RunEvents(true, db, intoA);
            EXPECT_EQ(back.created, 3);
            EXPECT_EQ(Birthdays(db), onDeskA);
            EXPECT_EQ(BirthdayItems(server, path), 1);
            // Deleted on B, her birthday goes with her there.
            EventStorageView view(b.storage());
            QString error;
            ASSERT_TRUE(b.connection.execute("DELETE FROM CONTACTOS WHERE ID_CONTACTOS = ?", {onB}));
            EXPECT_TRUE(KeepBirthdayEvent(view, kCaptions, onB, QStringLiteral("María Pérez"), nullptr,
                                          QDateTime::currentDateTime(), error));
            EXPECT_EQ(Birthdays(b), QStringList());
            break;
        }
        case Change::BirthdaySentFromBothLoserFirst:
        case Change::BirthdaySentFromBothWinnerFirst:
        case Change::BirthdaySentFromBothChangedThere: {
            // Desks A and B each save María and send her birthday before either takes the
            // other's: the server holds two. Both keep the item whose href comes first; the
            // desk whose own item comes second removes it, unless the phone changed it since.
            AgendaFixture other;
            EventsDatabase* desks[] = {&db, &other.db};
            const qint64 maria[] = {SaveMaria(db, 0), SaveMaria(other.db, 2)};
            for (EventsDatabase* desk : desks) {
                DavStore out = peer.store();
                EXPECT_EQ(RunEvents(false, *desk, out).created, 4) << "three events and the birthday";
            }
            EXPECT_EQ(BirthdayItems(server, path), 2);
            QString items[2];
            for (int d = 0; d < 2; ++d) {
                const QStringList rows = Birthdays(*desks[d]);
                ASSERT_EQ(rows.size(), 1);
                items[d] = rows.front().section(u'|', 1, 1);
            }
            const int loser = items[0] < items[1] ? 1 : 0, winner = 1 - loser;
            const bool changedThere = c.change == Change::BirthdaySentFromBothChangedThere;
            if (changedThere) {
                const char* const note = R"(
import sys, urllib.request
text = urllib.request.urlopen(sys.argv[1]).read().decode('utf-8').replace('END:VEVENT', 'DESCRIPTION:Flors\r\nEND:VEVENT', 1)
urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=text.encode('utf-8'), method='PUT',
                                              headers={'Content-Type': 'text/calendar'}))
)";
                QThread::sleep(1);
                ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", note, server.url(items[loser]).toString()}).exitCode, 0);
            }
            const QStringList caption{"Cumpleaños de María Pérez"};
            const int order[2] = {c.change == Change::BirthdaySentFromBothWinnerFirst ? winner : loser,
                                  c.change == Change::BirthdaySentFromBothWinnerFirst ? loser : winner};
            for (const int d : order) {
                DavStore in = peer.store();
                const EventSyncOutcome taken = RunEvents(true, *desks[d], in);
                const bool loserGone = d == winner && order[0] == loser && !changedThere;
                EXPECT_EQ(taken.madeTwiceMerged, d == loser && !changedThere ? caption : QStringList()) << d;
                EXPECT_EQ(taken.madeTwiceKept, d == loser && changedThere ? caption : QStringList()) << d;
                EXPECT_EQ(taken.madeTwiceLeft, d == winner && !loserGone ? caption : QStringList()) << d;
            }
            EXPECT_EQ(BirthdayItems(server, path), changedThere ? 2 : 1) << "as the phone lists the calendar";
            for (int d = 0; d < 2; ++d) {
                const QString linked = QStringList{QString::number(maria[d]), items[changedThere && d == loser ? loser : winner]}
                                           .join(u'|');
                QStringList linkedRows;
                for (const QString& row : Birthdays(*desks[d]))
                    if (row.section(u'|', 0, 0) == QString::number(maria[d])) linkedRows << row.section(u'|', 0, 1);
                EXPECT_EQ(linkedRows, QStringList{linked}) << "one series of her own on desk " << d;
                EXPECT_EQ(Birthdays(*desks[d]).size(), changedThere && d == loser ? 2 : 1)
                    << "the other desk's, apart, only where the phone's change keeps both";
            }
            if (changedThere) {
                EXPECT_TRUE(Properties(server.url(items[loser]).toString()).contains(kSeries + "DESCRIPTION;:Flors"));
            }
            EXPECT_EQ(Properties(peer.itemUrl()), phone) << "the phone's own item is untouched";
            // Settled: nothing more goes either way, and nothing more is said.
            for (EventsDatabase* desk : desks) {
                DavStore in = peer.store(), out = peer.store();
                const EventSyncOutcome took = RunEvents(true, *desk, in);
                EXPECT_EQ(took.created + took.updated + took.madeTwiceMerged.size() + took.madeTwiceKept.size(), 0);
                const EventSyncOutcome sent = RunEvents(false, *desk, out);
                EXPECT_EQ(sent.created + sent.updated, 0);
            }
            // A contact deleted on a desk takes her birthday with her there.
            for (int d = 0; d < 2; ++d) {
                EventStorageView view(desks[d]->storage());
                QString error;
                ASSERT_TRUE(desks[d]->connection.execute("DELETE FROM CONTACTOS WHERE ID_CONTACTOS = ?", {maria[d]}));
                EXPECT_TRUE(KeepBirthdayEvent(view, kCaptions, maria[d], QStringLiteral("María Pérez"), nullptr,
                                              QDateTime::currentDateTime(), error));
                EXPECT_EQ(Birthdays(*desks[d]).filter(QRegularExpression(QStringLiteral("^%1\\|").arg(maria[d]))), QStringList()) << d;
            }
            break;
        }
        case Change::NewCollection: {
            // The set-up now points at a new, empty collection: it receives everything as new,
            // nothing is called deleted on either side, and going back finds every item again.
            const QString other = path.chopped(1) + "-new/";
            ASSERT_TRUE(server.makeCollection(other, !c.card));
            const int rows = c.card ? db.count("SELECT COUNT(*) FROM CONTACTOS WHERE ParentID IS NULL")
                                    : db.count("SELECT COUNT(*) FROM EVENTOS WHERE ParentID IS NULL");
            for (int round = 0; round < 2; ++round) {
                const QString to = round == 0 ? other : path;
                DavStore store = peer.store(to);
                if (c.card) {
                    const ContactSyncOutcome synced = RunContacts(db, store);
                    if (round == 0) {
                        EXPECT_EQ(synced.sent, rows);
                    }
                    EXPECT_EQ(synced.received, 0) << to.toStdString();
                    EXPECT_EQ(synced.deletedThere, QStringList()) << to.toStdString();
                    EXPECT_EQ(synced.deletedHere, QStringList()) << to.toStdString();
                } else {
                    const EventSyncOutcome exported = RunEvents(false, db, store);
                    EXPECT_EQ(exported.created, round == 0 ? rows : 3) << to.toStdString();
                    EXPECT_EQ(exported.deletedThere, QStringList()) << to.toStdString();
                    EXPECT_EQ(exported.deletedHere, QStringList()) << to.toStdString();
                    DavStore back = peer.store(to);
                    const EventSyncOutcome imported = RunEvents(true, db, back);
                    EXPECT_EQ(imported.created, 0) << to.toStdString();
                    EXPECT_EQ(imported.deletedThere, QStringList()) << to.toStdString();
                    EXPECT_EQ(imported.deletedHere, QStringList()) << to.toStdString();
                }
            }
            EXPECT_EQ(Properties(peer.itemUrl()), phone) << "the first collection's item is the phone's still";
            EXPECT_EQ(Properties(server.url(other + (c.card ? "marta-soler.vcf" : "phone-series.ics")).toString()).size() > 5,
                      true);
            const int afterRows = c.card ? db.count("SELECT COUNT(*) FROM CONTACTOS WHERE ParentID IS NULL")
                                         : db.count("SELECT COUNT(*) FROM EVENTOS WHERE ParentID IS NULL");
            EXPECT_EQ(afterRows, rows) << "nothing came in twice";
            break;
        }
        }
    }
}
