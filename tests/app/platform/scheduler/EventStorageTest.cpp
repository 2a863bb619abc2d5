// The shared event store on real SQLite files: views that see each other's writes,
// the write notifications, custom fields, occurrences and their exceptions.
#include "EventsDatabase.h"
#include "platform/scheduler/WallTime.h"

#include "app/QtPrinters.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest/QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Builds a wall-clock QDateTime from date and optional hour and minute through WallTime, midnight
// by default; the tests give every event time and period bound this way, so an expectation such as
// Start() == At(...) compares values built alike.
QDateTime At(int y, int m, int d, int h = 0, int min = 0) { return WallTime(QDate(y, m, d), QTime(h, min)); }

// Asks the storage for a fresh event and gives it a caption and an end `minutes` after the start,
// e.g. 09:00 with the default 60 ends at 10:00. Nothing is written here: callers Post it
// themselves, often after changing its type, recurrence or times first.
SchedulerEvent Meeting(EventStorage& storage, const QString& caption, const QDateTime& start, int minutes = 60) {
    SchedulerEvent event = storage.CreateEvent();
    event.SetCaption(caption);
    event.SetTimes(start, start.addSecs(minutes * 60));
    return event;
}

TEST(EventStorage, TwoViewsSeeEachOthersWritesAndEachRunsOnlyItsOwnHandlers) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    ASSERT_TRUE(storage.Refresh());
    EventStorageView agenda(storage);
    // The filter gets each event with the verdict so far and only narrows it: an event passes when
    // it was accepted and its caption starts with "Cliente".
    EventStorageView contactEvents(storage, [](const SchedulerEvent& e, bool accept) {
        return accept && e.Caption().startsWith(QStringLiteral("Cliente"));
    });
    QStringList calls;
    // Besides recording the call, the insert handler sets Location; the contact view reading "Sala
    // 1" further down shows that a value set in this handler reaches the shared copy other views
    // see.
    agenda.OnEventInserted = [&](SchedulerEvent& e) { calls << "inserted " + e.Caption(); e.setValue(SchedulerField::Location, "Sala 1"); };
    // Runs once the write has an ID; the expectation below puts it after the insert handler and
    // with the same ID the posted event then holds.
    agenda.OnGetEventGeneratedID = [&](const SchedulerEvent&, qint64 id) { calls << QString("id %1").arg(id); };
    // A modified handler that posts the same event again must not run a second time.
    agenda.OnEventModified = [&](SchedulerEvent& e) { calls << "modified"; agenda.Post(e); };
    // Counts how often the filtered view hears of a write made through the other view.
    QSignalSpy seenByContacts(&contactEvents, &EventStorageView::changed);

    // The caption starts with "Cliente", so this event also passes the contact view's filter.
    SchedulerEvent call = Meeting(storage, "Cliente Ruiz", At(2024, 3, 4, 9));
    ASSERT_TRUE(agenda.Post(call));
    // Post fills in the event's ID from the insert.
    ASSERT_GT(call.ID, 0);
    // Exactly two entries: an insert runs no modified handler, and the ID handler reports the same
    // ID the caller's copy now carries.
    EXPECT_EQ(calls, QStringList({"inserted Cliente Ruiz", QString("id %1").arg(call.ID)}));
    EXPECT_EQ(seenByContacts.count(), 1);
    // The period runs from midnight of the 4th to midnight of the 5th, which holds the 09:00
    // meeting.
    const auto shown = contactEvents.Occurrences(At(2024, 3, 4), At(2024, 3, 5));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].event->value(SchedulerField::Location).toString(), "Sala 1");

    // "Dentista" fails the contact filter, yet posting it through the contact view still writes
    // it: the filter narrows what a view shows, not what it may post.
    SchedulerEvent other = Meeting(storage, "Dentista", At(2024, 3, 4, 12));
    ASSERT_TRUE(contactEvents.Post(other));
    EXPECT_EQ(agenda.Occurrences(At(2024, 3, 4), At(2024, 3, 5)).size(), 2u);
    EXPECT_EQ(contactEvents.Occurrences(At(2024, 3, 4), At(2024, 3, 5)).size(), 1u) << "its own filter";

    // Cleared so the next expectation holds only what the modification runs.
    calls.clear();
    // Moving an event that already has an ID makes this post a modification; the handler then
    // posts the same event again from inside itself.
    call.SetTimes(At(2024, 3, 4, 10), At(2024, 3, 4, 11));
    ASSERT_TRUE(agenda.Post(call));
    // One entry: the nested post inside the handler did not run the handler again.
    EXPECT_EQ(calls, QStringList({"modified"}));
    // Still two rows: the modification and the repost updated the row rather than adding one.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS"), 2);
    // The start is stored as wall-clock text "yyyy-MM-dd HH:mm:ss", here the new 10:00.
    EXPECT_EQ(db.connection.scalar("SELECT Comienzo FROM EVENTOS WHERE ID_EVENTOS = ?", {call.ID}).toString(),
              "2024-03-04 10:00:00");

}

// A window opening reads the events again only when another connection (another user, another
// program) has committed a change since; this program's own writes are in the store already.
TEST(EventStorage, ReadsAgainOnlyWhenAnotherConnectionChangedTheDatabase) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    ASSERT_TRUE(storage.Refresh());
    SchedulerEvent own = Meeting(storage, "Propia", At(2024, 3, 4, 9));
    // The program's own write, through the storage.
    ASSERT_TRUE(storage.Post(own));
    // Taken after the post, so only a re-read by RefreshIfChanged could move it from here.
    const quint64 afterOwnWrite = storage.Generation();
    ASSERT_TRUE(storage.RefreshIfChanged());
    EXPECT_EQ(storage.Generation(), afterOwnWrite) << "nothing read again";

    // A second SQLite connection on the same file stands for another user or program writing
    // behind the storage's back.
    Connection other;
    ASSERT_TRUE(other.openSqliteFile(db.file()));
    // A raw insert that bypasses the storage, so the storage learns of it only by reading again.
    ASSERT_TRUE(other.execute("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Opciones) "
                              "VALUES ('Ajena', '2024-03-04 11:00:00', '2024-03-04 12:00:00', 0, 2)"));
    // This time something outside committed a change, so the check must read the events again.
    ASSERT_TRUE(storage.RefreshIfChanged());
    QStringList captions;
    for (const SchedulerEvent& event : storage.Events()) captions << event.Caption();
    // Both rows are there, in the order the store lists them: the own event first, then the other
    // connection's.
    EXPECT_EQ(captions, QStringList({"Propia", "Ajena"}));
}

// The change mark moves with any write to the database: a check whose stamps show that no
// event changed leaves the windows as they are, their days not listed and laid out again.
TEST(EventStorage, ACheckThatFindsNoEventChangedAnnouncesNothing) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    // Declares the stamp column as a custom field; the check compares these stamps to decide
    // whether an event changed.
    ASSERT_TRUE(storage.AddCustomField("LastModificationTime"));
    // The row carries a stamp of the 1st, older than the stamp the update further down writes.
    ASSERT_TRUE(db.connection.execute("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Opciones, LastModificationTime) "
                                      "VALUES ('A', '2024-03-04 09:00:00', '2024-03-04 10:00:00', 0, 2, '2024-03-01 08:00:00')"));
    ASSERT_TRUE(storage.Refresh());
    // Spying starts after the initial read, so only what later checks announce is counted.
    QSignalSpy announced(&storage, &EventStorage::changed);
    Connection other;
    ASSERT_TRUE(other.openSqliteFile(db.file()));
    // Creating a table and writing to it changes the database but no event row or stamp, so the
    // check that follows must announce nothing.
    ASSERT_TRUE(other.execute("CREATE TABLE OTRA (Valor INTEGER)"));
    ASSERT_TRUE(other.execute("INSERT INTO OTRA (Valor) VALUES (1)"));
    ASSERT_TRUE(storage.RefreshIfChanged());
    EXPECT_EQ(announced.count(), 0);

    // A newer stamp on the changed row is what lets the check see that an event changed.
    ASSERT_TRUE(other.execute("UPDATE EVENTOS SET Asunto = 'B', LastModificationTime = '2024-03-02 08:00:00'"));
    ASSERT_TRUE(storage.RefreshIfChanged());
    EXPECT_EQ(announced.count(), 1) << "a change another user made is still told";
    ASSERT_EQ(storage.Events().size(), 1u);
    // The other user's new caption replaced the one read before.
    EXPECT_EQ(storage.Events().front().Caption(), "B");
}

// Views whose filters bear one name judge each event once for all of them, until the events
// change; a filter of another name keeps verdicts of its own.
TEST(EventStorage, ViewsSharingAFilterJudgeEachEventOnceUntilTheEventsChange) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    ASSERT_TRUE(storage.Refresh());
    SchedulerEvent client = Meeting(storage, "Cliente Ruiz", At(2024, 3, 4, 9));
    SchedulerEvent other = Meeting(storage, "Dentista", At(2024, 3, 4, 12));
    ASSERT_TRUE(storage.Post(client));
    ASSERT_TRUE(storage.Post(other));
    // Counts how many times the shared filter function runs, to show when verdicts are reused.
    int judged = 0;
    const auto clients = [&judged](const SchedulerEvent& e, bool accept) {
        ++judged;
        return accept && e.Caption().startsWith(QStringLiteral("Cliente"));
    };
    // All three views start without a filter; the name given to SetFilter below is what decides
    // which views share verdicts.
    EventStorageView first(storage), second(storage), others(storage);
    first.SetFilter(clients, "clientes");
    second.SetFilter(clients, "clientes");
    others.SetFilter([](const SchedulerEvent& e, bool accept) { return accept && !e.Caption().startsWith(QStringLiteral("Cliente")); },
                     "otros");
    const auto captions = [](const EventStorageView& view) {
        QStringList shown;
        for (const EventOccurrence& o : view.Occurrences(At(2024, 3, 4), At(2024, 3, 5))) shown << o.event->Caption();
        return shown;
    };
    // Asking the first view judges both stored events once each, hence two calls.
    EXPECT_EQ(captions(first), QStringList({"Cliente Ruiz"}));
    EXPECT_EQ(judged, 2);
    // The second view bears the same name "clientes", so it reads the verdicts already made and
    // the counter stays at two.
    EXPECT_EQ(captions(second), QStringList({"Cliente Ruiz"}));
    EXPECT_EQ(judged, 2) << "judged once for both views";
    // "otros" is another name with its own function, so its verdicts are its own: only the event
    // the client filter refused.
    EXPECT_EQ(captions(others), QStringList({"Dentista"}));

    // Renaming the dentist's event into a client's and posting it changes the events, so the
    // earlier verdicts no longer stand.
    other.SetCaption("Cliente Gil");
    ASSERT_TRUE(storage.Post(other));
    // The second view is asked first after the write and already shows both clients, in start
    // order 09:00 then 12:00.
    EXPECT_EQ(captions(second), QStringList({"Cliente Ruiz", "Cliente Gil"}));
    EXPECT_EQ(captions(first), QStringList({"Cliente Ruiz", "Cliente Gil"}));
    // The renamed event now starts with "Cliente", so the other filter drops it and shows nothing.
    EXPECT_EQ(captions(others), QStringList());
}

// The last period's expansion is kept: a write, or a period reaching past it, is expanded anew.
TEST(EventStorage, APeriodAskedAgainShowsTheWritesSinceAndNothingBeyondIt) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    ASSERT_TRUE(storage.Refresh());
    SchedulerEvent daily = Meeting(storage, "Diaria", At(2024, 3, 1, 8));
    // Only the start date is set; as the expectations below show, this recurrence yields one
    // occurrence a day at the event's 08:00 with no end.
    RecurrenceInfo info;
    info.Start = QDate(2024, 3, 1);
    daily.SetType(EventType::Pattern);
    daily.SetRecurrence(info);
    ASSERT_TRUE(storage.Post(daily));
    // Lists each occurrence as caption plus " dd HH" of its start, in the order the storage
    // returns them.
    const auto captions = [&](const QDateTime& from, const QDateTime& to) {
        QStringList shown;
        for (const EventOccurrence& o : storage.Occurrences(from, to))
            shown << o.event->Caption() + o.start.toString(" dd HH");
        return shown;
    };
    // The period ends at midnight of the 6th, so the 6th's 08:00 occurrence falls outside it: two
    // days, two occurrences.
    EXPECT_EQ(captions(At(2024, 3, 4), At(2024, 3, 6)), QStringList({"Diaria 04 08", "Diaria 05 08"}));
    // Written after the 4th–6th expansion was kept; the narrower period inside it must still show
    // the new event.
    SchedulerEvent single = Meeting(storage, "Suelta", At(2024, 3, 5, 9));
    ASSERT_TRUE(storage.Post(single));
    // Order is by start: the series' 08:00 before the single event's 09:00 on the 5th.
    EXPECT_EQ(captions(At(2024, 3, 5), At(2024, 3, 6)), QStringList({"Diaria 05 08", "Suelta 05 09"}));
    // Reaching to the 8th goes past the kept expansion, so it is expanded anew and adds the 6th
    // and 7th.
    EXPECT_EQ(captions(At(2024, 3, 5), At(2024, 3, 8)),
              QStringList({"Diaria 05 08", "Suelta 05 09", "Diaria 06 08", "Diaria 07 08"}));
}

TEST(EventStorage, DeclaresCustomFieldsOnceAndOnlyThoseEventosHas) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    // Each of these names is an existing EVENTOS column, so each declaration succeeds.
    for (const char* column : {"MensajeTXT", "ConAdjunto", "Prioridad", "ID_CONTACTOS"})
        EXPECT_TRUE(storage.AddCustomField(column));
    // Declaring a field again still succeeds and does not list it twice, as the list checked below
    // shows.
    EXPECT_TRUE(storage.AddCustomField("Prioridad"));
    // A column EVENTOS lacks is refused, and the error text names it.
    EXPECT_FALSE(storage.AddCustomField("NoSuchColumn"));
    EXPECT_TRUE(storage.lastError().contains("NoSuchColumn"));
    EXPECT_EQ(storage.CustomFields(), QStringList({"MensajeTXT", "ConAdjunto", "Prioridad", "ID_CONTACTOS"}));
    // Lookup by name ignores case: "prioridad" finds the field declared as "Prioridad". The index
    // and count are the values this storage assigns after its own fields.
    EXPECT_EQ(storage.CustomFieldIndex("prioridad"), 25);
    EXPECT_EQ(storage.FieldCount(), 27);

    SchedulerEvent event = Meeting(storage, "Con contacto", At(2024, 3, 4, 9));
    // Custom values are set by field name on the event before it is posted.
    storage.SetCustomValue(event, "ID_CONTACTOS", 42);
    storage.SetCustomValue(event, "Prioridad", 1);
    // On failure the storage's error text is printed with the assertion.
    ASSERT_TRUE(storage.Post(event)) << storage.lastError().toStdString();
    // Reading the file again means the values checked below come back from the stored columns, not
    // from memory.
    ASSERT_TRUE(storage.Refresh());
    const SchedulerEvent* read = storage.GetEventByID(event.ID);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(storage.CustomValue(*read, "ID_CONTACTOS").toInt(), 42);
    EXPECT_EQ(storage.CustomValue(*read, "Prioridad").toInt(), 1);
    // The start survives the round trip through the file unchanged.
    EXPECT_EQ(read->Start(), At(2024, 3, 4, 9));
}

TEST(EventStorage, ChangedAndDeletedOccurrencesAreStoredExceptionsAndGoWithTheirPattern) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    // A view with no filter, through which the series and its occurrences are posted and changed.
    EventStorageView view(storage);
    SchedulerEvent daily = Meeting(storage, "Diario", At(2024, 3, 4, 9), 30);
    daily.SetType(EventType::Pattern);
    RecurrenceInfo info;
    // Five occurrences starting the 4th, one a day at 09:00: the 4th to the 8th.
    info.Count = 5;
    info.Start = QDate(2024, 3, 4);
    daily.SetRecurrence(info);
    ASSERT_TRUE(view.Post(daily));
    auto week = view.Occurrences(At(2024, 3, 4), At(2024, 3, 11));
    ASSERT_EQ(week.size(), 5u);
    // The series is one row; its five occurrences are computed, not stored.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS"), 1) << "occurrences are never stored";

    // Deletes the occurrence of the 5th, index 1 in the series.
    ASSERT_TRUE(view.DeleteOccurrence(week[1]));
    // Asked again after the change; week[2] is now the 7th, index 3, since the 5th is gone.
    week = view.Occurrences(At(2024, 3, 4), At(2024, 3, 11));
    SchedulerEvent moved = *week[2].event;
    moved.SetTimes(At(2024, 3, 10, 18), At(2024, 3, 10, 19));
    // Storing a changed occurrence moves the 7th's meeting to the 10th at 18:00, still inside the
    // week asked for.
    ASSERT_TRUE(view.PostOccurrence(week[2], moved));
    // Changing the exception again updates it rather than adding another.
    week = view.Occurrences(At(2024, 3, 4), At(2024, 3, 11));
    // Four: the five minus the deleted one; the moved one stays since the 10th is before the 11th.
    ASSERT_EQ(week.size(), 4u);
    // Sorted by start, the moved occurrence on the 10th comes last, and it is an exception.
    EXPECT_EQ(week.back().type, EventType::Exception);
    // It keeps the position it had in the series, 3, though it now falls after index 4 on the 8th.
    EXPECT_EQ(week.back().index, 3);
    SchedulerEvent again = *week.back().event;
    again.SetCaption("Diario, tarde");
    ASSERT_TRUE(view.PostOccurrence(week.back(), again));
    // Two rows of Tipo 3: one for the deleted occurrence and one for the moved one, whose second
    // change updated it.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS WHERE Tipo = 3"), 2);

    ASSERT_TRUE(storage.Refresh());   // as read back from the file
    week = view.Occurrences(At(2024, 3, 4), At(2024, 3, 11));
    QStringList seen;
    for (const auto& o : week) seen << QString("%1 %2").arg(o.index).arg(o.start.toString("dd HH:mm"));
    // Each occurrence keeps its series index while the list is in start order, so index 3 comes
    // last.
    EXPECT_EQ(seen, QStringList({"0 04 09:00", "2 06 09:00", "4 08 09:00", "3 10 18:00"}));

    // Deleting the series also removes the rows of its exceptions: no row is left.
    ASSERT_TRUE(storage.Delete(daily.ID));
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS"), 0);
    EXPECT_TRUE(view.Occurrences(At(2024, 3, 1), At(2024, 4, 1)).empty());
}

TEST(EventStorage, AnOccurrenceFarIntoASeriesIsCountedWhenItBecomesAnException) {
    EventsDatabase db;
    EventStorageView view(db.storage());
    SchedulerEvent daily = Meeting(db.storage(), "Diario", At(2024, 1, 1, 9));
    daily.SetType(EventType::Pattern);
    // A default recurrence with no end, counted from the event's start on January 1st.
    daily.SetRecurrence(RecurrenceInfo());
    ASSERT_TRUE(view.Post(daily));
    // June 10th is far into the series; the occurrence is found without expanding from its start.
    auto june = view.Occurrences(At(2024, 6, 10), At(2024, 6, 11));
    ASSERT_EQ(june.size(), 1u);
    ASSERT_TRUE(view.DeleteOccurrence(june[0]));
    // The series index is the day count from the first occurrence: 31 + 29 + 31 + 30 + 31 days to
    // June 1st, plus 9, gives 161 in this leap year.
    const int index = int(QDate(2024, 1, 1).daysTo(QDate(2024, 6, 10)));
    // The deleted occurrence's row stores that index in RecurrenciaIndex.
    EXPECT_EQ(db.connection.scalar("SELECT RecurrenciaIndex FROM EVENTOS WHERE Tipo = 3").toInt(), index);
    EXPECT_TRUE(view.Occurrences(At(2024, 6, 10), At(2024, 6, 11)).empty());
    // The 9th and the 11th remain around the deleted 10th.
    EXPECT_EQ(view.Occurrences(At(2024, 6, 9), At(2024, 6, 12)).size(), 2u);
}

// One store seen over a day, a week and a month: a weekly series begun five years before
// with one occurrence deleted and one moved, events that began weeks or a year before the
// period or end as it begins, an all-day event over three days, a finished series, and a start shared by a
// series and a single event (the store's order settles it).
struct PeriodCase {
    // Printed with a failing expectation to tell the cases apart.
    const char* name;
    // The period asked for; an occurrence ending as it begins falls outside it, as the "Acaba
    // antes" event shows.
    QDateTime from, to;
    QStringList shown;   // caption and start, in the order listed
};

TEST(EventStorage, APeriodShowsWhatReachesIntoItHoweverOldItsSeries) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    EventStorageView view(storage);
    // Creates, adjusts and posts one event: the given finish replaces Meeting's one-hour end, the
    // all-day option is set either way, and a recurrence makes the event a Pattern.
    const auto post = [&](const QString& caption, const QDateTime& start, const QDateTime& finish,
                          const RecurrenceInfo* recurrence = nullptr, bool allDay = false) {
        SchedulerEvent event = Meeting(storage, caption, start);
        event.SetTimes(start, finish);
        event.SetOption(EventOption::AllDay, allDay);
        if (recurrence) {
            event.SetType(EventType::Pattern);
            event.SetRecurrence(*recurrence);
        }
        ASSERT_TRUE(view.Post(event)) << storage.lastError().toStdString();
    };
    RecurrenceInfo weekly;
    weekly.Recurrence = RecurrenceInfo::Weekly;
    weekly.OccurDays = 1 << 3;   // Wednesday
    // The series begins on January 2nd 2019, more than five years before the periods of 2024 it
    // must still reach.
    weekly.Start = QDate(2019, 1, 2);
    post("Semanal", At(2019, 1, 2, 10), At(2019, 1, 2, 11), &weekly);
    RecurrenceInfo finished;
    // Three occurrences from February 1st, all over before March, so "Terminada" appears in none
    // of the cases.
    finished.Count = 3;
    finished.Start = QDate(2024, 2, 1);
    post("Terminada", At(2024, 2, 1, 8), At(2024, 2, 1, 9), &finished);
    // Begins in February and ends on March 12th at 09:00: in March and in the week of the 11th,
    // but not on the 13th.
    post("Larga", At(2024, 2, 20, 9), At(2024, 3, 12, 9));
    // A year-long event from June 2023, shown in each 2024 case with its start of long ago but not
    // in the 2019 week.
    post("Excedencia", At(2023, 6, 1, 8), At(2024, 6, 1, 8));
    // Ends at midnight of the 11th, so the week beginning at that instant leaves it out while
    // March shows it.
    post("Acaba antes", At(2024, 3, 10, 23), At(2024, 3, 11));
    // All day from the 11th to the 14th at midnight: shown on the 13th, not on the 14th.
    post("Vacaciones", At(2024, 3, 11), At(2024, 3, 14), nullptr, true);
    // A zero-length event at midnight of the 11th, shown in the week that begins at that instant.
    post("Sin duración", At(2024, 3, 11), At(2024, 3, 11));
    // Starts at the same 10:00 of the 20th as the weekly series; the expected lists put the series
    // first.
    post("Empate", At(2024, 3, 20, 10), At(2024, 3, 20, 10, 30));
    // Returns the first occurrence of type Occurrence on the given March day, or an empty
    // EventOccurrence if none is found.
    const auto weeklyOn = [&](int day) {
        for (const EventOccurrence& o : view.Occurrences(At(2024, 3, day), At(2024, 3, day + 1)))
            if (o.type == EventType::Occurrence) return o;
        return EventOccurrence();
    };
    // Deletes the weekly occurrence of the 6th, so March shows no "Semanal" on that day.
    ASSERT_TRUE(view.DeleteOccurrence(weeklyOn(6)));
    const EventOccurrence thirteenth = weeklyOn(13);
    ASSERT_TRUE(thirteenth.event);
    SchedulerEvent moved = *thirteenth.event;
    // Moves the 13th's occurrence to the 14th at 16:00: the 13th then shows no "Semanal" and the
    // 14th shows it.
    moved.SetTimes(At(2024, 3, 14, 16), At(2024, 3, 14, 17));
    ASSERT_TRUE(view.PostOccurrence(thirteenth, moved));

    // March first: the shorter periods inside it read what it expanded.
    const PeriodCase cases[] = {
        {"march", At(2024, 3, 1), At(2024, 4, 1),
         {"Excedencia 06-01 08:00", "Larga 02-20 09:00", "Acaba antes 03-10 23:00", "Vacaciones 03-11 00:00", "Sin duración 03-11 00:00",
          "Semanal 03-14 16:00", "Semanal 03-20 10:00", "Empate 03-20 10:00", "Semanal 03-27 10:00"}},
        {"the 13th", At(2024, 3, 13), At(2024, 3, 14), {"Excedencia 06-01 08:00", "Vacaciones 03-11 00:00"}},
        {"the 14th", At(2024, 3, 14), At(2024, 3, 15), {"Excedencia 06-01 08:00", "Semanal 03-14 16:00"}},
        {"the week of the 11th", At(2024, 3, 11), At(2024, 3, 18),
         {"Excedencia 06-01 08:00", "Larga 02-20 09:00", "Vacaciones 03-11 00:00", "Sin duración 03-11 00:00",
          "Semanal 03-14 16:00"}},
        {"the first week of 2019", At(2018, 12, 31), At(2019, 1, 7), {"Semanal 01-02 10:00"}},
    };
    // Writes each occurrence as caption plus " MM-dd HH:mm" of its start, so an event begun long
    // before shows its own start date.
    const auto listed = [](const std::vector<EventOccurrence>& occurrences) {
        QStringList shown;
        for (const EventOccurrence& o : occurrences) shown << o.event->Caption() + o.start.toString(" MM-dd HH:mm");
        return shown;
    };
    // Drops the entries of one caption; the trailing space keeps another caption that merely
    // starts with it.
    const auto without = [](const QStringList& shown, const QString& caption) {
        QStringList others;
        for (const QString& one : shown)
            if (!one.startsWith(caption + u' ')) others << one;
        return others;
    };
    // As written, as read back, and once the year-long absence is gone (the longest left is
    // "Larga", which the week of the 11th still shows).
    for (const char* pass : {"as written", "read back", "without the absence"}) {
        // The second pass reads everything back from the file before checking.
        if (pass == std::string("read back")) {
            ASSERT_TRUE(storage.Refresh());
        }
        // The third pass deletes the year-long event and expects every case without it; it runs on
        // the store as the second pass read it.
        const bool absent = pass == std::string("without the absence");
        if (absent) {
            for (const SchedulerEvent& event : storage.Events())
                if (event.Caption() == "Excedencia") {
                    ASSERT_TRUE(storage.Delete(event.ID));
                    break;
                }
        }
        // Every period case is checked in each pass, first unfiltered, then with a filter.
        for (const PeriodCase& c : cases) {
            const QStringList shown = absent ? without(c.shown, "Excedencia") : c.shown;
            EXPECT_EQ(listed(storage.Occurrences(c.from, c.to)), shown) << c.name << ", " << pass;
            // A filter judges the events: the series and its moved occurrence go together.
            EXPECT_EQ(listed(storage.Occurrences(c.from, c.to,
                                                 [](const SchedulerEvent& e) { return e.Caption() != "Semanal"; })),
                      without(shown, "Semanal"))
                << c.name << ", " << pass;
        }
    }
}

TEST(EventStorage, AllDayEventsEndAtMidnightAfterTheirLastDayAndGapTimesStayAsWritten) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    SchedulerEvent holiday = Meeting(storage, "Vacaciones", At(2024, 3, 30));
    // All day from March 30th to April 1st at midnight.
    holiday.SetTimes(At(2024, 3, 30), At(2024, 4, 1));
    holiday.SetOption(EventOption::AllDay, true);
    // Starts at 02:30 on the 31st; it must come back with that time unchanged.
    SchedulerEvent gap = Meeting(storage, "02:30", At(2024, 3, 31, 2, 30));
    ASSERT_TRUE(storage.Post(holiday));
    ASSERT_TRUE(storage.Post(gap));
    // Reading the file again so both events are checked as stored.
    ASSERT_TRUE(storage.Refresh());
    // Both reach into the 31st: the holiday and the 02:30 event.
    EXPECT_EQ(storage.Occurrences(At(2024, 3, 31), At(2024, 4, 1)).size(), 2u);
    // Nothing on April 1st: the holiday ends at its midnight and the single event ended on the
    // 31st.
    EXPECT_EQ(storage.Occurrences(At(2024, 4, 1), At(2024, 4, 2)).size(), 0u);
    EXPECT_EQ(storage.GetEventByID(gap.ID)->Start(), At(2024, 3, 31, 2, 30));
    EXPECT_TRUE(storage.GetEventByID(holiday.ID)->AllDay());
}

TEST(EventStorage, DeletedEventsTakeTheirAttachmentsAlongOrNothingIsDeleted) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    EventStorageView view(storage);
    SchedulerEvent single = Meeting(storage, "Suelta", At(2024, 3, 5, 12));
    ASSERT_TRUE(view.Post(single));
    SchedulerEvent kept = Meeting(storage, "Otra", At(2024, 3, 6, 12));
    ASSERT_TRUE(view.Post(kept));
    SchedulerEvent daily = Meeting(storage, "Diario", At(2024, 3, 4, 9), 30);
    RecurrenceInfo threeDays;
    threeDays.Count = 3;
    // Three daily occurrences from the 4th.
    threeDays.Start = daily.Start().date();
    daily.SetRecurrence(threeDays);
    daily.SetType(EventType::Pattern);
    ASSERT_TRUE(view.Post(daily));
    auto week = view.Occurrences(At(2024, 3, 4), At(2024, 3, 11));
    // The second occurrence, on the 5th, copied and moved to 18:00 to store an exception row.
    SchedulerEvent moved = *week[1].event;
    moved.SetTimes(At(2024, 3, 5, 18), At(2024, 3, 5, 19));
    ASSERT_TRUE(view.PostOccurrence(week[1], moved));
    // The only Tipo 3 row here is that moved occurrence's.
    const qint64 exception = db.connection.scalar("SELECT ID_EVENTOS FROM EVENTOS WHERE Tipo = 3").toLongLong();
    // Gives one attachment row each to the series, its exception, and the two single events.
    for (qint64 id : {daily.ID, exception, single.ID, kept.ID})
        ASSERT_TRUE(db.connection.execute("INSERT INTO EVENTOS_ARCHIVOS (ID_EVENTOS, Nombre) VALUES (?, 'acta.pdf')",
                                          {id}));
    // Counts the attachment rows of one event.
    auto filesOf = [&](qint64 id) {
        return db.count(QString("SELECT COUNT(*) FROM EVENTOS_ARCHIVOS WHERE ID_EVENTOS = %1").arg(id));
    };

    // A refused deletion keeps the event and its files.
    ASSERT_TRUE(db.connection.execute("CREATE TRIGGER no_delete BEFORE DELETE ON EVENTOS "
                                      "BEGIN SELECT RAISE(ABORT, 'bloqueado'); END"));
    // The delete is refused, and the storage's error carries the trigger's message.
    EXPECT_FALSE(view.Delete(single.ID));
    EXPECT_TRUE(storage.lastError().contains("bloqueado")) << storage.lastError().toStdString();
    // The refused delete left the attachment row in place.
    EXPECT_EQ(filesOf(single.ID), 1);
    // The event also stays in the storage's memory.
    EXPECT_NE(storage.GetEventByID(single.ID), nullptr);
    ASSERT_TRUE(db.connection.execute("DROP TRIGGER no_delete"));

    // With the trigger dropped, deletes go through.
    ASSERT_TRUE(view.Delete(single.ID));
    ASSERT_TRUE(view.Delete(daily.ID));
    EXPECT_EQ(filesOf(single.ID), 0);
    EXPECT_EQ(filesOf(daily.ID), 0);
    EXPECT_EQ(filesOf(exception), 0) << "a series takes the files of its changed occurrences";
    // The event not deleted keeps its attachment.
    EXPECT_EQ(filesOf(kept.ID), 1);
    // No transaction is left open after the deletes.
    EXPECT_FALSE(db.connection.inTransaction());
}

TEST(EventStorage, AFailedWriteReportsTheDatabaseErrorAndChangesNothing) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    // The custom field is declared while the table still exists.
    ASSERT_TRUE(storage.AddCustomField("Prioridad"));
    // Dropping the table makes the next write fail in the database.
    ASSERT_TRUE(db.connection.execute("DROP TABLE EVENTOS"));
    SchedulerEvent event = Meeting(storage, "Sin tabla", At(2024, 3, 4, 9));
    EXPECT_FALSE(storage.Post(event));
    EXPECT_FALSE(storage.lastError().isEmpty());
    // A failed insert leaves the caller's event without an ID.
    EXPECT_EQ(event.ID, 0);
    // Nor is the event kept in memory.
    EXPECT_TRUE(storage.Events().empty());
}

// The start reads a large store a few rows at a time, the first at once, the others between
// the program's other events: each step shows, a write meanwhile stands, and the end is as one whole read.
// A period prepared between the program's events shows what the same period shows expanded
// at once, whether writes come before its slices, between them, or a window asks meanwhile.
TEST(EventStorage, APeriodPreparedInSlicesShowsWhatItShowsExpandedAtOnce) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    // The 3000 rows go in one transaction with a single commit.
    ASSERT_TRUE(db.connection.beginTransaction());
    for (int i = 0; i < 3000; ++i) {
        // Starts three hours apart from January 1st 08:00, about a year of rows; each starts and
        // ends at once. A week holds 168 / 3 = 56 of them, hence more than 50 below.
        const QString start = At(2024, 1, 1, 8).addSecs(qint64(i) * 3 * 3600).toString("yyyy-MM-dd HH:mm:ss");
        ASSERT_TRUE(db.connection.execute(QStringLiteral("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Opciones) "
                                                         "VALUES (?, ?, ?, 0, 2)"),
                                          {QStringLiteral("S%1").arg(i), start, start}));
    }
    ASSERT_TRUE(db.connection.commit());
    ASSERT_TRUE(storage.Refresh());
    // 300 weekly series starting January 1st to 28th between 07:00 and 16:00, each on the day of
    // its own bit among seven.
    for (int i = 0; i < 300; ++i) {
        SchedulerEvent series = Meeting(storage, QStringLiteral("W%1").arg(i), At(2024, 1, 1 + i % 28, 7 + i % 10));
        RecurrenceInfo weekly;
        weekly.Recurrence = RecurrenceInfo::Weekly;
        weekly.OccurDays = 1 << (i % 7);
        weekly.Start = series.Start().date();
        series.SetType(EventType::Pattern);
        series.SetRecurrence(weekly);
        ASSERT_TRUE(storage.Post(series));
    }
    // One week; the period to prepare and compare.
    const QDateTime from = At(2024, 3, 4), to = At(2024, 3, 11);
    const auto listed = [&] {
        QStringList shown;
        for (const EventOccurrence& o : storage.Occurrences(from, to)) shown << o.event->Caption() + o.start.toString(" dd HH:mm");
        return shown;
    };
    // The reference: a wider period expanded at once, then the week read out of it.
    const auto atOnce = [&] {
        // A wider period is expanded whole; the week is read out of it.
        storage.Occurrences(from.addDays(-1), to.addDays(1));
        return listed();
    };
    // Runs the event loop while the storage prepares, for at most 20 seconds; during the first
    // writesBetween slices it moves one stored event (the 0th, 7th, 14th) into the 5th, inside the
    // period, so those writes must show in the prepared result.
    const auto waitPrepared = [&](int& prepared, int writesBetween) {
        QElapsedTimer waited;
        waited.start();
        for (int slice = 0; storage.IsPreparing() && waited.elapsed() < 20000; ++slice) {
            QCoreApplication::processEvents();
            if (slice < writesBetween) {
                SchedulerEvent moved = *storage.GetEventByID(storage.Events()[size_t(slice) * 7].ID);
                moved.SetTimes(At(2024, 3, 5, 9, slice), At(2024, 3, 5, 10));
                ASSERT_TRUE(storage.Post(moved));
            }
        }
        // The preparation's callback ran exactly once.
        EXPECT_EQ(prepared, 1);
    };
    // One round with no writes during the slices, one with three.
    for (const int writesBetween : {0, 3}) {
        int prepared = 0;
        // Starts preparing the week in slices; the callback counts its end.
        storage.PreparePeriod(from, to, [&] { ++prepared; });
        // Written before the first slice: the timeline begun takes it in.
        SchedulerEvent added = Meeting(storage, QStringLiteral("Nueva %1").arg(writesBetween), At(2024, 3, 6, 12));
        ASSERT_TRUE(storage.Post(added));
        waitPrepared(prepared, writesBetween);
        const QStringList shownPrepared = listed();
        EXPECT_TRUE(shownPrepared.contains(QStringLiteral("Nueva %1 06 12:00").arg(writesBetween)));
        // The week holds well over 50 occurrences, so the comparison below is not between two
        // near-empty lists.
        EXPECT_GT(shownPrepared.size(), 50);
        // What the slices prepared matches the same week expanded at once.
        EXPECT_EQ(shownPrepared, atOnce()) << writesBetween << " writes between the slices";
        ASSERT_TRUE(storage.Refresh());   // the next round prepares a timeline anew
    }
    // Asked for before it is done, the period is finished at once.
    int prepared = 0;
    // Prepares a shorter period inside the week.
    storage.PreparePeriod(from.addDays(1), to.addDays(-1), [&] { ++prepared; });
    // Asking for a period inside it before the slices end finishes the preparation at once: not
    // preparing any more, callback run once, occurrences shown.
    const auto shown = storage.Occurrences(from.addDays(2), to.addDays(-2));
    EXPECT_FALSE(storage.IsPreparing());
    EXPECT_EQ(prepared, 1);
    EXPECT_FALSE(shown.empty());
}

// A month of many series is prepared a slice at a time: what shows meanwhile, for the month
// or a day of it, is part of what shows at the end, each occurrence once; a window asking for
// a day of it joins the preparation; a write meanwhile shows at the end.
TEST(EventStorage, APeriodBeingPreparedShowsPartOfItsEventsEachOnce) {
    EventsDatabase db;
    EventStorage& storage = db.storage();
    ASSERT_TRUE(db.connection.beginTransaction());
    // 4000 weekly series spread over January 1st to 28th and 07:00 to 16:00, each on one of seven
    // day bits.
    for (int i = 0; i < 4000; ++i) {
        const QDateTime start = At(2024, 1, 1 + i % 28, 7 + i % 10);
        RecurrenceInfo weekly;
        weekly.Recurrence = RecurrenceInfo::Weekly;
        weekly.OccurDays = 1 << (i % 7);
        weekly.Start = start.date();
        // As another program's rule, which libical expands: the month takes several slices.
        weekly.RRule = weekly.toRRule();
        // Inserted raw as Tipo 1 rows whose RecurrenciaInfo holds the rule's text, with times in
        // wall-clock text.
        ASSERT_TRUE(db.connection.execute(
            QStringLiteral("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Opciones, RecurrenciaInfo) VALUES (?, ?, ?, 1, 2, ?)"),
            {QStringLiteral("W%1").arg(i), WallTimeText(start), WallTimeText(start.addSecs(3600)), weekly.toText()}));
    }
    ASSERT_TRUE(db.connection.commit());
    ASSERT_TRUE(storage.Refresh());
    // One single event inside the month, expected in the final listing.
    SchedulerEvent single = Meeting(storage, QStringLiteral("Suelta"), At(2024, 3, 14, 9));
    ASSERT_TRUE(storage.Post(single));
    const QDateTime from = At(2024, 3, 1), to = At(2024, 4, 1), day = At(2024, 3, 14);
    const auto texts = [](const std::vector<EventOccurrence>& shown) {
        QStringList listed;
        for (const EventOccurrence& o : shown) listed << o.event->Caption() + o.start.toString(" dd HH:mm");
        return listed;
    };
    // True when no entry is listed twice: the set has as many entries as the list.
    const auto once = [](const QStringList& listed) { return QSet<QString>(listed.begin(), listed.end()).size() == listed.size(); };
    // Each slice leaves what it found in order on its own, merged with the rest when asked for.
    const auto inOrder = [](const std::vector<EventOccurrence>& shown) {
        return std::is_sorted(shown.begin(), shown.end(),
                              [](const EventOccurrence& a, const EventOccurrence& b) { return a.start < b.start; });
    };
    // What the slices have found so far, as the windows draw it.
    const auto occurrencesSoFar = [&storage](const QDateTime& from, const QDateTime& to) {
        std::vector<EventOccurrence> shown;
        for (const EventStorage::OccurrenceSpan& span : storage.OccurrenceSpansSoFar(from, to))
            shown.push_back(storage.OccurrenceOf(span));
        return shown;
    };
    storage.Occurrences(At(2025, 1, 1), At(2025, 1, 2));   // another period kept
    // The month is not yet at hand, so preparing it must expand it.
    ASSERT_FALSE(storage.HasAtHand(from, to));
    int prepared = 0, dayPrepared = 0;
    // The month's preparation and the day's: each callback is expected once.
    storage.PreparePeriod(from, to, [&] { ++prepared; });
    storage.PreparePeriod(day, day.addDays(1), [&] { ++dayPrepared; });   // joins the month's
    std::vector<QStringList> meanwhile, dayMeanwhile;
    QElapsedTimer waited;
    waited.start();
    // Each pass records what shows so far for the month and for the day, for at most 20 seconds.
    for (int slice = 0; storage.IsPreparing() && waited.elapsed() < 20000; ++slice) {
        const std::vector<EventOccurrence> soFar = occurrencesSoFar(from, to);
        EXPECT_TRUE(inOrder(soFar)) << slice;
        meanwhile.push_back(texts(soFar));
        dayMeanwhile.push_back(texts(occurrencesSoFar(day, day.addDays(1))));
        // Posting a new event during the second pass; the expectations below allow fewer entries
        // to show at the next pass.
        if (slice == 1) {
            SchedulerEvent added = Meeting(storage, QStringLiteral("Nueva"), At(2024, 3, 14, 12));
            ASSERT_TRUE(storage.Post(added));
        }
        // Slices found between two askings are merged when asked for.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    }
    // Each preparation ended once, the day's with the month's.
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(dayPrepared, 1);
    ASSERT_TRUE(storage.HasAtHand(from, to));
    EXPECT_TRUE(inOrder(storage.Occurrences(from, to)));
    const QStringList whole = texts(storage.Occurrences(from, to)), wholeDay = texts(storage.Occurrences(day, day.addDays(1)));
    // The event written during the slices shows in the end.
    EXPECT_TRUE(whole.contains(QStringLiteral("Nueva 14 12:00")));
    EXPECT_TRUE(whole.contains(QStringLiteral("Suelta 14 09:00")));
    EXPECT_TRUE(once(whole));
    ASSERT_GT(meanwhile.size(), 2u) << "prepared in two slices: too few series to show the slices";
    // The second pass still showed only part of the month.
    EXPECT_LT(meanwhile[1].size(), whole.size());
    for (size_t slice = 0; slice < meanwhile.size(); ++slice) {
        EXPECT_TRUE(once(meanwhile[slice])) << slice;
        // Everything shown during the slices also shows at the end, for the month and for the day.
        for (const QString& shown : meanwhile[slice]) EXPECT_TRUE(whole.contains(shown)) << shown.toStdString();
        for (const QString& shown : dayMeanwhile[slice]) EXPECT_TRUE(wholeDay.contains(shown)) << shown.toStdString();
        // The write begins the series again: only then may fewer show.
        if (slice > 0 && slice != 2) {
            EXPECT_GE(meanwhile[slice].size(), meanwhile[slice - 1].size()) << slice;
        }
    }
    // The week expanded at once shows what the prepared month shows of it.
    const QStringList week = texts(storage.Occurrences(At(2024, 3, 11), At(2024, 3, 18)));
    // Expanding a wider period anew, the way a week is expanded at once.
    storage.Occurrences(At(2024, 3, 10), At(2024, 3, 19));
    // The week read again from that fresh expansion matches the one read from the month.
    EXPECT_EQ(week, texts(storage.Occurrences(At(2024, 3, 11), At(2024, 3, 18))));
}

TEST(EventStorage, ReadInStepsShowsEachStepAndKeepsWhatIsWrittenMeanwhile) {
    EventsDatabase db;
    // Six half-hour events, E08 to E13, on March 4th, written before the storage is first used.
    for (int hour = 8; hour < 14; ++hour)
        ASSERT_TRUE(db.connection.execute(QStringLiteral("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Opciones) VALUES "
                                                         "('E%1', '2024-03-04 %1:00:00', '2024-03-04 %1:30:00', 0, 2)")
                                              .arg(hour, 2, 10, QLatin1Char('0'))));
    EventStorage& storage = db.storage();
    QSignalSpy announced(&storage, &EventStorage::changed);
    std::vector<bool> finished;
    // Steps of two rows; the callback reports whether the whole read finished.
    storage.ReadInSteps(2, [&](bool read) { finished.push_back(read); });
    EXPECT_TRUE(storage.IsReadingInSteps());
    EXPECT_EQ(storage.Events().size(), 2u) << "the first step at once";
    // A check during the steps leaves the remaining rows to them.
    EXPECT_TRUE(storage.RefreshIfChanged());
    EXPECT_EQ(storage.Events().size(), 2u) << "the others left to the steps";
    // Only the two events read so far show.
    EXPECT_EQ(storage.Occurrences(At(2024, 3, 4), At(2024, 3, 5)).size(), 2u);

    // Changes the first event already read while the steps still run.
    SchedulerEvent first = *storage.GetEventByID(storage.Events().front().ID);
    first.SetCaption("E08 cambiado");
    ASSERT_TRUE(storage.Post(first));
    // Adds one event during the steps, at 18:00 so it lists last.
    SchedulerEvent own = Meeting(storage, "Propia", At(2024, 3, 4, 18));
    ASSERT_TRUE(storage.Post(own));

    QElapsedTimer waited;
    waited.start();
    while (finished.empty() && waited.elapsed() < 10000) QCoreApplication::processEvents();
    // One callback, reporting a finished read.
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_FALSE(storage.IsReadingInSteps());
    // Each step and each write during the steps is announced; at least four announcements are
    // expected.
    EXPECT_GE(announced.count(), 4);
    QStringList shown;
    for (const EventOccurrence& o : storage.Occurrences(At(2024, 3, 4), At(2024, 3, 5))) shown << o.event->Caption();
    // The caption changed during the steps stands: later steps did not overwrite it with the row
    // as first found.
    EXPECT_EQ(shown, QStringList({"E08 cambiado", "E09", "E10", "E11", "E12", "E13", "Propia"}));
    // After the steps, a check with nothing new outside must not read again.
    const quint64 generation = storage.Generation();
    ASSERT_TRUE(storage.RefreshIfChanged());
    EXPECT_EQ(storage.Generation(), generation) << "what the steps read stands";
}

// A large store lists the stamps on a session of its own and takes in what it found between
// the window's events. What the check found is applied as a whole: another user's change,
// insert and delete; a row this program wrote after the check read it stays as written; a
// write made after the check began is read by the check asked for meanwhile, which follows it.
TEST(EventStorage, AStoreCheckedAwayTakesInOtherUsersWritesAndKeepsItsOwn) {
    // Sets SetCheckedAwayFrom to 1 for this test so the three-row store is checked away, and sets
    // it to 20000 when the test's scope ends, even after a failed ASSERT.
    struct CheckedAway {
        CheckedAway() { EventStorage::SetCheckedAwayFrom(1); }
        ~CheckedAway() { EventStorage::SetCheckedAwayFrom(20000); }
    } checkedAway;
    // Sorted "Caption/Location" pairs, so the comparison does not depend on the order of events.
    const auto rowsOf = [](EventStorage& storage) {
        QStringList rows;
        for (const SchedulerEvent& e : storage.Events())
            rows << e.Caption() + u'/' + e.value(SchedulerField::Location).toString();
        rows.sort();
        return rows.join(u',');
    };
    EventsDatabase db;
    EventStorage& storage = db.storage();
    // The stamp column the check compares.
    ASSERT_TRUE(storage.AddCustomField("LastModificationTime"));
    for (const char* caption : {"A", "B", "C"})
        ASSERT_TRUE(db.connection.execute("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Opciones, LastModificationTime) "
                                          "VALUES (?, '2024-03-04 09:00:00', '2024-03-04 10:00:00', 0, 2, '2024-03-01 08:00:00')",
                                          {QString::fromLatin1(caption)}));
    ASSERT_TRUE(storage.Refresh());
    // The ID of the first event, "A", which is both changed outside and posted by this program
    // below.
    const qint64 a = storage.Events().at(0).ID;
    // The removal count before the other user's delete, compared with at the end.
    const quint64 removals = storage.Removals();

    Connection other;
    ASSERT_TRUE(other.openSqliteFile(db.file()));
    // Each update sets a newer stamp and picks its row by caption.
    const QString stamped = QStringLiteral(", LastModificationTime = '2024-03-02 08:00:00' WHERE Asunto = ?");
    // Another user: A's location, B's caption, C deleted, D added.
    ASSERT_TRUE(other.execute("UPDATE EVENTOS SET Ubicacion = 'Sala 2'" + stamped, {"A"}));
    ASSERT_TRUE(other.execute("UPDATE EVENTOS SET Asunto = 'B ajena'" + stamped, {"B"}));
    ASSERT_TRUE(other.execute("DELETE FROM EVENTOS WHERE Asunto = 'C'"));
    ASSERT_TRUE(other.execute("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Opciones, LastModificationTime) "
                              "VALUES ('D', '2024-03-04 11:00:00', '2024-03-04 12:00:00', 0, 2, '2024-03-02 08:00:00')"));
    QSignalSpy announced(&storage, &EventStorage::changed);
    // Starts the check away.
    ASSERT_TRUE(storage.RefreshIfChanged());
    // The check has listed and read its rows; what it found waits for the window's events.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    // Nothing is announced until the event loop runs.
    EXPECT_EQ(announced.count(), 0);
    // This program changes A after the check read it; the check's A is then older than what is
    // written here.
    SchedulerEvent own = *storage.GetEventByID(a);
    own.SetCaption("A propia");
    ASSERT_TRUE(storage.Post(own));
    QString firstTaken;
    // Records the rows at the first announcement, which is the first check's result.
    QObject::connect(&storage, &EventStorage::changed, [&] {
        if (firstTaken.isEmpty()) firstTaken = rowsOf(storage);
    });
    // A row added outside after the first check began; a second check asked for now must find it.
    ASSERT_TRUE(other.execute("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Opciones, LastModificationTime) "
                              "VALUES ('E', '2024-03-04 13:00:00', '2024-03-04 14:00:00', 0, 2, '2024-03-02 08:00:00')"));
    ASSERT_TRUE(storage.RefreshIfChanged());

    // Waits until the second check's result is in: A keeps this program's caption and takes the
    // other user's location; B changed, C gone, D and E added.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowsOf(storage) == "A propia/Sala 2,B ajena/,D/,E/"; }, 10000)) << rowsOf(storage).toStdString();
    EXPECT_EQ(firstTaken, "A propia/Sala 2,B ajena/,D/") << "the first check's rows, its stale A left out";
    // The other user's delete of C counts as a removal.
    EXPECT_GT(storage.Removals(), removals) << "the reminders hear of the row gone";
    // The file holds A's own caption together with the other user's location.
    EXPECT_EQ(db.connection.scalar("SELECT Asunto || '/' || Ubicacion FROM EVENTOS WHERE ID_EVENTOS = ?", {a}).toString(),
              "A propia/Sala 2");

    // A store gone before its check ends hears nothing of it.
    {
        // A store with a row stamped later by another connection, whose check starts just before
        // the store is destroyed at the end of the block.
        EventsDatabase closing;
        EventStorage& gone = closing.storage();
        ASSERT_TRUE(gone.AddCustomField("LastModificationTime"));
        ASSERT_TRUE(closing.connection.execute("INSERT INTO EVENTOS (Asunto, Tipo, Opciones) VALUES ('F', 0, 2)"));
        ASSERT_TRUE(gone.Refresh());
        Connection writer;
        ASSERT_TRUE(writer.openSqliteFile(closing.file()));
        ASSERT_TRUE(writer.execute("UPDATE EVENTOS SET Asunto = 'G', LastModificationTime = '2024-03-02 08:00:00'"));
        ASSERT_TRUE(gone.RefreshIfChanged());
    }
    // Waits for the pool and runs the event loop so whatever the finished check delivers arrives
    // after the store is gone.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::processEvents();
}

}  // namespace
