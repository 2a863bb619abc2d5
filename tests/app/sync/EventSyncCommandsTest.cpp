// The main window's synchronisation commands on the database files the build makes,
// with the folder store of [Sync]: where the items go, the progress text, the
// open-windows check of the two-way command, and SyncRunning on every way out.
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/data/Connection.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/WallTime.h"

#include "app/QtPrinters.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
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
    void Trigger(const char* action) {
        main->Action(action)->trigger();
        EXPECT_FALSE(main->SyncRunning) << action;
    }
    std::unique_ptr<TFormScheduler> scheduler;
    EventStorage* storage = nullptr;
};

TEST_F(EventSyncCommands, ExportWritesToTheSyncFolderOfTheDataFolderAndCountsItsProgress) {
    StartWith({});
    SchedulerEvent event = storage->CreateEvent();
    event.SetCaption("Reunión");
    event.SetTimes(WallTime(QDate(2024, 3, 6), QTime(10, 0)), WallTime(QDate(2024, 3, 6), QTime(11, 0)));
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
    Trigger("ActionSincronizarOconBrim");
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" / ").toStdString();
    EXPECT_EQ(QDir(QDir(main->DataPath).filePath("sync")).entryList(QDir::Files),
              QStringList({QString("plandora-event-%1.ics").arg(event.ID)}));
    EXPECT_EQ(main->StatusPanel(0)->text(), "Sincronizado 1 de 1");
}

TEST_F(EventSyncCommands, TheProgressSpeaksTheProgramsLanguage) {
    StartWith({});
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

TEST_F(EventSyncCommands, AStoreThatIsNotAvailableShowsTheProgramsMessage) {
    StartWith({"[Sync]", "Backend=dav", "CalendarUrl=http://127.0.0.1:1/"});
    Trigger("ActionSincronizarBrimconO");
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith("La sincronización no se ha completado.")) << Messages()[0].toStdString();
}

}  // namespace
