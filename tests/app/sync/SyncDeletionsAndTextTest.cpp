// An event and a contact synchronised with a Radicale server of the test's own, then
// deleted here, deleted on the server, or arriving from it with commas, semicolons and
// backslashes that its writer did not escape; then each direction in turn through the main
// window's commands. What the user deleted stays deleted on this side and is left on the
// other, what the other side deleted is kept here and named, and a text arrives whole:
// judged in the database, on the server (python3-caldav, python3-vobject) and in the summary.
#include "app/platform/pim/peer/RadicaleServer.h"
#include "AgendaInstallation.h"
#include "peers/RunProgram.h"
#include "platform/scheduler/WallTime.h"

#include "app/QtPrinters.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Named apart: the test program is built as one unit with its neighbours.
namespace deletions {
namespace {

const QString kCalendar = QStringLiteral("/user/cal/");
const QString kContacts = QStringLiteral("/user/contacts/");

// The calendar's events as summary@location#description, sorted, read by python3-caldav.
const char* const kEvents = R"(
import sys, caldav
client = caldav.DAVClient(url=sys.argv[1])
cal = caldav.Calendar(client=client, url=sys.argv[1] + sys.argv[2].lstrip('/'))
def shown(v):
    get = lambda name: getattr(v, name).value if hasattr(v, name) else ''
    return '%s@%s#%s' % (get('summary'), get('location'), get('description'))
print('|'.join(sorted(shown(e.vobject_instance.vevent) for e in cal.events())))
)";

// The address book's cards as fn#note, sorted, read by python3-vobject.
const char* const kCards = R"(
import sys, urllib.request, vobject, xml.etree.ElementTree as ET
cards = []
req = urllib.request.Request(sys.argv[1] + sys.argv[2].lstrip('/'), method='PROPFIND', headers={'Depth': '1'})
tree = ET.fromstring(urllib.request.urlopen(req).read())
for href in tree.iter('{DAV:}href'):
    if href.text.endswith('.vcf'):
        card = vobject.readOne(urllib.request.urlopen(sys.argv[1] + href.text.lstrip('/')).read().decode('utf-8'))
        cards.append('%s#%s' % (card.fn.value, card.note.value if hasattr(card, 'note') else ''))
print('|'.join(sorted(cards)))
)";

// Each item of a collection deleted, as another program would.
const char* const kDeleteAll = R"(
import sys, urllib.request, xml.etree.ElementTree as ET
root, path = sys.argv[1], sys.argv[2].lstrip('/')
req = urllib.request.Request(root + path, method='PROPFIND', headers={'Depth': '1'})
tree = ET.fromstring(urllib.request.urlopen(req).read())
for href in tree.iter('{DAV:}href'):
    if href.text.endswith(('.ics', '.vcf')):
        urllib.request.urlopen(urllib.request.Request(root + href.text.lstrip('/'), method='DELETE'))
)";

// An item put on the server as its writer sent it.
const char* const kPut = R"(
import sys, urllib.request
urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=sys.argv[2].encode('utf-8'), method='PUT',
                                              headers={'Content-Type': sys.argv[3]}))
)";

QString Python(const char* script, const QStringList& arguments) {
    const ProgramResult result =
        runProgram(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.out.trimmed();
}

// Semicolons and backslashes nobody escaped: the server keeps them, escaped, and they arrive whole.
const QString kSubject = QStringLiteral("Probefahrt; Lieferwagen");
const QString kPlace = QStringLiteral("C:\\Daten\\Fahrten");
const QString kNote = QStringLiteral("Erste Zeile; zweiter Teil \\ Ende");

enum class Change { DeletedHere, DeletedThere, UnescapedThere };

struct DeletionCase {
    const char* name;
    bool contact;
    Change change;
};

const DeletionCase kCases[] = {
    {"EventDeletedHere", false, Change::DeletedHere},
    {"EventDeletedThere", false, Change::DeletedThere},
    {"EventUnescapedThere", false, Change::UnescapedThere},
    {"ContactDeletedHere", true, Change::DeletedHere},
    {"ContactDeletedThere", true, Change::DeletedThere},
    {"ContactUnescapedThere", true, Change::UnescapedThere},
};

class SyncDeletionsAndText : public ::testing::TestWithParam<DeletionCase>, protected AgendaInstallation {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << "radicale did not answer";
        ASSERT_TRUE(server.makeCollection(kCalendar, true) && server.makeCollection(kContacts, false));
        StartWith({"[Sync]", "Backend=dav", "CalendarUrl=" + server.url(kCalendar).toString(),
                   "ContactsUrl=" + server.url(kContacts).toString()});
    }
    // The summary of one command.
    QString Run(const char* action) {
        folder.messages.clear();
        main->Action(action)->trigger();
        const QStringList shown = Messages();
        EXPECT_EQ(shown.size(), 1) << action;
        return shown.value(0);
    }
    QString OnServer(bool contact) {
        return contact ? Python(kCards, {server.url("/").toString(), kContacts})
                       : Python(kEvents, {server.url("/").toString(), kCalendar});
    }
    QString Here(bool contact) {
        if (contact)
            return main->Connection().scalar("SELECT GROUP_CONCAT(Nombre || '#' || COALESCE(Observaciones, ''), '|') FROM "
                                             "(SELECT * FROM CONTACTOS ORDER BY Nombre)").toString();
        QStringList events;
        for (const SchedulerEvent& event : storage->Events())
            events << event.Caption() + "@" + event.value(SchedulerField::Location).toString() + "#" +
                          event.value(SchedulerField::Message).toString();
        events.sort();
        return events.join("|");
    }

    RadicaleServer server;
};

TEST_P(SyncDeletionsAndText, WhatIsDeletedStaysDeletedWhatIsGoneThereIsNamedAndTextsArriveWhole) {
    const DeletionCase& c = GetParam();
    const char* exportCommand = c.contact ? "ActionSincronizarContactosOutlook" : "ActionSincronizarOconBrim";
    const char* importCommand = c.contact ? "ActionSincronizarContactosOutlook" : "ActionSincronizarBrimconO";
    const QString name = c.contact ? QStringLiteral("Süßes Eck") : QStringLiteral("Probefahrt Lieferwagen");
    const QString item = name + (c.contact ? "#" : "@#");   // as Here() and OnServer() print it
    if (c.change == Change::UnescapedThere) {
        const QString text =
            c.contact ? "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:eck\r\nFN:" + kSubject + "\r\nN:;" + kSubject + ";;;\r\nNOTE:" + kNote +
                            "\r\nEND:VCARD\r\n"
                      : "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:fahrt\r\n"
                        "DTSTAMP:20261201T080000Z\r\nDTSTART:20261215T090000Z\r\nDTEND:20261215T100000Z\r\nSUMMARY:" +
                            kSubject + "\r\nLOCATION:" + kPlace + "\r\nDESCRIPTION:" + kNote + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        Python(kPut, {server.url((c.contact ? kContacts + "eck.vcf" : kCalendar + "fahrt.ics")).toString(), text,
                      c.contact ? "text/vcard" : "text/calendar"});
        const QString whole = c.contact ? kSubject + "#" + kNote : kSubject + "@" + kPlace + "#" + kNote;
        for (const char* action : {importCommand, exportCommand}) {
            SCOPED_TRACE(action);
            Run(action);
            EXPECT_EQ(Here(c.contact).replace("\r\n", "\n"), whole);
            EXPECT_EQ(OnServer(c.contact), whole);
        }
        return;
    }

    if (c.contact) {
        ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES (?)", {name}));
    } else {
        SchedulerEvent event = storage->CreateEvent();
        event.SetCaption(name);
        event.SetTimes(WallTime(QDate(2026, 12, 15), QTime(10, 0)), WallTime(QDate(2026, 12, 15), QTime(11, 0)));
        ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
    }
    Run(exportCommand);
    ASSERT_EQ(OnServer(c.contact), item);

    QString said;
    if (c.change == Change::DeletedHere) {
        if (c.contact) ASSERT_TRUE(main->Connection().execute("DELETE FROM CONTACTOS"));
        else ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Delete(storage->Events().front().ID));
        said = (c.contact ? "Borrados aquí y todavía en la otra libreta de direcciones; no se vuelven a tomar:\n"
                          : "Borrados aquí y todavía en el otro calendario; no se vuelven a tomar:\n") +
               name;
    } else {
        Python(kDeleteAll, {server.url("/").toString(), c.contact ? kContacts : kCalendar});
        said = (c.contact ? "Borrados en la otra libreta de direcciones y conservados aquí; puede borrarlos aquí también:\n"
                          : "Borrados en el otro calendario y conservados aquí; puede borrarlos aquí también:\n") +
               name;
    }
    // Nothing is deleted on either side, nothing comes back, and every run says what differs.
    for (const char* action : {importCommand, exportCommand, importCommand}) {
        SCOPED_TRACE(action);
        const QString summary = Run(action);
        EXPECT_TRUE(summary.endsWith("\n\n" + said)) << summary.toStdString();
        EXPECT_TRUE(summary.contains(": 0; ")) << "nothing taken or sent: " << summary.toStdString();
        EXPECT_EQ(Here(c.contact), c.change == Change::DeletedHere ? QString() : item);
        EXPECT_EQ(OnServer(c.contact), c.change == Change::DeletedHere ? item : QString());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncDeletionsAndText, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace deletions
