// An event and a contact synchronised with a Radicale server of the test's own, then changed
// here and on the server (python3-caldav, python3-vobject) in the same field or in different
// ones, the newer change on either side; then one command of the main window. The newer
// change wins whole; both stores are read back; the summary, in Spanish and German, names
// the command's direction, each field whose change gave way with the value lost (never a
// value only the other side changed), or the command that will carry a change this one left.
#include "app/platform/pim/peer/RadicaleServer.h"
#include "AgendaInstallation.h"
#include "peers/RunProgram.h"
#include "platform/scheduler/WallTime.h"

#include "app/QtPrinters.h"

#include <QAction>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Both collections are created in SetUp, and their URLs go into the [Sync] settings. The event
// script appends kCalendar to the root URL after stripping its leading slash, so "/user/cal/"
// becomes "<root>user/cal/".
const QString kCalendar = QStringLiteral("/user/cal/");
const QString kContacts = QStringLiteral("/user/contacts/");

// The calendar's one event: printed as summary|location, or one of its properties set first.
const char* const kEvent = R"(
import sys, caldav
client = caldav.DAVClient(url=sys.argv[1])
cal = caldav.Calendar(client=client, url=sys.argv[1] + sys.argv[2].lstrip('/'))
for e in cal.events():
    v = e.vobject_instance.vevent
    if len(sys.argv) > 3:
        getattr(v, sys.argv[3]).value = sys.argv[4]
        e.save()
    print(v.summary.value + '|' + v.location.value)
)";

// A card: printed as mobile|e-mail, or one of them set first ("cell" or "email").
const char* const kCard = R"(
import sys, urllib.request, vobject
url = sys.argv[1]
card = vobject.readOne(urllib.request.urlopen(url).read().decode('utf-8'))
cell = [t for t in card.tel_list if 'CELL' in t.params.get('TYPE', [])][0]
if len(sys.argv) > 2:
    (cell if sys.argv[2] == 'cell' else card.email).value = sys.argv[3]
    urllib.request.urlopen(urllib.request.Request(url, data=card.serialize().encode('utf-8'), method='PUT',
                                                  headers={'Content-Type': 'text/vcard'}))
print(cell.value + '|' + card.email.value)
)";

// Runs the script through python3 -c, so the first element of arguments becomes sys.argv[1]. A
// non-zero exit is recorded with stderr but does not stop the test. The output is trimmed, so
// print's trailing newline never enters a comparison.
QString Python(const char* script, const QStringList& arguments) {
    const ProgramResult result =
        runProgram(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.out.trimmed();
}

// The server keeps whole seconds: a change in the second of the one before looks like none.
void WaitForNextSecond() {
    // Reads the seconds count on entry and sleeps in 20 ms steps until the clock shows a later
    // second. It returns between about 0 and 1 s later, always in a new second.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    while (QDateTime::currentSecsSinceEpoch() <= second) QThread::msleep(20);
}

// Drops the milliseconds: 10:15:42.731 becomes 10:15:42. The stored modification time then has the
// same whole-second precision as the server's.
QDateTime Now() {
    const QDateTime now = QDateTime::currentDateTime();
    return WallTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

// Picks the main-window action triggered after both changes. Contacts acts on the contact, and the
// other three act on the event.
enum class Command { Import, Export, TwoWay, Contacts };

// One scenario. Its name starts the generated test name.
struct BothSidesCase {
    const char* name;
    Command command;
    bool sameField;    // else different fields
    bool thereNewer;   // else the change here is the newer
};

// What each language says; %1, %2... as the summary fills them.
struct Words {
    // Passed to StartWith as the installation language. Its first letter also picks the ASCII
    // suffix of the test name.
    const char* language;
    const char* importDone;
    const char* exportDone;
    const char* contactsDone;
    const char* importCounts;     // %1 new, %2 changed
    const char* exportCounts;     // %1 new, %2 changed, %3 taken
    const char* contactCounts;    // %1 sent, %2 taken
    // Block heading used when the import or two-way run took the server's newer event over the one
    // here.
    const char* eventsHereLost;
    // Block heading used when an export sent the newer event from here over the server's.
    const char* eventsThereLost;
    const char* importLeft;       // the export command's caption is in it
    const char* exportLeft;
    const char* contactsHereLost;
    const char* contactsThereLost;
    const char* value;            // %1 field, %2 value
    const char* subject;
    const char* place;
    const char* mobile;
    const char* email;
};

// Initialised by position, so each entry's strings must follow the order of the fields in Words.
const Words kWords[] = {
    {"Español", "Importación del otro calendario terminada.", "Exportación al otro calendario terminada.",
     "Sincronización de contactos terminada.",
     "Elementos nuevos tomados del otro calendario: %1; cambiados: %2. La importación no le envía nada.",
     "Elementos nuevos enviados al otro calendario: %1; cambiados: %2; tomados de él: %3.",
     "Contactos enviados a la otra libreta de direcciones: %1; tomados de ella: %2.",
     "Cambiados aquí y en el otro calendario; el cambio del otro calendario era más reciente y ha sustituido al hecho "
     "aquí. Valores de aquí que se han perdido:",
     "Cambiados aquí y en el otro calendario; el cambio hecho aquí era más reciente y ha sustituido al del otro "
     "calendario. Valores del otro calendario que se han perdido:",
     "Cambiados aquí y en el otro calendario; el cambio hecho aquí es más reciente: la importación no lo ha tocado, y "
     "«Exportar a Microsoft Outlook» lo enviará y sustituirá el del otro calendario:",
     "Cambiados aquí y en el otro calendario; el cambio del otro calendario es más reciente: la exportación no lo ha "
     "tocado, y «Importar de Microsoft Outlook» lo tomará y sustituirá el hecho aquí:",
     "Cambiados aquí y en la otra libreta de direcciones; el cambio de la otra libreta era más reciente y ha sustituido "
     "al hecho aquí. Valores de aquí que se han perdido:",
     "Cambiados aquí y en la otra libreta de direcciones; el cambio hecho aquí era más reciente y ha sustituido al de "
     "la otra libreta. Valores de la otra libreta que se han perdido:",
     "    %1: «%2»", "Asunto", "Ubicación", "Móvil", "Email"},
    {"Deutsch", "Import aus dem anderen Kalender beendet.", "Export in den anderen Kalender beendet.",
     "Kontaktabgleich beendet.",
     "Neue Einträge aus dem anderen Kalender übernommen: %1; geänderte: %2. Der Import sendet ihm nichts.",
     "Neue Einträge an den anderen Kalender gesendet: %1; geänderte: %2; aus ihm übernommen: %3.",
     "Kontakte an das andere Adressbuch gesendet: %1; aus ihm übernommen: %2.",
     "Hier und im anderen Kalender geändert; die Änderung im anderen Kalender war neuer und hat die hier gemachte "
     "ersetzt. Verlorene Werte von hier:",
     "Hier und im anderen Kalender geändert; die hier gemachte Änderung war neuer und hat die des anderen Kalenders "
     "ersetzt. Verlorene Werte des anderen Kalenders:",
     "Hier und im anderen Kalender geändert; die hier gemachte Änderung ist neuer: Der Import hat sie nicht "
     "angetastet, und „Nach Microsoft Outlook exportieren“ wird sie senden und die des anderen Kalenders ersetzen:",
     "Hier und im anderen Kalender geändert; die Änderung im anderen Kalender ist neuer: Der Export hat sie nicht "
     "angetastet, und „Aus Microsoft Outlook importieren“ wird sie übernehmen und die hier gemachte ersetzen:",
     "Hier und im anderen Adressbuch geändert; die Änderung im anderen Adressbuch war neuer und hat die hier gemachte "
     "ersetzt. Verlorene Werte von hier:",
     "Hier und im anderen Adressbuch geändert; die hier gemachte Änderung war neuer und hat die des anderen "
     "Adressbuchs ersetzt. Verlorene Werte des anderen Adressbuchs:",
     "    %1: „%2“", "Betreff", "Ort", "Mobiltelefon", "E-Mail"},
};

// TwoWay has only two of the four combinations. Combined with the two languages, this gives 28
// runs.
const BothSidesCase kCases[] = {
    {"ImportSameFieldThereNewer", Command::Import, true, true},
    {"ImportSameFieldHereNewer", Command::Import, true, false},
    {"ImportDifferentFieldsThereNewer", Command::Import, false, true},
    {"ImportDifferentFieldsHereNewer", Command::Import, false, false},
    {"ExportSameFieldThereNewer", Command::Export, true, true},
    {"ExportSameFieldHereNewer", Command::Export, true, false},
    {"ExportDifferentFieldsThereNewer", Command::Export, false, true},
    {"ExportDifferentFieldsHereNewer", Command::Export, false, false},
    {"TwoWaySameFieldThereNewer", Command::TwoWay, true, true},
    {"TwoWayDifferentFieldsHereNewer", Command::TwoWay, false, false},
    {"ContactsSameFieldThereNewer", Command::Contacts, true, true},
    {"ContactsSameFieldHereNewer", Command::Contacts, true, false},
    {"ContactsDifferentFieldsThereNewer", Command::Contacts, false, true},
    {"ContactsDifferentFieldsHereNewer", Command::Contacts, false, false},
};

// The parameter is a pair of scenario and language. AgendaInstallation supplies main, storage,
// folder, Messages and StartWith.
class SyncBothSides : public ::testing::TestWithParam<std::tuple<BothSidesCase, Words>>, protected AgendaInstallation {
protected:
    // The server must run before StartWith, because its URLs are written into the settings. The
    // second makeCollection argument is true for the calendar and false for the address book. A
    // failed ASSERT here stops the test before the body runs.
    void SetUp() override {
        ASSERT_TRUE(server.start()) << "radicale did not answer";
        ASSERT_TRUE(server.makeCollection(kCalendar, true) && server.makeCollection(kContacts, false));
        StartWith({"[Sync]", "Backend=dav", "CalendarUrl=" + server.url(kCalendar).toString(),
                   "ContactsUrl=" + server.url(kContacts).toString()},
                  QString::fromUtf8(std::get<1>(GetParam()).language));
    }
    // Clears the collected messages first, so Messages() afterwards holds only this command's
    // summary. Without the clear, the first sync's summary would also enter the final comparison.
    void Run(const char* action) {
        folder.messages.clear();
        main->Action(action)->trigger();
    }
    // Root URL of the server. The event script appends the collection path to it.
    QString Root() const { return server.url("/").toString(); }

    // Started afresh for each test in SetUp.
    RadicaleServer server;
};

TEST_P(SyncBothSides, TheNewerChangeWinsAndTheSummaryNamesWhatGaveWay) {
    const auto& [c, w] = GetParam();
    const auto text = [](const char* utf8) { return QString::fromUtf8(utf8); };
    // Fills w.value with the translated field name and a lost value. For example, Spanish
    // "Ubicación" with "Werkstatt" gives "    Ubicación: «Werkstatt»".
    const auto value = [&](const char* field, const QString& lost) { return text(w.value).arg(text(field), lost); };
    const bool contacts = c.command == Command::Contacts;

    // Synchronised once: the server and the agenda hold the same.
    SchedulerEvent event = storage->CreateEvent();
    event.SetCaption("Anruf Fa. Köhler");
    event.setValue(SchedulerField::Location, "Büro");
    event.SetTimes(WallTime(QDate(2026, 12, 15), QTime(10, 0)), WallTime(QDate(2026, 12, 15), QTime(10, 30)));
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
    ASSERT_TRUE(main->Connection().execute(
        "INSERT INTO CONTACTOS (Nombre, Movil, Email) VALUES ('Ana Ruiz', '600000000', 'ana@ruiz.example')"));
    // The first sync pushes each item to the server. The event uses the export action, the same
    // one the Export cases use. The contact's EntryID then holds the card's path, and server.url
    // turns it into the card's URL.
    Run(contacts ? "ActionSincronizarContactosOutlook" : "ActionSincronizarOconBrim");
    const QUrl card = server.url(main->Connection().scalar("SELECT EntryID FROM CONTACTOS").toString());
    // The changes must fall in a later second than the first sync, or the server would not see
    // them as changes.
    WaitForNextSecond();

    // Changed on both sides, the newer change last.
    const auto changeHere = [&] {
        // Here, the change always touches the mobile or the location. sameField therefore has the
        // server change the same field, and otherwise the e-mail or the summary. A failing ASSERT
        // inside this lambda returns only from the lambda.
        if (contacts) {
            ASSERT_TRUE(main->Connection().execute("UPDATE CONTACTOS SET Movil = '622000000', LastModificationTime = ?",
                                                   {WallTimeText(Now())}));
            return;
        }
        SchedulerEvent edited = *storage->GetEventByID(event.ID);
        edited.setValue(SchedulerField::Location, "Handy (hier geändert)");
        storage->SetCustomValue(edited, "LastModificationTime", Now());
        ASSERT_TRUE(storage->Post(edited));
    };
    const auto changeThere = [&] {
        if (contacts)
            Python(kCard, {card.toString(), c.sameField ? "cell" : "email",
                           c.sameField ? "699999999" : "ana@otro.example"});
        else
            Python(kEvent, {Root(), kCalendar, c.sameField ? "location" : "summary",
                            c.sameField ? "Werkstatt" : "Anruf Fa. Köhler (verschoben)"});
    };
    // The change made second is the newer. The wait keeps the two changes in different seconds.
    if (c.thereNewer) {
        changeHere();
        WaitForNextSecond();
        changeThere();
    } else {
        changeThere();
        WaitForNextSecond();
        changeHere();
    }
    // Each side's values after its own change, in the "a|b" form both scripts print. For a
    // same-field event, here is "Anruf Fa. Köhler|Handy (hier geändert)" and there is "Anruf Fa.
    // Köhler|Werkstatt".
    const QString here = contacts ? "622000000|ana@ruiz.example" : "Anruf Fa. Köhler|Handy (hier geändert)";
    const QString there = contacts ? (c.sameField ? "699999999|ana@ruiz.example" : "600000000|ana@otro.example")
                                   : (c.sameField ? "Anruf Fa. Köhler|Werkstatt" : "Anruf Fa. Köhler (verschoben)|Büro");

    // Maps the command to the main window's action name.
    const char* action = c.command == Command::Import   ? "ActionSincronizarBrimconO"
                         : c.command == Command::Export ? "ActionSincronizarOconBrim"
                         : c.command == Command::TwoWay ? "ActionSincronizar"
                                                        : "ActionSincronizarContactosOutlook";
    Run(action);

    // What each store holds now: the winner where this command writes it, else each its own.
    const bool reads = c.command == Command::Import || c.command == Command::TwoWay;
    // Each side starts with its own values. The winner replaces the loser only where the command
    // writes the loser's side. The contacts command always does. Import and two-way write here, so
    // they replace only when the server is newer. Export writes there, so it replaces only when
    // here is newer. Two-way with here newer therefore leaves both sides unchanged, as import
    // does.
    QString expectedHere = here, expectedThere = there;
    if (contacts || (reads && c.thereNewer) || (!reads && !c.thereNewer))
        (c.thereNewer ? expectedHere : expectedThere) = c.thereNewer ? there : here;
    const SchedulerEvent* stored = storage->GetEventByID(event.ID);
    ASSERT_NE(stored, nullptr);
    // Same "a|b" form as the scripts. For the contact, SQLite's || joins the two columns.
    const QString heldHere =
        contacts ? main->Connection().scalar("SELECT Movil || '|' || Email FROM CONTACTOS").toString()
                 : stored->Caption() + "|" + stored->value(SchedulerField::Location).toString();
    EXPECT_EQ(heldHere, expectedHere) << "here";
    // The server side is read back through the same scripts, called without a field to set.
    EXPECT_EQ(contacts ? Python(kCard, {card.toString()}) : Python(kEvent, {Root(), kCalendar}), expectedThere)
        << "on the server";

    // The summary: of the side that gave way, only the value it had changed is lost; what
    // only the winning side changed replaced a value nobody touched.
    QStringList parts;
    // Counts show one sent when here is newer and one taken when the server is newer. The lost
    // block names the contact, then the loser's value. When the server wins, that value is always
    // the mobile 622000000, even in the different-fields case, because the mobile is the only
    // field changed here.
    if (contacts) {
        parts << text(w.contactsDone) << text(w.contactCounts).arg(c.thereNewer ? 0 : 1).arg(c.thereNewer ? 1 : 0);
        QStringList lost = {"Ana Ruiz"};
        if (c.thereNewer) lost << value(w.mobile, "622000000");
        else lost << (c.sameField ? value(w.mobile, "699999999") : value(w.email, "ana@otro.example"));
        parts << text(c.thereNewer ? w.contactsHereLost : w.contactsThereLost) + "\n" + lost.join("\n");
    } else if (reads) {
        parts << text(w.importDone) << text(w.importCounts).arg(0).arg(c.thereNewer ? 1 : 0);
        if (c.thereNewer) {
            QStringList lost = {c.sameField ? "Anruf Fa. Köhler" : "Anruf Fa. Köhler (verschoben)"};
            lost << value(w.place, "Handy (hier geändert)");
            parts << text(w.eventsHereLost) + "\n" + lost.join("\n");
        } else {
            parts << text(w.importLeft) + "\nAnruf Fa. Köhler";
        }
    } else {
        // Export counts: 0 new, 1 changed only when here is newer, and 0 taken. The caption here
        // was never changed, so the event keeps the name "Anruf Fa. Köhler".
        parts << text(w.exportDone) << text(w.exportCounts).arg(0).arg(c.thereNewer ? 0 : 1).arg(0);
        if (!c.thereNewer) {
            QStringList lost = {"Anruf Fa. Köhler"};
            lost << (c.sameField ? value(w.place, "Werkstatt") : value(w.subject, "Anruf Fa. Köhler (verschoben)"));
            parts << text(w.eventsThereLost) + "\n" + lost.join("\n");
        } else {
            parts << text(w.exportLeft) + "\nAnruf Fa. Köhler";
        }
    }
    // Exactly one message is expected. Its blocks are separated by blank lines, and the lines
    // within a block by single newlines.
    EXPECT_EQ(Messages(), QStringList{parts.join("\n\n")});
}

// Names such as "ImportSameFieldThereNewer_Deutsch". The suffix "Espanol" is written without "ñ"
// because test names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SyncBothSides, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kWords)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    (std::get<1>(info.param).language[0] == 'D' ? "Deutsch" : "Espanol");
                         });

}  // namespace
