// When an event's reminder rings once its start has moved: the same lead before the new
// start, whichever way the start moved, while a snooze holds as long as the start stays.
#include "app/agenda/DragEvent.h"
#include "app/agenda/EventsFixture.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "platform/pim/CalendarStore.h"
#include "platform/pim/EventSync.h"
#include "platform/pim/ICalendar.h"
#include "platform/scheduler/SchedulerReminders.h"

#include "app/QtPrinters.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The scheduler's clock reads this global, since its lambda captures nothing; DueAt sets it, and
// the loop resets it to 6 March 9:00 between cases.
QDateTime movedEventClock;

class ReminderFollowsStart : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        movedEventClock = QDateTime(QDate(2024, 3, 6), QTime(9, 0));
        TFormScheduler::Clock() = [] { return movedEventClock; };
        // The timer callback does nothing, so checks run only where DueAt calls Check.
        scheduler->Reminders->SetTimer([](qint64) {});
        // Gives the agenda a fixed size, and lets it apply that size, before any case drags in it.
        agenda->parentWidget()->resize(1000, 700);
        QApplication::processEvents();
    }
    void TearDown() override {
        // Deletes the reminder window a check may have opened, before the fixture tears down.
        delete TBrimcxSchedulerReminderForm::Current();
        EventsFixture::TearDown();
    }
    // An event of an hour with a reminder 15 minutes before it.
    qint64 PostWithReminder(const QString& caption, const QDateTime& start, bool daily = false) {
        SchedulerEvent event = View().CreateEvent();
        event.SetCaption(caption);
        event.SetTimes(start, start.addSecs(3600));
        // With a 15-minute lead, a start of 7 March 15:00 rings at 14:45.
        event.SetOption(EventOption::Reminder, true);
        event.setValue(SchedulerField::ReminderMinutesBeforeStart, 15);
        if (daily) {
            event.SetType(EventType::Pattern);
            RecurrenceInfo info;
            // Only the first date is set; the rest of the recurrence keeps its defaults, which
            // this fixture calls daily.
            info.Start = start.date();
            event.SetRecurrence(info);
        }
        // This is EXPECT, not ASSERT, so the ID comes back even when Post fails.
        EXPECT_TRUE(View().Post(event)) << Storage().lastError().toStdString();
        return event.ID;
    }
    // The captions of the reminders showing at `now`.
    QStringList DueAt(const QDateTime& now) {
        // The clock moves before Check runs, so Due holds what shows at that moment.
        movedEventClock = now;
        scheduler->Reminders->Check();
        QStringList captions;
        for (const auto& reminder : scheduler->Reminders->Due()) captions << reminder.caption;
        return captions;
    }
    void EditStartTime(qint64 id, const QString& time) {
        ASSERT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            // The form must be the active window for the typed keys to reach it.
            QApplication::setActiveWindow(&form);
            TypeDate(form, "teStart", time);
            // Tab leaves the start field before the save-and-close button is clicked.
            QTest::keyClick(DateLine(form, "teStart"), Qt::Key_Tab);
            Click(form, form.dxBarLargeButtonGuardaryCerrar);
        }));
    }
    // The event written out as iCalendar with its times moved, and read back in.
    void Reimport(qint64 id, const QByteArray& from, const QByteArray& to) {
        QString error;
        // The UIDs must be kept before the event is written out.
        ASSERT_TRUE(KeepICalendarUids(Storage(), error)) << error.toStdString();
        const QTimeZone zone = QTimeZone::systemTimeZone();
        QByteArray text = WriteICalendar(Storage(), {Storage().GetEventByID(id)}, zone, QDateTime::currentDateTimeUtc());
        // Without this check, a missing pattern would leave the text unchanged and the event
        // unmoved. For example, "20240307T15" becomes "20240306T12", so 7 March 15:00 turns into 6
        // March 12:00.
        ASSERT_TRUE(text.contains(from)) << text.toStdString();
        text.replace(from, to);
        ICalendarContent content;
        ASSERT_TRUE(ReadICalendar(text, Storage(), zone, content, error)) << error.toStdString();
        ASSERT_TRUE(StoreICalendarEvents(View(), content.events, error)) << error.toStdString();
    }
    // The event sent to a folder of items, its item moved there, and taken back in.
    void Resync(qint64 id, const QByteArray& from, const QByteArray& to) {
        QTemporaryDir folder;
        FolderCalendarStore store(folder.path());
        EventSyncOutcome outcome;
        QString error;
        ASSERT_TRUE(ExportEvents(View(), store, {}, outcome, error)) << error.toStdString();
        const QStringList files = QDir(folder.path()).entryList(QDir::Files);
        // Exactly one item is expected, because each case empties the table and posts one event.
        ASSERT_EQ(files.size(), 1);
        QFile item(folder.filePath(files.front()));
        ASSERT_TRUE(item.open(QIODevice::ReadWrite));
        QByteArray text = item.readAll();
        ASSERT_TRUE(text.contains(from)) << text.toStdString();
        text.replace(from, to);
        // The file is truncated before the new text is written, so no old bytes remain after it.
        item.resize(0);
        item.write(text);
        item.flush();
        // Changed later on the other side: newer than the event by more than a second.
        item.setFileTime(item.fileTime(QFileDevice::FileModificationTime).addSecs(3600), QFileDevice::FileModificationTime);
        item.close();
        ASSERT_TRUE(ImportEvents(View(), store, {}, outcome, error)) << error.toStdString();
        // The moved item must update the one existing event.
        ASSERT_EQ(outcome.updated, 1) << id;
    }
};

// Each way moves "Visita" from tomorrow (7 March) 15:00, or a daily series from 15:00 today.
struct StartChangeCase {
    const char* way;
    // When true, the case posts a daily series from 6 March 15:00 instead of a single event on 7
    // March.
    bool series;
    std::function<void(qint64 id)> change;
    QDateTime start;   // the start it ends at
};

TEST_F(ReminderFollowsStart, TheReminderRingsItsLeadBeforeTheNewStartWhicheverWayItMoved) {
    const StartChangeCase cases[] = {
        {"a drag in the day view", false, [this](qint64) {
             // Showing both 6 and 7 March lets a drag of one day back and three hours up move 7
             // March 15:00 to 6 March 12:00.
             agenda->Scheduler->SelectDays(QDate(2024, 3, 6), QDate(2024, 3, 7));
             DragEvent(*agenda, "Visita", -1, -3 * 3600);
         }, At(2024, 3, 6, 12)},
        {"a drag in the week view", false, [this](qint64) {
             agenda->Scheduler->GoToDate(QDate(2024, 3, 6), SchedulerControl::ViewMode::Week);
             DragEvent(*agenda, "Visita", -1, 0);
         }, At(2024, 3, 6, 15)},
        {"a drag in the month view", false, [this](qint64) {
             agenda->Scheduler->GoToDate(QDate(2024, 3, 6), SchedulerControl::ViewMode::Month);
             DragEvent(*agenda, "Visita", -1, 0);
         }, At(2024, 3, 6, 15)},
        {"a resize, which keeps the start", false, [this](qint64) {
             agenda->Scheduler->GoToDate(QDate(2024, 3, 7), SchedulerControl::ViewMode::Day);
             // Only the lower edge moves, so the end is one hour later, the start stays 7 March
             // 15:00, and the reminder stays at 14:45.
             DragEvent(*agenda, "Visita", 0, 3600, /*lowerEdge=*/true);
         }, At(2024, 3, 7, 15)},
        {"the editor", false, [this](qint64 id) { EditStartTime(id, "12:00"); }, At(2024, 3, 7, 12)},
        {"the editor of a series", true, [this](qint64 id) { EditStartTime(id, "12:00"); }, At(2024, 3, 6, 12)},
        {"an iCalendar import", false, [this](qint64 id) {
             Reimport(id, "20240307T15", "20240306T12");
         }, At(2024, 3, 6, 12)},
        {"a synchronisation", false, [this](qint64 id) {
             Resync(id, "20240307T15", "20240306T12");
         }, At(2024, 3, 6, 12)},
    };
    for (const StartChangeCase& c : cases) {
        // Emptying the table gives each case a single event. Refresh then drops the deleted rows
        // from storage.
        Execute("DELETE FROM EVENTOS");
        Storage().Refresh();
        const qint64 id = c.series ? PostWithReminder("Visita", At(2024, 3, 6, 15), true)
                                   : PostWithReminder("Visita", At(2024, 3, 7, 15));
        c.change(id);
        // Nothing may land in shown during the change. It is cleared so the next case starts
        // empty.
        EXPECT_TRUE(shown.isEmpty()) << c.way << ": " << shown.join(" | ").toStdString();
        shown.clear();
        const qint64 moved = LastEventId();
        EXPECT_EQ(Stored("Comienzo", moved).toString(), c.start.toString("yyyy-MM-dd HH:mm:ss")) << c.way;
        // For example, a start of 6 March 12:00 gives a reminder due at 11:45, which must also be
        // the stored AvisoFecha.
        const QDateTime due = c.start.addSecs(-15 * 60);
        EXPECT_EQ(Stored("AvisoFecha", moved).toString(), due.toString("yyyy-MM-dd HH:mm:ss")) << c.way;
        // The time is rebuilt from its date and time for the clock. One minute before it (11:44),
        // nothing rings; at 11:45 the reminder does.
        EXPECT_EQ(DueAt(QDateTime(due.date(), due.time()).addSecs(-60)), QStringList()) << c.way << ": not yet";
        EXPECT_EQ(DueAt(QDateTime(due.date(), due.time())), QStringList{"Visita"}) << c.way << ": rings on time";
        // DueAt moved the clock, so it goes back to 9:00 before the next case posts its event.
        movedEventClock = QDateTime(QDate(2024, 3, 6), QTime(9, 0));
    }
}

TEST_F(ReminderFollowsStart, ASnoozeHoldsUntilTheStartMoves) {
    // With the 15-minute lead, this reminder is due at 11:45 and shows at 11:50.
    const qint64 id = PostWithReminder("Llamada", At(2024, 3, 6, 12));
    ASSERT_EQ(DueAt(QDateTime(QDate(2024, 3, 6), QTime(11, 50))), QStringList{"Llamada"});
    // A 10-minute snooze from 11:50 makes it ring again at 12:00.
    ASSERT_TRUE(scheduler->Reminders->Snooze(scheduler->Reminders->Due().front(), 10));

    // Another change of the event keeps the snooze.
    ASSERT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        auto* location = form.findChild<QLineEdit*>("teLocation");
        ASSERT_TRUE(location);
        location->setFocus();
        QTest::keyClicks(location, "Oficina");
        Click(form, form.dxBarLargeButtonGuardaryCerrar);
    }));
    EXPECT_EQ(Stored("Ubicacion", id).toString(), "Oficina");
    // The snooze stays stored as the reminder time through an edit that leaves the start alone.
    EXPECT_EQ(Stored("AvisoFecha", id).toString(), "2024-03-06 12:00:00");
    EXPECT_EQ(DueAt(QDateTime(QDate(2024, 3, 6), QTime(11, 59))), QStringList()) << "still snoozed";
    EXPECT_EQ(DueAt(QDateTime(QDate(2024, 3, 6), QTime(12, 0))), QStringList{"Llamada"});

    // A new start: its lead before it again.
    agenda->Scheduler->GoToDate(QDate(2024, 3, 6), SchedulerControl::ViewMode::Day);
    // This moves the event two hours later, to 14:00. The 15-minute lead then puts the reminder at
    // 13:45, replacing the snooze at 12:00.
    DragEvent(*agenda, "Llamada", 0, 2 * 3600);
    EXPECT_EQ(Stored("AvisoFecha", id).toString(), "2024-03-06 13:45:00");
    EXPECT_EQ(DueAt(QDateTime(QDate(2024, 3, 6), QTime(13, 44))), QStringList());
    EXPECT_EQ(DueAt(QDateTime(QDate(2024, 3, 6), QTime(13, 45))), QStringList{"Llamada"});
}

}  // namespace
