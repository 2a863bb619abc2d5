// Two users of the agenda on one MariaDB server the test starts: B in the agenda window
// and its event editor, A through the events' store on a connection of its own, each
// with the copy of the events it read last. The mariadb client tells what the server holds.
#include "app/agenda/DragEvent.h"
#include "app/agenda/peer/AgendaOnServer.h"
#include "platform/scheduler/SchedulerReminders.h"

#include "app/QtPrinters.h"

#include <QPushButton>

namespace {

using AgendaTwoUsers = AgendaOnServer;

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
    EXPECT_EQ(shown, QStringList{OtherUserChanged({"Ubicación: «Sala 1»"})});
    EXPECT_EQ(OnServer(id, "Ubicacion"), "Sala 1") << "nothing overwritten";
    EXPECT_EQ(Storage().GetEventByID(id)->value(SchedulerField::Location).toString(), "Sala 1") << "read again";

    // Told, B saves again on purpose: then over what it was told of.
    shown.clear();
    AChanges(id, SchedulerField::Location, "Sala 3");
    EXPECT_TRUE(BTypes(id, "teLocation", "Sala 2", /*saveTwice=*/true));
    EXPECT_EQ(shown, QStringList{OtherUserChanged({"Ubicación: «Sala 3»"})}) << "told once, taken the second time";
    EXPECT_EQ(OnServer(id, "Ubicacion"), "Sala 2");
}

// Each field another user changed is named with what it holds now, whatever kind it is.
TEST_F(AgendaTwoUsers, TheRefusalNamesEachFieldAnotherUserChangedAndItsValueNow) {
    const qint64 id = Post("Reunión", At(2024, 3, 6, 12));
    SchedulerEvent placed = *Storage().GetEventByID(id);
    placed.setValue(SchedulerField::Location, "Sala 0");
    ASSERT_TRUE(View().Post(placed));
    ASSERT_TRUE(viewA->Storage().Refresh());
    SchedulerEvent event = *viewA->Storage().GetEventByID(id);
    event.SetCaption("Reunión de ventas");
    event.setValue(SchedulerField::Location, "Sala 1");
    ASSERT_TRUE(viewA->Post(event));

    EXPECT_FALSE(BTypes(id, "teSubject", "Junta anual"));   // B leaves the location as it read it
    EXPECT_EQ(shown, QStringList{OtherUserChanged({"Asunto: «Reunión de ventas»"})});
    shown.clear();
    ASSERT_TRUE(viewA->Storage().Refresh());
    AChanges(id, SchedulerField::Location, QString());
    EXPECT_FALSE(BTypes(id, "teLocation", "Sala 4"));
    EXPECT_EQ(shown, QStringList{OtherUserChanged({"Ubicación: (vacío)"})});
}

// B types into an event A deleted meanwhile: B is told it was deleted and may keep what was
// typed as a new event; saying no leaves the editor open with the text, and nothing stored.
TEST_F(AgendaTwoUsers, AnEventAnotherUserDeletedCanBeKeptAsANewOne) {
    const qint64 id = Post("Reunión proveedores y almacén", At(2024, 3, 6, 12));
    ASSERT_TRUE(viewA->Storage().Refresh());
    ASSERT_TRUE(viewA->Delete(id));
    const QString question = "Otro usuario ha eliminado este evento mientras usted lo editaba. ¿Desea guardar lo que "
                             "ha escrito como un evento nuevo?";

    answer = mrNo;
    EXPECT_FALSE(BTypes(id, "teLocation", "Sala 9")) << "the editor stays open with what B typed";
    EXPECT_EQ(shown, QStringList{question});
    EXPECT_EQ(server.client("plandora", "SELECT COUNT(*) FROM EVENTOS").out.trimmed(), "0");
    EXPECT_EQ(Storage().GetEventByID(id), nullptr);

    shown.clear();
    answer = mrYes;
    const qint64 again = Post("Reunión proveedores y almacén", At(2024, 3, 6, 12));
    ASSERT_TRUE(viewA->Storage().Refresh());
    ASSERT_TRUE(viewA->Delete(again));
    EXPECT_TRUE(BTypes(again, "teLocation", "Sala 9"));
    EXPECT_EQ(shown, QStringList{question});
    EXPECT_EQ(server.client("plandora", "SELECT CONCAT_WS('|', Asunto, Ubicacion, Comienzo) FROM EVENTOS").out.trimmed(),
              "Reunión proveedores y almacén|Sala 9|2024-03-06 12:00:00");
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
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(OtherUserChanged({}).section(u'\n', 0, 0))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("\nFin: «") && shown[0].contains("\nComienzo: «")) << shown[0].toStdString();
    EXPECT_EQ(OnServer(id, "Comienzo"), "2024-03-06 09:00:00");
    EXPECT_EQ(Storage().GetEventByID(id)->Start(), At(2024, 3, 6, 9)) << "B's window shows it where A put it";
}

TEST_F(AgendaTwoUsers, DismissingAReminderKeepsWhatAnotherUserWrote) {
    const qint64 id = PostVisitWithReminder();
    SchedulerReminders remindersA(*viewA, [] { return clockNow; });
    remindersA.SetTimer([](qint64) {});
    ASSERT_TRUE(viewA->Storage().Refresh());

    ASSERT_TRUE(BTypes(id, "teSubject", "Visita al cliente"));
    ASSERT_TRUE(BTypes(id, "teLocation", "Oficina"));
    clockNow = QDateTime(QDate(2024, 3, 6), QTime(11, 50));
    remindersA.Check();
    ASSERT_EQ(remindersA.Due().size(), 1u);
    TBrimcxSchedulerReminderForm formA(nullptr, remindersA);
    formA.show();
    QTest::mouseClick(formA.findChild<QPushButton*>("btnDismiss"), Qt::LeftButton);

    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    EXPECT_EQ(OnServer(id, "Asunto, Ubicacion, Opciones & 4"), "Visita al cliente\tOficina\t0");
    EXPECT_TRUE(remindersA.Due().empty());
}

// Both users dismiss the same reminder: the second writes what the first already did.
TEST_F(AgendaTwoUsers, DismissingAReminderAnotherUserDismissedIsNoConflict) {
    const qint64 id = PostVisitWithReminder();
    ASSERT_TRUE(viewA->Storage().Refresh());
    clockNow = QDateTime(QDate(2024, 3, 6), QTime(11, 50));
    SchedulerReminders remindersA(*viewA, [] { return clockNow; }), remindersB(View(), [] { return clockNow; });
    for (SchedulerReminders* reminders : {&remindersA, &remindersB}) {
        reminders->SetTimer([](qint64) {});
        reminders->Check();
        ASSERT_EQ(reminders->Due().size(), 1u);
    }
    ASSERT_TRUE(remindersA.Dismiss(remindersA.Due().front()));

    TBrimcxSchedulerReminderForm formB(nullptr, remindersB);
    formB.show();
    ClickOnFirstReminder(formB, "btnDismiss");

    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    EXPECT_TRUE(remindersB.Due().empty());
    EXPECT_EQ(OnServer(id, "Opciones & 4"), "0");
}

// A's "Descartar todo" over reminders of which B has meanwhile made one an all-day event:
// the server keeps none of A's writes and A is told why; asked again, every reminder is
// dismissed over B's change. B's event is the last A writes, so A's writes before it are
// what the server takes back.
TEST_F(AgendaTwoUsers, DismissAllOverAnotherUsersChangeIsRefusedWhole) {
    std::vector<qint64> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(PostVisitWithReminder());
    ASSERT_TRUE(viewA->Storage().Refresh());
    SchedulerReminders remindersA(*viewA, [] { return clockNow; });
    remindersA.SetTimer([](qint64) {});
    clockNow = QDateTime(QDate(2024, 3, 6), QTime(11, 50));
    remindersA.Check();
    ASSERT_EQ(remindersA.Due().size(), 4u);
    ASSERT_EQ(server.client("plandora", QString("UPDATE EVENTOS SET Opciones = Opciones | 1 WHERE ID_EVENTOS = %1")
                                            .arg(ids.back())).exitCode, 0);
    const auto remindersOn = [&] {
        return server.client("plandora", "SELECT COUNT(*) FROM EVENTOS WHERE Opciones & 4 <> 0").out.trimmed();
    };
    TBrimcxSchedulerReminderForm formA(nullptr, remindersA);
    formA.show();

    QTest::mouseClick(formA.findChild<QPushButton*>("btnDismissAll"), Qt::LeftButton);
    const QStringList told{OtherUserChanged({"Opciones: «Todo el día, Aviso»"})};
    EXPECT_EQ(shown, told);
    EXPECT_EQ(remindersOn(), "4");
    EXPECT_EQ(remindersA.Due().size(), 4u);
    EXPECT_EQ(formA.lvItems->model()->rowCount(), 4);

    QTest::mouseClick(formA.findChild<QPushButton*>("btnDismissAll"), Qt::LeftButton);
    EXPECT_EQ(shown, told);
    EXPECT_EQ(remindersOn(), "0");
    EXPECT_TRUE(remindersA.Due().empty());
    EXPECT_EQ(OnServer(ids.back(), "Opciones & 1"), "1") << "B's change stays";
}

// A's event with a reminder, written at 04:40, rings at B's at 04:45 with nothing done at B's:
// B's reminder service runs its timed checks, the clock moved on to each moment it armed the
// timer for, and B's agenda window shows the event meanwhile.
TEST_F(AgendaTwoUsers, AnotherUsersReminderRingsHereWithinItsMinute) {
    main->show();
    agenda->parentWidget()->resize(1000, 700);
    agenda->Scheduler->GoToDate(QDate(2024, 3, 7), SchedulerControl::ViewMode::Day);
    clockNow = QDateTime(QDate(2024, 3, 7), QTime(4, 30, 10));
    SchedulerReminders remindersB(View(), [] { return clockNow; });
    qint64 armed = -1;
    remindersB.SetTimer([&](qint64 msecs) { armed = msecs; });
    remindersB.SetFollowsOtherWriters(true);
    remindersB.Check();
    ASSERT_TRUE(remindersB.Due().empty());
    ASSERT_TRUE(viewA->Storage().Refresh());

    const auto timedChecksUntil = [&](const QTime& until) {
        while (armed >= 0 && armed <= 60000 && clockNow.time() < until && remindersB.Due().empty()) {
            clockNow = clockNow.addMSecs(armed);
            remindersB.Check();   // as the timer would
        }
    };
    timedChecksUntil(QTime(4, 40));
    SchedulerEvent event = viewA->CreateEvent();
    event.SetCaption("Aviso cuatro");
    event.SetTimes(At(2024, 3, 7, 5), At(2024, 3, 7, 6));
    event.SetOption(EventOption::Reminder, true);
    event.setValue(SchedulerField::ReminderMinutesBeforeStart, 15);
    viewA->Storage().SetCustomValue(event, "LastModificationTime", clockNow);
    ASSERT_TRUE(viewA->Post(event)) << viewA->Storage().lastError().toStdString();

    timedChecksUntil(QTime(4, 41));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CaptionsShown(*agenda).contains("Aviso cuatro"); }))
        << "B's agenda shows A's event without F5";
    timedChecksUntil(QTime(4, 46));
    ASSERT_EQ(remindersB.Due().size(), 1u) << "rang by " << clockNow.toString().toStdString();
    EXPECT_EQ(remindersB.Due().front().caption, "Aviso cuatro");
    EXPECT_EQ(clockNow.time(), QTime(4, 45)) << "at its time";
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
