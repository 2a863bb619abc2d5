// Reminders on the injected clock, over the database files the build makes: when they fall
// due, the texts they show, snoozing and dismissing, and that each state holds when the
// program starts again on the same files.
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "agenda/UnitBrimcxSchedulerEventEditorForm.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/scheduler/WallTime.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QTableView>
#include <QToolButton>
#include <QMenu>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

QDateTime Local(int y, int m, int d, int h, int min, int s = 0) { return QDateTime(QDate(y, m, d), QTime(h, min, s)); }
QDateTime Wall(int y, int m, int d, int h, int min) { return WallTime(QDate(y, m, d), QTime(h, min)); }

QDateTime clockNow;

// The reminder window's list as the user sees and clicks it.
QString RowText(TBrimcxSchedulerReminderForm& window, int row, int column) {
    return window.lvItems->model()->index(row, column).data().toString();
}
int RowOf(TBrimcxSchedulerReminderForm& window, const QString& caption) {
    const QModelIndexList found = window.lvItems->model()->match(window.lvItems->model()->index(0, 0), Qt::DisplayRole,
                                                                 caption, 1, Qt::MatchExactly);
    return found.isEmpty() ? -1 : found.front().row();
}
void ClickRow(TBrimcxSchedulerReminderForm& window, int row, Qt::KeyboardModifiers modifiers = {}) {
    QTableView* list = window.lvItems;
    list->scrollTo(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(list->model()->index(row, 0)).center());
}
// The colour at the right end of each cell of a row, where no text is drawn.
std::vector<QColor> RowColours(TBrimcxSchedulerReminderForm& window, int row) {
    QTableView* list = window.lvItems;
    const QImage shown = list->viewport()->grab().toImage();
    std::vector<QColor> colours;
    for (int column = 0; column < list->model()->columnCount(); ++column) {
        const QRect cell = list->visualRect(list->model()->index(row, column));
        colours.push_back(shown.pixelColor(cell.right() - 2, cell.center().y()));
    }
    return colours;
}

class Reminders : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        clockNow = Local(2024, 3, 6, 9, 40);
        TFormScheduler::Clock() = [] { return clockNow; };
        StartProgram();
    }
    void TearDown() override {
        SchedulerEditors::Current().EventEditor = {};
        delete TBrimcxSchedulerReminderForm::Current();
        scheduler.reset();
        FormScheduler = nullptr;
        TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
    }
    // Start-up on the installation's files: main window, then the hidden agenda.
    void StartProgram() {
        scheduler.reset();
        FormScheduler = nullptr;
        Start("Español");
        scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
        FormScheduler = scheduler.get();
        reminders().SetTimer([this](qint64 msecs) { armedFor = msecs; });
    }
    SchedulerReminders& reminders() { return *scheduler->Reminders; }
    void At(const QDateTime& now) {
        clockNow = now;
        reminders().Check();
    }
    qint64 Post(const QString& caption, const QDateTime& start, int minutes, const RecurrenceInfo* recurrence = nullptr) {
        SchedulerEvent event = scheduler->cxSchedulerDBStorage1->CreateEvent();
        event.SetCaption(caption);
        event.SetTimes(start, start.addSecs(3600));
        event.SetOption(EventOption::Reminder, true);
        event.setValue(SchedulerField::ReminderMinutesBeforeStart, minutes);
        if (recurrence) {
            event.SetType(EventType::Pattern);
            event.SetRecurrence(*recurrence);
        }
        EXPECT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
        return event.ID;
    }
    // A series every day at 8:00 from 1 March 2024, reminding 15 minutes before.
    qint64 PostDaily(const QString& caption, const QDateTime& start = Wall(2024, 3, 1, 8, 0)) {
        RecurrenceInfo daily;
        daily.Start = QDate(2024, 3, 1);
        return Post(caption, start, 15, &daily);
    }
    QStringList DueTexts() {
        QStringList texts;
        for (const auto& r : reminders().Due())
            texts << r.caption + u'|' + SchedulerEditors::Current().ReminderDueTimeText(reminders().DueTime(r));
        return texts;
    }
    const SchedulerReminders::Reminder* DueOf(const QString& caption) {
        for (const auto& r : reminders().Due())
            if (r.caption == caption) return &r;
        return nullptr;
    }
    std::unique_ptr<TFormScheduler> scheduler;
    qint64 armedFor = -2;
};

TEST_F(Reminders, ASingleEventFallsDueSnoozesAndIsDismissedForGood) {
    const qint64 call = Post("Llamada", Wall(2024, 3, 6, 10, 0), 15);
    At(Local(2024, 3, 6, 9, 40));
    EXPECT_TRUE(reminders().Due().empty());
    EXPECT_EQ(reminders().NextDue(), Wall(2024, 3, 6, 9, 45));
    EXPECT_EQ(armedFor, 60 * 1000) << "the timer wakes the service each minute, which reads other installations' "
                                      "writes, until the reminder falls due";

    At(Local(2024, 3, 6, 9, 45));
    EXPECT_EQ(DueTexts(), QStringList{"Llamada|15 minutos"});
    At(Local(2024, 3, 6, 10, 0, 30));
    EXPECT_EQ(DueTexts(), QStringList{"Llamada|Ahora"});
    At(Local(2024, 3, 6, 12, 5));
    EXPECT_EQ(DueTexts(), QStringList{"Llamada|2 horas vencido"});

    ASSERT_TRUE(reminders().Snooze(*DueOf("Llamada"), 10));
    EXPECT_TRUE(reminders().Due().empty());
    StartProgram();
    At(Local(2024, 3, 6, 12, 14));
    EXPECT_TRUE(reminders().Due().empty()) << "snoozed across a restart";
    At(Local(2024, 3, 6, 12, 15));
    EXPECT_EQ(DueTexts(), QStringList{"Llamada|2 horas vencido"});

    ASSERT_TRUE(reminders().Dismiss(*DueOf("Llamada")));
    StartProgram();
    At(Local(2024, 3, 7, 9, 0));
    EXPECT_TRUE(reminders().Due().empty()) << "dismissed across a restart";
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
    EXPECT_EQ(db.scalar("SELECT Opciones FROM EVENTOS WHERE ID_EVENTOS = ?", {call}).toInt() & EventOption::Reminder, 0);
    EXPECT_FALSE(db.scalar("SELECT LastModificationTime FROM EVENTOS WHERE ID_EVENTOS = ?", {call}).toString().isEmpty());
}

TEST_F(Reminders, APatternRemindsOfItsLatestOccurrenceAndDismissingMovesToTheNext) {
    PostDaily("Diario");
    // Closed for days: one reminder, of this morning's occurrence.
    At(Local(2024, 3, 6, 9, 40));
    ASSERT_EQ(reminders().Due().size(), 1u);
    EXPECT_EQ(reminders().Due().front().start, Wall(2024, 3, 6, 8, 0));
    EXPECT_EQ(DueTexts(), QStringList{"Diario|1 hora vencido"});

    ASSERT_TRUE(reminders().Dismiss(reminders().Due().front()));
    EXPECT_TRUE(reminders().Due().empty());
    EXPECT_EQ(reminders().NextDue(), Wall(2024, 3, 7, 7, 45));
    StartProgram();
    At(Local(2024, 3, 7, 7, 44));
    EXPECT_TRUE(reminders().Due().empty()) << "dismissed across a restart";
    At(Local(2024, 3, 7, 7, 45));
    ASSERT_EQ(reminders().Due().size(), 1u) << "the next occurrence still reminds";
    EXPECT_EQ(reminders().Due().front().start, Wall(2024, 3, 7, 8, 0));

    // Snoozing an occurrence keeps the same occurrence for later.
    ASSERT_TRUE(reminders().Snooze(reminders().Due().front(), 60));
    StartProgram();
    At(Local(2024, 3, 7, 8, 45));
    ASSERT_EQ(reminders().Due().size(), 1u);
    EXPECT_EQ(reminders().Due().front().start, Wall(2024, 3, 7, 8, 0));
}

// A series' reminder is worked out once and kept: each check must still move on to the next
// occurrence when its lead is reached, and back when the clock is set back, and say when
// an occurrence newly falls due (the reminder window comes back for it).
TEST_F(Reminders, ASeriesMovesToEachOccurrenceAsItFallsDueBetweenChecks) {
    PostDaily("Diario");
    At(Local(2024, 3, 6, 7, 0));
    ASSERT_EQ(reminders().Due().size(), 1u);
    ASSERT_TRUE(reminders().Dismiss(reminders().Due().front()));   // what fell due before 6 March
    int falling = 0;
    QObject::connect(&reminders(), &SchedulerReminders::remindersDue, [&] { ++falling; });
    struct Step { QDateTime now; QDateTime reminded; bool fresh; };   // null: nothing due
    const Step steps[] = {
        {Local(2024, 3, 6, 7, 44), {}, false},
        {Local(2024, 3, 6, 7, 45), Wall(2024, 3, 6, 8, 0), true},
        {Local(2024, 3, 6, 23, 59), Wall(2024, 3, 6, 8, 0), false},
        {Local(2024, 3, 7, 7, 44), Wall(2024, 3, 6, 8, 0), false},
        {Local(2024, 3, 7, 7, 45), Wall(2024, 3, 7, 8, 0), true},
        {Local(2024, 3, 9, 12, 0), Wall(2024, 3, 9, 8, 0), true},
        {Local(2024, 3, 8, 7, 50), Wall(2024, 3, 8, 8, 0), true},   // the clock set back
        {Local(2024, 3, 8, 7, 51), Wall(2024, 3, 8, 8, 0), false},
    };
    for (const Step& step : steps) {
        falling = 0;
        At(step.now);
        const QDateTime reminded = reminders().Due().empty() ? QDateTime() : reminders().Due().front().start;
        EXPECT_EQ(reminded, step.reminded) << step.now.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(falling, step.fresh ? 1 : 0) << step.now.toString(Qt::ISODate).toStdString();
    }
}

// Dismissing or snoozing some reminders, and the minutes after, change those alone: the
// list stays in due order, a snoozed one comes back at its time, a dismissed series at its
// next occurrence, and the program started again on the same files lists the same.
TEST_F(Reminders, DismissingOrSnoozingSomeLeavesTheOthersInDueOrder) {
    PostDaily("Diario");                                // due at 7:45 each day
    Post("Uno", Wall(2024, 3, 6, 9, 0), 15);
    Post("Dos", Wall(2024, 3, 6, 9, 10), 15);
    Post("Tres", Wall(2024, 3, 6, 9, 20), 15);
    Post("Cuatro", Wall(2024, 3, 6, 10, 0), 15);        // due at 9:45
    const auto captions = [this] {
        QStringList shown;
        for (const auto& r : reminders().Due()) shown << r.caption;
        return shown.join(u',');
    };
    int falling = 0;
    QObject::connect(&reminders(), &SchedulerReminders::remindersDue, [&] { ++falling; });
    struct Step {
        std::function<void()> act;
        const char* due;
        bool fresh;
        QDateTime next;   // null: none still to come
    };
    const Step steps[] = {
        {[&] { At(Local(2024, 3, 6, 9, 40)); }, "Diario,Uno,Dos,Tres", true, Wall(2024, 3, 6, 9, 45)},
        {[&] { ASSERT_TRUE(reminders().Snooze(*DueOf("Dos"), 10)); }, "Diario,Uno,Tres", false, Wall(2024, 3, 6, 9, 45)},
        {[&] { ASSERT_TRUE(reminders().Dismiss(*DueOf("Diario"))); }, "Uno,Tres", false, Wall(2024, 3, 6, 9, 45)},
        {[&] { At(Local(2024, 3, 6, 9, 45)); }, "Uno,Tres,Cuatro", true, Wall(2024, 3, 6, 9, 50)},
        {[&] { At(Local(2024, 3, 6, 9, 50)); }, "Uno,Tres,Cuatro,Dos", true, Wall(2024, 3, 7, 7, 45)},
        {[&] { At(Local(2024, 3, 7, 7, 44)); }, "Uno,Tres,Cuatro,Dos", false, Wall(2024, 3, 7, 7, 45)},
        {[&] { At(Local(2024, 3, 7, 7, 45)); }, "Uno,Tres,Cuatro,Dos,Diario", true, {}},
        {[&] { ASSERT_TRUE(reminders().Dismiss({*DueOf("Tres"), *DueOf("Diario")})); }, "Uno,Cuatro,Dos", false,
         Wall(2024, 3, 8, 7, 45)},
    };
    for (const Step& step : steps) {
        falling = 0;
        step.act();
        EXPECT_EQ(captions(), QString::fromUtf8(step.due));
        EXPECT_EQ(falling, step.fresh ? 1 : 0) << step.due;
        EXPECT_EQ(reminders().NextDue(), step.next) << step.due;
    }
    const QString listed = captions();
    StartProgram();
    At(Local(2024, 3, 7, 7, 46));
    EXPECT_EQ(captions(), listed);
}

// Back from a holiday with dozens due, "Descartar todo" writes the event of each reminder once,
// all in one transaction: when the database refuses one of the writes, none is kept and every
// reminder still shows; once it accepts them, none is left due, across a restart too.
TEST_F(Reminders, DismissAllWritesEveryReminderOnceOrNoneAtAll) {
    for (int i = 0; i < 40; ++i) Post(QStringLiteral("Cita %1").arg(i), Wall(2024, 3, 1 + i % 4, 8 + i % 8, 0), 15);
    for (int i = 0; i < 5; ++i) PostDaily(QStringLiteral("Serie %1").arg(i), Wall(2024, 3, 1, 8, i * 5));
    At(Local(2024, 3, 6, 9, 40));
    ASSERT_EQ(reminders().Due().size(), 45u);
    TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->lvItems->model()->rowCount(), 45);

    Connection db;
    ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
    ASSERT_TRUE(db.execute("CREATE TABLE ESCRITURAS (ID INTEGER)"));
    ASSERT_TRUE(db.execute("CREATE TRIGGER Escrito AFTER UPDATE ON EVENTOS BEGIN"
                           " INSERT INTO ESCRITURAS VALUES (NEW.ID_EVENTOS); END"));
    ASSERT_TRUE(db.execute("CREATE TRIGGER Rechazo BEFORE UPDATE ON EVENTOS WHEN NEW.Asunto = 'Cita 39' BEGIN"
                           " SELECT RAISE(ABORT, 'rechazado'); END"));
    const auto remindersOn = [&] {
        return db.scalar("SELECT COUNT(*) FROM EVENTOS WHERE Opciones & 4 <> 0 AND Tipo <> 1").toInt();
    };
    const qsizetype messages = Messages().size();
    QTest::mouseClick(window->findChild<QPushButton*>("btnDismissAll"), Qt::LeftButton);
    EXPECT_EQ(Messages().size(), messages + 1) << "the refusal is reported";
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ESCRITURAS").toInt(), 0);
    EXPECT_EQ(remindersOn(), 40);
    EXPECT_EQ(reminders().Due().size(), 45u);
    EXPECT_EQ(window->lvItems->model()->rowCount(), 45);

    ASSERT_TRUE(db.execute("DROP TRIGGER Rechazo"));
    QTest::mouseClick(window->findChild<QPushButton*>("btnDismissAll"), Qt::LeftButton);
    EXPECT_TRUE(reminders().Due().empty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ESCRITURAS").toInt(), 45);
    EXPECT_EQ(db.scalar("SELECT COUNT(DISTINCT ID) FROM ESCRITURAS").toInt(), 45);
    EXPECT_EQ(remindersOn(), 0);
    StartProgram();
    At(Local(2024, 3, 6, 9, 41));
    EXPECT_TRUE(reminders().Due().empty());
}

// Another user changed one of the events meanwhile (made it an all-day event): "Descartar
// todo" writes none of them, says why, and shows them all again; asked again, it dismisses
// every one, over the other user's change. The changed event is the last written, so the
// others' writes before it are what the refusal takes back.
TEST_F(Reminders, DismissAllOverAnotherUsersChangeIsRefusedWhole) {
    qint64 last = 0;
    for (int i = 0; i < 12; ++i) last = Post(QStringLiteral("Cita %1").arg(i), Wall(2024, 3, 1 + i % 4, 8 + i % 8, 0), 15);
    for (int i = 0; i < 3; ++i) PostDaily(QStringLiteral("Serie %1").arg(i), Wall(2024, 3, 1, 8, i * 5));
    last = Post(QStringLiteral("Cita final"), Wall(2024, 3, 5, 8, 0), 15);
    At(Local(2024, 3, 6, 9, 40));
    TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->lvItems->model()->rowCount(), 16);

    Connection other;
    ASSERT_TRUE(other.openSqliteFile(folder.dataFile("DB.mdb")));
    ASSERT_TRUE(other.execute("UPDATE EVENTOS SET Opciones = Opciones | 1 WHERE ID_EVENTOS = ?", {last}));
    const auto stored = [&] {
        return other.scalar("SELECT GROUP_CONCAT(Opciones || ':' || IFNULL(RecurrenciaInfo, ''), '|') FROM "
                            "(SELECT * FROM EVENTOS ORDER BY ID_EVENTOS)").toString();
    };
    const QString before = stored();
    const qsizetype messages = Messages().size();
    QTest::mouseClick(window->findChild<QPushButton*>("btnDismissAll"), Qt::LeftButton);
    ASSERT_EQ(Messages().size(), messages + 1);
    EXPECT_EQ(Messages().back(), QStringLiteral("Otro usuario ha modificado el registro mientras usted lo editaba. "
                                                "Ahora contiene:\n\nOpciones: «Todo el día, Aviso»\n\nSi vuelve a "
                                                "guardar, lo que usted ha escrito sustituirá estos valores."));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(reminders().Due().size(), 16u);
    EXPECT_EQ(window->lvItems->model()->rowCount(), 16);

    QTest::mouseClick(window->findChild<QPushButton*>("btnDismissAll"), Qt::LeftButton);
    EXPECT_EQ(Messages().size(), messages + 1);
    EXPECT_TRUE(reminders().Due().empty());
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM EVENTOS WHERE Opciones & 4 <> 0 AND Tipo <> 1").toInt(), 0);
    EXPECT_EQ(other.scalar("SELECT Opciones & 1 FROM EVENTOS WHERE ID_EVENTOS = ?", {last}).toInt(), 1)
        << "the other user's change stays";
}

// Another user changes one field of one event that matters to a reminder; bringing up the
// agenda reads the events again, and the reminders and the day's rows follow the change
// while every other event keeps its reminder.
struct OtherUsersChange {
    const char* name;
    const char* sql;                 // ? binds the changed event's key, or the recurrence text
    const char* event;               // which of Llamada, Visita and Serie it changes
    QStringList due;                 // the reminder list afterwards
    QStringList shown;               // 6 March afterwards, "caption hh:mm" and " (todo el día)"
};

class RemindersAfterAnotherUsersChange : public Reminders, public ::testing::WithParamInterface<OtherUsersChange> {};

TEST_P(RemindersAfterAnotherUsersChange, BringingUpTheAgendaMovesOnlyThatReminder) {
    const OtherUsersChange& change = GetParam();
    const QHash<QString, qint64> ids{{"Llamada", Post("Llamada", Wall(2024, 3, 6, 10, 0), 15)},
                                     {"Visita", Post("Visita", Wall(2024, 3, 6, 11, 0), 60)},
                                     {"Serie", PostDaily("Serie")}};
    At(Local(2024, 3, 6, 9, 50));
    ASSERT_EQ(DueTexts(), (QStringList{"Serie|1 hora vencido", "Llamada|10 minutos"}));

    Connection other;
    ASSERT_TRUE(other.openSqliteFile(folder.dataFile("DB.mdb")));
    RecurrenceInfo fridays;
    fridays.Recurrence = RecurrenceInfo::Weekly;
    fridays.OccurDays = 1 << 5;
    fridays.Start = QDate(2024, 3, 1);
    const QString sql = QString::fromUtf8(change.sql);
    const QVector<QVariant> values = sql.contains("RecurrenciaInfo = ?")
                                         ? QVector<QVariant>{fridays.toText(), ids[change.event]}
                                         : QVector<QVariant>(sql.count(u'?'), ids[change.event]);
    ASSERT_TRUE(other.execute(sql, values)) << other.lastError().toStdString();
    // Stamped as every installation stamps its writes.
    ASSERT_TRUE(other.execute("UPDATE EVENTOS SET LastModificationTime = '2024-03-06 09:50:00' WHERE ID_EVENTOS = ?",
                              {ids[change.event]}));

    main->Action("ActionListCalendario")->trigger();
    auto* agenda = qobject_cast<TFormScheduler*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_TRUE(agenda);
    QCoreApplication::processEvents();
    EXPECT_EQ(DueTexts(), change.due);
    TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
    ASSERT_NE(window, nullptr);
    QStringList listed;
    for (int row = 0; row < window->lvItems->model()->rowCount(); ++row)
        listed << RowText(*window, row, 0) + u'|' + RowText(*window, row, 1);
    EXPECT_EQ(listed, change.due) << "the reminder window lists them";
    QStringList shown;
    for (const EventOccurrence& row : agenda->cxSchedulerDBStorage1->Occurrences(Wall(2024, 3, 6, 0, 0), Wall(2024, 3, 7, 0, 0)))
        shown << row.event->Caption() + row.start.toString(" hh:mm") + (row.event->AllDay() ? " (todo el día)" : "");
    EXPECT_EQ(shown, change.shown);
    // The minute's check after it agrees.
    At(Local(2024, 3, 6, 9, 51));
    EXPECT_EQ(DueTexts().size(), change.due.size());
}

INSTANTIATE_TEST_SUITE_P(
    AnyFieldThatMatters, RemindersAfterAnotherUsersChange,
    ::testing::Values(
        OtherUsersChange{"Start", "UPDATE EVENTOS SET Comienzo = (SELECT Comienzo FROM EVENTOS WHERE Asunto = 'Visita'), "
                                  "Fin = (SELECT Fin FROM EVENTOS WHERE Asunto = 'Visita') WHERE ID_EVENTOS = ?",
                         "Llamada", {"Serie|1 hora vencido"}, {"Serie 08:00", "Llamada 11:00", "Visita 11:00"}},
        OtherUsersChange{"Lead", "UPDATE EVENTOS SET AvisoMinutos = 90, AvisoFecha = NULL WHERE ID_EVENTOS = ?", "Visita",
                         {"Serie|1 hora vencido", "Visita|1 hora", "Llamada|10 minutos"},
                         {"Serie 08:00", "Llamada 10:00", "Visita 11:00"}},
        OtherUsersChange{"ReminderOff", "UPDATE EVENTOS SET Opciones = Opciones & ~4 WHERE ID_EVENTOS = ?", "Llamada",
                         {"Serie|1 hora vencido"}, {"Serie 08:00", "Llamada 10:00", "Visita 11:00"}},
        OtherUsersChange{"Deleted", "DELETE FROM EVENTOS WHERE ID_EVENTOS = ?", "Llamada", {"Serie|1 hora vencido"},
                         {"Serie 08:00", "Visita 11:00"}},
        OtherUsersChange{"AllDay", "UPDATE EVENTOS SET Opciones = Opciones | 1 WHERE ID_EVENTOS = ?", "Llamada",
                         {"Serie|1 hora vencido", "Llamada|10 minutos"},
                         {"Serie 08:00", "Llamada 10:00 (todo el día)", "Visita 11:00"}},
        OtherUsersChange{"Caption", "UPDATE EVENTOS SET Asunto = 'Llamada a Ruiz' WHERE ID_EVENTOS = ?", "Llamada",
                         {"Serie|1 hora vencido", "Llamada a Ruiz|10 minutos"},
                         {"Serie 08:00", "Llamada a Ruiz 10:00", "Visita 11:00"}},
        OtherUsersChange{"Pattern", "UPDATE EVENTOS SET RecurrenciaInfo = ? WHERE ID_EVENTOS = ?", "Serie",
                         {"Serie|5 dias vencido", "Llamada|10 minutos"}, {"Llamada 10:00", "Visita 11:00"}},
        OtherUsersChange{"DeletedOccurrence",
                         "INSERT INTO EVENTOS (Asunto, Tipo, ParentID, RecurrenciaIndex, Opciones, Comienzo, Fin) "
                         "SELECT Asunto, 3, ID_EVENTOS, 5, 10, Comienzo, Fin FROM EVENTOS WHERE ID_EVENTOS = ?",
                         "Serie", {"Serie|1 dia vencido", "Llamada|10 minutos"}, {"Llamada 10:00", "Visita 11:00"}}),
    [](const ::testing::TestParamInfo<OtherUsersChange>& info) { return std::string(info.param.name); });

// Another installation writes while reminders show; the minute's check reads what it wrote
// and finds the reminder it added, changed, dismissed or deleted, while the rest of the list,
// and the row the user selected in it, stay as they were.
struct OtherUsersWrite {
    const char* name;
    const char* sql;   // ? binds Llamada's key
    QStringList due;   // the reminder list afterwards
};

class RemindersAfterAnotherUsersWrite : public Reminders, public ::testing::WithParamInterface<OtherUsersWrite> {};

TEST_P(RemindersAfterAnotherUsersWrite, TheMinutesCheckFindsItAndKeepsTheOtherRows) {
    const OtherUsersWrite& write = GetParam();
    const qint64 call = Post("Llamada", Wall(2024, 3, 6, 10, 0), 15);
    Post("Visita", Wall(2024, 3, 6, 11, 0), 90);
    PostDaily("Serie");
    At(Local(2024, 3, 6, 9, 50));
    ASSERT_EQ(DueTexts(), (QStringList{"Serie|1 hora vencido", "Visita|1 hora", "Llamada|10 minutos"}));
    TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
    ASSERT_NE(window, nullptr);
    ClickRow(*window, RowOf(*window, "Visita"));

    Connection other;
    ASSERT_TRUE(other.openSqliteFile(folder.dataFile("DB.mdb")));
    const QString sql = QString::fromUtf8(write.sql);
    ASSERT_TRUE(other.execute(sql, QVector<QVariant>(sql.count(u'?'), call))) << other.lastError().toStdString();
    At(Local(2024, 3, 6, 9, 51));
    EXPECT_EQ(DueTexts(), write.due);
    QStringList listed;
    for (int row = 0; row < window->lvItems->model()->rowCount(); ++row)
        listed << RowText(*window, row, 0) + u'|' + RowText(*window, row, 1);
    EXPECT_EQ(listed, write.due) << "the reminder window lists them";
    ASSERT_EQ(window->SelectedReminders().size(), 1u);
    EXPECT_EQ(window->SelectedReminders().front().caption, "Visita") << "the user's row stays selected";
}

INSTANTIATE_TEST_SUITE_P(
    NewChangedDismissedDeleted, RemindersAfterAnotherUsersWrite,
    ::testing::Values(
        OtherUsersWrite{"New",
                        "INSERT INTO EVENTOS (Asunto, Tipo, Opciones, Comienzo, Fin, AvisoMinutos, AvisoFecha, "
                        "LastModificationTime) SELECT 'Reunión', 0, 4, '2024-03-06 09:55:00', '2024-03-06 10:55:00', "
                        "15, '2024-03-06 09:40:00', '2024-03-06 09:50:30' WHERE ? > 0",
                        {"Serie|1 hora vencido", "Visita|1 hora", "Reunión|4 minutos", "Llamada|9 minutos"}},
        OtherUsersWrite{"Changed",
                        "UPDATE EVENTOS SET Asunto = 'Llamada a Ruiz', Comienzo = '2024-03-06 09:58:00', "
                        "Fin = '2024-03-06 10:30:00', AvisoFecha = '2024-03-06 09:43:00', "
                        "LastModificationTime = '2024-03-06 09:50:30' WHERE ID_EVENTOS = ?",
                        {"Serie|1 hora vencido", "Visita|1 hora", "Llamada a Ruiz|7 minutos"}},
        OtherUsersWrite{"DismissedElsewhere",
                        "UPDATE EVENTOS SET Opciones = Opciones & ~4, LastModificationTime = '2024-03-06 09:50:30' "
                        "WHERE ID_EVENTOS = ?",
                        {"Serie|1 hora vencido", "Visita|1 hora"}},
        OtherUsersWrite{"Deleted", "DELETE FROM EVENTOS WHERE ID_EVENTOS = ?", {"Serie|1 hora vencido", "Visita|1 hora"}}),
    [](const ::testing::TestParamInfo<OtherUsersWrite>& info) { return std::string(info.param.name); });

// Back after a long absence with thousands due: the program starts with the window the user's
// while the first check goes through them, the reminder window shown as they are found,
// and in the end every one of them listed in the order they fell due.
TEST_F(Reminders, TheStartWithThousandsDueKeepsTheWindowRepaintingAndListsThemAllInDueOrder) {
    constexpr int kEvents = 12000;
    {
        Connection other;
        ASSERT_TRUE(other.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(other.beginTransaction());
        // Spread over a year in an order of their own, so that the list is not the table's.
        for (int i = 0; i < kEvents; ++i) {
            const QDateTime start = Wall(2023, 3, 1, 8, 0).addSecs(qint64((i * 7919) % kEvents) * 2400);
            ASSERT_TRUE(other.execute("INSERT INTO EVENTOS (Asunto, Tipo, Opciones, Comienzo, Fin, AvisoMinutos, AvisoFecha) "
                                      "VALUES (?, 0, 4, ?, ?, 15, ?)",
                                      {QStringLiteral("Cita %1").arg(i), start.toString("yyyy-MM-dd HH:mm:ss"),
                                       start.addSecs(1800).toString("yyyy-MM-dd HH:mm:ss"),
                                       start.addSecs(-900).toString("yyyy-MM-dd HH:mm:ss")}));
        }
        ASSERT_TRUE(other.commit());
    }
    StartProgram();
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(1);
    ASSERT_TRUE(reminders().Checking()) << "the first check waits for the event loop";
    int ticksWhileChecking = 0;
    // The events arrive in steps too, each bringing its reminders: the start is over when
    // the last is read and checked.
    const auto starting = [&] { return reminders().View().Storage().IsReadingInSteps() || reminders().Checking(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticksWhileChecking = ticks, !starting(); }, 60000));
    EXPECT_GE(ticksWhileChecking, 3) << "the event loop turned while the first check went on";

    TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(reminders().Due().size(), size_t(kEvents));
    ASSERT_EQ(window->lvItems->model()->rowCount(), kEvents);
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
    QStringList inDueOrder;
    db.forEachRow("SELECT Asunto FROM EVENTOS ORDER BY Comienzo", [&](const QSqlQuery& row) { inDueOrder << row.value(0).toString(); });
    QStringList listed;
    for (int row = 0; row < kEvents; ++row) listed << RowText(*window, row, 0);
    EXPECT_EQ(listed, inDueOrder);
}

// The process's zone for one test: reminders ring on the local clock.
class LocalZone {
public:
    explicit LocalZone(const char* zone) : former_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone() {
        if (had_) qputenv("TZ", former_);
        else qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray former_;
    bool had_;
};

// Madrid puts its clocks forward on 31 March 2024: a reminder twelve hours before 09:00 that
// day rings twelve real hours before, at 20:00 the day before, for a single event as for an
// occurrence; one a day before rings at 09:00 the day before.
TEST_F(Reminders, HoursBeforeAreRealHoursAndADayBeforeIsTheDayBeforeAcrossAClockChange) {
    LocalZone madrid("Europe/Madrid");
    Post("Vuelo", Wall(2024, 3, 31, 9, 0), 720);
    Post("Visita", Wall(2024, 3, 31, 9, 0), 1440);
    RecurrenceInfo weekly;
    weekly.Recurrence = RecurrenceInfo::Weekly;
    weekly.Start = QDate(2024, 3, 31);
    weekly.OccurDays = 1;   // Sunday
    Post("Misa", Wall(2024, 3, 31, 9, 0), 720, &weekly);
    At(Local(2024, 3, 30, 8, 59));
    EXPECT_EQ(reminders().NextDue(), Wall(2024, 3, 30, 9, 0));
    At(Local(2024, 3, 30, 9, 0));
    EXPECT_EQ(DueTexts(), QStringList{"Visita|23 horas"}) << "the event starts in 23 real hours";
    EXPECT_EQ(reminders().NextDue(), Wall(2024, 3, 30, 20, 0));
    EXPECT_EQ(armedFor, 60 * 1000) << "once a minute while a reminder shows";
    At(Local(2024, 3, 30, 20, 0));
    EXPECT_EQ(DueTexts(), QStringList({"Visita|12 horas", "Vuelo|12 horas", "Misa|12 horas"}));
    ASSERT_NE(DueOf("Misa"), nullptr);
    EXPECT_EQ(DueOf("Misa")->start, Wall(2024, 3, 31, 9, 0));
}

TEST_F(Reminders, ANewBirthdayShowsNoPastYears) {
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
    ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Nacimiento) VALUES (7, 'Ana', '1980-03-01 00:00:00')"));
    Dataset contact(&main->Connection());
    contact.setSql("SELECT * FROM CONTACTOS WHERE ID_CONTACTOS = 7");
    ASSERT_TRUE(contact.open());
    main->AddBirthdayEvents("7", QString(), &contact);
    At(Local(2024, 3, 6, 9, 40));
    EXPECT_TRUE(reminders().Due().empty());
    EXPECT_EQ(reminders().NextDue(), Wall(2025, 2, 28, 23, 45));
    StartProgram();
    At(Local(2025, 2, 28, 23, 45));
    EXPECT_EQ(DueTexts(), QStringList{"Cumpleaños de Ana|15 minutos"});
}

TEST_F(Reminders, OneWindowFromTheMainAgendaOpensTheEditorAndDrawsOneIcon) {
    std::vector<qint64> opened;
    const auto record = [&](QWidget*, EventStorageView&, const EventOccurrence& occurrence) {
        opened.push_back(occurrence.event->ID);
        return false;
    };
    SchedulerEditors::Current().EventEditor = record;
    const qint64 call = Post("Llamada", Wall(2024, 3, 6, 10, 0), 15);
    Post("Visita", Wall(2024, 3, 6, 10, 30), 60);
    At(Local(2024, 3, 6, 9, 50));
    TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->lvItems->model()->rowCount(), 2);
    EXPECT_FALSE(window->windowIcon().isNull());
    // Its controls stand at fixed places: the window keeps the size they are placed in.
    EXPECT_EQ(window->size(), QSize(496, 301));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // While it stays open, the time left follows the clock minute by minute.
    const auto left = [&](const QString& caption) {
        const int row = RowOf(*window, caption);
        return row < 0 ? QString() : RowText(*window, row, 1);
    };
    EXPECT_EQ(left("Llamada"), "10 minutos");
    EXPECT_EQ(armedFor, 60 * 1000);
    At(Local(2024, 3, 6, 9, 51));
    EXPECT_EQ(left("Llamada"), "9 minutos");

    // A further agenda window shows the same store but no reminder window of its own.
    main->Action("ActionListCalendario")->trigger();
    SchedulerEditors::Current().EventEditor = record;   // the new window installed the real editor
    Post("Otra", Wall(2024, 3, 6, 9, 55), 15);
    At(Local(2024, 3, 6, 9, 51));
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<TBrimcxSchedulerReminderForm*>(top)) ++windows;
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(window->lvItems->model()->rowCount(), 3);

    // One selected: its icon centred in the paint box; two: nothing.
    const QColor background = window->pbImage->grab().toImage().pixelColor(0, 0);
    ClickRow(*window, 0);
    // A reminder is chosen whole, in the highlight: no cell of its row drawn apart as the
    // current one, as a grid of records draws its focused record.
    const QColor highlight = window->lvItems->palette().color(QPalette::Highlight);
    EXPECT_EQ(RowColours(*window, 0), std::vector<QColor>(2, highlight));
    const QImage one = window->pbImage->grab().toImage();
    const QRect centre((window->pbImage->width() - 16) / 2, (window->pbImage->height() - 16) / 2, 16, 16);
    int drawn = 0;
    for (int i = 0; i < one.width(); ++i)
        for (int j = 0; j < one.height(); ++j) {
            if (one.pixelColor(i, j) == background) continue;
            ASSERT_TRUE(centre.contains(i, j)) << i << "," << j;
            ++drawn;
        }
    EXPECT_GT(drawn, 20);
    ClickRow(*window, 1, Qt::ControlModifier);
    const QImage two = window->pbImage->grab().toImage();
    for (int i = 0; i < two.width(); ++i)
        for (int j = 0; j < two.height(); ++j) ASSERT_EQ(two.pixelColor(i, j), background) << i << "," << j;

    ClickRow(*window, RowOf(*window, "Llamada"));
    QTest::mouseClick(window->findChild<QPushButton*>("btnOpenItem"), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<qint64>{call});

    QTest::mouseClick(window->findChild<QPushButton*>("btnDismissAll"), Qt::LeftButton);
    EXPECT_TRUE(reminders().Due().empty());
    EXPECT_FALSE(window->isVisible()) << "the window goes when nothing is left";
}

// A task whose reminder rang, opened from "Avisos" and archived as done in the editor there,
// is over: the window lets go of it at once, its reminder is off in the database, and no
// later check or start rings it again.
TEST_F(Reminders, ATaskArchivedAsDoneFromItsReminderRingsNoMore) {
    const qint64 task = Post("Tarea", Wall(2024, 3, 6, 10, 0), 0);
    Post("Visita", Wall(2024, 3, 6, 10, 30), 30);
    At(Local(2024, 3, 6, 10, 0));
    TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->lvItems->model()->rowCount(), 2);
    TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) {
        form.show();
        // "Como realizada", from the menu of the ribbon's "Finalizar" button, as a user picks it.
        for (QToolButton* button : form.findChildren<QToolButton*>())
            if (button->isVisible() && button->menu() && button->menu()->actions().contains(form.ActionComoRealizada))
                form.ActionComoRealizada->trigger();
        return form.result();
    };
    ClickRow(*window, RowOf(*window, "Tarea"));
    QTest::mouseClick(window->findChild<QPushButton*>("btnOpenItem"), Qt::LeftButton);
    TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) { return form.exec(); };

    ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(*window, "Tarea") < 0; }, 60000)) << "the window lets go of it";
    EXPECT_EQ(window->lvItems->model()->rowCount(), 1);
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
    EXPECT_EQ(db.scalar("SELECT Finalizado || Realizado FROM EVENTOS WHERE ID_EVENTOS = ?", {task}).toString(), "11");
    EXPECT_EQ(db.scalar("SELECT Opciones FROM EVENTOS WHERE ID_EVENTOS = ?", {task}).toInt() & EventOption::Reminder, 0);
    At(Local(2024, 3, 6, 10, 6));
    EXPECT_EQ(DueTexts(), QStringList{"Visita|24 minutos"});
    StartProgram();
    At(Local(2024, 3, 6, 11, 0));
    EXPECT_EQ(DueTexts(), QStringList{"Visita|30 minutos vencido"}) << "across a restart";
}

// A switch of language while the window is open: its captions and what it composes (the
// time left, the start, the snooze times) speak the new language at once.
TEST_F(Reminders, TheWindowFollowsALanguageSwitch) {
    Post("Llamada", Wall(2024, 3, 6, 10, 0), 15);
    At(Local(2024, 3, 6, 9, 50));
    TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
    ASSERT_NE(window, nullptr);
    auto* snooze = window->findChild<QComboBox*>("cbSnoozeTime");
    snooze->setCurrentIndex(2);
    const auto shown = [&] {
        return QStringList{RowText(*window, 0, 1), window->findChild<QLabel*>("lbEventStartTime")->text(),
                           snooze->currentText(), window->findChild<QPushButton*>("btnOpenItem")->text()}
            .join(u'|')
            .replace(QChar(0x202f), u' ');   // a narrow space before AM/PM in newer locale data
    };
    EXPECT_EQ(shown(), "10 minutos|06/03/2024 10:00|15 minutos|Abrir elemento");
    main->SetLanguage("English");
    EXPECT_EQ(shown(), "10 minutes|3/6/2024 10:00 AM|15 minutes|Open item");
    main->SetLanguage("Español");
    EXPECT_EQ(shown(), "10 minutos|06/03/2024 10:00|15 minutos|Abrir elemento");
}

}  // namespace
