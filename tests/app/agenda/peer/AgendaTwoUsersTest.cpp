// Two users of the agenda on one MariaDB server the test starts: B in the agenda window
// and its event editor, A through the events' store on a connection of its own, each
// with the copy of the events it read last. The mariadb client tells what the server holds.
#include "app/agenda/DragEvent.h"
#include "app/agenda/EventsFixture.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "peers/PlandoraOnMariaDb.h"
#include "platform/data/Dataset.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/scheduler/SchedulerView.h"

#include "app/QtPrinters.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kOtherUser = QStringLiteral("Otro usuario ha modificado o eliminado el registro.");

QDateTime clockNow;

class AgendaTwoUsers : public EventsFixture {
protected:
    void BeforeWindows() override {
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        QString error;
        ASSERT_TRUE(CreatePlandoraDatabase(server, "plandora", error)) << error.toStdString();
        for (Connection* connection : {&connectionA, &connectionB})
            ASSERT_TRUE(connection->open(server.connectionString("plandora"))) << connection->lastError().toStdString();
        ownConnection = dataModule->QueryCalendario->connection();
        dataModule->QueryCalendario->setConnection(&connectionB);
        eventsA.setConnection(&connectionA);
        eventsA.setSql("SELECT * FROM EVENTOS");
        viewA = std::make_unique<EventStorageView>(EventStorage::Of(eventsA));
    }
    void SetUp() override {
        EventsFixture::SetUp();
        if (HasFatalFailure()) return;
        clockNow = QDateTime(QDate(2024, 3, 6), QTime(9, 0));
        TFormScheduler::Clock() = [] { return clockNow; };
    }
    void TearDown() override {
        delete TBrimcxSchedulerReminderForm::Current();
        main->MdiArea()->closeAllSubWindows();
        EventsFixture::TearDown();
        if (ownConnection) dataModule->QueryCalendario->setConnection(ownConnection);
    }
    QString OnServer(qint64 id, const char* columns) {
        return server.client("plandora", QString("SELECT %1 FROM EVENTOS WHERE ID_EVENTOS = %2").arg(columns).arg(id))
            .out.trimmed();
    }
    // A writes `value` into `field` of its copy of the event, read a while ago.
    void AChanges(qint64 id, int field, const QVariant& value) {
        SchedulerEvent event = *viewA->Storage().GetEventByID(id);
        event.setValue(field, value);
        ASSERT_TRUE(viewA->Post(event)) << viewA->Storage().lastError().toStdString();
    }
    // B types into a line of its editor, open on the event as its window read it, and saves;
    // true when the editor closed.
    bool BTypes(qint64 id, const char* line, const QString& text, bool saveTwice = false) {
        bool closed = false;
        EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            QApplication::setActiveWindow(&form);
            auto* edit = form.findChild<QLineEdit*>(line);
            ASSERT_TRUE(edit) << line;
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, text);
            Click(form, form.dxBarLargeButtonGuardaryCerrar);
            if (saveTwice && form.isVisible()) Click(form, form.dxBarLargeButtonGuardaryCerrar);
            closed = !form.isVisible();
        });
        return closed;
    }
    QStringList CaptionsShown(TFormScheduler& window) {
        QStringList captions;
        for (const auto& item : static_cast<SchedulerView*>(window.Scheduler->ViewArea())->Items())
            captions << item.occurrence.event->Caption();
        return captions;
    }

    MariaDbServer server;
    Connection connectionA, connectionB;
    Connection* ownConnection = nullptr;
    Dataset eventsA;
    std::unique_ptr<EventStorageView> viewA;
};

TEST_F(AgendaTwoUsers, ChangesOfDifferentColumnsBothSurvive) {
    const qint64 id = Post("Reunión", At(2024, 3, 6, 12));
    ASSERT_TRUE(viewA->Storage().Refresh());

    AChanges(id, SchedulerField::Caption, "Reunión de ventas");
    EXPECT_TRUE(BTypes(id, "teLocation", "Sala 2"));   // B's window still shows "Reunión"
    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    EXPECT_EQ(OnServer(id, "Asunto, Ubicacion"), "Reunión de ventas\tSala 2");
    EXPECT_EQ(Storage().GetEventByID(id)->Caption(), "Reunión de ventas") << "B's window shows what the server holds";
}

TEST_F(AgendaTwoUsers, ChangingWhatAnotherUserChangedIsRefusedReadAgainAndThenTaken) {
    const qint64 id = Post("Reunión", At(2024, 3, 6, 12));
    ASSERT_TRUE(viewA->Storage().Refresh());

    AChanges(id, SchedulerField::Location, "Sala 1");
    EXPECT_FALSE(BTypes(id, "teLocation", "Sala 2")) << "the editor stays open with what B typed";
    EXPECT_EQ(shown, QStringList{kOtherUser});
    EXPECT_EQ(OnServer(id, "Ubicacion"), "Sala 1") << "nothing overwritten";
    EXPECT_EQ(Storage().GetEventByID(id)->value(SchedulerField::Location).toString(), "Sala 1") << "read again";

    // Told, B saves again on purpose: then over what it was told of.
    shown.clear();
    AChanges(id, SchedulerField::Location, "Sala 3");
    EXPECT_TRUE(BTypes(id, "teLocation", "Sala 2", /*saveTwice=*/true));
    EXPECT_EQ(shown, QStringList{kOtherUser}) << "told once, taken the second time";
    EXPECT_EQ(OnServer(id, "Ubicacion"), "Sala 2");

    // An event another user deleted is not made again.
    shown.clear();
    ASSERT_TRUE(viewA->Storage().Refresh());
    ASSERT_TRUE(viewA->Delete(id));
    EXPECT_FALSE(BTypes(id, "teSubject", "Otra"));
    EXPECT_EQ(shown, QStringList{kOtherUser});
    EXPECT_EQ(server.client("plandora", "SELECT COUNT(*) FROM EVENTOS").out.trimmed(), "0");
    EXPECT_EQ(Storage().GetEventByID(id), nullptr);
}

TEST_F(AgendaTwoUsers, ADragOfAnEventAnotherUserMovedIsRefusedAndShowsItWhereItIs) {
    main->show();
    agenda->parentWidget()->resize(1000, 700);
    const qint64 id = Post("Reunión", At(2024, 3, 6, 12));
    agenda->Scheduler->GoToDate(QDate(2024, 3, 6), SchedulerControl::ViewMode::Day);
    ASSERT_TRUE(viewA->Storage().Refresh());
    SchedulerEvent moved = *viewA->Storage().GetEventByID(id);
    moved.SetTimes(At(2024, 3, 6, 9), At(2024, 3, 6, 10));
    ASSERT_TRUE(viewA->Post(moved));

    DragEvent(*agenda, "Reunión", 0, 3600);   // from 12:00, where B's window still shows it
    EXPECT_EQ(shown, QStringList{kOtherUser});
    EXPECT_EQ(OnServer(id, "Comienzo"), "2024-03-06 09:00:00");
    EXPECT_EQ(Storage().GetEventByID(id)->Start(), At(2024, 3, 6, 9)) << "B's window shows it where A put it";
}

TEST_F(AgendaTwoUsers, DismissingAReminderKeepsWhatAnotherUserWrote) {
    SchedulerEvent event = View().CreateEvent();
    event.SetCaption("Visita");
    event.SetTimes(At(2024, 3, 6, 12), At(2024, 3, 6, 13));
    event.SetOption(EventOption::Reminder, true);
    event.setValue(SchedulerField::ReminderMinutesBeforeStart, 15);
    ASSERT_TRUE(View().Post(event));
    SchedulerReminders remindersA(*viewA, [] { return clockNow; });
    remindersA.SetTimer([](qint64) {});
    ASSERT_TRUE(viewA->Storage().Refresh());

    ASSERT_TRUE(BTypes(event.ID, "teSubject", "Visita al cliente"));
    ASSERT_TRUE(BTypes(event.ID, "teLocation", "Oficina"));
    clockNow = QDateTime(QDate(2024, 3, 6), QTime(11, 50));
    remindersA.Check();
    ASSERT_EQ(remindersA.Due().size(), 1u);
    TBrimcxSchedulerReminderForm formA(nullptr, remindersA);
    formA.show();
    QTest::mouseClick(formA.findChild<QPushButton*>("btnDismiss"), Qt::LeftButton);

    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    EXPECT_EQ(OnServer(event.ID, "Asunto, Ubicacion, Opciones & 4"), "Visita al cliente\tOficina\t0");
    EXPECT_TRUE(remindersA.Due().empty());
}

TEST_F(AgendaTwoUsers, F5AndBringingTheTabToTheFrontReadTheEventsAgain) {
    main->show();
    agenda->parentWidget()->resize(1000, 700);
    agenda->Scheduler->GoToDate(QDate(2024, 3, 7), SchedulerControl::ViewMode::Day);
    ASSERT_TRUE(viewA->Storage().Refresh());
    SchedulerEvent event = viewA->CreateEvent();
    event.SetCaption("Nueva");
    event.SetTimes(At(2024, 3, 7, 10), At(2024, 3, 7, 11));
    ASSERT_TRUE(viewA->Post(event));
    EXPECT_EQ(CaptionsShown(*agenda), QStringList());

    QApplication::setActiveWindow(main.get());
    agenda->Scheduler->ViewArea()->setFocus();
    QTest::keyClick(agenda->Scheduler->ViewArea(), Qt::Key_F5);
    EXPECT_EQ(CaptionsShown(*agenda), QStringList{"Nueva"});
    EXPECT_EQ(agenda->Scheduler->SelectionStart(), QDate(2024, 3, 7)) << "the days shown stay";

    // Another tab to the front, then this one again.
    QMdiSubWindow* frame = main->MdiArea()->activeSubWindow();
    main->Action("ActionListCalendario")->trigger();
    ASSERT_NE(main->MdiArea()->activeSubWindow(), frame);
    AChanges(event.ID, SchedulerField::Caption, "Nueva cita");
    main->MdiArea()->setActiveSubWindow(frame);
    // Read once the activation is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return CaptionsShown(*agenda) == QStringList{"Nueva cita"}; }))
        << CaptionsShown(*agenda).join(u',').toStdString();
    EXPECT_EQ(agenda->Scheduler->SelectionStart(), QDate(2024, 3, 7));
}

}  // namespace
