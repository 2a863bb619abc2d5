// A reminder that falls due while the composer is open, under a window manager: it shows
// over the composer and is usable at once, and the composer takes the keys again after.
#include "app/mail/composer/OpenedComposer.h"
#include "app/screens/ModalStacking.h"
#include "app/screens/XvfbServer.h"
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "mail/ComposerCreator.h"
#include "mail/ComposerEmbedding.h"
#include "mail/SmtpSendRoutine.h"
#include "mail/UnitHTMLMain.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/scheduler/WallTime.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The time the scheduler's clock reports during the test; the composer's steps move it forward so
// the reminder becomes due only while the composer is open.
QDateTime clockNow;

// The composer is closed unsent: nothing reaches a server.
bool SendNothing(const QString&, const QString&, const QString&, const QString&, const QString&, const QString&,
                 const QString&, const QString&, const QString&, const QString&, const QString&, const QString&, int, int,
                 int, TvMailManProgressW*) {
    // Any send fails the test, and the false return is treated as a failed send.
    ADD_FAILURE() << "sent";
    return false;
}

TEST(ReminderOverComposer, ShowsOverItAndTheComposerStaysUsable) {
    // The reminder's stacking over the composer is checked under a running window manager, so the
    // test stops here without one.
    Openbox openbox;
    ASSERT_TRUE(openbox.Running());
    RegisterComposerCreator(std::make_unique<WebComposerCreator>());
    RegisterSmtpSendRoutine(&SendNothing);
    // Fixed at 9:30, half an hour before the call, so nothing is due when the composer opens.
    clockNow = QDateTime(QDate(2024, 3, 6), QTime(9, 30));
    TFormScheduler::Clock() = [] { return clockNow; };
    {
        BuiltInstallation installation;
        // The send command goes to the composer, through the installed library.
        ASSERT_TRUE(QFile::copy(BRIMUTIL_PATH, installation.folder.dataFile("libBrimUtil.so")));
        installation.folder.setConfiguration("SMTPNativo", 0);
        installation.Start(QStringLiteral("Español"));
        installation.main->show();
        TFormScheduler scheduler(nullptr, TFormScheduler::Role::Main);
        // The global points at this local scheduler and is cleared before the block ends.
        FormScheduler = &scheduler;
        // The timer callback does nothing, so reminders are checked only when the test calls
        // Check.
        scheduler.Reminders->SetTimer([](qint64) {});
        EventStorageView& view = *scheduler.cxSchedulerDBStorage1;
        SchedulerEvent call = view.CreateEvent();
        call.SetCaption(QStringLiteral("Llamada"));
        call.SetTimes(WallTime(QDate(2024, 3, 6), QTime(10, 0)), WallTime(QDate(2024, 3, 6), QTime(11, 0)));
        call.SetOption(EventOption::Reminder, true);
        ASSERT_TRUE(view.Post(call));
        // Counts the events whose reminder option is still set; the helper below uses this count.
        const auto remindersOn = [&view] {
            int on = 0;
            for (const SchedulerEvent& event : view.Storage().Events()) on += event.HasOption(EventOption::Reminder);
            return on;
        };
        const bool opened = InOpenedComposer([&] { installation.main->Action("ActionEmail")->trigger(); },
                                             [&](TFormHTMLMain& composer) {
            // Runs inside the open composer: the clock moves to 9:50 and the check raises the
            // reminder over the composer.
            DismissDueReminderOver(
                composer,
                [&] {
                    clockNow = QDateTime(QDate(2024, 3, 6), QTime(9, 50));
                    scheduler.Reminders->Check();
                },
                remindersOn);
            // Clicked through the screen, as a person would; focus arrives asynchronously, so the
            // test waits for it.
            ClickOnScreen(*composer.EditAsunto);
            ASSERT_TRUE(QTest::qWaitFor([&] { return composer.EditAsunto->hasFocus(); }, kWindowTimeoutMs));
            composer.EditAsunto->clear();
            TypeOnScreen(QStringLiteral("Visita"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return composer.EditAsunto->text() == u"Visita"; }, kWindowTimeoutMs))
                << composer.EditAsunto->text().toStdString();
        });
        EXPECT_TRUE(opened);
        delete TBrimcxSchedulerReminderForm::Current();
        FormScheduler = nullptr;
    }
    // The scheduler's clock goes back to real time so later tests do not see the fixed date.
    TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
    RegisterSmtpSendRoutine(nullptr);
    RegisterComposerCreator(nullptr);
}

}  // namespace
