/*
 * Builds the agenda tests' shared data on Madrid's clock, which a global test environment sets for
 * the whole process before any test runs. The fixture first declares the custom fields and
 * refreshes the storage, and only then posts its events: a timed meeting with a reminder and
 * custom values, an all-day holiday, and a ten-times weekly series with one deleted and one moved
 * occurrence.
 */
#include "AgendaFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// The agenda's local clock is the process's; these tests expect Madrid's, whatever the
// machine's zone: a series of another zone is shown on it.
class MadridClock : public ::testing::Environment {
public:
    void SetUp() override {
        // The last argument 1 overwrites any TZ already set, and tzset makes the C library read
        // the new value.
        setenv("TZ", "Europe/Madrid", 1);
        tzset();
    }
};
// Registered during static initialisation, so the zone is set before RUN_ALL_TESTS starts any
// test.
[[maybe_unused]] ::testing::Environment* const kMadridClock = ::testing::AddGlobalTestEnvironment(new MadridClock);

}  // namespace

QDateTime At(int y, int m, int d, int h, int min) { return WallTime(QDate(y, m, d), QTime(h, min)); }

void DeclareAgendaFields(EventStorage& storage) {
    for (const char* field : {"MensajeTXT", "ConAdjunto", "Prioridad", "ID_CONTACTOS", "Finalizado", "Realizado",
                              "SyncID", "LastModificationTime", "ICalendarUID", "SyncedModificationTime"})
        EXPECT_TRUE(storage.AddCustomField(QString::fromLatin1(field)));
    // Refreshed only after all ten fields are added, since the events below set values in several
    // of them.
    EXPECT_TRUE(storage.Refresh());
}

AgendaFixture::AgendaFixture() {
    EventStorage& storage = db.storage();
    DeclareAgendaFields(storage);

    meeting = storage.CreateEvent();
    meeting.SetCaption(QStringLiteral("Reunión, presupuesto; año 2024"));
    meeting.SetTimes(At(2024, 3, 5, 10, 30), At(2024, 3, 5, 12));
    meeting.setValue(SchedulerField::Location, QStringLiteral("Sala 2, Madrid"));
    meeting.setValue(SchedulerField::Message, QStringLiteral("Primera línea\r\nSegunda, con coma\r\n"));
    meeting.setValue(SchedulerField::State, 3);
    meeting.setValue(SchedulerField::LabelColor, 5);
    meeting.SetOption(EventOption::Reminder, true);
    meeting.setValue(SchedulerField::ReminderMinutesBeforeStart, 15);
    // 10:15 is the 10:30 start minus the 15 minutes set just above, so the two reminder fields
    // agree.
    meeting.setValue(SchedulerField::ReminderDate, At(2024, 3, 5, 10, 15));
    storage.SetCustomValue(meeting, QStringLiteral("Prioridad"), 1);
    storage.SetCustomValue(meeting, QStringLiteral("ConAdjunto"), 1);
    storage.SetCustomValue(meeting, QStringLiteral("ID_CONTACTOS"), 7);
    storage.SetCustomValue(meeting, QStringLiteral("LastModificationTime"), At(2024, 3, 1, 9));
    EXPECT_TRUE(storage.Post(meeting));

    holiday = storage.CreateEvent();
    holiday.SetCaption(QStringLiteral("Puente"));
    holiday.SetOption(EventOption::AllDay, true);
    holiday.SetTimes(At(2024, 3, 28), At(2024, 3, 30));
    holiday.setValue(SchedulerField::State, 0);
    storage.SetCustomValue(holiday, QStringLiteral("Prioridad"), -1);
    EXPECT_TRUE(storage.Post(holiday));

    // Mondays at 9:00 through the spring change, ten times.
    weekly = storage.CreateEvent();
    weekly.SetCaption(QStringLiteral("Semanal"));
    weekly.SetTimes(At(2024, 3, 18, 9), At(2024, 3, 18, 10));
    weekly.SetType(EventType::Pattern);
    RecurrenceInfo info;
    info.Recurrence = RecurrenceInfo::Weekly;
    info.OccurDays = 1 << 1;
    info.Count = 10;
    info.Start = QDate(2024, 3, 18);
    weekly.SetRecurrence(info);
    weekly.setValue(SchedulerField::State, 2);
    EXPECT_TRUE(storage.Post(weekly));
    // The exception starts as a copy of the posted pattern, so it keeps its caption and state; it
    // gets its own ID, a ParentID pointing at the series and an emptied RecurrenceInfo.
    SchedulerEvent deleted = weekly;
    deleted.ID = 0;
    deleted.SetType(EventType::Exception);
    deleted.setValue(SchedulerField::ParentID, weekly.ID);
    deleted.setValue(SchedulerField::RecurrenceIndex, 1);
    deleted.setValue(SchedulerField::RecurrenceInfo, QVariant());
    deleted.SetTimes(At(2024, 3, 25, 9), At(2024, 3, 25, 10));
    deleted.SetOption(EventOption::DeletedOccurrence, true);
    EXPECT_TRUE(storage.Post(deleted));
    // Occurrence 2 would fall on Monday 1 April at 9:00, but it is moved to Tuesday 2 April, 16:00
    // to 17:00, and renamed.
    SchedulerEvent moved = deleted;
    moved.ID = 0;
    moved.SetOption(EventOption::DeletedOccurrence, false);
    moved.setValue(SchedulerField::RecurrenceIndex, 2);
    moved.SetCaption(QStringLiteral("Semanal (movida)"));
    moved.SetTimes(At(2024, 4, 2, 16), At(2024, 4, 2, 17));
    EXPECT_TRUE(storage.Post(moved));
}
