#pragma once
// Another installation writes into EVENTOS while this one has the agenda open; the user
// then opens "Calendario" and "Eventos y tareas" from the ribbon. What they show is what
// the database holds, and of the events held only those written since were read again
// (their revision is new). The one stamped last before is looked at again, as a write within
// the same second could have changed it unseen, and taken in only when it did: as it was,
// it keeps its revision and the windows are not told of it.
#include "app/agenda/EventTimes.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/scheduler/SchedulerGridConnection.h"
#include "platform/scheduler/SchedulerView.h"

#include <QTableView>

#include <algorithm>

struct AnotherUsersWriteCase {
    const char* name;
    const char* sql;       // %1: the key of "Reunión", %2: of the series "Diaria"
    const char* agenda;    // the day's events, "HH:mm Asunto" in start order
    const char* pending;   // "Eventos y tareas", by caption
    bool readsReunion, readsDiaria, readsOtra;
};

inline const AnotherUsersWriteCase kAnotherUsersWrites[] = {
    {"Insert",
     "INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Opciones, Estado, LastModificationTime) VALUES "
     "('Llamada', '2024-03-06 11:00:00', '2024-03-06 11:30:00', 0, 1, 0, '2024-03-06 09:00:00')",
     "08:00 Diaria,10:00 Reunión,11:00 Llamada,12:00 Otra", "Diaria,Llamada,Otra,Reunión", false, false, false},
    {"Change",
     "UPDATE EVENTOS SET Asunto = 'Reunión de ventas', Comienzo = '2024-03-06 10:30:00', Fin = '2024-03-06 11:30:00', "
     "LastModificationTime = '2024-03-06 09:00:00' WHERE ID_EVENTOS = %1",
     "08:00 Diaria,10:30 Reunión de ventas,12:00 Otra", "Diaria,Otra,Reunión de ventas", true, false, false},
    // Stamped before the newest: a synchronisation or an import keeps the time the item changed.
    {"ChangeStampedEarlier",
     "UPDATE EVENTOS SET Asunto = 'Reunión de ventas', Comienzo = '2024-03-06 10:30:00', Fin = '2024-03-06 11:30:00', "
     "LastModificationTime = '2024-02-01 09:00:00' WHERE ID_EVENTOS = %1",
     "08:00 Diaria,10:30 Reunión de ventas,12:00 Otra", "Diaria,Otra,Reunión de ventas", true, false, false},
    {"Delete", "DELETE FROM EVENTOS WHERE ID_EVENTOS = %1", "08:00 Diaria,12:00 Otra", "Diaria,Otra", false, false, false},
    {"SeriesChange",
     "UPDATE EVENTOS SET Comienzo = '2024-03-01 07:30:00', Fin = '2024-03-01 08:30:00', "
     "LastModificationTime = '2024-03-06 09:00:00' WHERE ID_EVENTOS = %2",
     "07:30 Diaria,10:00 Reunión,12:00 Otra", "Diaria,Otra,Reunión", false, true, false},
    // Within the second of the newest stamp, which the write leaves as it was.
    {"ChangeInTheSameSecond", "UPDATE EVENTOS SET Asunto = 'Otra cambiada' WHERE Asunto = 'Otra'",
     "08:00 Diaria,10:00 Reunión,12:00 Otra cambiada", "Diaria,Otra cambiada,Reunión", false, false, true},
};

// Over a fixture with the agenda open on 6 March 2024 (EventsFixture or one on a server):
// the other installation runs its statements through OtherUserRuns.
template <typename Fixture>
class AfterAnotherUsersWrite : public Fixture, public ::testing::WithParamInterface<AnotherUsersWriteCase> {
protected:
    virtual void OtherUserRuns(const QString& sql) = 0;

    void RunCase() {
        const AnotherUsersWriteCase& c = GetParam();
        const qint64 diaria = this->Post("Diaria", At(2024, 3, 1, 8), /*daily=*/true);
        const qint64 reunion = this->Post("Reunión", At(2024, 3, 6, 10));
        const qint64 otra = this->Post("Otra", At(2024, 3, 6, 12));
        // Written long ago, "Otra" last.
        OtherUserRuns(QStringLiteral("UPDATE EVENTOS SET LastModificationTime = '2024-03-01 08:00:00' WHERE ID_EVENTOS <> %1")
                          .arg(otra));
        OtherUserRuns(QStringLiteral("UPDATE EVENTOS SET LastModificationTime = '2024-03-03 08:00:00' WHERE ID_EVENTOS = %1")
                          .arg(otra));
        ASSERT_TRUE(Opened("ActionListCalendario"));
        QHash<qint64, quint64> revisions;
        for (const SchedulerEvent& event : this->Storage().Events()) revisions.insert(event.ID, event.Revision());

        OtherUserRuns(QString::fromUtf8(c.sql)
                          .replace(QStringLiteral("%1"), QString::number(reunion))
                          .replace(QStringLiteral("%2"), QString::number(diaria)));
        TFormScheduler* calendar = Opened("ActionListCalendario");
        ASSERT_TRUE(calendar);
        EXPECT_EQ(AgendaShows(*calendar), QString::fromUtf8(c.agenda));
        EXPECT_EQ(AgendaShows(*this->agenda), QString::fromUtf8(c.agenda)) << "the window open meanwhile";
        EXPECT_EQ(TasksShow(*calendar), QString::fromUtf8(c.agenda));
        QStringList readAgain;
        for (const SchedulerEvent& event : this->Storage().Events())
            if (revisions.contains(event.ID) && revisions.value(event.ID) != event.Revision())
                readAgain << event.Caption();
        readAgain.sort();
        QStringList expected;
        if (c.readsOtra) expected << QStringLiteral("Otra cambiada");
        if (c.readsReunion) expected << QStringLiteral("Reunión de ventas");
        if (c.readsDiaria) expected.prepend(QStringLiteral("Diaria"));
        EXPECT_EQ(readAgain, expected);

        TFormScheduler* tasks = Opened("ActionListTareas");
        ASSERT_TRUE(tasks);
        QStringList pending;
        for (int row = 0; row < tasks->cxGridTasks->model()->rowCount(); ++row)
            pending << tasks->cxGridTasks->model()->index(row, TaskColumn::Caption).data().toString();
        pending.sort();
        EXPECT_EQ(pending.join(u','), QString::fromUtf8(c.pending));
    }

    // The ribbon's button clicked: the window it opens.
    TFormScheduler* Opened(const char* command) {
        this->ClickCommand(QString::fromLatin1(command));
        QMdiSubWindow* active = this->main->MdiArea()->activeSubWindow();
        return active ? qobject_cast<TFormScheduler*>(active->widget()) : nullptr;
    }
    static QString AgendaShows(const TFormScheduler& window) {
        std::vector<SchedulerView::Item> items = static_cast<SchedulerView*>(window.Scheduler->ViewArea())->Items();
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.occurrence.start < b.occurrence.start; });
        QStringList shown;
        for (const auto& item : items)
            shown << item.occurrence.start.toString(QStringLiteral("HH:mm ")) + item.occurrence.event->Caption();
        return shown.join(u',');
    }
    // The window's list of the day, by its own start column.
    static QString TasksShow(const TFormScheduler& window) {
        const QAbstractItemModel& rows = *window.cxGridTasks->model();
        QStringList shown;
        for (int row = 0; row < rows.rowCount(); ++row)
            shown << rows.index(row, TaskColumn::Start).data().toString().section(u' ', 1).rightJustified(5, u'0') + u' ' +
                         rows.index(row, TaskColumn::Caption).data().toString();
        shown.sort();
        return shown.join(u',');
    }
};
