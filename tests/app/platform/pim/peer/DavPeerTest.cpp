// The agenda and the contacts kept in step with a real CalDAV/CardDAV server (Radicale),
// with python3-caldav and python3-vobject on the other side: what we write they read,
// what they change we take, what we edit reaches them under the UID it was made with,
// an edit on both sides takes theirs (events and contacts), a change on both sides since
// the last run keeps the newer and is named, an item the server refuses is
// said with its reason while the rest go on, a run with nothing changed only lists, a
// wrong password is refused with its reason, and a server killed part-way costs nothing.
#include "../AgendaFixture.h"
#include "RadicaleServer.h"
#include "peers/RunProgram.h"
#include "platform/pim/ContactSync.h"
#include "platform/pim/DavStore.h"
#include "platform/pim/EventSync.h"

#include "app/QtPrinters.h"

#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include "app/platform/pim/MadridZone.h"

#include <functional>
#include <utility>

namespace {

const QString kCalendar = QStringLiteral("/user/cal/");
const QString kContacts = QStringLiteral("/user/contacts/");
const QString kContactsSql = QStringLiteral("SELECT * FROM CONTACTOS WHERE ParentID Is NULL");

using Direction = bool (*)(EventStorageView&, CalendarStore&, const EventSyncOptions&, EventSyncOutcome&, QString&);

struct SyncRun {
    bool ok = false;
    EventSyncOutcome outcome;
    QString error;
};

SyncRun Sync(Direction direction, EventsDatabase& db, CalendarStore& store, const std::function<void(int)>& progress = {},
             const QTimeZone& zone = kMadrid) {
    SyncRun run;
    EventStorageView view(db.storage());
    EventSyncOptions options;
    options.zone = zone;
    options.progress = [&](int done, int) {
        if (progress) progress(done);
    };
    run.ok = direction(view, store, options, run.outcome, run.error);
    return run;
}

ProgramResult Python(const char* script, const QStringList& arguments) {
    return runProgram(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + arguments);
}

// python3-caldav pointed at the server's root: the summaries of the calendar's events.
const char* const kSummaries = R"(
import sys, caldav
client = caldav.DAVClient(url=sys.argv[1])
cal = caldav.Calendar(client=client, url=sys.argv[1] + sys.argv[2].lstrip('/'))
print('|'.join(sorted(str(e.vobject_instance.vevent.summary.value) for e in cal.events())))
)";

// python3-icalendar reads each item as the server hands it out; a date-time line that
// carries a TZID and a UTC "Z" at once is printed.
const char* const kZonedUtcLines = R"(
import sys, caldav, icalendar
client = caldav.DAVClient(url=sys.argv[1])
cal = caldav.Calendar(client=client, url=sys.argv[1] + sys.argv[2].lstrip('/'))
for e in cal.events():
    icalendar.Calendar.from_ical(e.data)
    for line in icalendar.parser.Contentlines.from_ical(e.data):
        if line:
            name, params, value = line.parts()
            if 'TZID' in params and any(v.endswith('Z') for v in value.split(',')):
                print(line)
)";

// The other side renames an event, as a phone would.
const char* const kRename = R"(
import sys, caldav
client = caldav.DAVClient(url=sys.argv[1])
cal = caldav.Calendar(client=client, url=sys.argv[1] + sys.argv[2].lstrip('/'))
for e in cal.events():
    if e.vobject_instance.vevent.summary.value == sys.argv[3]:
        e.vobject_instance.vevent.summary.value = sys.argv[4]
        e.save()
)";

// An event made on the other side, as a phone would.
const char* const kPhoneEvent = R"(
import sys, caldav
client = caldav.DAVClient(url=sys.argv[1])
cal = caldav.Calendar(client=client, url=sys.argv[1] + sys.argv[2].lstrip('/'))
cal.save_event(u"""BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//phone//EN
BEGIN:VEVENT
UID:made-on-the-phone
DTSTAMP:20240501T080000Z
DTSTART:20240510T070000Z
DTEND:20240510T080000Z
SUMMARY:Del tel\u00e9fono
END:VEVENT
END:VCALENDAR
""")
)";

// Every event of the calendar as UID=summary@location.
const char* const kEvents = R"(
import sys, caldav
client = caldav.DAVClient(url=sys.argv[1])
cal = caldav.Calendar(client=client, url=sys.argv[1] + sys.argv[2].lstrip('/'))
def shown(v):
    return '%s=%s@%s' % (v.uid.value, v.summary.value, v.location.value if hasattr(v, 'location') else '')
print('|'.join(sorted(shown(e.vobject_instance.vevent) for e in cal.events())))
)";

// A card made on the other side with a family name (and a UID of the caller's), and what
// a card says of its name.
const char* const kPhoneCard = R"(
import sys, urllib.request, vobject
c = vobject.vCard()
c.add('uid').value = sys.argv[2] if len(sys.argv) > 2 else 'pedro-del-telefono'
c.add('fn').value = 'Pedro G\u00f3mez'
c.add('n').value = vobject.vcard.Name(family='G\u00f3mez', given='Pedro')
t = c.add('tel'); t.value = '611000000'; t.type_param = 'CELL'
urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=c.serialize().encode('utf-8'), method='PUT',
                                              headers={'Content-Type': 'text/vcard'}))
)";
const char* const kCardName = R"(
import sys, urllib.request, vobject
card = vobject.readOne(urllib.request.urlopen(sys.argv[1]).read().decode('utf-8'))
print('|'.join([card.uid.value, card.fn.value, card.n.value.family, card.n.value.given, card.tel.value]))
)";

// The names of the items that gave way.
QStringList Names(const QList<ReplacedItem>& items) {
    QStringList names;
    for (const ReplacedItem& item : items) names << item.name;
    return names;
}

bool HasValue(const ReplacedItem& item, const QString& field, const QString& lost) {
    return std::any_of(item.values.begin(), item.values.end(),
                       [&](const ReplacedValue& value) { return value.field == field && value.lost == lost; });
}

// Stamps the event as edited here after every run.
void EditHere(EventsDatabase& db, qint64 id, const QString& location) {
    EventStorage& storage = db.storage();
    SchedulerEvent event = *storage.GetEventByID(id);
    event.setValue(SchedulerField::Location, location);
    storage.SetCustomValue(event, "LastModificationTime", WallTime(QDate(2099, 1, 1)));
    ASSERT_TRUE(storage.Post(event)) << storage.lastError().toStdString();
}

// A card read with python3-vobject, and written back with another mobile number.
const char* const kCard = R"(
import sys, urllib.request, vobject
url = sys.argv[1]
card = vobject.readOne(urllib.request.urlopen(url).read().decode('utf-8'))
print(card.fn.value + '|' + ','.join(sorted(t.value for t in card.tel_list)))
if len(sys.argv) > 2:
    for t in card.tel_list:
        if 'CELL' in t.params.get('TYPE', []):
            t.value = sys.argv[2]
    urllib.request.urlopen(urllib.request.Request(url, data=card.serialize().encode('utf-8'), method='PUT',
                                                  headers={'Content-Type': 'text/vcard'}))
)";

// A collection as the run reaches it, with the phone acting on the first item right after the
// run listed them.
class RacedStore : public DavStore {
public:
    RacedStore(Kind kind, const QUrl& collection, std::function<void(const QString& entryId)> race)
        : DavStore(kind, collection, {}, {}, 10), race_(std::move(race)) {}
    bool List(std::vector<PimItem>& items, QString& error) override {
        if (!DavStore::List(items, error)) return false;
        if (race_ && !items.empty()) std::exchange(race_, {})(items.front().entryId);
        return true;
    }

private:
    std::function<void(const QString&)> race_;
};

// The phone deletes the item at the address given.
const char* const kDelete = "import sys, urllib.request\nurllib.request.urlopen(urllib.request.Request(sys.argv[1], method='DELETE'))";

class DavPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << "radicale did not answer";
        ASSERT_TRUE(server.makeCollection(kCalendar, true));
        ASSERT_TRUE(server.makeCollection(kContacts, false));
    }
    DavStore calendar() { return DavStore(DavStore::Kind::Calendar, server.url(kCalendar), {}, {}, 10); }
    RadicaleServer server;
};

TEST_F(DavPeer, EventsGoBothWaysAndARunWithNothingChangedOnlyLists) {
    AgendaFixture agenda;
    DavStore store = calendar();
    SyncRun exported = Sync(ExportEvents, agenda.db, store);
    ASSERT_TRUE(exported.ok) << exported.error.toStdString();
    EXPECT_EQ(exported.outcome.created, 3);
    EXPECT_EQ(agenda.db.count("SELECT COUNT(*) FROM EVENTOS WHERE SyncID = '/user/cal/' || ICalendarUID || '.ics'"), 3);
    const ProgramResult read = Python(kSummaries, {server.url("/").toString(), kCalendar});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_EQ(read.out.trimmed(), QStringLiteral("Puente|Reunión, presupuesto; año 2024|Semanal"));

    // Renamed on the other side a second later: the import takes it, and only it.
    QThread::sleep(1);
    ASSERT_EQ(Python(kRename, {server.url("/").toString(), kCalendar, "Puente", "Puente de marzo"}).exitCode, 0);
    DavStore again = calendar();
    SyncRun imported = Sync(ImportEvents, agenda.db, again);
    ASSERT_TRUE(imported.ok) << imported.error.toStdString();
    EXPECT_EQ(imported.outcome.updated, 1);
    EXPECT_EQ(imported.outcome.created, 0);
    EXPECT_EQ(again.requestCount("REPORT"), 1) << "changed items come in one multiget";
    EXPECT_EQ(agenda.db.count("SELECT COUNT(*) FROM EVENTOS WHERE Asunto = 'Puente de marzo'"), 1);

    for (Direction direction : {Direction(ImportEvents), Direction(ExportEvents)}) {
        DavStore quiet = calendar();
        SyncRun run = Sync(direction, agenda.db, quiet);
        ASSERT_TRUE(run.ok) << run.error.toStdString();
        EXPECT_EQ(run.outcome.created + run.outcome.updated, 0);
        EXPECT_EQ(quiet.requestCount("PROPFIND"), 1);
        EXPECT_EQ(quiet.requestCount("REPORT") + quiet.requestCount("PUT") + quiet.requestCount("GET"), 0);
    }
}

// The agenda's zone is UTC under one of its names, or one with clock changes of its own.
TEST_F(DavPeer, NoDateTimeCarriesBothAZoneAndUtc) {
    int n = 0;
    for (const char* zone : {"Etc/UTC", "UTC", "Europe/Madrid"}) {
        const QString collection = QStringLiteral("/user/cal-%1/").arg(++n);
        ASSERT_TRUE(server.makeCollection(collection, true));
        AgendaFixture agenda;
        DavStore store(DavStore::Kind::Calendar, server.url(collection), {}, {}, 10);
        SyncRun exported = Sync(ExportEvents, agenda.db, store, {}, QTimeZone(zone));
        ASSERT_TRUE(exported.ok) << zone << ": " << exported.error.toStdString();
        EXPECT_EQ(exported.outcome.created, 3) << zone;
        const ProgramResult read = Python(kZonedUtcLines, {server.url("/").toString(), collection});
        EXPECT_EQ(read.exitCode, 0) << zone << ": " << read.err.toStdString();
        EXPECT_EQ(read.out, QString()) << zone;
    }
}

TEST_F(DavPeer, ContactsGoBothWaysThroughTheAddressBook) {
    EventsDatabase db;
    ASSERT_TRUE(db.connection.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Movil, Telefono, LastModificationTime) "
                                      "VALUES (1, 'Ana Ruiz', '600000001', '910000001', '2024-03-01 10:00:00')"));
    ASSERT_TRUE(db.connection.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, ParentID, Nombre) VALUES (2, 1, 'Adicional')"));
    const auto sync = [&](DavStore& store) {
        QString error;
        EXPECT_TRUE(brimSyncContactData(db.connection, kContactsSql, store, false, {}, error)) << error.toStdString();
    };
    DavStore first(DavStore::Kind::Contacts, server.url(kContacts), {}, {}, 10);
    sync(first);
    const QString href = db.connection.scalar("SELECT EntryID FROM CONTACTOS WHERE ID_CONTACTOS = 1").toString();
    EXPECT_EQ(href, "/user/contacts/" + db.connection.scalar("SELECT VCardUID FROM CONTACTOS WHERE ID_CONTACTOS = 1").toString() +
                        ".vcf");
    EXPECT_TRUE(db.connection.scalar("SELECT EntryID FROM CONTACTOS WHERE ID_CONTACTOS = 2").toString().isEmpty());

    QThread::sleep(1);
    const ProgramResult card = Python(kCard, {server.url(href).toString(), "677777777"});
    ASSERT_EQ(card.exitCode, 0) << card.err.toStdString();
    EXPECT_EQ(card.out.trimmed(), "Ana Ruiz|600000001,910000001");
    DavStore second(DavStore::Kind::Contacts, server.url(kContacts), {}, {}, 10);
    sync(second);
    EXPECT_EQ(db.connection.scalar("SELECT Movil FROM CONTACTOS WHERE ID_CONTACTOS = 1").toString(), "677777777");

    DavStore quiet(DavStore::Kind::Contacts, server.url(kContacts), {}, {}, 10);
    sync(quiet);
    EXPECT_EQ(quiet.requestCount("PROPFIND"), 1);
    EXPECT_EQ(quiet.requestCount("REPORT") + quiet.requestCount("PUT") + quiet.requestCount("GET"), 0);
}

// Edits of an exported event and of one made on the phone reach the server, each under
// the UID it was made with, and a rerun has nothing to send.
TEST_F(DavPeer, ALocalEditReachesTheServerUnderTheItemsOwnUid) {
    AgendaFixture agenda;
    DavStore first = calendar();
    ASSERT_TRUE(Sync(ExportEvents, agenda.db, first).ok);
    ASSERT_EQ(Python(kPhoneEvent, {server.url("/").toString(), kCalendar}).exitCode, 0);
    DavStore second = calendar();
    SyncRun imported = Sync(ImportEvents, agenda.db, second);
    ASSERT_TRUE(imported.ok) << imported.error.toStdString();
    ASSERT_EQ(imported.outcome.created, 1);
    const qint64 phone = agenda.db.count("SELECT ID_EVENTOS FROM EVENTOS WHERE ICalendarUID = 'made-on-the-phone'");
    ASSERT_GT(phone, 0);
    const QString meetingUid =
        agenda.db.connection.scalar("SELECT ICalendarUID FROM EVENTOS WHERE ID_EVENTOS = ?", {agenda.meeting.ID}).toString();

    EditHere(agenda.db, agenda.meeting.ID, "Sala 9");
    EditHere(agenda.db, phone, "Oficina");
    DavStore third = calendar();
    SyncRun exported = Sync(ExportEvents, agenda.db, third);
    ASSERT_TRUE(exported.ok) << exported.error.toStdString();
    EXPECT_EQ(exported.outcome.refused, QStringList());
    EXPECT_EQ(exported.outcome.updated, 2);
    EXPECT_EQ(third.requestCount("GET"), 0) << "the items to update are read together";
    EXPECT_EQ(third.requestCount("REPORT"), 1);
    const ProgramResult read = Python(kEvents, {server.url("/").toString(), kCalendar});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_TRUE(read.out.contains("made-on-the-phone=Del teléfono@Oficina")) << read.out.toStdString();
    EXPECT_TRUE(read.out.contains(meetingUid + "=Reunión, presupuesto; año 2024@Sala 9")) << read.out.toStdString();

    DavStore rerun = calendar();
    SyncRun again = Sync(ExportEvents, agenda.db, rerun);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.outcome.created + again.outcome.updated + again.outcome.refused.size(), 0);
}

// Deleted on the phone between the run's listing and its reading of the items to update: the
// batch's one read fails, each is read alone, and only the deleted one is left out, named.
TEST_F(DavPeer, AnItemDeletedThereWhileTheRunReadsItIsLeftOutAlone) {
    AgendaFixture agenda;
    DavStore first = calendar();
    ASSERT_TRUE(Sync(ExportEvents, agenda.db, first).ok);
    for (const qint64 id : {agenda.meeting.ID, agenda.holiday.ID, agenda.weekly.ID}) EditHere(agenda.db, id, "Sala 9");
    QString deleted;
    RacedStore store(DavStore::Kind::Calendar, server.url(kCalendar), [&](const QString& entryId) {
        deleted = entryId;
        ASSERT_EQ(Python(kDelete, {server.url(entryId).toString()}).exitCode, 0);
    });
    SyncRun run = Sync(ExportEvents, agenda.db, store);
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_EQ(run.outcome.updated, 2);
    ASSERT_EQ(run.outcome.unreadable.size(), 1);
    EXPECT_TRUE(run.outcome.unreadable[0].contains(deleted)) << run.outcome.unreadable[0].toStdString();
    EXPECT_EQ(run.outcome.refused, QStringList());
}

// Renamed on the phone while edited here, between our listing and our update: the server
// keeps its copy and the agenda takes it.
TEST_F(DavPeer, AnEditOnBothSidesTakesTheServersCopy) {
    AgendaFixture agenda;
    DavStore first = calendar();
    ASSERT_TRUE(Sync(ExportEvents, agenda.db, first).ok);
    EditHere(agenda.db, agenda.holiday.ID, "Playa");
    ASSERT_LT(agenda.meeting.ID, agenda.holiday.ID) << "the holiday is sent after the meeting";
    DavStore second = calendar();
    SyncRun raced = Sync(ExportEvents, agenda.db, second, [&](int done) {
        if (done == 1) {
            ASSERT_EQ(Python(kRename, {server.url("/").toString(), kCalendar, "Puente", "Puente de marzo"}).exitCode, 0);
        }
    });
    ASSERT_TRUE(raced.ok) << raced.error.toStdString();
    EXPECT_EQ(raced.outcome.taken, 1);
    EXPECT_EQ(raced.outcome.refused, QStringList());
    ASSERT_EQ(raced.outcome.replacedHere.size(), 1) << "the edit here gave way, and is named with what it held";
    EXPECT_EQ(raced.outcome.replacedHere[0].name, "Puente de marzo");
    EXPECT_TRUE(HasValue(raced.outcome.replacedHere[0], "Ubicación", "Playa"));
    EXPECT_EQ(agenda.db.storage().GetEventByID(agenda.holiday.ID)->Caption(), "Puente de marzo");
    const ProgramResult read = Python(kSummaries, {server.url("/").toString(), kCalendar});
    EXPECT_EQ(read.out.trimmed(), QStringLiteral("Puente de marzo|Reunión, presupuesto; año 2024|Semanal"));
    DavStore quiet = calendar();
    SyncRun after = Sync(ExportEvents, agenda.db, quiet);
    EXPECT_EQ(after.outcome.created + after.outcome.updated, 0) << "the taken copy is the event's own now";
}

// A card made on the phone with a family name, edited here: the name arrives whole and
// the edit goes back under the card's own UID.
TEST_F(DavPeer, AContactFromThePhoneKeepsItsNameAndTakesALocalEdit) {
    EventsDatabase db;
    const QUrl card = server.url(kContacts + "pedro.vcf");
    ASSERT_EQ(Python(kPhoneCard, {card.toString()}).exitCode, 0);
    const auto sync = [&] {
        DavStore store(DavStore::Kind::Contacts, server.url(kContacts), {}, {}, 10);
        QString error;
        ContactSyncOutcome outcome;
        EXPECT_TRUE(brimSyncContactData(db.connection, kContactsSql, store, false, {}, error, &outcome))
            << error.toStdString();
        EXPECT_EQ(outcome.refused, QStringList());
        return outcome;
    };
    EXPECT_EQ(sync().received, 1);
    EXPECT_EQ(db.connection.scalar("SELECT Nombre FROM CONTACTOS").toString(), "Pedro Gómez");
    ASSERT_TRUE(db.connection.execute(
        "UPDATE CONTACTOS SET Movil = '622000000', LastModificationTime = '2099-01-01 00:00:00'"));
    EXPECT_EQ(sync().sent, 1);
    const ProgramResult read = Python(kCardName, {card.toString()});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_EQ(read.out.trimmed(), "pedro-del-telefono|Pedro Gómez|Gómez|Pedro|622000000");
}

// Two cards from the phone, both edited here; the phone changes the second between our
// listing and our update: the server keeps its copy and the contact takes it.
TEST_F(DavPeer, AContactEditedOnBothSidesTakesTheServersCopy) {
    EventsDatabase db;
    for (const char* name : {"pedro", "lucia"})
        ASSERT_EQ(Python(kPhoneCard, {server.url(kContacts + name + ".vcf").toString(), name}).exitCode, 0);
    const auto sync = [&](DavStore&& store) {
        QString error;
        ContactSyncOutcome outcome;
        EXPECT_TRUE(brimSyncContactData(db.connection, kContactsSql, store, false, {}, error, &outcome)) << error.toStdString();
        return outcome;
    };
    EXPECT_EQ(sync(DavStore(DavStore::Kind::Contacts, server.url(kContacts), {}, {}, 10)).received, 2);
    ASSERT_TRUE(db.connection.execute("UPDATE CONTACTOS SET Movil = '622000000', LastModificationTime = '2099-01-01 00:00:00'"));
    QString raced;
    // The phone changes the first card right after the run listed them: the run's update meets a newer one.
    const ContactSyncOutcome outcome = sync(RacedStore(DavStore::Kind::Contacts, server.url(kContacts), [&](const QString& entryId) {
        raced = entryId;
        ASSERT_EQ(Python(kCard, {server.url(raced).toString(), "699999999"}).exitCode, 0);
    }));
    ASSERT_FALSE(raced.isEmpty());
    EXPECT_EQ(outcome.sent, 1);
    EXPECT_EQ(outcome.received, 1) << "the raced card came back in";
    ASSERT_EQ(outcome.replacedHere.size(), 1);
    EXPECT_TRUE(HasValue(outcome.replacedHere[0], "Móvil", "622000000"));
    EXPECT_EQ(outcome.refused, QStringList());
    EXPECT_EQ(db.connection.scalar("SELECT Movil FROM CONTACTOS WHERE EntryID = ?", {raced}).toString(), "699999999");
    const ProgramResult read = Python(kCardName, {server.url(raced).toString()});
    EXPECT_TRUE(read.out.trimmed().endsWith("|699999999")) << read.out.toStdString();
}

// Blocks until the clock has passed `second`: the server keeps its times in whole seconds,
// and a change made in the second of the last run looks to it like none.
void WaitForSecondAfter(qint64 second) {
    while (QDateTime::currentSecsSinceEpoch() <= second) QThread::msleep(20);
}

// One event and one contact synchronised, then changed here, there, or on both sides
// (here older or newer): the newer change wins, the other side's copy follows it, and
// only an item changed on both sides is named, with the side whose change gave way.
struct BothSidesCase {
    const char* name;
    bool here;
    bool there;
    bool hereNewer;   // when both changed
};
const BothSidesCase kBothSides[] = {
    {"here", true, false, true},
    {"there", false, true, false},
    {"both, here newer", true, true, true},
    {"both, there newer", true, true, false},
};

TEST_F(DavPeer, AChangeOnBothSidesKeepsTheNewerAndNamesTheItemWithTheSideThatGaveWay) {
    for (const BothSidesCase& c : kBothSides) {
        SCOPED_TRACE(c.name);
        RadicaleServer own;
        ASSERT_TRUE(own.start() && own.makeCollection(kCalendar, true) && own.makeCollection(kContacts, false));
        EventsDatabase db;
        DeclareAgendaFields(db.storage());
        SchedulerEvent event = db.storage().CreateEvent();
        event.SetCaption("Reunión");
        event.SetTimes(At(2024, 3, 5, 10), At(2024, 3, 5, 11));
        event.setValue(SchedulerField::Location, "Sala 1");
        ASSERT_TRUE(db.storage().Post(event));
        ASSERT_TRUE(db.connection.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Movil) VALUES (1, 'Ana Ruiz', '600000000')"));
        DavStore calendarStore(DavStore::Kind::Calendar, own.url(kCalendar), {}, {}, 10);
        DavStore contactStore(DavStore::Kind::Contacts, own.url(kContacts), {}, {}, 10);
        const auto syncContacts = [&] {
            QString error;
            ContactSyncOutcome outcome;
            EXPECT_TRUE(brimSyncContactData(db.connection, kContactsSql, contactStore, false, {}, error, &outcome))
                << error.toStdString();
            return outcome;
        };
        ASSERT_TRUE(Sync(ExportEvents, db, calendarStore).ok);
        syncContacts();
        const QString card = db.connection.scalar("SELECT EntryID FROM CONTACTOS").toString();
        const qint64 synced = QDateTime::currentSecsSinceEpoch();
        WaitForSecondAfter(synced);

        // A change here is stamped a second after the last run when the other side's is to
        // be newer, and far later when it is not.
        const QDateTime stamp = c.hereNewer ? WallTime(QDate(2099, 1, 1)) : QDateTime::fromSecsSinceEpoch(synced + 1);
        if (c.here) {
            SchedulerEvent edited = *db.storage().GetEventByID(event.ID);
            edited.setValue(SchedulerField::Location, "Sala 2");
            db.storage().SetCustomValue(edited, "LastModificationTime", WallTime(stamp.date(), stamp.time()));
            ASSERT_TRUE(db.storage().Post(edited));
            ASSERT_TRUE(db.connection.execute("UPDATE CONTACTOS SET Movil = '622000000', LastModificationTime = ?",
                                              {WallTimeText(WallTime(stamp.date(), stamp.time()))}));
        }
        if (c.there) {
            WaitForSecondAfter(synced + 1);
            ASSERT_EQ(Python(kRename, {own.url("/").toString(), kCalendar, "Reunión", "Reunión de ventas"}).exitCode, 0);
            ASSERT_EQ(Python(kCard, {own.url(card).toString(), "699999999"}).exitCode, 0);
        }

        // The two-way command's import, then an export; the contacts both ways in one run.
        const SyncRun in = Sync(ImportEvents, db, calendarStore);
        ASSERT_TRUE(in.ok) << in.error.toStdString();
        const SyncRun out = Sync(ExportEvents, db, calendarStore);
        ASSERT_TRUE(out.ok) << out.error.toStdString();
        const ContactSyncOutcome contacts = syncContacts();

        const bool both = c.here && c.there;
        const bool oursWin = c.here && (!c.there || c.hereNewer);
        const QStringList event_ = {"Reunión"}, ana = {"Ana Ruiz"}, none;
        EXPECT_EQ(Names(in.outcome.replacedHere), both && !oursWin ? QStringList{"Reunión de ventas"} : none);
        EXPECT_EQ(in.outcome.bothChangedLeft, both && oursWin ? event_ : none) << "the import leaves ours for the export";
        EXPECT_EQ(Names(out.outcome.replacedThere), both && oursWin ? event_ : none) << "the export replaces theirs, and says so";
        EXPECT_EQ(Names(contacts.replacedHere), both && !oursWin ? ana : none);
        EXPECT_EQ(Names(contacts.replacedThere), both && oursWin ? ana : none);

        // Both stores hold the winner: here, and as python3-caldav and python3-vobject read the server.
        const QString title = c.there && !oursWin ? "Reunión de ventas" : "Reunión";
        const QString place = oursWin ? "Sala 2" : "Sala 1";
        const QString mobile = oursWin ? "622000000" : c.there ? "699999999" : "600000000";
        const SchedulerEvent* stored = db.storage().GetEventByID(event.ID);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->Caption(), title);
        EXPECT_EQ(stored->value(SchedulerField::Location).toString(), place);
        const ProgramResult events = Python(kEvents, {own.url("/").toString(), kCalendar});
        EXPECT_TRUE(events.out.trimmed().endsWith("=" + title + "@" + place)) << events.out.toStdString();
        EXPECT_EQ(db.connection.scalar("SELECT Movil FROM CONTACTOS").toString(), mobile);
        const ProgramResult read = Python(kCard, {own.url(card).toString()});
        EXPECT_TRUE(read.out.trimmed().endsWith(mobile)) << read.out.toStdString();
    }
}

// An item put on the server as it stands, under a name of the other side's choosing.
const char* const kPut = R"(
import sys, urllib.request
urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=sys.argv[2].encode('utf-8'), method='PUT',
                                              headers={'Content-Type': sys.argv[3]}))
)";

// The server holds an event and a card under other names with the UIDs an event and a
// contact here were given: it refuses ours (409), which is said with its reason, and the
// run goes on with the next one.
TEST_F(DavPeer, ARefusedItemIsReportedWithItsReasonAndTheRunGoesOn) {
    AgendaFixture agenda;
    ASSERT_TRUE(agenda.db.connection.execute("UPDATE EVENTOS SET ICalendarUID = 'repetido' WHERE ID_EVENTOS = ?",
                                             {agenda.meeting.ID}));
    ASSERT_TRUE(agenda.db.storage().Refresh());
    ASSERT_EQ(Python(kPut, {server.url(kCalendar + "del-telefono.ics").toString(),
                            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:repetido\r\n"
                            "DTSTAMP:20240501T080000Z\r\nDTSTART:20240510T070000Z\r\nSUMMARY:Otra\r\nEND:VEVENT\r\n"
                            "END:VCALENDAR\r\n",
                            "text/calendar"})
                  .exitCode,
              0);
    ASSERT_LT(agenda.meeting.ID, agenda.holiday.ID) << "the meeting is sent first";
    DavStore store = calendar();
    SyncRun run = Sync(ExportEvents, agenda.db, store);
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_EQ(run.outcome.created, 2);
    ASSERT_EQ(run.outcome.refused.size(), 1);
    EXPECT_TRUE(run.outcome.refused[0].contains("repetido.ics: el servidor ha respondido 409 al cambio.")) << run.outcome.refused[0].toStdString();
    const ProgramResult read = Python(kSummaries, {server.url("/").toString(), kCalendar});
    EXPECT_EQ(read.out.trimmed(), QStringLiteral("Otra|Puente|Semanal")) << "the server keeps its own";

    EventsDatabase db;
    ASSERT_TRUE(db.connection.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, VCardUID) VALUES "
                                      "(1, 'Ana Ruiz', 'tarjeta-repetida'), (2, 'Berta Sanz', NULL)"));
    ASSERT_EQ(Python(kPut, {server.url(kContacts + "del-telefono.vcf").toString(),
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:tarjeta-repetida\r\nFN:Ana R.\r\nN:R.;Ana;;;\r\nEND:VCARD\r\n",
                            "text/vcard"})
                  .exitCode,
              0);
    DavStore contacts(DavStore::Kind::Contacts, server.url(kContacts), {}, {}, 10);
    QString error;
    ContactSyncOutcome outcome;
    ASSERT_TRUE(brimSyncContactData(db.connection, kContactsSql, contacts, false, {}, error, &outcome)) << error.toStdString();
    EXPECT_EQ(outcome.received, 1) << "the server's card comes in";
    EXPECT_EQ(outcome.sent, 1) << "Berta goes out after Ana is refused";
    ASSERT_EQ(outcome.refused.size(), 1);
    EXPECT_TRUE(outcome.refused[0].contains("tarjeta-repetida.vcf: el servidor ha respondido 409 al cambio.")) << outcome.refused[0].toStdString();
}

TEST(DavPeerLogin, AWrongPasswordIsRefusedWithItsReason) {
    RadicaleServer server("user:right\n");
    ASSERT_TRUE(server.start());
    DavStore store(DavStore::Kind::Calendar, server.url(kCalendar), "user", "wrong", 10);
    std::vector<PimItem> items;
    QString error;
    EXPECT_FALSE(store.List(items, error));
    EXPECT_TRUE(error.contains("el servidor no acepta el usuario o la contraseña (401).")) << error.toStdString();
}

// Radicale killed once a third is done, then started again on the same folder.
TEST_F(DavPeer, AServerKilledPartWayCostsNothing) {
    constexpr int kCount = 300;
    EventsDatabase db;
    EventStorage& storage = db.storage();
    DeclareAgendaFields(storage);
    for (int i = 0; i < kCount; ++i) {
        SchedulerEvent event = storage.CreateEvent();
        event.SetCaption(QStringLiteral("Cita %1").arg(i));
        event.SetTimes(At(2024, 4, 1 + i % 28, 9), At(2024, 4, 1 + i % 28, 10));
        ASSERT_TRUE(storage.Post(event));
        ASSERT_TRUE(db.connection.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (?, ?)",
                                          {i + 1, QStringLiteral("Contacto %1").arg(i)}));
    }
    const auto kill = [&](int done) {
        if (done == kCount / 3) server.kill();
    };

    // The run stops at the first items the dead server cannot take, saying why once, not once
    // for every item left; what went across before stays.
    DavStore events = calendar();
    SyncRun broken = Sync(ExportEvents, db, events, kill);
    ASSERT_FALSE(broken.ok);
    EXPECT_TRUE(broken.error.contains("no se puede llegar al servidor")) << broken.error.toStdString();
    EXPECT_GE(broken.outcome.created, kCount / 3);
    EXPECT_LE(broken.outcome.created, kCount / 3 + DavStore::kConnections) << "at most those under way besides";
    EXPECT_EQ(broken.outcome.refused, QStringList());
    ASSERT_TRUE(server.start());
    DavStore contacts(DavStore::Kind::Contacts, server.url(kContacts), {}, {}, 10);
    QString error;
    ContactSyncOutcome contactsBroken;
    EXPECT_FALSE(brimSyncContactData(db.connection, kContactsSql, contacts, false,
                                     [&](int done, int, bool&) { kill(done); }, error, &contactsBroken));
    EXPECT_TRUE(error.contains("no se puede llegar al servidor")) << error.toStdString();
    EXPECT_GE(contactsBroken.sent, kCount / 3);
    EXPECT_LE(contactsBroken.sent, kCount / 3 + DavStore::kConnections) << "at most those under way besides";
    EXPECT_EQ(contactsBroken.refused, QStringList());
    EXPECT_EQ(db.connection.scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_GE(db.count("SELECT COUNT(*) FROM EVENTOS WHERE SyncID <> ''"), kCount / 3);
    EXPECT_GE(db.count("SELECT COUNT(*) FROM CONTACTOS WHERE EntryID <> ''"), kCount / 3);

    ASSERT_TRUE(server.start());
    DavStore eventsAgain = calendar();
    SyncRun rerun = Sync(ExportEvents, db, eventsAgain);
    ASSERT_TRUE(rerun.ok) << rerun.error.toStdString();
    DavStore contactsAgain(DavStore::Kind::Contacts, server.url(kContacts), {}, {}, 10);
    ASSERT_TRUE(brimSyncContactData(db.connection, kContactsSql, contactsAgain, false, {}, error)) << error.toStdString();

    for (auto [path, table, key] : {std::tuple{kCalendar, "EVENTOS", "SyncID"}, std::tuple{kContacts, "CONTACTOS", "EntryID"}}) {
        DavStore listing(DavStore::Kind::Calendar, server.url(path), {}, {}, 10);
        std::vector<PimItem> items;
        ASSERT_TRUE(listing.List(items, error)) << error.toStdString();
        EXPECT_EQ(int(items.size()), kCount) << "every row once on the server: " << table;
        QSet<QString> hrefs;
        for (const PimItem& item : items) hrefs.insert(item.entryId);
        EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(DISTINCT %1) FROM %2 WHERE %1 <> ''").arg(key, table)), kCount);
        EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), kCount) << "every item once in the database";
        QSqlQuery linked(db.connection.database());
        ASSERT_TRUE(linked.exec(QStringLiteral("SELECT %1 FROM %2").arg(key, table)));
        while (linked.next()) EXPECT_TRUE(hrefs.contains(linked.value(0).toString())) << linked.value(0).toString().toStdString();
    }
    DavStore importAll = calendar();
    SyncRun imported = Sync(ImportEvents, db, importAll);
    ASSERT_TRUE(imported.ok) << imported.error.toStdString();
    EXPECT_EQ(imported.outcome.created, 0) << "nothing comes back as a second event";
}

}  // namespace

// Prints each contact line of the calendar's items as python3-icalendar reads it back from what
// the server hands out: its name, its parameters in the order of their names, its value.
const char* const kPlandoraLines = R"(
import sys, caldav, icalendar
client = caldav.DAVClient(url=sys.argv[1])
cal = caldav.Calendar(client=client, url=sys.argv[1] + sys.argv[2].lstrip('/'))
for e in cal.events():
    for line in icalendar.parser.Contentlines.from_ical(e.data):
        if line.startswith('X-PLANDORA-CONTACT') or line.startswith('X-PLANDORA-ID'):
            name, params, value = line.parts()
            print('%s|%s|%s' % (name, ';'.join('%s=%s' % p for p in sorted(params.items())), value))
)";

// An event's contact goes to the server as who the contact is and comes back from the item,
// after the phone rewrote it whole, linked to the contact of the other desk it names, never
// to the one holding the first desk's key; a key another program left names nobody.
TEST_F(DavPeer, AnEventsContactIsReadBackFromTheServersItemAsWhoItIs) {
    EventsDatabase first;
    DeclareAgendaFields(first.storage());
    ASSERT_TRUE(first.connection.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Email) VALUES "
                                         "(1, 'María López', 'maria@example.es')"));
    EventStorageView view(first.storage());
    SchedulerEvent birthday = view.CreateEvent();
    birthday.SetCaption("Cumpleaños de María López");
    birthday.SetTimes(At(2024, 4, 23, 9), At(2024, 4, 23, 10));
    first.storage().SetCustomValue(birthday, "ID_CONTACTOS", 1);
    ASSERT_TRUE(view.Post(birthday));
    DavStore store = calendar();
    ASSERT_TRUE(Sync(ExportEvents, first, store).ok);
    const QString uid = first.connection.scalar("SELECT VCardUID FROM CONTACTOS WHERE ID_CONTACTOS = 1").toString();
    ASSERT_TRUE(uid.startsWith("plandora-"));
    ProgramResult lines = Python(kPlandoraLines, {server.url("/").toString(), kCalendar});
    ASSERT_EQ(lines.exitCode, 0) << lines.err.toStdString();
    EXPECT_EQ(lines.out.trimmed(), "X-PLANDORA-CONTACT|X-PLANDORA-EMAIL=maria@example.es;X-PLANDORA-UID=" + uid + "|María López");

    // The phone renames it, and writes an event of its own carrying a key of another database.
    QThread::sleep(1);
    ASSERT_EQ(Python(kRename, {server.url("/").toString(), kCalendar, "Cumpleaños de María López", "Cumpleaños de María"}).exitCode, 0);
    ASSERT_EQ(Python(R"(
import sys, caldav
client = caldav.DAVClient(url=sys.argv[1])
cal = caldav.Calendar(client=client, url=sys.argv[1] + sys.argv[2].lstrip('/'))
cal.save_event("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//phone//EN\nBEGIN:VEVENT\nUID:con-clave\nDTSTAMP:20240501T080000Z\n"
               "DTSTART:20240510T070000Z\nSUMMARY:Visita\nX-PLANDORA-ID_CONTACTOS:1\nEND:VEVENT\nEND:VCALENDAR\n")
)", {server.url("/").toString(), kCalendar}).exitCode, 0);

    EventsDatabase second;
    DeclareAgendaFields(second.storage());
    ASSERT_TRUE(second.connection.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (1, 'Zacarías Otro')"));
    ASSERT_TRUE(second.connection.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Email) VALUES "
                                          "(2, 'María López', 'maria@example.es')"));
    DavStore again = calendar();
    SyncRun imported = Sync(ImportEvents, second, again);
    ASSERT_TRUE(imported.ok) << imported.error.toStdString();
    EXPECT_EQ(imported.outcome.created, 2);
    EXPECT_EQ(second.count("SELECT ID_CONTACTOS FROM EVENTOS WHERE Asunto = 'Cumpleaños de María'"), 2);
    EXPECT_EQ(second.count("SELECT COUNT(*) FROM EVENTOS WHERE Asunto = 'Visita' AND ID_CONTACTOS IS NULL"), 1);
    EXPECT_EQ(imported.outcome.contactsNotHeld, QStringList{"Visita: contacto n.º 1 de otra base de datos"});
}

// Both stores remove an item only while it is the one listed: an item changed since (the
// phone's PUT on the server, another write in the folder) stays, said as changed; one already
// gone counts as removed.
TEST_F(DavPeer, AnItemIsRemovedOnlyWhileItIsTheOneListed) {
    QTemporaryDir folder;
    DavStore dav = calendar();
    FolderCalendarStore files(folder.path());
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:%1\r\n"
                            "DTSTAMP:20260301T080000Z\r\nDTSTART:20260401T100000Z\r\nSUMMARY:Equip\r\nEND:VEVENT\r\n"
                            "END:VCALENDAR\r\n";
    for (CalendarStore* store : {static_cast<CalendarStore*>(&dav), static_cast<CalendarStore*>(&files)}) {
        SCOPED_TRACE(store->Identity().toStdString());
        PimItem kept, removed;
        bool exists = false, changed = false;
        QString error;
        for (const char* uid : {"kept", "removed"})
            ASSERT_TRUE(store->Create(QStringLiteral("%1.ics").arg(uid), QString::fromUtf8(text).arg(uid).toUtf8(),
                                      QString(uid) == "kept" ? kept : removed, exists, error))
                << error.toStdString();
        PimItem rewritten;   // longer: another ETag in the folder too, whatever the file's time
        ASSERT_TRUE(store->Update(kept, QString::fromUtf8(text).arg("kept").replace("Equip", "Equip (nou)").toUtf8(),
                                  rewritten, changed, error))
            << error.toStdString();

        EXPECT_FALSE(store->Delete(kept, changed, error)) << "the item changed since it was listed";
        EXPECT_TRUE(changed);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(store->Delete(removed, changed, error)) << error.toStdString();
        EXPECT_FALSE(changed);
        EXPECT_TRUE(store->Delete(removed, changed, error)) << "already gone";
        std::vector<PimItem> items;
        ASSERT_TRUE(store->List(items, error));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(PimItemName(items.front().entryId), "kept.ics");
        QByteArray data;
        ASSERT_TRUE(store->Read(items.front().entryId, data, error));
        EXPECT_TRUE(data.contains("Equip (nou)"));
    }
}
