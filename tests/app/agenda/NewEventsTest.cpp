// New events for an activity and a contact, and the birthday event every contact keeps
// through its saves, renames and deletion, over the database files the build makes.
#include "app/shell/BuiltInstallation.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/grid/GridView.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/scheduler/WallTime.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <optional>

namespace {

// The fixed time SetUp gives the clock. The activity test expects new events at 10:30..11:00 from
// this 10:10, and the birthday test expects it as the recurrence's DismissDate.
const QDateTime kNewEventNow(QDate(2024, 3, 6), QTime(10, 10));

// What the event editor was handed.
struct Edited {
    // Values read off the event handed to the editor: the label colour, then the custom
    // ID_CONTACTOS, Finalizado and Realizado values. The tests treat an invalid QVariant as the
    // value being absent.
    QVariant color, contact, finished, done;
    QDateTime start, finish;
};

// BuiltInstallation supplies main, folder and Start. Each test here runs on a Spanish installation
// with a fixed clock and a main agenda window.
class AgendaEvents : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        // Set first, so anything created during the test sees kNewEventNow. TearDown puts the real
        // clock back for the tests that follow.
        TFormScheduler::Clock() = [] { return kNewEventNow; };
        Start("Español");
        scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
        // The global is pointed at this window so that code reading FormScheduler reaches it when
        // the commands are triggered.
        FormScheduler = scheduler.get();
        // This must come after the window is built, because building it installs the real editor,
        // which would replace the recording one.
        RecordEditing();
    }
    // Every agenda window installs the real editor: the test's stand-in goes in after it.
    void RecordEditing() {
        // The recording editor stores what it was shown and returns false. Nothing is written,
        // which the activity test checks with an empty EVENTOS.
        SchedulerEditors::Current().EventEditor = [this](QWidget*, EventStorageView& view, const EventOccurrence& o) {
            const EventStorage& storage = view.Storage();
            edited = Edited{o.event->value(SchedulerField::LabelColor), storage.CustomValue(*o.event, "ID_CONTACTOS"),
                            storage.CustomValue(*o.event, "Finalizado"), storage.CustomValue(*o.event, "Realizado"),
                            o.start, o.finish};
            return false;
        };
    }
    // The window is destroyed before the global is cleared, and the editor slot and message
    // responder are emptied so no later test reaches this fixture's lambdas.
    void TearDown() override {
        SchedulerEditors::Current().EventEditor = {};
        SetMessageDlgResponder({});
        scheduler.reset();
        FormScheduler = nullptr;
        TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
    }
    void Execute(const QString& sql, const QVector<QVariant>& values = {}) {
        // An ASSERT in a void helper only returns from Execute, not from the test. The
        // connection's error text is attached to the failure.
        ASSERT_TRUE(main->Connection().execute(sql, values)) << main->Connection().lastError().toStdString();
    }
    // A contact stored as the contacts list stores it, then the list's hook call.
    void Save(int id, const char* name, const char* birth, const char* storedName, int parent = 0) {
        // INSERT OR REPLACE lets a later step with the same id act as a re-save. An empty birth
        // string is stored as a NULL string, and a parent of 0 as a NULL ParentID (a main
        // contact).
        Execute("INSERT OR REPLACE INTO CONTACTOS (ID_CONTACTOS, Nombre, Nacimiento, ParentID) VALUES (?, ?, ?, ?)",
                {id, QString::fromUtf8(name), *birth ? QVariant(QString::fromLatin1(birth)) : QVariant(QMetaType(QMetaType::QString)),
                 parent ? QVariant(parent) : QVariant(QMetaType(QMetaType::Int))});
        // The saved row is reopened and handed to the hook together with storedName. The cases
        // pass "" on a contact's first save and the name it had before on later saves.
        Dataset row(&main->Connection());
        row.setSql(QStringLiteral("SELECT * FROM CONTACTOS WHERE ID_CONTACTOS = %1").arg(id));
        ASSERT_TRUE(row.open());
        main->AddBirthdayEvents(QString::number(id), QString::fromUtf8(storedName), &row);
    }
    void Delete(int id, const char* storedName) {
        Execute("DELETE FROM CONTACTOS WHERE ID_CONTACTOS = ?", {id});
        // After a deletion the hook gets a null row, with only the id and the name the contact
        // had.
        main->AddBirthdayEvents(QString::number(id), QString::fromUtf8(storedName), nullptr);
    }
    // Every row of EVENTOS as "#id type contact caption start..finish", read from the file.
    QStringList Events() {
        // A separate connection on the data file, so the listing shows what reached disk rather
        // than what the storage holds in memory.
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        QSqlQuery rows(db.database());
        EXPECT_TRUE(rows.exec("SELECT ID_EVENTOS, Tipo, ID_CONTACTOS, Asunto, Comienzo, Fin FROM EVENTOS ORDER BY ID_EVENTOS"));
        QStringList events;
        // Start and finish are cut to 10 characters so only the days show. An all-day birthday on
        // 10 May reads "1980-05-10..1980-05-11".
        while (rows.next())
            events << QStringLiteral("#%1 %2 %3 %4 %5..%6")
                          .arg(rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString(),
                               rows.value(3).toString(), rows.value(4).toString().left(10), rows.value(5).toString().left(10));
        return events;
    }
    // A changed occurrence of the pattern, as the editor stores one.
    void ChangeFirstOccurrence(qint64 pattern) {
        EventStorageView& view = *scheduler->cxSchedulerDBStorage1;
        const SchedulerEvent* event = view.Storage().GetEventByID(pattern);
        ASSERT_TRUE(event);
        // Occurrence 0 spans the pattern's own times. Turning its reminder off makes it differ, so
        // PostOccurrence stores a changed occurrence, which the cases list as type 3 with the next
        // id.
        const EventOccurrence first{event, EventType::Occurrence, 0, event->Start(), event->Finish()};
        SchedulerEvent changed = *event;
        changed.SetOption(EventOption::Reminder, false);
        ASSERT_TRUE(view.PostOccurrence(first, changed));
    }

    std::unique_ptr<TFormScheduler> scheduler;
    std::optional<Edited> edited;
};

// One save, or a deletion when deleted is set. A nonzero parent makes the contact an additional
// contact of that parent.
struct BirthdayStep { int id; const char* name; const char* birth; const char* storedName; bool deleted; int parent; };
struct BirthdayCase {
    const char* shows;
    std::vector<BirthdayStep> steps;
    bool changeOccurrence;   // of event #1, after the first step
    // Expected rows exactly as Events() formats them, compared in id order.
    QStringList events;
};

// Ids keep counting within a case. In "date changed", the first save makes #1 and the changed
// occurrence #2; the new date removes both and adds #3. In "an additional contact", contact 1 has
// no birth date, so Rosa's event is #1.
const BirthdayCase kBirthdays[] = {
    {"saved: one all-day event from the day of birth", {{1, "Ana", "1980-05-10", "", false, 0}}, false,
     {"#1 1 1 Cumpleaños de Ana 1980-05-10..1980-05-11"}},
    {"saved again unchanged: the same event",
     {{1, "Ana", "1980-05-10", "", false, 0}, {1, "Ana", "1980-05-10 00:00:00", "Ana", false, 0}}, true,
     {"#1 1 1 Cumpleaños de Ana 1980-05-10..1980-05-11", "#2 3 1 Cumpleaños de Ana 1980-05-10..1980-05-11"}},
    {"date changed: replaced, its changed occurrences gone",
     {{1, "Ana", "1980-05-10", "", false, 0}, {1, "Ana", "1980-06-01", "Ana", false, 0}}, true,
     {"#3 1 1 Cumpleaños de Ana 1980-06-01..1980-06-02"}},
    {"cleared: no event", {{1, "Ana", "1980-05-10", "", false, 0}, {1, "Ana", "", "Ana", false, 0}}, false, {}},
    {"renamed: the same event, and its changed occurrence, under the new name",
     {{1, "Ana", "1980-05-10", "", false, 0}, {1, "Ana María", "1980-05-10", "Ana", false, 0}}, true,
     {"#1 1 1 Cumpleaños de Ana María 1980-05-10..1980-05-11", "#2 3 1 Cumpleaños de Ana María 1980-05-10..1980-05-11"}},
    {"renamed and moved: one event under the new name",
     {{1, "Ana", "1980-05-10", "", false, 0}, {1, "Ana Gil", "1981-05-10", "Ana", false, 0}}, false,
     {"#2 1 1 Cumpleaños de Ana Gil 1981-05-10..1981-05-11"}},
    {"deleted: its event goes with it", {{1, "Ana", "1980-05-10", "", false, 0}, {1, "", "", "Ana", true, 0}}, true, {}},
    {"two contacts with one name keep their own events",
     {{1, "Ana", "1980-05-10", "", false, 0}, {2, "Ana", "1975-01-02", "", false, 0}, {1, "Ana", "1980-07-07", "Ana", false, 0},
      {2, "", "", "Ana", true, 0}},
     false, {"#3 1 1 Cumpleaños de Ana 1980-07-07..1980-07-08"}},
    {"an additional contact", {{1, "Ana", "", "", false, 0}, {2, "Rosa", "1990-02-03", "", false, 1}}, false,
     {"#1 1 2 Cumpleaños de Rosa 1990-02-03..1990-02-04"}},
};

TEST_F(AgendaEvents, EachContactKeepsOneBirthdayEventThroughSavesRenamesAndDeletion) {
    for (const BirthdayCase& c : kBirthdays) {
        Execute("DELETE FROM EVENTOS");
        Execute("DELETE FROM CONTACTOS");
        // Emptying sqlite_sequence restarts EVENTOS ids at 1, so every case's expected ids hold.
        // Without it, ids would continue from the previous case.
        Execute("DELETE FROM sqlite_sequence WHERE name = 'EVENTOS'");
        // The storage drops the events deleted underneath it before the case runs.
        ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Storage().Refresh());
        bool first = true;
        for (const BirthdayStep& step : c.steps) {
            if (step.deleted) Delete(step.id, step.storedName);
            else Save(step.id, step.name, step.birth, step.storedName, step.parent);
            // Only after the first step, on #1, the pattern that step created.
            if (first && c.changeOccurrence) ChangeFirstOccurrence(1);
            first = false;
        }
        // c.shows names the case that failed.
        EXPECT_EQ(Events(), c.events) << c.shows;
    }
}

// The caption is in the program's language; after a change of language the same event
// takes the new caption, and no second one is made.
TEST_F(AgendaEvents, TheBirthdayCaptionFollowsTheLanguage) {
    Save(1, "Ana", "1980-05-10", "");
    ASSERT_EQ(Events(), QStringList({"#1 1 1 Cumpleaños de Ana 1980-05-10..1980-05-11"}));
    main->SetLanguage("English");
    // The re-save under the old name rewrites #1's caption in the new language instead of adding
    // an event. A new contact then gets the English caption as #2.
    Save(1, "Ana", "1980-05-10", "Ana");
    EXPECT_EQ(Events(), QStringList({"#1 1 1 Ana's birthday 1980-05-10..1980-05-11"}));
    Save(2, "Rosa", "1990-02-03", "");
    EXPECT_EQ(Events().last(), "#2 1 2 Rosa's birthday 1990-02-03..1990-02-04");
}

TEST_F(AgendaEvents, ABirthdayIsAYearlyAllDayEventWithTheDefaultReminder) {
    // Born on 29 February, to check the occurrences in common years.
    Save(1, "Ana", "1980-02-29", "");
    const SchedulerEvent* event = scheduler->cxSchedulerDBStorage1->Storage().GetEventByID(1);
    ASSERT_TRUE(event && event->Recurrence());
    EXPECT_TRUE(event->AllDay());
    EXPECT_TRUE(event->HasOption(EventOption::Reminder));
    EXPECT_EQ(event->value(SchedulerField::ReminderMinutesBeforeStart).toInt(), 15);
    EXPECT_EQ(event->Recurrence()->DismissDate, kNewEventNow);
    // Born on 29 February: every year, on the 28th in common years.
    std::vector<QDate> days;
    // A three-year window from 1 January 2023 to 1 January 2026, which the expected list shows as
    // one occurrence per year.
    for (const EventOccurrence& o : scheduler->cxSchedulerDBStorage1->Occurrences(WallTime(QDate(2023, 1, 1)), WallTime(QDate(2026, 1, 1))))
        days.push_back(o.start.date());
    EXPECT_EQ(days, (std::vector<QDate>{{2023, 2, 28}, {2024, 2, 29}, {2025, 2, 28}}));
}

// Through the contacts list's own hook: deleting an additional contact there.
TEST_F(AgendaEvents, DeletingAnAdditionalContactInTheListRemovesItsBirthday) {
    // Contact 1 has no birth date and so no event. Rosa, an additional contact of 1, has the only
    // birthday.
    Save(1, "Talleres Ruiz", "", "");
    Save(2, "Rosa", "1990-02-03", "", 1);
    ASSERT_EQ(Events().size(), 1);
    main->Action("ActionListClientes")->trigger();
    auto* list = qobject_cast<TBrimDBFormListClientes*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_TRUE(list);
    // The list's dataset is reopened on contact 1, so DeleteAdditionalContact acts among that
    // contact's additional contacts.
    list->QContactos->close();
    list->QContactos->clearParameters();
    list->QContactos->setParameter("ID_CONTACTOS", 1);
    ASSERT_TRUE(list->QContactos->open());
    ASSERT_TRUE(list->DeleteAdditionalContact());
    // Rosa's birthday went with her, leaving EVENTOS empty.
    EXPECT_EQ(Events(), QStringList());
}

struct CommandCase {
    const char* command;      // of the main window
    // Expected label colour, compared as an integer.
    QVariant color;
};

TEST_F(AgendaEvents, EachActivityCommandOpensTheEditorOnANewEventInItsColour) {
    const CommandCase commands[] = {{"ActionLlamada", 42495},  {"ActionReunion", 14772545}, {"ActionTarea", 3329330},
                                    {"ActionPersonal", 14053594}, {"ActionOtras", 11119017}};
    for (const CommandCase& c : commands) {
        // Reset before each trigger, so each command has to open the editor again.
        edited.reset();
        main->Action(c.command)->trigger();
        ASSERT_TRUE(edited) << c.command;
        EXPECT_EQ(edited->color.toLongLong(), c.color.toLongLong()) << c.command;
        // No contacts list is open, so there is no contact to take.
        EXPECT_FALSE(edited->contact.isValid()) << "no contacts list: no contact";
        EXPECT_FALSE(edited->finished.isValid()) << c.command;
        EXPECT_EQ(edited->start, WallTime(QDate(2024, 3, 6), QTime(10, 30)));
        EXPECT_EQ(edited->finish, WallTime(QDate(2024, 3, 6), QTime(11, 0)));
    }
    // The recording editor's false return means nothing was stored by any of the five commands.
    EXPECT_EQ(Events(), QStringList()) << "nothing is stored until the editor stores it";

    // An activity the language has no row for keeps the default label.
    Execute("DELETE FROM ACTIVIDADES WHERE ID_ACTIVIDADES = 1");
    // A new window is built, and the recording editor reinstalled, after activity 1's row is
    // removed; ActionLlamada then hands over no colour.
    scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
    FormScheduler = scheduler.get();
    RecordEditing();
    main->Action("ActionLlamada")->trigger();
    EXPECT_FALSE(edited->color.isValid());
}

TEST_F(AgendaEvents, TheContactIsTheOneShownOrTheFormsOwn) {
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (12, 'Talleres Ruiz')");
    main->Action("ActionListClientes")->trigger();
    auto* list = qobject_cast<TBrimDBFormListClientes*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_TRUE(list);
    // Focusing row 0 makes contact 12, the only contact, the one shown.
    list->cxGrid1DBTableView1->FocusRow(0);
    main->Action("ActionReunion")->trigger();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->contact.toLongLong(), 12);
    EXPECT_EQ(edited->color.toLongLong(), 14772545);

    // "Planificar actividad": no activity, the contact shown.
    edited.reset();
    // The window's own command, which the comment above names as planning an activity without one.
    scheduler->ActionActividad->trigger();
    ASSERT_TRUE(edited);
    EXPECT_FALSE(edited->color.isValid());
    EXPECT_EQ(edited->contact.toLongLong(), 12);

    // The contact form's commands: its own contact; "Añadir al historial" finished and done.
    TBrimDBFormClientes form(nullptr);
    Dataset contact(&main->Connection());
    contact.setSql("SELECT * FROM CONTACTOS WHERE ID_CONTACTOS = 12");
    ASSERT_TRUE(contact.open());
    // The form's master data source is given the dataset of contact 12, so its commands take that
    // contact.
    form.FindDataSource("DataSourceMaster")->setDataSet(&contact);
    // The third button expects no colour; the comment above calls it "Añadir al historial".
    const std::pair<const char*, QVariant> buttons[] = {{"dxBarButton1", 42495}, {"dxBarButton3", 3329330}, {"dxBarButton4", QVariant()}};
    for (const auto& [name, color] : buttons) {
        edited.reset();
        form.findChild<QAction*>(name)->trigger();
        ASSERT_TRUE(edited) << name;
        EXPECT_EQ(edited->contact.toLongLong(), 12) << name;
        // Both sides are made qlonglong, or invalid, so the colour compares by value whatever its
        // stored type.
        EXPECT_EQ(edited->color, color.isValid() ? QVariant(color.toLongLong()) : QVariant()) << name;
        const bool history = std::string(name) == "dxBarButton4";
        // Only the history button must give finished and done as true; for the others they must be
        // false or absent.
        EXPECT_EQ(edited->finished.isValid() && edited->finished.toBool(), history) << name;
        EXPECT_EQ(edited->done.isValid() && edited->done.toBool(), history) << name;
    }
}

}  // namespace

namespace {

// Every agenda window puts the current language's routines into the agenda's slots.
TEST(AgendaTexts, SpanishAsItIsOtherLanguagesTranslatedWithTheirNames) {
    struct Case { const char* language; const char* description; const char* due; };
    const Case cases[] = {
        {"Español", "Tiene lugar cada lunes, miércoles y viernes efectiva el 04/03/2024 hasta 08/03/2024 de 9:00 a 10:00.",
         "2 dias vencido"},
        {"English", "Occurs every Monday, Wednesday and Friday effective 3/4/2024 until 3/8/2024 from 9:00 AM to 10:00 AM.",
         "2 days overdue"},
    };
    for (const Case& c : cases) {
        // A fresh installation per language, so each window installs that language's routines.
        BuiltInstallation installation;
        installation.Start(QString::fromUtf8(c.language));
        TFormScheduler window(nullptr);
        RecurrenceInfo info;
        info.Recurrence = RecurrenceInfo::Weekly;
        // With Count 3 from Monday 4 March, the expected texts show these bits as Monday,
        // Wednesday and Friday, ending on Friday 8 March.
        info.OccurDays = 2 | 8 | 32;
        info.Count = 3;
        info.Start = QDate(2024, 3, 4);
        SchedulerEvent pattern(SchedulerField::FirstCustom);
        pattern.SetTimes(WallTime(info.Start, QTime(9, 0)), WallTime(info.Start, QTime(10, 0)));
        pattern.SetType(EventType::Pattern);
        // Index -1 stands for the pattern itself rather than one of its occurrences.
        const EventOccurrence occurrence{&pattern, EventType::Pattern, -1, pattern.Start(), pattern.Finish()};
        const SchedulerEditors& editors = SchedulerEditors::Current();
        EXPECT_EQ(editors.RecurrenceDescription(info, occurrence, true).toStdString(), c.description);
        EXPECT_EQ(editors.ReminderDueTimeText({1, 2, 2}), QString::fromUtf8(c.due)) << c.language;
        EXPECT_TRUE(editors.RecurrenceEditor && editors.ReminderWindow);
        // A window built without the Main role keeps no Reminders.
        EXPECT_EQ(window.Reminders, nullptr) << "only the main agenda window keeps reminders";
    }
}

}  // namespace
