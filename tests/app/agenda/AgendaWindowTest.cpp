// The agenda window on the database files the build makes: the rules every write of an
// event follows, its custom fields, its views and header, and dragging events with the
// mouse as a person does.
#include "app/agenda/DragEvent.h"
#include "app/agenda/EventTimes.h"
#include "app/shell/BuiltInstallation.h"
#include "shell/StartUp.h"
#include "agenda/EventCustomFields.h"
#include "shell/UnitFormMain.h"
#include "agenda/UnitBrimScheduler.h"
#include "agenda/UnitBrimcxSchedulerEventEditorForm.h"
#include "shell/MessageDlg.h"
#include "platform/data/Connection.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/grid/PreviewStyles.h"
#include "platform/scheduler/DateNavigator.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerView.h"
#include "platform/scheduler/WallTime.h"

#include "app/PrintReadBack.h"
#include "app/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QFile>
#include <QFontInfo>
#include <QPageLayout>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QToolTip>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The fixed "now" for every fixture test. The 10:00 stamps on 6 March, the day view opening on 6
// March, and the work week of 4 to 8 March all follow from it.
const QDateTime kNow = QDateTime(QDate(2024, 3, 6), QTime(10, 0));   // a Wednesday

// Each test gets a built installation with its folder, database and main window. The locale is
// Spanish and the clock is fixed. `scheduler` owns a main-role agenda window that these tests
// create themselves.
class AgendaWindow : public ::testing::Test, protected BuiltInstallation {
protected:
    // The default locale makes headers read in Spanish, such as "06 marzo 2024". The clock makes
    // every modification stamp and the first shown day predictable.
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        TFormScheduler::Clock() = [] { return kNow; };
    }
    // The scheduler clock and the default locale are process-wide. Both are put back here so the
    // next test starts from the real clock and the C locale. The owned window is destroyed before
    // that happens.
    void TearDown() override {
        scheduler.reset();
        TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
        QLocale::setDefault(QLocale::c());
    }
    // Starts the program in Spanish, then creates the hidden main-role agenda. The global
    // FormScheduler is pointed at it; the fixture keeps ownership through `scheduler`.
    void StartWithAgenda() {
        Start("Español");
        scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
        FormScheduler = scheduler.get();
    }
    // Opens a further agenda through the main window's command. The result is null when the active
    // MDI tab does not hold a TFormScheduler. The resize and the event pass let the view lay out,
    // so later clicks on day and slot rectangles hit real geometry.
    TFormScheduler* OpenAgenda() {
        main->Action("ActionListCalendario")->trigger();
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        auto* window = active ? qobject_cast<TFormScheduler*>(active->widget()) : nullptr;
        if (window) {
            active->resize(1000, 700);
            QApplication::processEvents();
        }
        return window;
    }
    // A new connection is opened on each call, so the value is read from the file, not from the
    // window's cache. The column name is spliced in and the id is bound. With no matching row the
    // result is an invalid QVariant, which the deletion test relies on.
    QVariant Stored(const char* column, qint64 id) {
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        return db.scalar(QString("SELECT %1 FROM EVENTOS WHERE ID_EVENTOS = ?").arg(column), {id});
    }
    // Runs raw SQL on the installation's database. It is used before the program starts, to shape
    // its tables and rows.
    void Execute(const QString& sql) {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
    }
    // The event is only created by the store, not posted. It lasts exactly one hour from `start`,
    // so a one-hour drag gives stored times that are easy to predict.
    SchedulerEvent NewEvent(TFormScheduler& window, const QString& caption, const QDateTime& start) {
        SchedulerEvent event = window.cxSchedulerDBStorage1->CreateEvent();
        event.SetCaption(caption);
        event.SetTimes(start, start.addSecs(3600));
        return event;
    }
    // A single meeting on 6 March at 10:00 and a daily one at 14:00 from `dailyFrom`, with
    // the window's day view on 6 March.
    void MeetingAndDaily(TFormScheduler& agenda, QDate dailyFrom, SchedulerEvent& single, SchedulerEvent& daily) {
        single = NewEvent(agenda, "Reunión", At(2024, 3, 6, 10));
        daily = NewEvent(agenda, "Diario", WallTime(dailyFrom, QTime(14, 0)));
        // A pattern event with a default RecurrenceInfo. The tests below see it repeat on each day
        // from its start, such as 7 and 8 March.
        daily.SetType(EventType::Pattern);
        daily.SetRecurrence(RecurrenceInfo());
        ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(single));
        ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(daily));
        // The view moves only after both writes, so the day shows the single meeting and that
        // day's occurrence of the daily one.
        agenda.Scheduler->GoToDate(QDate(2024, 3, 6), SchedulerControl::ViewMode::Day);
    }
    // Owned here and reset first in TearDown. OpenAgenda's windows belong to the main window's MDI
    // area instead.
    std::unique_ptr<TFormScheduler> scheduler;
};

// `month` selects the month-view form of the header, which names only months and years. Otherwise
// days are named as two-digit numbers.
struct HeaderCase { const char* locale; QDate start, finish; bool month; const char* text; };
// Covers one day, a range inside one month, a range across two months and one across a year end,
// in both languages. Year and month names are written once where both ends share them: "03 - 09
// marzo 2024" but "26 febrero - 01 marzo 2024".
const HeaderCase kHeaders[] = {
    {"es_ES", {2024, 3, 6}, {2024, 3, 6}, false, "06 marzo 2024"},
    {"es_ES", {2024, 3, 3}, {2024, 3, 9}, false, "03 - 09 marzo 2024"},
    {"es_ES", {2024, 2, 26}, {2024, 3, 1}, false, "26 febrero - 01 marzo 2024"},
    {"es_ES", {2023, 12, 28}, {2024, 1, 3}, false, "28 diciembre 2023 - 03 enero 2024"},
    {"es_ES", {2024, 3, 4}, {2024, 3, 31}, true, "marzo 2024"},
    {"es_ES", {2024, 2, 26}, {2024, 4, 7}, true, "febrero - abril 2024"},
    {"es_ES", {2023, 11, 27}, {2024, 1, 7}, true, "noviembre 2023 - enero 2024"},
    {"en_US", {2024, 3, 6}, {2024, 3, 6}, false, "06 March 2024"},
    {"en_US", {2024, 3, 3}, {2024, 3, 9}, false, "03 - 09 March 2024"},
    {"en_US", {2023, 12, 28}, {2024, 1, 3}, false, "28 December 2023 - 03 January 2024"},
    {"en_US", {2024, 2, 26}, {2024, 4, 7}, true, "February - April 2024"},
};

// The locale is passed in, so this plain test, which has no fixture, does not depend on the
// default locale.
TEST(AgendaHeader, NamesThePeriodInTheUsersLanguage) {
    for (const HeaderCase& c : kHeaders)
        EXPECT_EQ(TFormScheduler::PeriodHeaderText(c.start, c.finish, c.month, QLocale(c.locale)), c.text)
            << c.locale << " " << c.text;
}

// The navigator's month grids head their columns with the weekdays' initials, also where the
// locale's in-sentence narrow names are digits (the C locale a system may start with).
TEST(DateNavigatorHeader, ColumnsAreHeadedByTheWeekdaysInitials) {
    // Spanish heads Wednesday with X, which keeps it apart from Tuesday's M. The C locale must
    // still give letters.
    struct Case { QLocale locale; const char* initials; };
    const Case cases[] = {{QLocale(QLocale::Spanish, QLocale::Spain), "LMXJVSD"},
                          {QLocale(QLocale::English, QLocale::UnitedStates), "MTWTFSS"},
                          {QLocale::c(), "MTWTFSS"}};
    for (const Case& c : cases) {
        QString initials;
        // Days 1 to 7 run Monday to Sunday, the order of the expected strings.
        for (int day = 1; day <= 7; ++day) initials += DateNavigator::WeekdayInitial(c.locale, day);
        EXPECT_EQ(initials, c.initials) << c.locale.name().toStdString();
    }
}

// Days shown, whether they form a work week, and the expected move in days for previous and next.
struct ShiftCase { int days; bool workWeek; int shift; };
// Plain periods move by their own length: 35 days of a month grid move 35. A work week of 5 or 6
// days moves 7, so it lands on the next Monday.
constexpr ShiftCase kShifts[] = {
    {1, false, 1}, {7, false, 7}, {3, false, 3}, {35, false, 35},
    {5, true, 7},
    {6, true, 7},   // Monday to Saturday also moves by a week, to the next Monday
};

TEST(AgendaHeader, PreviousAndNextMoveByThePeriodShown) {
    // Every case is checked, and a failure names the day count that broke.
    for (const ShiftCase& c : kShifts) EXPECT_EQ(TFormScheduler::PeriodShift(c.days, c.workWeek), c.shift) << c.days;
}

TEST_F(AgendaWindow, InsertAndModifyKeepThePlainNotesAndStampUnlessSyncRuns) {
    StartWithAgenda();
    TFormScheduler& agenda = *scheduler;
    EventStorage& storage = agenda.cxSchedulerDBStorage1->Storage();
    // A small rich text whose plain reading is "Hola mundo".
    const QString rtf = "{\\rtf1\\ansi Hola {\\b mundo}}";

    SchedulerEvent edited = NewEvent(agenda, "Notas", At(2024, 3, 6, 9));
    // This plain message is expected to be replaced. With rich text present, the stored plain copy
    // comes from the rich text.
    edited.setValue(SchedulerField::Message, "se pierde");
    storage.SetCustomValue(edited, "MensajeTXT", rtf);
    ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(edited));
    // Mensaje holds the text drawn from MensajeTXT's rich text, not the plain value set on the
    // event.
    EXPECT_EQ(Stored("Mensaje", edited.ID).toString(), "Hola mundo");
    // The stamp is the fixed clock's 6 March 10:00.
    EXPECT_EQ(Stored("LastModificationTime", edited.ID).toString(), "2024-03-06 10:00:00");

    // Off: notes that come as plain text alone, with no rich text, are kept as they are.
    SchedulerEvent plain = NewEvent(agenda, "Sin notas", At(2024, 3, 6, 12));
    plain.setValue(SchedulerField::Message, "texto suelto");
    ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(plain));
    EXPECT_EQ(Stored("Mensaje", plain.ID).toString(), "texto suelto");

    // While sync runs, a plain message arriving from outside is stored in both columns as it is.
    main->SyncRunning = true;
    SchedulerEvent imported = NewEvent(agenda, "De Outlook", At(2024, 3, 7, 9));
    imported.setValue(SchedulerField::Message, "texto de fuera");
    ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(imported));
    EXPECT_EQ(Stored("MensajeTXT", imported.ID).toString(), "texto de fuera");
    EXPECT_EQ(Stored("Mensaje", imported.ID).toString(), "texto de fuera");
    // Moving the clock a day shows that the stamp is still written during sync: 7 March 10:00
    // instead of 6 March.
    TFormScheduler::Clock() = [] { return kNow.addDays(1); };
    edited.setValue(SchedulerField::Message, "cambiado fuera");
    ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(edited));
    // Sync stores the new plain message even though the event carries rich text from its first
    // write.
    EXPECT_EQ(Stored("Mensaje", edited.ID).toString(), "cambiado fuera") << "sync leaves the message alone";
    EXPECT_EQ(Stored("LastModificationTime", edited.ID).toString(), "2024-03-07 10:00:00");

    // Off again: a write that leaves the rich text as it was leaves its plain copy too; one
    // that brings rich text makes the copy follow it.
    main->SyncRunning = false;
    // The rich text is unchanged, so the plain copy written during sync survives a normal write.
    ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(edited));
    EXPECT_EQ(Stored("Mensaje", edited.ID).toString(), "cambiado fuera");
    // New rich text: the next write derives Mensaje from it again.
    storage.SetCustomValue(edited, "MensajeTXT", "{\\rtf1\\ansi Adi\\'f3s}");
    ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(edited));
    EXPECT_EQ(Stored("Mensaje", edited.ID).toString(), QString::fromUtf8("Adiós"));
}

TEST_F(AgendaWindow, DeclaresEachUserFieldOnceAndOnlyColumnsEventosHas) {
    // A real column the user field will point at.
    Execute("ALTER TABLE EVENTOS ADD COLUMN Presupuesto INTEGER");
    // Two rows for the same field, one naming a column EVENTOS lacks, and one for another table.
    // Only a single "Presupuesto" should become a custom field.
    Execute("INSERT INTO CAMPOS (Tabla, Campo) VALUES ('EVENTOS', 'Presupuesto'), ('EVENTOS', 'Presupuesto'), "
            "('EVENTOS', 'NoExiste'), ('CONTACTOS', 'Otro')");
    // With no activity rows, the label list falls back to its first label only.
    Execute("DELETE FROM ACTIVIDADES");
    StartWithAgenda();
    EventStorage& storage = scheduler->cxSchedulerDBStorage1->Storage();
    // The built-in custom fields come first, in their order, followed by the user's field once.
    QStringList expected = EventCustomFields();
    expected << "Presupuesto";
    EXPECT_EQ(storage.CustomFields(), expected);
    // The built-in fields keep fixed positions, so the user field is appended after them and never
    // shifts these indexes.
    EXPECT_EQ(storage.CustomFieldIndex("MensajeTXT"), 23);
    EXPECT_EQ(storage.CustomFieldIndex("LastModificationTime"), 30);
    SchedulerEvent event = NewEvent(*scheduler, "Con presupuesto", At(2024, 3, 6, 9));
    storage.SetCustomValue(event, "Presupuesto", 1500);
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event)) << storage.lastError().toStdString();
    EXPECT_EQ(Stored("Presupuesto", event.ID).toInt(), 1500);
    // Only the first label is left when ACTIVIDADES is empty.
    EXPECT_EQ(scheduler->Scheduler->Labels.size(), 1u) << "no activity rows: only the first label";
}

// The configuration window removes a user field with its column; events are stored
// without it from then on.
TEST_F(AgendaWindow, AUserFieldRemovedByTheConfigurationNoLongerStopsEventsBeingStored) {
    Execute("ALTER TABLE EVENTOS ADD COLUMN Presupuesto INTEGER");
    Execute("INSERT INTO CAMPOS (Tabla, Campo) VALUES ('EVENTOS', 'Presupuesto')");
    StartWithAgenda();
    EventStorage& storage = scheduler->cxSchedulerDBStorage1->Storage();
    SchedulerEvent kept = NewEvent(*scheduler, "Antes", At(2024, 3, 6, 9));
    // A built-in field set on an event written while the user field still exists.
    storage.SetCustomValue(kept, "Prioridad", 1);
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(kept)) << storage.lastError().toStdString();

    // Does what the configuration window does: it removes both the field's row and its column.
    Execute("DELETE FROM CAMPOS WHERE Campo = 'Presupuesto'");
    Execute("ALTER TABLE EVENTOS DROP COLUMN Presupuesto");
    // The store rereads its field list. Without this it would still write to the dropped column.
    scheduler->AddCustomStorageFields();
    EXPECT_EQ(storage.CustomFields(), EventCustomFields());
    SchedulerEvent event = NewEvent(*scheduler, "Después", At(2024, 3, 7, 9));
    EXPECT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event)) << storage.lastError().toStdString();
    // The earlier event is read back through the store after the field list changed. Its other
    // custom values must still line up.
    const SchedulerEvent* before = storage.GetEventByID(kept.ID);
    ASSERT_TRUE(before);
    EXPECT_EQ(storage.CustomValue(*before, "Prioridad").toInt(), 1) << "the other fields are read as stored";
}

TEST_F(AgendaWindow, EachCommandOpensAnotherWindowAndTheHiddenOneIsNeverListed) {
    StartWithAgenda();
    // Each trigger of the command makes a new tab, never reusing the last one.
    TFormScheduler* first = OpenAgenda();
    TFormScheduler* second = OpenAgenda();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // The main-role window created by the fixture stays hidden.
    EXPECT_FALSE(scheduler->isVisible());
    auto* menu = main->findChild<QMenu*>("dxBarListWindows");
    // The window list is filled when the menu is about to show. Emitting the signal fills it
    // without opening the menu.
    emit menu->aboutToShow();
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    // Two entries, one for each open tab. The hidden window is left out.
    EXPECT_EQ(entries, QStringList({"Calendario", "Calendario"}));

    // A write through the hidden window's store shows in both open windows.
    SchedulerEvent event = NewEvent(*scheduler, "Visita", At(2024, 3, 6, 9));
    // Posted through the hidden window's store, yet each visible window's view shows the event.
    // All of them share one set of data.
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
    for (TFormScheduler* window : {first, second})
        EXPECT_EQ(window->Scheduler->ShownOccurrences().size(), 1u);
}

TEST_F(AgendaWindow, ViewButtonsSwitchViewsAndTheHeaderFollows) {
    StartWithAgenda();
    TFormScheduler* agenda = OpenAgenda();
    ASSERT_NE(agenda, nullptr);
    EXPECT_EQ(agenda->LabelTextDate->text(), "06 marzo 2024");
    EXPECT_TRUE(agenda->ActionVistaDia->isChecked());
    // Clicks the real toolbar button for the action, as a user would, so the action's checked
    // state and the header update through the same path.
    auto click = [&](QAction* action) {
        QWidget* button = agenda->dxBarDockControl1->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    // From Wednesday 6 March, the work week runs Monday 4 to Friday 8. It is still a day-type
    // view, showing five days.
    click(agenda->ActionVistaSemanaLaboral);
    EXPECT_EQ(agenda->Scheduler->CurrentView(), SchedulerControl::ViewType::Day);
    EXPECT_EQ(agenda->Scheduler->SelectedDays().size(), 5u);
    EXPECT_TRUE(agenda->ActionVistaSemanaLaboral->isChecked());
    EXPECT_EQ(agenda->LabelTextDate->text(), "04 - 08 marzo 2024");
    // Next moves a work week by 7 days, giving 11 to 15 March.
    QTest::mouseClick(agenda->cxButton2, Qt::LeftButton);
    EXPECT_EQ(agenda->LabelTextDate->text(), "11 - 15 marzo 2024");
    click(agenda->ActionVistaSemana);
    EXPECT_EQ(agenda->Scheduler->CurrentView(), SchedulerControl::ViewType::Week);
    EXPECT_TRUE(agenda->ActionVistaSemana->isChecked());
    EXPECT_EQ(agenda->LabelTextDate->text(), "11 - 17 marzo 2024");
    // Month view from 11 March shows a 35-day grid starting Monday 26 February. Its header spans
    // both months.
    click(agenda->ActionVistaMes);
    EXPECT_EQ(agenda->Scheduler->CurrentView(), SchedulerControl::ViewType::Month);
    EXPECT_EQ(agenda->LabelTextDate->text(), "febrero - marzo 2024");
    // Previous moves back 35 days: 26 February minus 35 days is 22 January.
    QTest::mouseClick(agenda->cxButton1, Qt::LeftButton);
    EXPECT_EQ(agenda->Scheduler->SelectionStart(), QDate(2024, 1, 22)) << "back by the 35 days shown";
    // The grid that began on 22 January is mostly February. The day view goes to 1 February rather
    // than to the grid's first Monday.
    click(agenda->ActionVistaDia);
    EXPECT_EQ(agenda->Scheduler->SelectedDays().size(), 1u);
    EXPECT_TRUE(agenda->ActionVistaDia->isChecked());
    EXPECT_EQ(agenda->Scheduler->SelectionStart(), QDate(2024, 2, 1)) << "the month's first, not the Monday before";
    // A day clicked in the month view is the day "Día" shows.
    click(agenda->ActionVistaMes);
    // The view area is treated as a SchedulerView so its day rectangles can be asked for.
    auto* area = static_cast<SchedulerView*>(agenda->Scheduler->ViewArea());
    QTest::mouseClick(area, Qt::LeftButton, {}, area->DayRect(QDate(2024, 2, 13)).center());
    click(agenda->ActionVistaDia);
    EXPECT_EQ(agenda->Scheduler->SelectionStart(), QDate(2024, 2, 13));

    // Monday to Saturday counts as a work week, and next goes to the following Monday.
    agenda->Scheduler->SelectDays(QDate(2024, 3, 4), QDate(2024, 3, 9));
    agenda->SchedulerDateNavigatorSelectionChanged(QDate(2024, 3, 4), QDate(2024, 3, 9));
    EXPECT_TRUE(agenda->ActionVistaSemanaLaboral->isChecked());
    // Moving 7 days turns 4 to 9 March into 11 to 16 March.
    agenda->ActionSiguiente->trigger();
    EXPECT_EQ(agenda->Scheduler->SelectionStart(), QDate(2024, 3, 11));
    EXPECT_EQ(agenda->Scheduler->SelectionFinish(), QDate(2024, 3, 16));
}

// Drags the event drawn in `window`'s day view (or its lower edge) by one hour with the mouse.
void DragOneHourLater(TFormScheduler& window, const QString& caption, bool lowerEdge = false) {
    // Zero days and 3600 seconds: one hour later on the same day.
    DragEvent(window, caption, 0, 3600, lowerEdge);
}

TEST_F(AgendaWindow, DraggingAndResizingAnEventStoresItsNewTimesButARecurringOneRefuses) {
    StartWithAgenda();
    TFormScheduler* agenda = OpenAgenda();
    ASSERT_NE(agenda, nullptr);
    SchedulerEvent single, daily;
    // Both events fall on 6 March: the meeting at 10:00 and the daily one from 14:00.
    MeetingAndDaily(*agenda, QDate(2024, 3, 6), single, daily);

    // Moving the body shifts both ends, from 10:00 to 11:00 into 11:00 to 12:00.
    DragOneHourLater(*agenda, "Reunión");
    EXPECT_EQ(Stored("Comienzo", single.ID).toString(), "2024-03-06 11:00:00");
    EXPECT_EQ(Stored("Fin", single.ID).toString(), "2024-03-06 12:00:00");
    // Dragging the lower edge moves only the end, from 12:00 to 13:00.
    DragOneHourLater(*agenda, "Reunión", /*lowerEdge=*/true);
    EXPECT_EQ(Stored("Comienzo", single.ID).toString(), "2024-03-06 11:00:00");
    EXPECT_EQ(Stored("Fin", single.ID).toString(), "2024-03-06 13:00:00");
    // A recurring one refuses, and says why while the button is held, in the program's language.
    QWidget* area = agenda->Scheduler->ViewArea();
    for (const auto& [language, why] :
         {std::pair{"Español", "Un evento periódico no se puede arrastrar: cambie sus fechas en el editor."},
          std::pair{"English", "A recurring event cannot be dragged: change its dates in the editor."}}) {
        // The refusal text must follow a language change made while the window is open.
        main->SetLanguage(language);
        for (bool lowerEdge : {false, true}) {
            Qt::CursorShape pointer = Qt::ArrowCursor;
            QString said;
            // The callback runs while the mouse button is still held. It records the pointer shape
            // and tooltip the refusal shows at that moment.
            DragEvent(*agenda, "Diario", 0, 3600, lowerEdge, [&] {
                pointer = area->cursor().shape();
                said = QToolTip::text();
            });
            EXPECT_EQ(pointer, Qt::ForbiddenCursor) << language;
            EXPECT_EQ(said, QString::fromUtf8(why)) << language;
            EXPECT_EQ(area->cursor().shape(), Qt::ArrowCursor) << "the pointer is itself again";
        }
    }
    // Neither drag nor resize changed the series' stored times.
    EXPECT_EQ(Stored("Comienzo", daily.ID).toString(), "2024-03-06 14:00:00");
    EXPECT_EQ(Stored("Fin", daily.ID).toString(), "2024-03-06 15:00:00");
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
    // Only the meeting and the series are in the table. A refused drag must not store an exception
    // row for the occurrence.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM EVENTOS").toInt(), 2) << "no exception stored";
}

TEST_F(AgendaWindow, ALinkedContactNamesTheEventAndAVanishedOneLeavesTheSubject) {
    // A contact the first event can name.
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (7, 'Ana Ruiz')");
    StartWithAgenda();
    TFormScheduler& agenda = *scheduler;
    EventStorage& storage = agenda.cxSchedulerDBStorage1->Storage();
    SchedulerEvent linked = NewEvent(agenda, "Visita", At(2024, 3, 6, 9));
    storage.SetCustomValue(linked, "ID_CONTACTOS", 7);
    SchedulerEvent gone = NewEvent(agenda, "Llamada", At(2024, 3, 6, 11));
    // There is no contact 99, so this event's text falls back to its subject alone.
    storage.SetCustomValue(gone, "ID_CONTACTOS", 99);
    ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(linked));
    ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(gone));
    agenda.Scheduler->GoToDate(QDate(2024, 3, 6), SchedulerControl::ViewMode::Day);
    QStringList texts;
    for (const auto& o : agenda.Scheduler->ShownOccurrences()) texts << agenda.Scheduler->DisplayText(o);
    // Linked events read "name - subject", in the order of the shown occurrences.
    EXPECT_EQ(texts, QStringList({"Ana Ruiz - Visita", "Llamada"}));

    // A contact added after the names were first read names the event linked to it.
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (8, 'Luis Gil')");
    SchedulerEvent later = NewEvent(agenda, "Reunión", At(2024, 3, 6, 13));
    storage.SetCustomValue(later, "ID_CONTACTOS", 8);
    ASSERT_TRUE(agenda.cxSchedulerDBStorage1->Post(later));
    texts.clear();
    for (const auto& o : agenda.Scheduler->ShownOccurrences()) texts << agenda.Scheduler->DisplayText(o);
    EXPECT_EQ(texts, QStringList({"Ana Ruiz - Visita", "Llamada", QString::fromUtf8("Luis Gil - Reunión")}));
}

TEST_F(AgendaWindow, TheNavigationButtonsJumpToTheNextAndPreviousEvent) {
    StartWithAgenda();
    TFormScheduler* agenda = OpenAgenda();
    ASSERT_NE(agenda, nullptr);
    // One event after and one before the shown day, 6 March, with nothing in between.
    SchedulerEvent later = NewEvent(*agenda, "Auditoría", At(2024, 3, 20, 9));
    SchedulerEvent earlier = NewEvent(*agenda, "Inventario", At(2024, 2, 12, 9));
    ASSERT_TRUE(agenda->cxSchedulerDBStorage1->Post(later));
    ASSERT_TRUE(agenda->cxSchedulerDBStorage1->Post(earlier));
    QWidget* area = agenda->Scheduler->ViewArea();
    auto* next = area->findChild<QToolButton*>("NavigationNext");
    auto* previous = area->findChild<QToolButton*>("NavigationPrevious");
    ASSERT_TRUE(next && previous);
    // The next event from 6 March is on 20 March. The header follows as a single day.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(agenda->Scheduler->SelectionStart(), QDate(2024, 3, 20));
    EXPECT_EQ(agenda->LabelTextDate->text(), "20 marzo 2024");
    // From 20 March, the previous event is on 12 February, weeks away.
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(agenda->Scheduler->SelectionStart(), QDate(2024, 2, 12));
    EXPECT_EQ(agenda->LabelTextDate->text(), "12 febrero 2024");
    // Nothing comes before 12 February, so the selection stays where it is.
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(agenda->Scheduler->SelectionStart(), QDate(2024, 2, 12)) << "nothing before: it stays";
}

TEST_F(AgendaWindow, PickingDaysInTheNavigatorShowsThemAndNamesThePeriod) {
    StartWithAgenda();
    TFormScheduler* agenda = OpenAgenda();
    ASSERT_NE(agenda, nullptr);
    DateNavigator* navigator = agenda->Scheduler->Navigator();
    // The navigator's first month is the month of the fixed "now".
    EXPECT_EQ(navigator->FirstDate(), QDate(2024, 3, 1));
    // A single clicked day becomes a one-day selection and the day view.
    QTest::mouseClick(navigator, Qt::LeftButton, {}, navigator->DayRect(QDate(2024, 4, 17)).center());
    EXPECT_EQ(agenda->LabelTextDate->text(), "17 abril 2024");
    EXPECT_TRUE(agenda->ActionVistaDia->isChecked());
    // Monday to Friday by dragging across them: a work week.
    QTest::mousePress(navigator, Qt::LeftButton, {}, navigator->DayRect(QDate(2024, 3, 11)).center());
    QTest::mouseMove(navigator, navigator->DayRect(QDate(2024, 3, 15)).center());
    QTest::mouseRelease(navigator, Qt::LeftButton, {}, navigator->DayRect(QDate(2024, 3, 15)).center());
    EXPECT_EQ(agenda->Scheduler->SelectedDays().size(), 5u);
    EXPECT_TRUE(agenda->ActionVistaSemanaLaboral->isChecked());
    EXPECT_EQ(agenda->LabelTextDate->text(), "11 - 15 marzo 2024");
    // Next on a work week moves 7 days, to 18 March.
    agenda->ActionSiguiente->trigger();
    EXPECT_EQ(navigator->SelectionStart(), QDate(2024, 3, 18));
    // Paging the navigator back a month moves its first month from March to February.
    QTest::mouseClick(navigator, Qt::LeftButton, {}, QPoint(10, 10));   // the left arrow: a month back
    EXPECT_EQ(navigator->FirstDate(), QDate(2024, 2, 1));
}

// Each view goes to the print preview on Letter paper with 12.7 mm margins, headed by the
// period, as it shows scaled to the page: its texts keep their proportion to the boxes
// (fonts are not scaled twice), so every subject and day heading reads whole.
TEST_F(AgendaWindow, EachViewPrintsAsItShowsWithItsTextsWhole) {
    StartWithAgenda();
    TFormScheduler* agenda = OpenAgenda();
    ASSERT_NE(agenda, nullptr);
    // As wide as a desk's screen shows it: a month's cells hold a time and a subject.
    main->resize(1900, 1100);
    main->MdiArea()->activeSubWindow()->resize(1800, 1000);
    QApplication::processEvents();
    // Wednesday 6 and Thursday 7 March, so day, week and month views each show at least one event.
    for (const auto& [subject, start] : {std::pair{"Ventas", At(2024, 3, 6, 10)}, std::pair{"Dentista", At(2024, 3, 7, 16)}}) {
        SchedulerEvent event = NewEvent(*agenda, subject, start);
        ASSERT_TRUE(agenda->cxSchedulerDBStorage1->Post(event));
    }
    QString documentName;
    QPageLayout layout;
    // Catches the print request to read the printer settings it applies. No document is produced
    // for this first print.
    RegisterPreviewStyle("AgendaTest", [&](const PrintRequest& request) {
        QPrinter printer(QPrinter::HighResolution);
        request.setUpPrinter(printer);
        documentName = printer.docName();
        layout = printer.pageLayout();
    });
    agenda->ActionImprimir->trigger();
    // Removed straight away, so the later prints go through the normal preview.
    UnregisterPreviewStyle("AgendaTest");
    EXPECT_EQ(documentName, "Nuevo Informe");
    // Letter paper with half-inch margins, checked within 0.01 mm.
    EXPECT_EQ(layout.pageSize().id(), QPageSize::Letter);
    EXPECT_NEAR(layout.margins(QPageLayout::Millimeter).left(), 12.7, 0.01);
    EXPECT_NEAR(layout.margins(QPageLayout::Millimeter).top(), 12.7, 0.01);

    const struct {
        QAction* view;
        QStringList words;   // the subjects, day headings or numbers, times
    } views[] = {
        {agenda->ActionVistaDia, {"Ventas", "miércoles,", "marzo", "10:00–11:00"}},
        {agenda->ActionVistaSemanaLaboral, {"Ventas", "Dentista", "4", "8"}},
        {agenda->ActionVistaSemana, {"Ventas", "Dentista", "10:00–11:00", "16:00–17:00", "jueves,"}},
        {agenda->ActionVistaMes, {"Ventas", "Dentista", "10:00–11:00", "16:00–17:00", "31"}},
    };
    // Each view's PDF goes here and is removed with the directory.
    QTemporaryDir dir;
    for (const auto& v : views) {
        const QString name = v.view->objectName();
        // Clicks whichever visible button carries the view's action. The check below confirms the
        // switch took place.
        for (QToolButton* button : agenda->findChildren<QToolButton*>())
            if (button->defaultAction() == v.view && button->isVisible()) QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(v.view->isChecked()) << name.toStdString();
        QApplication::processEvents();
        // Prints through the preview, exports to PDF, and reads back the words with their heights.
        const Printed printed = PrintThroughPreview([&] { agenda->ActionImprimir->trigger(); }, dir.filePath(name + ".pdf"));
        ASSERT_TRUE(printed.exported) << name.toStdString();
        // The page is headed by the same period text the window shows.
        EXPECT_TRUE(printed.text.contains(agenda->LabelTextDate->text())) << name.toStdString() << printed.text.toStdString();
        for (const QString& word : v.words)
            EXPECT_GT(printed.heightOf(word), 0) << name.toStdString() << ": " << word.toStdString() << " in\n"
                                                 << printed.text.toStdString();
        // Laid out in points for the paper, not the screen scaled: the texts at a reading size.
        EXPECT_GT(printed.heightOf("Ventas"), 6) << name.toStdString();
        for (const PrintedWord& word : printed.words)
            EXPECT_LT(word.height, 20) << name.toStdString() << ": " << word.text.toStdString();
    }
}

// Right-clicks `at` in the calendar area and chooses the item `choose` of the menu that opens.
QStringList ChooseFromPopup(QWidget* area, QPoint at, const QString& choose) {
    // Names of the non-separator items of the menu that opens. An item with no icon gets " (no
    // picture)" appended, so a match against bare names also proves every item has one.
    QStringList items;
    // The context-menu event is sent synchronously and the menu opens inside it. This zero-delay
    // timer runs from the menu's own event loop, while the menu is the active popup.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            items << action->text() + (action->icon().isNull() ? " (no picture)" : "");
            if (action->text() == choose) chosen = action;
        }
        // The menu is closed before the chosen action runs. An empty or unmatched `choose`
        // triggers nothing.
        menu->close();
        if (chosen) chosen->trigger();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
    // Returns only after the menu has closed. By then the timer has filled `items`.
    QApplication::sendEvent(area, &event);
    return items;
}

// "Eliminar" in the event's menu asks first, as the editor's deletion does; for a repeated
// event it asks whether this occurrence or the whole series goes.
TEST_F(AgendaWindow, TheEventMenuAsksBeforeDeletingAnOccurrenceOrTheSeries) {
    StartWithAgenda();
    TFormScheduler* agenda = OpenAgenda();
    ASSERT_NE(agenda, nullptr);
    SchedulerEvent single, daily;
    // The series starts 4 March, so 6, 7 and 8 March each show an occurrence.
    MeetingAndDaily(*agenda, QDate(2024, 3, 4), single, daily);
    auto* area = static_cast<SchedulerView*>(agenda->Scheduler->ViewArea());
    // Empty when no drawn item has this caption. That is how "gone from this day" is read.
    auto rectOf = [&](const QString& caption) {
        for (const auto& item : area->Items())
            if (item.occurrence.event->Caption() == caption) return item.rect;
        return QRect();
    };
    QStringList asked;
    int answer = mrCancel;
    // Replaces the message dialog. It records each question and answers with `answer`. The earlier
    // responder is kept so it can be put back.
    const MessageDlgResponder previous = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        asked << request.text;
        return answer;
    });
    const QString occurrenceQuestion =
        "Esta actividad se repite. ¿Desea eliminar sólo esta repetición? (No: toda la serie)";
    // The day shown, the event clicked, the answer given, which question is expected, whether the
    // item disappears from that day, and whether the series is expected to stay.
    struct Step { QDate day; const char* caption; int answer; const char* question; bool goneHere, seriesKept; };
    // Cancel on the repeating event keeps everything. Yes removes only 6 March. No on the single
    // meeting keeps it, and Yes deletes it. No on 7 March deletes the whole series.
    const Step steps[] = {
        {{2024, 3, 6}, "Diario", mrCancel, "repeat", false, true},
        {{2024, 3, 6}, "Diario", mrYes, "repeat", true, true},        // this day's only
        {{2024, 3, 6}, "Reunión", mrNo, "single", false, true},
        {{2024, 3, 6}, "Reunión", mrYes, "single", true, true},
        {{2024, 3, 7}, "Diario", mrNo, "repeat", true, false},        // the whole series
    };
    for (const Step& step : steps) {
        agenda->Scheduler->GoToDate(step.day, SchedulerControl::ViewMode::Day);
        const QRect rect = rectOf(step.caption);
        ASSERT_FALSE(rect.isEmpty()) << step.caption;
        asked.clear();
        answer = step.answer;
        // The event's menu offers exactly "Abrir" and "Eliminar", each with a picture.
        EXPECT_EQ(ChooseFromPopup(area, rect.center(), "Eliminar"), QStringList({"Abrir", "Eliminar"}));
        // Exactly one question for each deletion, whatever the answer.
        ASSERT_EQ(asked.size(), 1) << step.caption;
        EXPECT_EQ(asked.front(), QString(step.question) == "repeat" ? occurrenceQuestion
                                                                    : QString("¿Desea eliminar esta actividad?"));
        EXPECT_EQ(rectOf(step.caption).isEmpty(), step.goneHere) << step.caption << " " << step.answer;
    }
    // The meeting's row no longer exists, so Stored returns an invalid value.
    EXPECT_FALSE(Stored("Asunto", single.ID).isValid());
    EXPECT_FALSE(Stored("Asunto", daily.ID).isValid()) << "the series went whole";
    // A day after the series was deleted, no occurrence is drawn.
    agenda->Scheduler->GoToDate(QDate(2024, 3, 8), SchedulerControl::ViewMode::Day);
    EXPECT_TRUE(rectOf("Diario").isEmpty());
    SetMessageDlgResponder(previous);
    // The calendar's own menu.
    EXPECT_EQ(ChooseFromPopup(area, QPoint(area->width() / 2, area->height() - 5), QString()),
              QStringList({"Nuevo evento", "Nuevo evento de todo el día", "Hoy"}));
}

// A click on an empty slot shows it chosen; a double click there, or Enter, opens a new event
// at that time (a whole-day one on a day of the month view).
TEST_F(AgendaWindow, ADoubleClickOrEnterOnAnEmptySlotOpensANewEventThere) {
    StartWithAgenda();
    TFormScheduler* agenda = OpenAgenda();
    ASSERT_NE(agenda, nullptr);
    agenda->Scheduler->GoToDate(QDate(2024, 3, 6), SchedulerControl::ViewMode::Day);
    auto* area = static_cast<SchedulerView*>(agenda->Scheduler->ViewArea());
    // Scans pixel rows down the middle of the area for the first timed cell at `wanted`. It steps
    // 2 pixels inside the cell so the click lands clearly within it.
    const auto pointAt = [&](QTime wanted) {
        QDate day;
        QTime time;
        bool allDay = false;
        for (int y = 0; y < area->height(); ++y)
            if (area->CellAt(QPoint(area->width() / 2, y), day, time, allDay) && !allDay && time == wanted)
                return QPoint(area->width() / 2, y + 2);
        ADD_FAILURE() << "no slot at " << wanted.toString().toStdString();
        return QPoint();
    };
    QList<QPair<QDateTime, QDateTime>> opened;
    // Stands in for the editor's modal run. It shows the form, records the start and end the form
    // was opened with, types a numbered subject ("Nueva 1", "Nueva 2"...), and confirms.
    TBrimcxSchedulerEventEditorForm::Runner() = [&](TBrimcxSchedulerEventEditorForm& form) {
        form.show();
        const auto shown = [&](const char* date, const char* time) {
            return WallTime(form.findChild<TypedDateEdit*>(date)->Value().toDate(),
                            form.findChild<TypedDateEdit*>(time)->Value().toTime());
        };
        opened.append({shown("deStart", "teStart"), shown("deEnd", "teEnd")});
        QTest::keyClicks(form.findChild<QLineEdit*>("teSubject"), QString("Nueva %1").arg(opened.size()));
        EXPECT_TRUE(form.OK());
        return form.result();
    };
    const QPoint eleven = pointAt(QTime(11, 0));
    // Captured before the click so the slot's pixel can be compared afterwards.
    const QImage before = area->grab().toImage();
    QTest::mouseClick(area, Qt::LeftButton, {}, eleven);
    EXPECT_EQ(area->SelectedSlot().day, QDate(2024, 3, 6));
    EXPECT_EQ(area->SelectedSlot().time, QTime(11, 0));
    EXPECT_NE(area->grab().toImage().pixel(eleven), before.pixel(eleven)) << "the chosen slot shows";
    QTest::mouseDClick(area, Qt::LeftButton, {}, eleven);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, At(2024, 3, 6, 11));
    // A new event from an 11:00 slot runs to 11:30, the length of one slot.
    EXPECT_EQ(opened[0].second, At(2024, 3, 6, 11, 30));

    QTest::mouseClick(area, Qt::LeftButton, {}, pointAt(QTime(15, 30)));
    // Enter opens the editor for the slot chosen by the single click.
    QTest::keyClick(area, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].first, At(2024, 3, 6, 15, 30));

    // A day of the month view is a whole day.
    agenda->Scheduler->GoToDate(QDate(2024, 3, 6), SchedulerControl::ViewMode::Month);
    const QPoint ninth = area->DayRect(QDate(2024, 3, 9)).center();
    QTest::mouseClick(area, Qt::LeftButton, {}, ninth);
    // In the month view, a day opens a whole-day event.
    QTest::mouseDClick(area, Qt::LeftButton, {}, ninth);
    ASSERT_EQ(opened.size(), 3);

    Connection db;
    ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
    EXPECT_EQ(db.scalar("SELECT Comienzo FROM EVENTOS WHERE Asunto = 'Nueva 1'").toString(), "2024-03-06 11:00:00");
    EXPECT_EQ(db.scalar("SELECT Comienzo FROM EVENTOS WHERE Asunto = 'Nueva 2'").toString(), "2024-03-06 15:30:00");
    // The whole-day event spans 9 March 00:00 to 10 March 00:00 and has the AllDay option bit set.
    EXPECT_EQ(db.scalar("SELECT Comienzo || ' ' || Fin || ' ' || (Opciones & ?) FROM EVENTOS WHERE Asunto = 'Nueva 3'",
                        {int(EventOption::AllDay)}).toString(),
              QString("2024-03-09 00:00:00 2024-03-10 00:00:00 %1").arg(int(EventOption::AllDay)));
    // Puts back the modal editor run so later tests do not reuse this stub.
    TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) { return form.exec(); };
}

TEST_F(AgendaWindow, TheStartViewCalendarioOpensAnAgendaTab) {
    // The start view setting names the agenda.
    folder.setConfiguration("ArrancarCon", "Calendario");
    StartUpOptions options;
    // Skips the splash screen during start-up.
    options.debuggerAttached = [] { return true; };   // no splash
    StartUp startUp;
    ASSERT_TRUE(startUp.Run(options));
    // The hidden agenda window follows the main window on the screen, through the event loop.
    QSignalSpy finished(startUp.MainWindow(), &TFormMain::StartFinished);
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_NE(FormScheduler, nullptr);
    EXPECT_FALSE(FormScheduler->isVisible());
    const auto tabs = startUp.MainWindow()->MdiArea()->subWindowList();
    // Exactly one tab, holding an agenda that is not the hidden global one.
    ASSERT_EQ(tabs.size(), 1);
    EXPECT_NE(qobject_cast<TFormScheduler*>(tabs[0]->widget()), nullptr);
    EXPECT_NE(tabs[0]->widget(), FormScheduler);
}

}  // namespace
