// The main window's synchronisation commands on the database files the build makes,
// with the folder store of [Sync]: the set-up window when there is none, where the items
// go, the progress text, the open-windows check of the two-way command, SyncRunning on
// every way out, and the summary of what both sides changed.
#include "app/platform/data/FullDisk.h"
#include "AgendaInstallation.h"
#include "agenda/BirthdayEvents.h"
#include "platform/data/IniFile.h"
#include "shell/FileDialogs.h"
#include "shell/MessageDlg.h"
#include "sync/UnitFormSyncSetup.h"
#include "platform/data/Connection.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/WallTime.h"

#include "app/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QMdiArea>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Fixture for the main window's synchronisation commands. Each test must call StartWith with its
// [Sync] lines before using main, scheduler or storage, since those are set up only there.
// RunSetUp and Trigger both reach the commands through main's named actions, and both check that
// SyncRunning is off once the command has returned.
class EventSyncCommands : public ::testing::Test, protected AgendaInstallation {
protected:
    // Triggers `action` and acts in the set-up window once it is up; true when it came.
    bool RunSetUp(const char* action, const std::function<void(TFormSyncSetup&)>& steps) {
        // Guards the steps so they run once. The timer keeps firing every 5 ms while the window is
        // up, so without the flag the clicks would repeat on each tick.
        bool ran = false;
        // A repeating timer plays the user. trigger() blocks inside the modal window's own event
        // loop, so only events that loop delivers, such as these timeouts, can reach the window.
        QTimer person;
        person.callOnTimeout([&] {
            // On a tick there may be no modal widget yet, or a different one such as a message
            // box. The cast then yields null and the tick is ignored.
            auto* window = qobject_cast<TFormSyncSetup*>(QApplication::activeModalWidget());
            if (!window || ran) return;
            ran = true;
            steps(*window);
            // If the steps left the window open, rejecting it ends its modal loop so that
            // trigger() can return rather than wait forever.
            if (window->isVisible()) window->reject();
        });
        person.start(5);
        // Returns only after the whole command has finished, any modal windows included, so ran
        // tells whether the set-up window came up at all.
        Trigger(action);
        return ran;
    }
    void Trigger(const char* action) {
        // The QAction is found by its object name, and trigger() runs the command before
        // returning.
        main->Action(action)->trigger();
        // The flag must be clear on every way out of the command: cancel, refusal, failure or
        // success. The action's name is printed when it is not.
        EXPECT_FALSE(main->SyncRunning) << action;
    }
};

// With no [Sync] section the set-up window asks first: the user picks the folder it offers
// (the data folder's "sync"), and cfg.ini keeps the choice, readable by its owner only.
TEST_F(EventSyncCommands, TheSetUpWindowAsksForTheStoreThenExportWritesThereAndCountsItsProgress) {
    // An empty list leaves only the default settings, with no [Sync] section, so the commands open
    // the set-up window first.
    StartWith({});
    SchedulerEvent event = storage->CreateEvent();
    event.SetCaption("Reunión");
    event.SetTimes(WallTime(QDate(2024, 3, 6), QTime(10, 0)), WallTime(QDate(2024, 3, 6), QTime(11, 0)));
    // Posting through the scheduler's database storage gives the export exactly one event to send,
    // so the counts below read 1 new, 0 changed and 0 taken.
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
    // Given up once: nothing is written anywhere.
    EXPECT_TRUE(RunSetUp("ActionSincronizarOconBrim", [](TFormSyncSetup& window) {
        // Cancel. The next check shows that no "sync" folder was made under DataPath.
        QTest::mouseClick(window.findChild<QPushButton*>("ButtonCancelar"), Qt::LeftButton);
    }));
    EXPECT_FALSE(QDir(QDir(main->DataPath).filePath("sync")).exists());
    QString shown;
    EXPECT_TRUE(RunSetUp("ActionSincronizarOconBrim", [&](TFormSyncSetup& window) {
        // Title and choice text are read before any click, so the expected
        // "Sincronización|Carpeta" does not depend on the window's state after it is accepted.
        shown = window.windowTitle() + "|" + window.findChild<QRadioButton*>("RadioCarpeta")->text();
        auto* choice = window.findChild<QRadioButton*>("RadioCarpeta");
        QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(6, choice->height() / 2));   // on its circle
        QTest::mouseClick(window.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
        // After Aceptar the window should close itself. If it stays up, the result label's text is
        // printed to show why.
        EXPECT_FALSE(window.isVisible()) << window.findChild<QLabel*>("LabelResultado")->text().toStdString();
    }));
    EXPECT_EQ(shown, "Sincronización|Carpeta");
    const QString counts = "Elementos nuevos enviados al otro calendario: 1; cambiados: 0; tomados de él: 0.";
    IniFile saved;
    ASSERT_TRUE(saved.loadFromFile(folder.startFile("cfg.ini")));
    EXPECT_EQ(saved.readString("Sync", "Backend"), "folder");
    EXPECT_EQ(saved.readString("Sync", "Folder"), QDir(main->DataPath).filePath("sync"));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // Masks the group and others read and write bits. An empty result means only the owner's bits
    // may remain on cfg.ini.
    EXPECT_EQ(QFile::permissions(folder.startFile("cfg.ini")) & others, QFile::Permissions());
    EXPECT_EQ(Messages(), QStringList({"Exportación al otro calendario terminada.\n\n" + counts}));
    // The export stores an ICalendarUID custom value on each event it sends. The folder's only
    // file is that UID plus ".ics".
    const QString uid = storage->CustomValue(*storage->GetEventByID(event.ID), "ICalendarUID").toString();
    EXPECT_TRUE(uid.startsWith("plandora-")) << uid.toStdString();
    EXPECT_EQ(QDir(QDir(main->DataPath).filePath("sync")).entryList(QDir::Files), QStringList({uid + ".ics"}));
    // After the message box is closed, the bar keeps the counts and not the progress text.
    EXPECT_EQ(main->StatusPanel(0)->text(), counts) << "what went across stays in the status bar";
}

// While the summary is read, the status bar already says what went each way, not the
// last progress count ("1 of 2 synchronised" after one sent and one taken).
TEST_F(EventSyncCommands, WhileTheSummaryIsReadTheBarSaysWhatWentEachWayInTheProgramsLanguage) {
    QTemporaryDir items;
    // A [Sync] section naming the folder backend and a temporary folder, so no set-up window
    // appears.
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()});
    main->SetLanguage("English");
    // Calling the progress hook directly puts "Synchronised 1 of 2" in the bar. The summary must
    // replace that text before it is shown.
    main->OutlookSyncProgress(1, 2);
    EXPECT_EQ(main->StatusPanel(0)->text(), "Synchronised 1 of 2");
    // One contact here (Ana) to be sent and one card in the folder (Pedro) to be taken, giving the
    // expected 1 and 1.
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Ana')"));
    QFile card(items.filePath("pedro.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:pedro\r\nFN:Pedro\r\nN:;Pedro;;;\r\nEND:VCARD\r\n");
    card.close();
    QString bar;
    // The responder stands in for the message box. It records the bar's text at the moment the
    // summary is shown and answers OK. The previous responder is put back right after the command.
    const MessageDlgResponder previous = SetMessageDlgResponder([&](const MessageDlgRequest&) {
        bar = main->StatusPanel(0)->text();
        return int(mrOk);
    });
    Trigger("ActionSincronizarContactosOutlook");
    SetMessageDlgResponder(previous);
    EXPECT_EQ(bar, "Contacts sent to the other address book: 1; taken from it: 1.");
    // The bar still holds the same text once the summary has been dismissed.
    EXPECT_EQ(main->StatusPanel(0)->text(), bar);
}

// The two-way command refuses while any MDI child window is open and changes nothing. The import
// runs regardless, and a later two-way run with no windows open takes nothing that is already up
// to date.
TEST_F(EventSyncCommands, ImportAndTheTwoWayCommandBringItemsInOnlyWithNoWindowOpen) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()});
    QFile item(items.filePath("cita.ics"));
    ASSERT_TRUE(item.open(QIODevice::WriteOnly));
    // The item's UID is "x" but its file is cita.ics. The imported event's SyncID is checked to be
    // the file name.
    item.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:20240306T090000Z\r\n"
               "DTEND:20240306T100000Z\r\nSUMMARY:Dentista\r\nDESCRIPTION:Llevar informe\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    item.close();

    // Opening the calendar list makes one MDI subwindow, which is what the two-way command checks
    // for.
    main->Action("ActionListCalendario")->trigger();
    ASSERT_EQ(main->MdiArea()->subWindowList().size(), 1);
    Trigger("ActionSincronizar");
    ASSERT_EQ(Messages(), QStringList({"Debe cerrar todas las ventanas antes de proceder."}));
    EXPECT_TRUE(storage->Events().empty());

    Trigger("ActionSincronizarBrimconO");   // import runs with windows open
    ASSERT_EQ(storage->Events().size(), 1u);
    const SchedulerEvent& imported = storage->Events()[0];
    EXPECT_EQ(imported.Caption(), "Dentista");
    EXPECT_EQ(storage->CustomValue(imported, "SyncID").toString(), "cita.ics");
    // The DESCRIPTION text lands in the MensajeTXT custom value.
    EXPECT_EQ(storage->CustomValue(imported, "MensajeTXT").toString(), "Llevar informe");
    EXPECT_EQ(main->StatusPanel(0)->text(),
              "Elementos nuevos tomados del otro calendario: 1; cambiados: 0. La importación no le envía nada.");

    // With every subwindow closed, the two-way command may run.
    main->MdiArea()->closeAllSubWindows();
    Trigger("ActionSincronizar");
    // Messages accumulate over the test: the refusal, the import's summary, then the two-way
    // command's summary, which reads as an import.
    ASSERT_EQ(Messages().size(), 3);
    EXPECT_EQ(Messages()[2], "Importación del otro calendario terminada.\n\n"
                             "Elementos nuevos tomados del otro calendario: 0; cambiados: 0. La importación no le envía nada.");
    // The file is not newer than the event taken from it, so the second run counts 0 new and 0
    // changed and leaves a single event.
    EXPECT_EQ(storage->Events().size(), 1u) << "the item is not newer than its event";
}

// An item that is not iCalendar is refused with its reason and the run takes the next one;
// an alarm the agenda cannot hold is named with its event and why, in the program's language.
TEST_F(EventSyncCommands, AnImportSaysWhatItRefusedAndWhichAlarmsItCouldNotHold) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()});
    main->SetLanguage("English");
    // A failed ASSERT inside this void lambda returns from the lambda only, not from the test. The
    // QFile closes when it leaves scope, so the text is on disk before the sync reads it.
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile item(items.filePath(name));
        ASSERT_TRUE(item.open(QIODevice::WriteOnly));
        item.write(text);
    };
    // a-roto.ics sorts before b-cita.ics. The good item must still be taken after the broken one
    // is refused.
    write("a-roto.ics", "esto no es un calendario");
    // Two alarms: a display alarm 30 minutes before and an audio alarm one day before. The agenda
    // keeps the 30-minute reminder, and the other one is named in the summary.
    write("b-cita.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:20240306T090000Z\r\n"
                        "SUMMARY:Dentista\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT30M\r\nEND:VALARM\r\n"
                        "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-P1D\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    Trigger("ActionSincronizarBrimconO");
    ASSERT_EQ(storage->Events().size(), 1u);
    EXPECT_EQ(storage->Events()[0].value(SchedulerField::ReminderMinutesBeforeStart).toInt(), 30);
    ASSERT_EQ(Messages().size(), 1);
    // The summary's sections are separated by blank lines. Four are expected: headline, counts,
    // unreadable items and alarms not kept.
    const QStringList parts = Messages()[0].split("\n\n");
    ASSERT_EQ(parts.size(), 4) << Messages()[0].toStdString();
    EXPECT_EQ(parts[0], "Import from the other calendar finished.");
    EXPECT_EQ(parts[1], "New items taken from the other calendar: 1; changed: 0. An import sends nothing to it.");
    // Only the prefix is checked, because the reason after "a-roto.ics: " is the reader's own
    // text.
    EXPECT_TRUE(parts[2].startsWith("These items of the other calendar could not be read:\na-roto.ics: ")) << parts[2].toStdString();
    EXPECT_EQ(parts[3], "Some alarms of the other calendar do not fit the agenda and were not imported:\n"
                        "Dentista: the agenda keeps one alarm per event.");
}

TEST_F(EventSyncCommands, ContactsSynchroniseOnlyWithNoWindowOpen) {
    QTemporaryDir items;
    // The [Sync] section has a Folder but no Backend line, and the contacts still go to that
    // folder.
    StartWith({"[Sync]", "Folder=" + items.path()});
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Ana')"));
    main->Action("ActionListCalendario")->trigger();
    Trigger("ActionSincronizarContactosOutlook");
    ASSERT_EQ(Messages(), QStringList({"Debe cerrar todas las ventanas antes de proceder."}));
    // The refusal leaves the folder without a single file.
    EXPECT_TRUE(QDir(items.path()).entryList(QDir::Files).isEmpty());

    main->MdiArea()->closeAllSubWindows();
    Trigger("ActionSincronizarContactosOutlook");
    // Two messages: the earlier refusal and this run's summary.
    EXPECT_EQ(Messages().size(), 2);
    // One card was written, for Ana.
    EXPECT_EQ(QDir(items.path()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(main->StatusPanel(0)->text(), "Contactos enviados a la otra libreta de direcciones: 1; tomados de ella: 0.");
}

// Cards another program left in the folder: in UTF-8, in UTF-16 with a byte-order mark, and
// one whose birthday is no date, which comes in without it and is named with the reason.
TEST_F(EventSyncCommands, ContactsComeInWhateverTheirEncodingAndAValueLeftOutIsNamed) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Folder=" + items.path()});
    const auto card = [](const char* name, const char* birthday) {
        // UID, FN and the given name in N all carry the same name, and BDAY is written raw.
        return QString("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nFN:%1\r\nN:;%1;;;\r\nBDAY:%2\r\nEND:VCARD\r\n")
            .arg(QString::fromUtf8(name), birthday);
    };
    struct Case { const char* file; QByteArray bytes; const char* name; const char* born; };
    // UTF-16 little-endian with a byte-order mark in front, so the reader has to recognise the
    // encoding from the mark.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    // The birthdays are in extended ISO form, in basic YYYYMMDD form, and not a date at all.
    // Nacimiento is expected as "YYYY-MM-DD 00:00:00", or empty for Luis.
    const Case cases[] = {
        {"ana.vcf", card("Ana Peña", "1980-05-17").toUtf8(), "Ana Peña", "1980-05-17 00:00:00"},
        {"bea.vcf", utf16.encode(card("Beatriz Núñez", "19910203")), "Beatriz Núñez", "1991-02-03 00:00:00"},
        {"luis.vcf", card("Luis", "99999999").toUtf8(), "Luis", ""},
    };
    for (const Case& c : cases) {
        QFile out(QDir(items.path()).filePath(c.file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
    }
    Trigger("ActionSincronizarContactosOutlook");
    for (const Case& c : cases) {
        QSqlQuery row(main->Connection().database());
        ASSERT_TRUE(row.exec(QString("SELECT Nacimiento FROM CONTACTOS WHERE Nombre = '%1'").arg(QString::fromUtf8(c.name))));
        ASSERT_TRUE(row.next()) << c.name << " was not taken";
        // Luis is taken, but his Nacimiento reads as an empty string.
        EXPECT_EQ(row.value(0).toString(), QString::fromUtf8(c.born)) << c.name;
    }
    ASSERT_FALSE(Messages().isEmpty());
    // The last message names the contact, the property, its raw value and the reason it was left
    // out.
    EXPECT_EQ(Messages().last(), "Algunos contactos se han tomado sin estos datos, que no se pueden leer:\n\n"
                                 "Luis: BDAY 99999999: no es una fecha.");
}

TEST_F(EventSyncCommands, AStoreThatIsNotAvailableShowsTheProgramsMessage) {
    // The dav backend pointed at port 1 on the loopback address. The connection cannot succeed, so
    // the run ends with the program's failure message.
    StartWith({"[Sync]", "Backend=dav", "CalendarUrl=http://127.0.0.1:1/"});
    Trigger("ActionSincronizarBrimconO");
    ASSERT_EQ(Messages().size(), 1);
    // Only the opening sentence is checked; the rest carries the failure's detail.
    EXPECT_TRUE(Messages()[0].startsWith("La sincronización no se ha completado.")) << Messages()[0].toStdString();
}

// An event and a contact changed here and in the folder since the last run: this side's
// change is newer and stays; the two-way command leaves the event for the export and says
// so, the contacts' run names the value of the folder's copy that gave way, in the
// program's language.
TEST_F(EventSyncCommands, TheSummaryNamesWhatBothSidesChangedAndWhoseChangeWasReplaced) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()});
    SchedulerEvent event = storage->CreateEvent();
    event.SetCaption("Reunión");
    event.SetTimes(WallTime(QDate(2024, 3, 6), QTime(10, 0)), WallTime(QDate(2024, 3, 6), QTime(11, 0)));
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre, Movil) VALUES ('Ana Ruiz', '600000000')"));
    // The first export and contact runs create the folder's files. Their names are kept as the
    // event's SyncID and the contact's EntryID, which the next lines read.
    Trigger("ActionSincronizarOconBrim");
    Trigger("ActionSincronizarContactosOutlook");
    ASSERT_EQ(Messages().size(), 2) << Messages().join(" / ").toStdString();
    const QString eventFile = items.filePath(storage->CustomValue(*storage->GetEventByID(event.ID), "SyncID").toString());
    const QString cardFile = items.filePath(main->Connection().scalar("SELECT EntryID FROM CONTACTOS").toString());
    // The other side rewrites an item a minute after the last run.
    const auto changeThere = [](const QString& path, const QByteArray& from, const QByteArray& to) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QDateTime written = file.fileTime(QFileDevice::FileModificationTime);
        const QByteArray text = file.readAll().replace(from, to);
        ASSERT_TRUE(file.resize(0) && file.write(text) == text.size() && file.flush());
        ASSERT_TRUE(file.setFileTime(written.addSecs(60), QFileDevice::FileModificationTime));
    };
    const struct {
        const char* language;
        const char* events;
        const char* contacts;
    } cases[] = {
        {"Español",
         "Importación del otro calendario terminada.\n\n"
         "Elementos nuevos tomados del otro calendario: 0; cambiados: 0. La importación no le envía nada.\n\n"
         "Cambiados aquí y en el otro calendario; el cambio hecho aquí es más reciente: la importación no lo ha tocado, "
         "y «Exportar a Microsoft Outlook» lo enviará y sustituirá el del otro calendario:\nReunión",
         "Sincronización de contactos terminada.\n\n"
         "Contactos enviados a la otra libreta de direcciones: 1; tomados de ella: 0.\n\n"
         "Cambiados aquí y en la otra libreta de direcciones; el cambio hecho aquí era más reciente y ha sustituido al "
         "de la otra libreta. Valores de la otra libreta que se han perdido:\nAna Ruiz\n    Móvil: «6900000000»"},
        {"Deutsch",
         "Import aus dem anderen Kalender beendet.\n\n"
         "Neue Einträge aus dem anderen Kalender übernommen: 0; geänderte: 0. Der Import sendet ihm nichts.\n\n"
         "Hier und im anderen Kalender geändert; die hier gemachte Änderung ist neuer: Der Import hat sie nicht "
         "angetastet, und „Nach Microsoft Outlook exportieren“ wird sie senden und die des anderen Kalenders ersetzen:\nReunión",
         "Kontaktabgleich beendet.\n\n"
         "Kontakte an das andere Adressbuch gesendet: 1; aus ihm übernommen: 0.\n\n"
         "Hier und im anderen Adressbuch geändert; die hier gemachte Änderung war neuer und hat die des anderen "
         "Adressbuchs ersetzt. Verlorene Werte des anderen Adressbuchs:\nAna Ruiz\n    Mobiltelefon: „6922000000“"},
    };
    // Each pass repeats both edits on both sides, so the same conflict is met once in each
    // language.
    for (const auto& c : cases) {
        main->SetLanguage(c.language);
        // Clears the messages of the earlier runs, so only this pass's two summaries are compared.
        folder.messages.clear();
        SchedulerEvent edited = *storage->GetEventByID(event.ID);
        edited.setValue(SchedulerField::Location, "Sala 2");
        // A LastModificationTime in 2099 makes this side's change newer than the folder file's new
        // timestamp, so this side wins.
        storage->SetCustomValue(edited, "LastModificationTime", WallTime(QDate(2099, 1, 1)));
        ASSERT_TRUE(storage->Post(edited));
        ASSERT_TRUE(main->Connection().execute(
            "UPDATE CONTACTOS SET Movil = '622000000', LastModificationTime = '2099-01-01 00:00:00'"));
        changeThere(eventFile, "SUMMARY:Reunión", "SUMMARY:Reunión de ventas");
        changeThere(cardFile, "TEL;TYPE=CELL:6", "TEL;TYPE=CELL:69");
        // The two-way command imports only. It leaves the newer local event untouched and says
        // that the export will send it.
        Trigger("ActionSincronizar");
        Trigger("ActionSincronizarContactosOutlook");
        EXPECT_EQ(Messages(), QStringList({QString::fromUtf8(c.events), QString::fromUtf8(c.contacts)})) << c.language;
        EXPECT_EQ(storage->GetEventByID(event.ID)->Caption(), "Reunión") << "the newer change stays";
        EXPECT_EQ(main->Connection().scalar("SELECT Movil FROM CONTACTOS").toString(), "622000000");
        QFile card(cardFile);
        ASSERT_TRUE(card.open(QIODevice::ReadOnly));
        // The contacts run wrote this side's number back into the folder's card.
        EXPECT_TRUE(card.readAll().contains("622000000")) << "and replaces the other side's";
    }
}

// A contact's birthday sent from here while another desk sent its own to the same folder: the
// item whose name comes first is the one both keep; the import links the birthday here to it,
// removes this desk's own file, which nobody changed since, and says so in the user's language.
TEST_F(EventSyncCommands, ABirthdaySentFromTwoDesksBecomesOneAndTheSummaryNamesIt) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()}, "Deutsch");
    // A contact whose birthday is 23 April 1980.
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre, Nacimiento) VALUES ('María Pérez', '1980-04-23 00:00:00')"));
    const qint64 maria = main->Connection().scalar("SELECT ID_CONTACTOS FROM CONTACTOS").toLongLong();
    const SavedContact saved{QStringLiteral("María Pérez"), QDate(1980, 4, 23)};
    QString error;
    // Creates the birthday event linked to the contact's ID. If it fails, error holds the reason.
    ASSERT_TRUE(KeepBirthdayEvent(*scheduler->cxSchedulerDBStorage1, main->BirthdayCaptionsHere(), maria, saved.name, &saved,
                                  QDateTime::currentDateTime(), error))
        << error.toStdString();
    // The export writes this desk's birthday item, the folder's only .ics.
    Trigger("ActionSincronizarOconBrim");
    const QStringList ours = QDir(items.path()).entryList({"*.ics"});
    ASSERT_EQ(ours.size(), 1);
    // Named so that it is the item whose name comes first, as the test expects it to be the one
    // kept.
    QFile theirs(items.filePath("0-other-desk.ics"));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    // A yearly all-day event on 23 April with the same summary, as another desk would send for the
    // same birthday.
    theirs.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other desk//EN\r\nBEGIN:VEVENT\r\nUID:0-other-desk\r\n"
                 "DTSTAMP:20260301T080000Z\r\nDTSTART;VALUE=DATE:19800423\r\nDTEND;VALUE=DATE:19800424\r\n"
                 "RRULE:FREQ=YEARLY;BYMONTH=4;BYMONTHDAY=23\r\nSUMMARY:María Pérez's birthday\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    theirs.close();
    // Drops the export's messages so that only the import's summary is counted.
    folder.messages.clear();
    Trigger("ActionSincronizarBrimconO");
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages().front().endsWith(
        "Gleichzeitig hier und an einem anderen Arbeitsplatz angelegt, wie der Geburtstag eines Kontakts, und jetzt nur noch "
        "einer: Der Termin hier folgt dem Element des anderen Arbeitsplatzes, und das Element von hier wurde aus dem anderen "
        "Kalender entfernt:\nMaría Pérez's birthday"))
        << Messages().front().toStdString();
    EXPECT_EQ(QDir(items.path()).entryList({"*.ics"}), QStringList{"0-other-desk.ics"}) << "this desk's own file is gone";
    // The one top-level event for the contact now carries the other desk's file as its SyncID.
    EXPECT_EQ(main->Connection().scalar(QStringLiteral("SELECT COUNT(*) FROM EVENTOS WHERE ParentID IS NULL AND ID_CONTACTOS = %1 "
                                                       "AND SyncID = '0-other-desk.ics'").arg(maria)).toInt(),
              1);
    // Only one row with no ParentID remains, so no second birthday event was made.
    EXPECT_EQ(main->Connection().scalar("SELECT COUNT(*) FROM EVENTOS WHERE ParentID IS NULL").toInt(), 1);
}

// The folder is on this computer's disk, and the disk is full: the run stops at the first
// item it cannot write and says so once, as this computer's failure, with what went across.
TEST_F(EventSyncCommands, AFullDiskUnderTheFolderIsSaidOnceAsThisComputersFailure) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()});
    // Three events and three contacts, so the counts of 0 and the empty folder show the run
    // stopped at the first item.
    for (const char* name : {"Reunión", "Visita", "Llamada"}) {
        SchedulerEvent event = storage->CreateEvent();
        event.SetCaption(name);
        event.SetTimes(WallTime(QDate(2024, 3, 6), QTime(10, 0)), WallTime(QDate(2024, 3, 6), QTime(11, 0)));
        ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
        // The name is passed as a bound value.
        ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES (?)", {QString::fromUtf8(name)}));
    }
    const struct {
        const char* language;
        const char* action;
        const char* said;   // %1: the folder
        const char* counts;
    } cases[] = {
        {"Español", "ActionSincronizarOconBrim", "La sincronización no se ha completado.\n\nNo se puede escribir en la carpeta %1 de este equipo.",
         "Elementos nuevos enviados al otro calendario: 0; cambiados: 0; tomados de él: 0."},
        {"Español", "ActionSincronizarContactosOutlook", "La sincronización no se ha completado.\n\nNo se puede escribir en la carpeta %1 de este equipo.",
         "Contactos enviados a la otra libreta de direcciones: 0; tomados de ella: 0."},
        {"English", "ActionSincronizarContactosOutlook", "The synchronisation did not complete.\n\nThe folder %1 on this computer cannot be written to.",
         "Contacts sent to the other address book: 0; taken from it: 0."},
    };
    for (const auto& c : cases) {
        main->SetLanguage(c.language);
        folder.messages.clear();
        // Scoped to one loop pass. The checks below expect writes under the folder to fail with
        // ENOSPC while it lives.
        FullDisk disk(0);
        Trigger(c.action);
        ASSERT_EQ(Messages().size(), 1) << c.action;
        const QString said = Messages()[0];
        // The localized sentence with the folder's path comes first, then a line break before the
        // system's detail.
        EXPECT_TRUE(said.startsWith(QString::fromUtf8(c.said).arg(items.path()) + "\n")) << said.toStdString();
        EXPECT_TRUE(said.endsWith("\n\n" + QString::fromUtf8(c.counts))) << said.toStdString();
        // The system's text for ENOSPC appears exactly once, although three items could have
        // failed.
        EXPECT_EQ(said.count(QString::fromLocal8Bit(std::strerror(ENOSPC))), 1) << "said once: " << said.toStdString();
        EXPECT_EQ(main->StatusPanel(0)->text(), QString::fromUtf8(c.counts)) << "nothing went across";
        // No file is left behind, not even a partial one.
        EXPECT_TRUE(QDir(items.path()).entryList(QDir::Files).isEmpty());
    }
}

// Three hundred items the agenda cannot read: the summary names each, and its box fits the
// screen with its button on it, the list scrolling inside.
TEST_F(EventSyncCommands, ALongSummaryScrollsInsideABoxThatFitsTheScreen) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()});
    for (int i = 0; i < 300; ++i) {
        // Zero-padded to three digits, so the names run from roto-000.ics to roto-299.ics.
        QFile item(items.filePath(QStringLiteral("roto-%1.ics").arg(i, 3, 10, QChar(u'0'))));
        ASSERT_TRUE(item.open(QIODevice::WriteOnly));
        item.write("esto no es un calendario");
    }
    // An empty responder lets the real QMessageBox come up. The earlier responder is kept and put
    // back after the command.
    const MessageDlgResponder responder = SetMessageDlgResponder({});
    QRect screen, box, ok;
    bool scrolls = false;
    int scrollRange = 0;
    QString text;
    QTimer person;
    // Polls every 20 ms. At the first visible message box it stops, measures the screen, the box
    // and its button, reads the scroll area, and presses Return to close the box.
    person.callOnTimeout([&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown || !shown->isVisible()) return;
        person.stop();
        screen = shown->screen()->availableGeometry();
        box = shown->frameGeometry();
        const QAbstractButton* button = shown->buttons().value(0);
        ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
        const auto* scroll = shown->findChild<QScrollArea*>("ScrollTexto");
        // Set only when the box holds a scroll area named ScrollTexto whose widget is a QLabel.
        if (const auto* label = scroll ? qobject_cast<QLabel*>(scroll->widget()) : nullptr) {
            scrolls = true;
            scrollRange = scroll->verticalScrollBar()->maximum();
            text = label->text();
        }
        QTest::keyClick(shown, Qt::Key_Return);
    });
    person.start(20);
    Trigger("ActionSincronizarBrimconO");
    SetMessageDlgResponder(responder);
    // An invalid rectangle means the timer never saw the box.
    ASSERT_TRUE(screen.isValid()) << "the summary came up";
    EXPECT_TRUE(screen.contains(box)) << "box " << box.height() << " px high on a screen of " << screen.height();
    EXPECT_TRUE(screen.contains(ok)) << "its button is on the screen";
    ASSERT_TRUE(scrolls);
    EXPECT_GT(scrollRange, 0) << "the list scrolls";
    EXPECT_TRUE(text.contains("roto-000.ics") && text.contains("roto-299.ics")) << "every item is named";
}

// Items other programs left in the folder, their commas, semicolons and backslashes not
// escaped: the import and the contact synchronisation take every word, and the event reads
// as "Importar iCalendar" reads the same text from a file.
TEST_F(EventSyncCommands, TextsWrittenWithoutEscapesArriveWholeAsTheFileImportReadsThem) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()});
    // The commas, semicolons and backslashes are left unescaped. DESCRIPTION has an escaped
    // newline, an escaped backslash and a folded line. Splitting the literal after "\xc3\x9f"
    // keeps the hex escape from taking the following "e".
    const QByteArray event =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:komma\r\nDTSTART:20261215T090000Z\r\n"
        "DTEND:20261215T100000Z\r\nSUMMARY:Komma-Test 1: \xc3\x84pfel, Birnen, \xc3\x96l\r\n"
        "LOCATION:Lindenstra\xc3\x9f" "e 4, M\xc3\xbcnchen; C:\\Daten\\Fahrten\r\n"
        "DESCRIPTION:Erste Zeile, zweiter Teil\\nund \\\\ ein\r\n  Pfad C:\\Daten\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const QString subject = "Komma-Test 1: Äpfel, Birnen, Öl";
    const QString place = "Lindenstraße 4, München; C:\\Daten\\Fahrten";
    // Worked from the item: "\n" becomes CR LF, "\\" becomes one backslash, and the fold drops its
    // CR LF and one of its two spaces, giving "ein Pfad".
    const QString note = "Erste Zeile, zweiter Teil\r\nund \\ ein Pfad C:\\Daten";
    const auto write = [&](const QString& file, const QByteArray& text) {
        QFile item(file);
        ASSERT_TRUE(item.open(QIODevice::WriteOnly));
        item.write(text);
    };
    write(items.filePath("komma.ics"), event);
    write(items.filePath("eck.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:eck\r\nFN:S\xc3\xbc\xc3\x9f" "es Eck, B\xc3\xa4" "ckerei\r\n"
                                     "NOTE:Lieferung Mo, Mi; Schl\xc3\xbcssel C:\\Ablage\\Eck\r\nEND:VCARD\r\n");
    Trigger("ActionSincronizarBrimconO");
    Trigger("ActionSincronizarContactosOutlook");
    ASSERT_EQ(storage->Events().size(), 1u);
    const SchedulerEvent& synced = storage->Events()[0];
    EXPECT_EQ(synced.Caption(), subject);
    EXPECT_EQ(synced.value(SchedulerField::Location).toString(), place);
    EXPECT_EQ(synced.value(SchedulerField::Message).toString(), note);
    EXPECT_EQ(main->Connection().scalar("SELECT Nombre || '|' || Observaciones FROM CONTACTOS").toString(),
              "Süßes Eck, Bäckerei|Lieferung Mo, Mi; Schlüssel C:\\Ablage\\Eck");

    // Deletes the synced event, so the file import starts from an empty agenda and again expects
    // exactly one event.
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Delete(synced.ID));
    QTemporaryDir files;
    write(files.filePath("komma.ics"), event);
    // The file dialog answers with the copy's path. The default is restored right after the
    // command.
    SetFileDialogResponder([&](const FileDialogRequest&) { return files.filePath("komma.ics"); });
    Trigger("ActionImportarICal");
    SetFileDialogResponder({});
    ASSERT_EQ(storage->Events().size(), 1u);
    const SchedulerEvent& imported = storage->Events()[0];
    // The file import must give the same subject, place and note as the folder sync.
    EXPECT_EQ(imported.Caption() + "|" + imported.value(SchedulerField::Location).toString() + "|" +
                  imported.value(SchedulerField::Message).toString(),
              subject + "|" + place + "|" + note);
}

}  // namespace
