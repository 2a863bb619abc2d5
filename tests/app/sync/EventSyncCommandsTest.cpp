// The main window's synchronisation commands on the database files the build makes,
// with the folder store of [Sync]: the set-up window when there is none, where the items
// go, the progress text, the open-windows check of the two-way command, SyncRunning on
// every way out, and the summary of what both sides changed.
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/data/IniFile.h"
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
#include <gtest/gtest.h>

namespace {

class EventSyncCommands : public ::testing::Test, protected BuiltInstallation {
protected:
    void StartWith(const QStringList& syncLines) {
        folder.writeSettings(folder.defaultSettings() + syncLines);
        Start("Español");
        scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
        FormScheduler = scheduler.get();
        storage = &scheduler->cxSchedulerDBStorage1->Storage();
    }
    void TearDown() override {
        FormScheduler = nullptr;
        scheduler.reset();
    }
    // Triggers `action` and acts in the set-up window once it is up; true when it came.
    bool RunSetUp(const char* action, const std::function<void(TFormSyncSetup&)>& steps) {
        bool ran = false;
        QTimer person;
        person.callOnTimeout([&] {
            auto* window = qobject_cast<TFormSyncSetup*>(QApplication::activeModalWidget());
            if (!window || ran) return;
            ran = true;
            steps(*window);
            if (window->isVisible()) window->reject();
        });
        person.start(5);
        Trigger(action);
        return ran;
    }
    void Trigger(const char* action) {
        main->Action(action)->trigger();
        EXPECT_FALSE(main->SyncRunning) << action;
    }
    std::unique_ptr<TFormScheduler> scheduler;
    EventStorage* storage = nullptr;
};

// With no [Sync] section the set-up window asks first: the user picks the folder it offers
// (the data folder's "sync"), and cfg.ini keeps the choice, readable by its owner only.
TEST_F(EventSyncCommands, TheSetUpWindowAsksForTheStoreThenExportWritesThereAndCountsItsProgress) {
    StartWith({});
    SchedulerEvent event = storage->CreateEvent();
    event.SetCaption("Reunión");
    event.SetTimes(WallTime(QDate(2024, 3, 6), QTime(10, 0)), WallTime(QDate(2024, 3, 6), QTime(11, 0)));
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
    // Given up once: nothing is written anywhere.
    EXPECT_TRUE(RunSetUp("ActionSincronizarOconBrim", [](TFormSyncSetup& window) {
        QTest::mouseClick(window.findChild<QPushButton*>("ButtonCancelar"), Qt::LeftButton);
    }));
    EXPECT_FALSE(QDir(QDir(main->DataPath).filePath("sync")).exists());
    QString shown;
    EXPECT_TRUE(RunSetUp("ActionSincronizarOconBrim", [&](TFormSyncSetup& window) {
        shown = window.windowTitle() + "|" + window.findChild<QRadioButton*>("RadioCarpeta")->text();
        auto* choice = window.findChild<QRadioButton*>("RadioCarpeta");
        QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(6, choice->height() / 2));   // on its circle
        QTest::mouseClick(window.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
        EXPECT_FALSE(window.isVisible()) << window.findChild<QLabel*>("LabelResultado")->text().toStdString();
    }));
    EXPECT_EQ(shown, "Sincronización|Carpeta");
    IniFile saved;
    ASSERT_TRUE(saved.loadFromFile(folder.startFile("cfg.ini")));
    EXPECT_EQ(saved.readString("Sync", "Backend"), "folder");
    EXPECT_EQ(saved.readString("Sync", "Folder"), QDir(main->DataPath).filePath("sync"));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFile::permissions(folder.startFile("cfg.ini")) & others, QFile::Permissions());
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" / ").toStdString();
    const QString uid = storage->CustomValue(*storage->GetEventByID(event.ID), "ICalendarUID").toString();
    EXPECT_TRUE(uid.startsWith("plandora-")) << uid.toStdString();
    EXPECT_EQ(QDir(QDir(main->DataPath).filePath("sync")).entryList(QDir::Files), QStringList({uid + ".ics"}));
    EXPECT_EQ(main->StatusPanel(0)->text(), "Sincronizado 1 de 1");
}

TEST_F(EventSyncCommands, TheProgressSpeaksTheProgramsLanguage) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()});
    main->SetLanguage("English");
    SchedulerEvent event = storage->CreateEvent();
    event.SetCaption("Meeting");
    event.SetTimes(WallTime(QDate(2024, 3, 6), QTime(10, 0)), WallTime(QDate(2024, 3, 6), QTime(11, 0)));
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
    Trigger("ActionSincronizarOconBrim");
    EXPECT_EQ(main->StatusPanel(0)->text(), "Synchronised 1 of 1");
}

TEST_F(EventSyncCommands, ImportAndTheTwoWayCommandBringItemsInOnlyWithNoWindowOpen) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()});
    QFile item(items.filePath("cita.ics"));
    ASSERT_TRUE(item.open(QIODevice::WriteOnly));
    item.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:20240306T090000Z\r\n"
               "DTEND:20240306T100000Z\r\nSUMMARY:Dentista\r\nDESCRIPTION:Llevar informe\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    item.close();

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
    EXPECT_EQ(storage->CustomValue(imported, "MensajeTXT").toString(), "Llevar informe");
    EXPECT_EQ(main->StatusPanel(0)->text(), "Sincronizado 1 de 1");

    main->MdiArea()->closeAllSubWindows();
    Trigger("ActionSincronizar");
    EXPECT_EQ(Messages().size(), 1);
    EXPECT_EQ(storage->Events().size(), 1u) << "the item is not newer than its event";
}

// An item that is not iCalendar is refused with its reason and the run takes the next one;
// an alarm the agenda cannot hold is counted, in the program's language.
TEST_F(EventSyncCommands, AnImportSaysWhatItRefusedAndWhichAlarmsItCouldNotHold) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()});
    main->SetLanguage("English");
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile item(items.filePath(name));
        ASSERT_TRUE(item.open(QIODevice::WriteOnly));
        item.write(text);
    };
    write("a-roto.ics", "esto no es un calendario");
    write("b-cita.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:20240306T090000Z\r\n"
                        "SUMMARY:Dentista\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT30M\r\nEND:VALARM\r\n"
                        "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-P1D\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    Trigger("ActionSincronizarBrimconO");
    ASSERT_EQ(storage->Events().size(), 1u);
    EXPECT_EQ(storage->Events()[0].value(SchedulerField::ReminderMinutesBeforeStart).toInt(), 30);
    ASSERT_EQ(Messages().size(), 1);
    const QStringList parts = Messages()[0].split("\n\n");
    ASSERT_EQ(parts.size(), 3) << Messages()[0].toStdString();
    EXPECT_EQ(parts[0], "Synchronisation finished: 1 sent, 0 taken from the other calendar, 1 refused.");
    EXPECT_TRUE(parts[1].startsWith("The other calendar refused these items:\na-roto.ics: ")) << parts[1].toStdString();
    EXPECT_EQ(parts[2], "Some alarms of the other calendar do not fit the agenda and were not imported:\n1");
}

TEST_F(EventSyncCommands, ContactsSynchroniseOnlyWithNoWindowOpen) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Folder=" + items.path()});
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Ana')"));
    main->Action("ActionListCalendario")->trigger();
    Trigger("ActionSincronizarContactosOutlook");
    ASSERT_EQ(Messages(), QStringList({"Debe cerrar todas las ventanas antes de proceder."}));
    EXPECT_TRUE(QDir(items.path()).entryList(QDir::Files).isEmpty());

    main->MdiArea()->closeAllSubWindows();
    Trigger("ActionSincronizarContactosOutlook");
    EXPECT_EQ(Messages().size(), 1);
    EXPECT_EQ(QDir(items.path()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(main->StatusPanel(0)->text(), "Sincronizado 1 de 1");
}

// Cards another program left in the folder: in UTF-8, in UTF-16 with a byte-order mark, and
// one whose birthday is no date, which comes in without it and is named with the reason.
TEST_F(EventSyncCommands, ContactsComeInWhateverTheirEncodingAndAValueLeftOutIsNamed) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Folder=" + items.path()});
    const auto card = [](const char* name, const char* birthday) {
        return QString("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nFN:%1\r\nN:;%1;;;\r\nBDAY:%2\r\nEND:VCARD\r\n")
            .arg(QString::fromUtf8(name), birthday);
    };
    struct Case { const char* file; QByteArray bytes; const char* name; const char* born; };
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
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
        EXPECT_EQ(row.value(0).toString(), QString::fromUtf8(c.born)) << c.name;
    }
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_EQ(Messages().last(), "Algunos contactos se han tomado sin estos datos, que no se pueden leer:\n\n"
                                 "Luis: BDAY 99999999: no es una fecha.");
}

TEST_F(EventSyncCommands, AStoreThatIsNotAvailableShowsTheProgramsMessage) {
    StartWith({"[Sync]", "Backend=dav", "CalendarUrl=http://127.0.0.1:1/"});
    Trigger("ActionSincronizarBrimconO");
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith("La sincronización no se ha completado.")) << Messages()[0].toStdString();
}

// An event and a contact changed here and in the folder since the last run: this side's
// change is newer and stays, and the summary names each one with the side that gave way,
// in the program's language.
TEST_F(EventSyncCommands, TheSummaryNamesWhatBothSidesChangedAndWhoseChangeWasReplaced) {
    QTemporaryDir items;
    StartWith({"[Sync]", "Backend=folder", "Folder=" + items.path()});
    SchedulerEvent event = storage->CreateEvent();
    event.SetCaption("Reunión");
    event.SetTimes(WallTime(QDate(2024, 3, 6), QTime(10, 0)), WallTime(QDate(2024, 3, 6), QTime(11, 0)));
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre, Movil) VALUES ('Ana Ruiz', '600000000')"));
    Trigger("ActionSincronizarOconBrim");
    Trigger("ActionSincronizarContactosOutlook");
    ASSERT_TRUE(Messages().isEmpty()) << Messages().join(" / ").toStdString();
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
         "Sincronización terminada: 0 enviados, 0 tomados del otro calendario, 0 rechazados.\n\n"
         "Cambiados aquí y en el otro lado; el cambio del otro lado se ha sustituido por el hecho aquí:\nReunión",
         "Sincronización terminada: 1 enviados, 0 tomados del otro calendario, 0 rechazados.\n\n"
         "Cambiados aquí y en el otro lado; el cambio del otro lado se ha sustituido por el hecho aquí:\nAna Ruiz"},
        {"Deutsch",
         "Synchronisierung beendet: 0 gesendet, 0 aus dem anderen Kalender übernommen, 0 abgelehnt.\n\n"
         "Hier und auf der anderen Seite geändert; die Änderung der anderen Seite wurde durch die hier gemachte ersetzt:\nReunión",
         "Synchronisierung beendet: 1 gesendet, 0 aus dem anderen Kalender übernommen, 0 abgelehnt.\n\n"
         "Hier und auf der anderen Seite geändert; die Änderung der anderen Seite wurde durch die hier gemachte ersetzt:\nAna Ruiz"},
    };
    for (const auto& c : cases) {
        main->SetLanguage(c.language);
        folder.messages.clear();
        SchedulerEvent edited = *storage->GetEventByID(event.ID);
        edited.setValue(SchedulerField::Location, "Sala 2");
        storage->SetCustomValue(edited, "LastModificationTime", WallTime(QDate(2099, 1, 1)));
        ASSERT_TRUE(storage->Post(edited));
        ASSERT_TRUE(main->Connection().execute(
            "UPDATE CONTACTOS SET Movil = '622000000', LastModificationTime = '2099-01-01 00:00:00'"));
        changeThere(eventFile, "SUMMARY:Reunión", "SUMMARY:Reunión de ventas");
        changeThere(cardFile, "TEL;TYPE=CELL:6", "TEL;TYPE=CELL:69");
        Trigger("ActionSincronizar");
        Trigger("ActionSincronizarContactosOutlook");
        EXPECT_EQ(Messages(), QStringList({QString::fromUtf8(c.events), QString::fromUtf8(c.contacts)})) << c.language;
        EXPECT_EQ(storage->GetEventByID(event.ID)->Caption(), "Reunión") << "the newer change stays";
        EXPECT_EQ(main->Connection().scalar("SELECT Movil FROM CONTACTOS").toString(), "622000000");
        QFile card(cardFile);
        ASSERT_TRUE(card.open(QIODevice::ReadOnly));
        EXPECT_TRUE(card.readAll().contains("622000000")) << "and replaces the other side's";
    }
}

}  // namespace
