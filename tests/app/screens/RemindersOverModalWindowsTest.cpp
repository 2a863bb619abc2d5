// Reminders that fall due while a modal window is open, on the program's X server with a
// window manager, clicked and typed at as a person does (ModalStacking.h).
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "agenda/UnitBrimcxSchedulerEventEditorForm.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "shell/MessageDlg.h"
#include "platform/data/Connection.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/scheduler/WallTime.h"
#include "platform/shell/ActionList.h"
#include "app/screens/ModalStacking.h"
#include "app/screens/XvfbServer.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QLineEdit>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The scheduler's clock reads this global, because the clock is set to a lambda without captures;
// each test moves the time by assigning it.
QDateTime clockNow;

// Each test runs on its own installation with openbox on the X server, a scheduler in the Main
// role, one contact, and the scheduler's time held at 9:30 on 6 March 2024 until a step moves it.
class RemindersOverModalWindows : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        // Checked first, since everything below is shown through the window manager and its
        // stacking is what the tests check.
        ASSERT_TRUE(openbox.Running());
        clockNow = QDateTime(QDate(2024, 3, 6), QTime(9, 30));
        TFormScheduler::Clock() = [] { return clockNow; };
        Start(QStringLiteral("Español"));
        main->show();
        // FormScheduler points at this scheduler while the test runs; TearDown sets it back to
        // null after the scheduler is gone.
        scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
        FormScheduler = scheduler.get();
        Reminders().SetTimer([](qint64) {});   // the test moves the clock and checks
        // Contact 1, which the delete test removes through the contacts list.
        Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (1, 'Talleres Ruiz')");
    }
    void TearDown() override {
        // The reminder window is deleted before the scheduler it came from, and the clock goes
        // back to the wall clock so later tests see real time.
        delete TBrimcxSchedulerReminderForm::Current();
        scheduler.reset();
        FormScheduler = nullptr;
        TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
    }
    SchedulerReminders& Reminders() { return *scheduler->Reminders; }
    // Each call opens its own connection to the installation's data file, so a change made here
    // does not go through the scheduler's storage.
    void Execute(const char* sql) {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute(QString::fromUtf8(sql)));
    }
    QVariant Scalar(const QString& sql) {
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        return db.scalar(sql);
    }
    // Stores a one-hour event from hour:minute on 6 March 2024 with a reminder 15 minutes before
    // it: Remind("Llamada", 10, 0) falls due at 9:45, after the 9:30 the clock starts at, so
    // nothing shows until a step moves the clock.
    void Remind(const QString& caption, int hour, int minute) {
        SchedulerEvent event = scheduler->cxSchedulerDBStorage1->CreateEvent();
        event.SetCaption(caption);
        const QDateTime start = WallTime(QDate(2024, 3, 6), QTime(hour, minute));
        event.SetTimes(start, start.addSecs(3600));
        event.SetOption(EventOption::Reminder, true);
        event.setValue(SchedulerField::ReminderMinutesBeforeStart, 15);
        EXPECT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
    }
    // Counts the stored events whose Reminder bit is set in Opciones; each dismissal the tests
    // check lowers this count by one.
    int RemindersOn() {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM EVENTOS WHERE (Opciones & %1) <> 0").arg(EventOption::Reminder)).toInt();
    }
    // Lets a reminder fall due now, under `modal`, and dismisses it on the screen.
    void DismissOver(QWidget& modal) {
        DismissDueReminderOver(
            modal,
            [this] {
                // 9:50 is past the 9:45 at which a 10:00 event's reminder falls due, so Check
                // finds it due and shows the reminder window.
                clockNow = QDateTime(QDate(2024, 3, 6), QTime(9, 50));
                Reminders().Check();
            },
            [this] { return RemindersOn(); });
    }

    Openbox openbox;
    std::unique_ptr<TFormScheduler> scheduler;
};

// The modal windows a reminder may fall due under; each is opened as the user opens it,
// and `over` runs while it is up, then the modal window is used and closed.
TEST_F(RemindersOverModalWindows, AReminderDueUnderTheEventEditorIsOnTopAndTheEditorStaysUsable) {
    Remind("Llamada", 10, 0);
    bool stored = false;
    // The editor's runner is replaced so the test's steps run inside the editor's own exec: the
    // zero timer on `form` can only fire once exec's event loop runs.
    TBrimcxSchedulerEventEditorForm::Runner() = [&](TBrimcxSchedulerEventEditorForm& form) {
        QTimer::singleShot(0, &form, [&] {
            // A failing step leaves the editor, not the test, waiting.
            const auto closeAfter = qScopeGuard([&] { if (form.isVisible()) form.reject(); });
            EXPECT_TRUE(QTest::qWaitForWindowActive(&form, kWindowTimeoutMs));
            DismissOver(form);
            // The editor takes the keys and its "Guardar y cerrar" again.
            auto* subject = form.findChild<QLineEdit*>("teSubject");
            ASSERT_NE(subject, nullptr);
            ClickOnScreen(*subject);
            ASSERT_TRUE(QTest::qWaitFor([&] { return subject->hasFocus(); }, kWindowTimeoutMs)) << "clicked into the subject";
            TypeOnScreen(QStringLiteral("Visita"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return subject->text() == "Visita"; }, kWindowTimeoutMs)) << subject->text().toStdString();
            // Guardar y cerrar accepts the editor, which ends exec and makes `stored` true.
            form.dxBarLargeButtonGuardaryCerrar->trigger();
        });
        const int result = form.exec();
        stored = result == QDialog::Accepted;
        return result;
    };
    main->Action("ActionLlamada")->trigger();
    // The runner is put back so later editors open without the test's steps.
    TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) { return form.exec(); };
    EXPECT_TRUE(stored);
    // The subject typed on the screen reached the stored event.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM EVENTOS WHERE Asunto = 'Visita'").toInt(), 1);
}

// A reminder falling due in the middle of a word leaves the rest of the word to the field.
TEST_F(RemindersOverModalWindows, AReminderDueWhileTheUserTypesLeavesTheKeysInTheField) {
    Remind("Llamada", 10, 0);
    QString typed;
    bool reminderActive = true, reminderOnTop = false;
    // Filled in inside the editor and checked once it has closed.
    int remindersLeft = 0;
    TBrimcxSchedulerEventEditorForm::Runner() = [&](TBrimcxSchedulerEventEditorForm& form) {
        QTimer::singleShot(0, &form, [&] {
            const auto closeAfter = qScopeGuard([&] { if (form.isVisible()) form.reject(); });
            EXPECT_TRUE(QTest::qWaitForWindowActive(&form, kWindowTimeoutMs));
            auto* subject = form.findChild<QLineEdit*>("teSubject");
            ASSERT_NE(subject, nullptr);
            ClickOnScreen(*subject);
            ASSERT_TRUE(QTest::qWaitFor([&] { return subject->hasFocus(); }, kWindowTimeoutMs)) << "clicked into the subject";
            TypeOnScreen(QStringLiteral("Vis"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return subject->text() == "Vis"; }, kWindowTimeoutMs)) << subject->text().toStdString();
            // The reminder falls due between two parts of the word, with the keyboard in the
            // subject.
            clockNow = QDateTime(QDate(2024, 3, 6), QTime(9, 50));
            Reminders().Check();
            TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWindowTimeoutMs));
            reminderOnTop = QTest::qWaitFor([&] { return Above(*window, form); }, kWindowTimeoutMs);
            // Typed without a click, so the keys go wherever the window system left the focus once
            // the reminder showed.
            TypeOnScreen(QStringLiteral("ita d"));
            (void)QTest::qWaitFor([&] { return subject->text().size() >= 8; }, kWindowTimeoutMs);
            typed = subject->text();
            reminderActive = window->isActiveWindow();
            remindersLeft = RemindersOn();
            form.dxBarLargeButtonGuardaryCerrar->trigger();
        });
        return form.exec();
    };
    main->Action("ActionLlamada")->trigger();
    TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) { return form.exec(); };
    EXPECT_EQ(typed, "Visita d");
    EXPECT_TRUE(reminderOnTop) << "the reminder shows over the editor";
    EXPECT_FALSE(reminderActive) << "the reminder took the keyboard";
    EXPECT_EQ(remindersLeft, 1) << "a typed key dismissed the reminder";
}

// With 41 reminders due, the reminder window is used over the delete form before its Aceptar is
// clicked; afterwards the reminder window, closed with Alt+F4, must stay closed until a new
// reminder falls due.
TEST_F(RemindersOverModalWindows, OverTheDeleteFormItsAceptarDeletesAndAClosedWindowStaysClosed) {
    // Many reminders due, as after a weekend away.
    for (int i = 0; i < 40; ++i) Remind(QStringLiteral("Aviso %1").arg(i), 8, i);
    Remind("Llamada", 10, 0);
    main->Action("ActionListClientes")->trigger();
    // The command opens the list as the active subwindow of the main window's MDI area.
    auto* list = qobject_cast<TBrimDBFormListClientes*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(list, nullptr);
    bool shown = false;
    // Queued on the list so it runs inside the delete form's event loop, which DataSetDelete1
    // starts below.
    QTimer::singleShot(0, list, [&] {
        QDialog* form = nullptr;
        const auto closeAfter = qScopeGuard([&] { if (form && form->isVisible()) form->reject(); });
        // Polls until a dialog is the active modal widget; `form` keeps it for the scope guard,
        // which rejects it if a step fails.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (form = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr; }, kWindowTimeoutMs));
        EXPECT_EQ(form->windowTitle(), "Eliminar : Contactos");
        shown = true;
        DismissOver(*form);
        auto* ok = form->findChild<QPushButton*>("cxButtonAceptar");
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text().remove(u'&'), "Aceptar");
        ClickOnScreen(*ok);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, kWindowTimeoutMs));
    });
    list->ActionList1->UpdateActions();
    list->DataSetDelete1->trigger();
    EXPECT_TRUE(shown);
    // Contact 1, inserted in SetUp, is gone.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM CONTACTOS WHERE ID_CONTACTOS = 1").toInt(), 0) << "Aceptar deleted the contact";

    // Closed by the window manager's close command, it stays closed while nothing new falls due.
    TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    // Activated first so that alt+F4, which goes to the window with the keyboard, reaches the
    // reminder window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, kWindowTimeoutMs));
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(QTest::qWaitFor([] { return !TBrimcxSchedulerReminderForm::Current() || !TBrimcxSchedulerReminderForm::Current()->isVisible(); },
                                kWindowTimeoutMs));
    // Each minute from 9:51 to 9:55 runs a check with the same 41 reminders still due; none of
    // these checks may bring the window back.
    for (int minute = 51; minute < 56; ++minute) {
        clockNow = QDateTime(QDate(2024, 3, 6), QTime(9, minute));
        Reminders().Check();
        QTest::qWait(50);
        ASSERT_TRUE(!TBrimcxSchedulerReminderForm::Current() || !TBrimcxSchedulerReminderForm::Current()->isVisible())
            << "back at 9:" << minute;
    }
    Remind("Nueva", 10, 10);   // due at 9:55
    // The loop left the clock at 9:55, when Nueva is due, so this check shows the window again.
    Reminders().Check();
    EXPECT_TRUE(QTest::qWaitFor([] { return TBrimcxSchedulerReminderForm::Current() && TBrimcxSchedulerReminderForm::Current()->isVisible(); },
                                kWindowTimeoutMs));
}

// Over the event editor, the reminder window's own message (another user changed the event)
// blocks it while it is up; once answered, the reminder window takes clicks again.
TEST_F(RemindersOverModalWindows, AfterItsOwnMessageOverTheEditorTheReminderWindowStaysUsable) {
    Remind("Llamada", 10, 0);
    // The current responder is kept in `answered`, and the guard below puts it back when the test
    // ends.
    const MessageDlgResponder answered = SetMessageDlgResponder({});
    const auto restore = qScopeGuard([&] { SetMessageDlgResponder(answered); });
    int remindersLeft = -1;
    MessagesAnsweredOnScreen messages;
    TBrimcxSchedulerEventEditorForm::Runner() = [&](TBrimcxSchedulerEventEditorForm& form) {
        QTimer::singleShot(0, &form, [&] {
            const auto closeAfter = qScopeGuard([&] { if (form.isVisible()) form.reject(); });
            EXPECT_TRUE(QTest::qWaitForWindowActive(&form, kWindowTimeoutMs));
            clockNow = QDateTime(QDate(2024, 3, 6), QTime(9, 50));
            Reminders().Check();
            TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWindowTimeoutMs));
            ASSERT_TRUE(QTest::qWaitFor([&] { return Above(*window, form); }, kWindowTimeoutMs));
            // Sets bit 1 in every stored event's Opciones through a separate connection, so the
            // event changes under the reminder window and the next Descartar is answered with a
            // message.
            Execute("UPDATE EVENTOS SET Opciones = Opciones | 1");   // another user's change
            auto* dismiss = window->findChild<QPushButton*>("btnDismiss");
            ClickOnScreen(*dismiss);
            // `messages` answers the box on the screen; the wait ends once one text was said and
            // the active modal widget is no longer a message box.
            ASSERT_TRUE(QTest::qWaitFor([&] { return messages.said.size() == 1 && !QApplication::activeModalWidget()->inherits("QMessageBox"); },
                                        kWindowTimeoutMs)) << "the refusal was said and answered";
            // The refused Descartar left the reminder on.
            ASSERT_EQ(RemindersOn(), 1);
            // The same button again, now that the box is gone: this click must dismiss the
            // reminder.
            ClickOnScreen(*dismiss);
            (void)QTest::qWaitFor([&] { return RemindersOn() == 0; }, kWindowTimeoutMs);
            // Read after a wait that does not fail by itself, so the expectation after the editor
            // closes reports the count.
            remindersLeft = RemindersOn();
        });
        return form.exec();
    };
    main->Action("ActionLlamada")->trigger();
    TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) { return form.exec(); };
    EXPECT_EQ(messages.said.size(), 1);
    EXPECT_EQ(remindersLeft, 0) << "Descartar did nothing after the message";
}

// Runs `command`, whose file dialog takes `file` typed into its name and Enter, as a person
// accepts it; `meanwhile` runs while the dialog is up. True once the dialog went.
bool AcceptFileDialog(QAction* command, const QString& file, const std::function<void(QFileDialog&)>& meanwhile) {
    // Written inside the timer's lambda, which runs while the dialog's own loop runs within
    // command->trigger(), and read once trigger returns.
    bool accepted = false;
    QTimer::singleShot(0, command, [&] {
        QFileDialog* dialog = nullptr;
        const auto closeAfter = qScopeGuard([&] { if (dialog && dialog->isVisible()) dialog->reject(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) != nullptr; },
                                    kWindowTimeoutMs));
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, kWindowTimeoutMs));
        meanwhile(*dialog);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        ClickOnScreen(*name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, kWindowTimeoutMs)) << "clicked into the name";
        // Selects the name field's text so the typed file replaces it.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});
        TypeOnScreen(file);
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->text() == file; }, kWindowTimeoutMs)) << name->text().toStdString();
        // Return accepts the dialog with the typed name; the wait gives it kWindowTimeoutMs to
        // close.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        accepted = QTest::qWaitFor([&] { return !dialog->isVisible(); }, kWindowTimeoutMs);
    });
    command->trigger();
    return accepted;
}

// A reminder that falls due under the program's file dialog, or shows as one opens, stays on
// top of the program once the dialog is accepted, a window of its own for the window manager,
// and the keyboard goes back to the program.
TEST_F(RemindersOverModalWindows, AReminderStaysOnTopOnceAFileDialogIsAccepted) {
    Remind("Llamada", 10, 0);
    const QString exported = folder.dataFile("agenda.ics");
    TBrimcxSchedulerReminderForm* window = nullptr;
    // Expects the reminder window shown and, within the timeout, above `under` in the window
    // manager's stacking; `what` names the step in a failure.
    const auto onTopOf = [&](const QWidget& under, const char* what) {
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible()) << what;
        EXPECT_TRUE(QTest::qWaitFor([&] { return Above(*window, under); }, kWindowTimeoutMs)) << what;
    };
    // Due under "Exportar iCalendar"'s dialog.
    ASSERT_TRUE(AcceptFileDialog(main->Action("ActionExportarICal"), exported, [&](QFileDialog& dialog) {
        // The clock passes 9:45 while the export dialog is up, so the reminder falls due under it.
        clockNow = QDateTime(QDate(2024, 3, 6), QTime(9, 50));
        Reminders().Check();
        window = TBrimcxSchedulerReminderForm::Current();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWindowTimeoutMs));
        onTopOf(dialog, "over the export dialog");
    }));
    EXPECT_TRUE(QFile::exists(exported));
    // With the dialog gone, the reminder must still be over the main window, not sunk under it.
    onTopOf(*main, "over the main window after the export");
    EXPECT_TRUE(InWindowList(*window)) << "a window the window manager lists";
    // The keyboard goes back to the main window, not to the reminder.
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->isActiveWindow(); }, kWindowTimeoutMs)) << "the keyboard back in the program";
    // Showing as "Importar iCalendar"'s dialog opens.
    ASSERT_TRUE(AcceptFileDialog(main->Action("ActionImportarICal"), exported,
                                 [&](QFileDialog& dialog) { onTopOf(dialog, "over the import dialog"); }));
    // The reminder was already showing when the import dialog opened, so it is checked over that
    // dialog and again after it.
    onTopOf(*main, "over the main window after the import");
    EXPECT_TRUE(InWindowList(*window));
    // Still usable: its Descartar, clicked on the screen, dismisses the reminder.
    ClickOnScreen(*window->findChild<QPushButton*>("btnDismiss"));
    // Llamada was the only reminder, so a working Descartar leaves none on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return RemindersOn() == 0; }, kWindowTimeoutMs)) << "Descartar worked";
}

// A reminder falls due over a Yes, No and Cancel box from ShowMessageDlg and is dismissed there
// first; the box is then answered No on the screen.
TEST_F(RemindersOverModalWindows, AReminderDueUnderAMessageBoxIsUsableAndTheBoxAnswersAfter) {
    Remind("Llamada", 10, 0);
    const MessageDlgResponder answered = SetMessageDlgResponder({});
    int answer = -1;
    // Queued on the main window so it runs inside the box's loop, which ShowMessageDlg starts
    // below.
    QTimer::singleShot(0, main.get(), [&] {
        QWidget* box = nullptr;
        const auto closeAfter = qScopeGuard([&] {
            if (auto* dialog = qobject_cast<QDialog*>(box); dialog && dialog->isVisible()) dialog->reject();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = QApplication::activeModalWidget()) != nullptr; }, kWindowTimeoutMs));
        DismissOver(*box);
        QPushButton* no = nullptr;
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text().remove(u'&') == "No") no = button;
        ASSERT_NE(no, nullptr);
        ClickOnScreen(*no);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !box->isVisible(); }, kWindowTimeoutMs));
    });
    answer = ShowMessageDlg(QStringLiteral("¿Continuar?"), MsgKind::Confirmation, MsgButtons::YesNoCancel);
    // The earlier responder goes back before the answer is checked, so it is restored even when
    // the check fails.
    SetMessageDlgResponder(answered);
    // The No clicked on the screen is what ShowMessageDlg returns, as mrNo.
    EXPECT_EQ(answer, mrNo);
}

}  // namespace
