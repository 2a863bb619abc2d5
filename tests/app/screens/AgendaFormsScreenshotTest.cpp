// Screenshots of the recurrence editor and the reminder window, in the Spanish and the
// English interface, taken from the X server's screen.
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "agenda/UnitBrimcxSchedulerRecurrenceEventEditorForm.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/scheduler/WallTime.h"
#include "Settle.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QTableView>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Puts the window at 40,40, shows it and waits 300 ms for it to paint. It then grabs the whole
// screen, not only the window, saves the image as a PNG under the build folder's screenshots
// directory, and returns it.
QImage Shoot(QWidget& window, const QString& name) {
    window.move(40, 40);
    window.show();
    window.raise();
    Settle(300);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString file = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots/") + name + QStringLiteral(".png");
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    std::printf("screenshot: %s\n", qPrintable(file));
    return shot;
}

TEST(AgendaFormsScreenshot, RecurrenceEditorAndReminderWindowInSpanishAndEnglish) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(PLANDORA_BINARY_DIR "/screenshots")));
    // Fixes the time the agenda reads at 6 March 2024, 09:50. The reminders below are due against
    // that moment, and the clock is set back to the real time at the end.
    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(9, 50)); };
    // Runs each round with the locale and the interface language of one language, and uses its
    // suffix in the file names.
    for (const auto& [language, suffix, locale] : {std::tuple{"Español", "es", "es_ES"}, std::tuple{"English", "en", "en_US"}}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        BuiltInstallation installation;
        installation.Start(QString::fromUtf8(language));
        TFormScheduler agenda(nullptr, TFormScheduler::Role::Main);
        // Points the global agenda at this window for the round, and clears it at the end so it
        // never refers to a destroyed form.
        FormScheduler = &agenda;
        EventStorageView& view = *agenda.cxSchedulerDBStorage1;

        // The monthly sales meeting: the last Friday of every month, ten times.
        SchedulerEvent meeting = view.CreateEvent();
        meeting.SetCaption(QStringLiteral("Reunión de ventas"));
        meeting.SetTimes(WallTime(QDate(2024, 3, 29), QTime(10, 0)), WallTime(QDate(2024, 3, 29), QTime(11, 30)));
        RecurrenceInfo monthly;
        monthly.Recurrence = RecurrenceInfo::Monthly;
        monthly.DayType = RecurrenceInfo::Friday;
        monthly.DayNumber = 5;
        monthly.Count = 10;
        monthly.Start = QDate(2024, 3, 29);
        meeting.SetType(EventType::Pattern);
        meeting.SetRecurrence(monthly);
        {
            // The editor lives only in this block, so it is destroyed before the reminder window
            // is shot.
            TBrimcxSchedulerRecurrenceEventEditorForm editor(installation.main.get(), meeting);
            Shoot(editor, QStringLiteral("agenda-recurrence-%1").arg(QString::fromLatin1(suffix)));
            // Whole under a skin too, whose buttons take 14 pixels of padding and a border each side.
            for (const QPushButton* button : editor.findChildren<QPushButton*>())
                EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 30)
                    << language << " " << button->objectName().toStdString() << ": the text is cut";
        }

        // Events today at 10:00, 08:30 and 11:00, each warning 90 minutes ahead: 08:30, 07:00 and
        // 09:30. All three are before the fixed 09:50, so the reminder window must list all three.
        const struct { const char* caption; QTime start; } due[] = {
            {"Llamada a Ruiz", QTime(10, 0)}, {"Visita a Industrias López", QTime(8, 30)}, {"Presupuesto Gómez", QTime(11, 0)}};
        for (const auto& d : due) {
            SchedulerEvent event = view.CreateEvent();
            event.SetCaption(QString::fromUtf8(d.caption));
            event.SetTimes(WallTime(QDate(2024, 3, 6), d.start), WallTime(QDate(2024, 3, 6), d.start.addSecs(3600)));
            event.SetOption(EventOption::Reminder, true);
            event.setValue(SchedulerField::ReminderMinutesBeforeStart, 90);
            ASSERT_TRUE(view.Post(event));
        }
        Settle(50);   // the reminders are checked once the program is idle
        TBrimcxSchedulerReminderForm* reminders = TBrimcxSchedulerReminderForm::Current();
        ASSERT_NE(reminders, nullptr);
        // All three reminders are due, so the reminder list has exactly three rows.
        EXPECT_EQ(reminders->lvItems->model()->rowCount(), 3);
        Shoot(*reminders, QStringLiteral("agenda-reminders-%1").arg(QString::fromLatin1(suffix)));
        // The test deletes the reminder window itself, so the next round finds no window left over
        // from this one.
        delete reminders;
        FormScheduler = nullptr;
    }
    // Restores the default locale and the real clock, so later tests see neither this test's
    // language nor its time.
    QLocale::setDefault(QLocale::c());
    TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
}

}  // namespace
