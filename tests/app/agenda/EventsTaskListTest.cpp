// The agenda's task list on the database files the build makes: status buttons, the
// search box on an injected clock of keystrokes, task-list mode and the contact form's
// two event grids.
#include "app/agenda/EventTimes.h"
#include "app/shell/BuiltInstallation.h"
#include "contacts/ContactEventGrids.h"
#include "shell/FileDialogs.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/LikePattern.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridFilter.h"
#include "platform/grid/PreviewStyles.h"
#include "platform/grid/GridView.h"
#include "platform/scheduler/DateNavigator.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/scheduler/SchedulerGridConnection.h"
#include "platform/scheduler/WallTime.h"
#include "platform/shell/ActionList.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include "app/ExportReadBack.h"
#include "app/PrintReadBack.h"
#include "app/QtPrinters.h"

namespace {

// The fixture's clock returns this, so "today" for every window opened here is 6 March 2024 and
// the day filters read 6/3/2024 to 7/3/2024.
const QDateTime kTaskListNow = QDateTime(QDate(2024, 3, 6), QTime(10, 0));

struct LikeCase { const char* text; const char* pattern; bool matches; };
// A pattern is split at %, and its pieces must be found in order without overlapping. A pattern
// that neither starts nor ends with % must cover the text's start or end. "%ana" matches because
// the text ends in "Ana", while "reunió" fails on "Reunión" because nothing in the pattern covers
// the final letter. In "aba", "%ab%ba" fails because after "ab" only "a" is left.
constexpr LikeCase kLike[] = {
    {"Reunión con Ana", "%REUNIÓN%", true},
    {"Reunión con Ana", "%ana", true},
    {"Reunión con Ana", "reunión%", true},
    {"Reunión con Ana", "%con%ana%", true},
    {"Reunión con Ana", "%ana%con%", false},   // pieces in order
    {"aba", "%ab%ba", false},                  // the pieces may not overlap
    {"Reunión", "reunión", true},
    {"Reunión", "reunió", false},
    {"Reunión", "REUNION", true},              // nor accents
    {"Peña", "pena", false},                   // but ñ is a letter of its own
    {"", "%", true},
};

// LikeMatches is called directly, with no window or database, and each mismatch names its text and
// pattern.
TEST(LikePattern, MatchesPiecesInOrderWithoutRegardToCaseOrAccents) {
    for (const LikeCase& c : kLike) EXPECT_EQ(LikeMatches(c.text, c.pattern), c.matches) << c.text << " " << c.pattern;
}

struct DateCase { const char* locale; const char* text; QDate date; };
// Each row is read in its own locale: es_ES puts the day first and en_US the month, and a
// two-digit year 24 gives 2024. Text that is not a date, or a day the month lacks such as 31
// February, yields a null QDate.
const DateCase kDates[] = {
    {"es_ES", "05/03/2024", {2024, 3, 5}},
    {"es_ES", "5/3/24", {2024, 3, 5}},
    {"en_US", "3/5/2024", {2024, 3, 5}},
    {"es_ES", "reunión", {}},
    {"es_ES", "31/02/2024", {}},
};

TEST(TaskSearch, ReadsTheLocalesShortDateWithTwoOrFourDigitYears) {
    for (const DateCase& c : kDates)
        EXPECT_EQ(TFormScheduler::SearchDate(c.text, QLocale(c.locale)), c.date) << c.locale << " " << c.text;
}

// Unlike EventsFixture, SetUp opens no window: each test posts its events first and then opens the
// windows it needs with Open. Only contacts 1 and 2 exist, and their names are what the export and
// print checks look for.
class TaskList : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        TFormScheduler::Clock() = [] { return kTaskListNow; };
        Start("Español");
        // The main-role agenda is created before any event is posted; Add goes through its storage
        // view, and the windows opened later list what was posted there.
        scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
        FormScheduler = scheduler.get();
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (1, 'Talleres Ruiz'), (2, 'Ana Gil')"));
    }
    void TearDown() override {
        scheduler.reset();
        TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
        QLocale::setDefault(QLocale::c());
    }
    // An event of 6 March; finished: null (not set), false or true.
    void Add(const QString& caption, const QDateTime& start, const QVariant& finished = {}, const QString& location = {},
             const QVariant& contact = {}) {
        // Add posts through the main agenda's view, so the event goes through the store's own
        // Post; ASSERT_TRUE leaves only Add on failure and the test goes on.
        EventStorageView& view = *scheduler->cxSchedulerDBStorage1;
        SchedulerEvent event = view.CreateEvent();
        event.SetCaption(caption);
        event.SetTimes(start, start.addSecs(3600));
        event.setValue(SchedulerField::Location, location);
        // A default QVariant leaves Finalizado null, which the status cases treat apart from
        // false: the list counts a null state as pending.
        view.Storage().SetCustomValue(event, "Finalizado", finished);
        view.Storage().SetCustomValue(event, "ID_CONTACTOS", contact);
        ASSERT_TRUE(view.Post(event)) << view.Storage().lastError().toStdString();
    }
    // `count` one-hour events written straight to the database, the i-th `step` seconds
    // after `first`, then read by the store.
    void Insert(int count, const std::function<QString(int)>& caption, const QDateTime& first, int step,
                const std::function<bool(int)>& finished) {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        // All rows go in one transaction and bypass the store; every row gets Tipo 0 and Opciones
        // 2, and `finished` becomes 1 or 0.
        ASSERT_TRUE(db.beginTransaction());
        // With `first` at 9:00 and `step` 60, row 2 runs from 9:02 to 10:02; the qint64 cast keeps
        // step * i from overflowing int.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(db.execute("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Opciones, Finalizado) VALUES (?, ?, ?, 0, 2, ?)",
                                   {caption(i), WallTimeText(first.addSecs(qint64(step) * i)),
                                    WallTimeText(first.addSecs(qint64(step) * i + 3600)), finished(i) ? 1 : 0}));
        ASSERT_TRUE(db.commit());
        // The store reloads so the rows written outside it are among its events before a window
        // opens.
        ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Storage().Refresh());
    }
    TFormScheduler* Open(const char* command) {
        main->Action(command)->trigger();
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        // Gives null when no subwindow is active or its widget is not a TFormScheduler; callers
        // check it with ASSERT_TRUE.
        return active ? qobject_cast<TFormScheduler*>(active->widget()) : nullptr;
    }
    // The list's "Exportar", the file dialog answered with `file`.
    static void Export(TFormScheduler& window, const QString& file) {
        // The file dialog answers `file` only while this export runs. UpdateActions refreshes the
        // action's enabled state before it is checked, and the former responder is put back even
        // when that check fails, since EXPECT does not return.
        const FileDialogResponder former = SetFileDialogResponder([&](const FileDialogRequest&) { return file; });
        window.ActionList1->UpdateActions();
        EXPECT_TRUE(window.ActionExportarGrid->isEnabled());
        window.ActionExportarGrid->trigger();
        SetFileDialogResponder(former);
    }
    // Captions are sorted, so Rows compares which rows are listed, not their order; Calendar does
    // the same with one caption per occurrence the calendar shows.
    static QStringList Rows(const QTableView& grid) {
        QStringList captions;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            captions << grid.model()->index(row, TaskColumn::Caption).data().toString();
        captions.sort();
        return captions;
    }
    static QStringList Calendar(const TFormScheduler& agenda) {
        QStringList captions;
        for (const EventOccurrence& o : agenda.Scheduler->ShownOccurrences()) captions << o.event->Caption();
        captions.sort();
        return captions;
    }
    std::unique_ptr<TFormScheduler> scheduler;
};

// Every format writes what the list shows: a contact's name, not its key; a state's word,
// not its number; a label's name, not its colour; an all-day event's last day, not the
// midnight after it.
TEST_F(TaskList, EveryExportFormatWritesWhatTheListShows) {
    // The second label: its colour is what gets stored, and its caption is what every format must
    // write.
    const SchedulerControl::Label label = scheduler->Scheduler->Labels.at(1);
    EventStorageView& view = *scheduler->cxSchedulerDBStorage1;
    const auto post = [&](const QString& caption, const QDateTime& start, const QDateTime& finish, bool allDay) {
        SchedulerEvent event = view.CreateEvent();
        event.SetCaption(caption);
        event.SetTimes(start, finish);
        event.SetOption(EventOption::AllDay, allDay);
        event.setValue(SchedulerField::State, 3);
        // The colour is packed as red + green·256 + blue·65536, so rgb(255, 128, 0) gives 255 +
        // 32768 = 33023.
        event.setValue(SchedulerField::LabelColor, qint64(label.color.red() | label.color.green() << 8 | label.color.blue() << 16));
        view.Storage().SetCustomValue(event, "ID_CONTACTOS", 2);
        ASSERT_TRUE(view.Post(event)) << view.Storage().lastError().toStdString();
    };
    post("Visita", At(2024, 3, 6, 9), At(2024, 3, 6, 10, 30), false);
    // An all-day event runs from midnight on 6 March to midnight on 7 March; the list shows its
    // end as 6/3/2024, so 7/3/2024 must appear nowhere.
    post("Congreso", At(2024, 3, 6), At(2024, 3, 7), true);
    TFormScheduler* agenda = Open("ActionListCalendario");
    ASSERT_TRUE(agenda);
    const QTableView& grid = *agenda->cxGridTasks;
    ASSERT_EQ(grid.model()->rowCount(), 2);
    // The grid's shown cells are the reference each export is read back against, so a format
    // passes only with the same rows and texts.
    const QList<QStringList> shown = ShownCells(grid);
    const QString all = [&] {
        QStringList lines;
        for (const QStringList& row : shown) lines << row.join(u'|');
        return lines.join(u'\n');
    }();
    for (const char* expected : {"Ana Gil", "Fuera de la oficina", "6/3/2024"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << all.toStdString();
    EXPECT_TRUE(all.contains(label.caption)) << all.toStdString();
    EXPECT_FALSE(all.contains("7/3/2024")) << all.toStdString();
    QTemporaryDir out;
    for (const char* format : {"xls", "html", "txt", "xml"}) {
        const QString file = out.filePath(QStringLiteral("tareas.") + format);
        Export(*agenda, file);
        QString error;
        // The formats tell the reader how the list writes dates and times, day and month without
        // leading zeros as in 6/3/2024 and times as 9:00; any problem while reading lands in
        // `error`.
        const QList<QStringList> read = ReadExportBack(format, file, "%-d/%-m/%Y", "%-H:%M", error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(read, shown) << format;
    }
}

// One step of the status test: the buttons as left, the state of the Pendientes button afterwards,
// and the expected filter text and captions joined by commas.
struct StatusCase {
    bool pending, history;   // the buttons as the user leaves them
    bool pendingAfter;       // one of the two is always down
    const char* filterBox;
    const char* calendar;    // sorted
    const char* list;        // an empty state counts as pending there
};
// Cases run in order, each from where the last left the buttons. The last releases both, which
// leaves Pendientes down and gives the first case's results. "Sin estado" is in the calendar in
// every case, but the list shows it only when pending events are shown.
const StatusCase kStatus[] = {
    {true, false, true, "Fin >= 6/3/2024 Y Fin < 7/3/2024 Y Finalizado <> Sí", "Abierta,Sin estado",
     "Abierta,Sin estado"},
    {false, true, false, "Fin >= 6/3/2024 Y Fin < 7/3/2024 Y Finalizado = Sí", "Cerrada,Sin estado", "Cerrada"},
    {true, true, true, "Fin >= 6/3/2024 Y Fin < 7/3/2024", "Abierta,Cerrada,Sin estado", "Abierta,Cerrada,Sin estado"},
    {false, false, true, "Fin >= 6/3/2024 Y Fin < 7/3/2024 Y Finalizado <> Sí", "Abierta,Sin estado",
     "Abierta,Sin estado"},
};

TEST_F(TaskList, StatusButtonsFilterTheListAndTheCalendarAndAnEmptyStateShowsInEvery) {
    Add("Abierta", At(2024, 3, 6, 9), false);
    Add("Cerrada", At(2024, 3, 6, 11), true);
    Add("Sin estado", At(2024, 3, 6, 12));
    // "Otro día" falls outside 6 March, so no status choice lists it.
    Add("Otro día", At(2024, 3, 8, 12));
    TFormScheduler* agenda = Open("ActionListCalendario");
    ASSERT_TRUE(agenda);
    for (const StatusCase& c : kStatus) {
        // Historial is set before Pendientes. From the first case, Historial goes down and
        // Pendientes up, leaving Historial alone. From both down, releasing Historial leaves
        // Pendientes alone, and the attempt to release it too is refused, as the fourth case
        // expects.
        if (agenda->ActionVerHistorial->isChecked() != c.history) agenda->ActionVerHistorial->trigger();
        if (agenda->ActionVerEventos->isChecked() != c.pending) agenda->ActionVerEventos->trigger();
        EXPECT_EQ(agenda->ActionVerEventos->isChecked(), c.pendingAfter);
        EXPECT_EQ(agenda->cxGridTasksTableView1->FilterText(), c.filterBox);
        EXPECT_EQ(Rows(*agenda->cxGridTasks).join(u','), c.list) << c.filterBox;
        EXPECT_EQ(Calendar(*agenda).join(u','), c.calendar) << c.filterBox;
    }
}

// Agendas open side by side filter apart: the status one window's buttons choose is not what
// another, left as it opened, shows; a third opened alike shows what the first does.
TEST_F(TaskList, AgendasSideBySideShowEachTheStatusItsButtonsChoose) {
    // One event is pending and one finished, so each window's calendar shows which status its own
    // buttons chose.
    Add("Abierta", At(2024, 3, 6, 9), false);
    Add("Cerrada", At(2024, 3, 6, 11), true);
    TFormScheduler* pending = Open("ActionListCalendario");
    TFormScheduler* history = Open("ActionListCalendario");
    ASSERT_TRUE(pending && history && pending != history);
    EXPECT_EQ(Calendar(*pending).join(u','), "Abierta");
    // Clicks only the visible toolbar buttons of the second window, so the first window's buttons
    // are never touched.
    const auto click = [history](QAction* action) {
        for (QToolButton* button : history->findChildren<QToolButton*>())
            if (button->defaultAction() == action && button->isVisible()) return QTest::mouseClick(button, Qt::LeftButton);
        ADD_FAILURE() << "no button for " << action->objectName().toStdString();
    };
    // From the opening state with Pendientes down, Historial down gives both; the next click lifts
    // Pendientes.
    click(history->ActionVerHistorial);
    click(history->ActionVerEventos);   // "Historial" alone
    EXPECT_EQ(Calendar(*history).join(u','), "Cerrada");
    EXPECT_EQ(Calendar(*pending).join(u','), "Abierta");
    TFormScheduler* third = Open("ActionListCalendario");
    ASSERT_TRUE(third);
    // The new window opens with Pendientes down like the first, not with the state last chosen in
    // another window.
    EXPECT_EQ(Calendar(*third).join(u','), "Abierta");
    EXPECT_EQ(Calendar(*history).join(u','), "Cerrada");
}

TEST_F(TaskList, TheFirstFilteringClearsTheSearchOnceAndLaterOnesKeepThePeriod) {
    Add("Hoy", At(2024, 3, 6, 9));
    Add("Mañana", At(2024, 3, 7, 9));
    TFormScheduler* agenda = Open("ActionListCalendario");
    ASSERT_TRUE(agenda);
    EXPECT_EQ(agenda->LastSearchText, "") << "the window opens with an empty search";
    EXPECT_EQ(Rows(*agenda->cxGridTasks), QStringList({"Hoy"}));
    // Calling the slot directly replaces the 500 ms wait; "Mañana" on 7 March must still be
    // missing.
    agenda->TimerDelayTimer();   // an empty box again: the period stays
    EXPECT_EQ(Rows(*agenda->cxGridTasks), QStringList({"Hoy"}));
    EXPECT_TRUE(agenda->LabelFilterBox->isVisibleTo(agenda));
}

TEST_F(TaskList, TypingFiltersOnceAfterThePauseInEveryFieldAndEveryStateButNotAcrossFields) {
    Add("Reunión de obra", At(2024, 3, 6, 9), true);
    Add("Visita", At(2024, 3, 9, 9), false, "Sala de REUNIONES");
    Add("Compras", At(2024, 3, 10, 9), false, "Mercado");
    Add("ab", At(2024, 3, 6, 16), false, "cd");
    TFormScheduler* agenda = Open("ActionListCalendario");
    ASSERT_TRUE(agenda);
    // The week of 4 to 10 March covers every event's day, so `before` holds what the status filter
    // alone leaves.
    agenda->Scheduler->GoToDate(QDate(2024, 3, 4), SchedulerControl::ViewMode::Week);
    const QStringList before = Rows(*agenda->cxGridTasks);
    int filterings = 0;
    // Counts each FilterChanged, so the test sees that five keys filter once, and only when the
    // slot runs.
    QObject::connect(agenda->cxGridTasksTableView1, &GridFilterModel::FilterChanged, [&] { ++filterings; });

    // keyClicks types one letter at a time; the keys only start the timer, and the grid keeps its
    // rows.
    QTest::keyClicks(agenda->cxBarEditItemBuscar, "rEUNI");
    EXPECT_TRUE(agenda->TimerDelay->isActive());
    EXPECT_EQ(agenda->TimerDelay->interval(), 500);
    EXPECT_EQ(filterings, 0) << "nothing filters while the user types";
    EXPECT_EQ(Rows(*agenda->cxGridTasks), before);
    agenda->TimerDelayTimer();
    EXPECT_EQ(filterings, 1);
    EXPECT_FALSE(agenda->TimerDelay->isActive());
    // "rEUNI" finds the finished subject "Reunión de obra" and the place "Sala de REUNIONES" of
    // Visita, since case, accents and the status filter do not count in a search; Compras has
    // neither.
    EXPECT_EQ(Rows(*agenda->cxGridTasks), QStringList({"Reunión de obra", "Visita"}));
    EXPECT_EQ(Calendar(*agenda), QStringList({"Reunión de obra", "Visita"})) << "finished or not";

    agenda->cxBarEditItemBuscar->setText("REUNIÓN");   // upper case as the locale makes it
    agenda->TimerDelayTimer();
    EXPECT_EQ(Rows(*agenda->cxGridTasks), QStringList({"Reunión de obra", "Visita"})) << "accents do not count";
    // "REUNION DE" is one piece: it is in "Reunión de obra", but "Sala de REUNIONES" has "de"
    // before the word, so Visita drops out.
    agenda->cxBarEditItemBuscar->setText("REUNION DE");
    agenda->TimerDelayTimer();
    EXPECT_EQ(Rows(*agenda->cxGridTasks), QStringList({"Reunión de obra"}));

    // "bc" could only match across the end of the subject "ab" and the start of its place "cd";
    // each field is searched on its own, so nothing is listed.
    agenda->cxBarEditItemBuscar->setText("bc");
    agenda->TimerDelayTimer();
    EXPECT_EQ(Rows(*agenda->cxGridTasks), QStringList());
    EXPECT_EQ(Calendar(*agenda), QStringList()) << "a subject ending and a place starting are two fields";

    // The box's button: the status filter again, for the list and the calendar.
    agenda->cxBarEditItemBuscarPropertiesButtonClick();
    // The filter falls back to the status alone, so the finished "Reunión de obra" leaves the
    // calendar. The sort puts capitals first, which is why "ab" comes last.
    EXPECT_EQ(agenda->cxBarEditItemBuscar->text(), "");
    EXPECT_EQ(agenda->cxGridTasksTableView1->FilterText(), "Finalizado <> Sí");
    EXPECT_EQ(Calendar(*agenda), QStringList({"Compras", "Visita", "ab"}));
}

TEST_F(TaskList, ADateMatchesStartAndFinish) {
    Add("El cinco", At(2024, 3, 5, 9));
    Add("Hasta el cinco", At(2024, 3, 4, 23, 30));   // ends on 5 March at 00:30
    Add("El seis", At(2024, 3, 6, 9));
    TFormScheduler* agenda = Open("ActionListTareas");
    ASSERT_TRUE(agenda);
    agenda->cxBarEditItemBuscar->setText("05/03/2024");
    agenda->TimerDelayTimer();
    // A date search matches an event that starts or finishes on that day, so "Hasta el cinco",
    // begun on the 4th, is listed and "El seis" is not.
    EXPECT_EQ(Rows(*agenda->cxGridTasks), QStringList({"El cinco", "Hasta el cinco"}));
    // Text fields are compared with the typed text as it stands, while Fin and Comienzo use the
    // date as the list writes it, 5/3/2024 without leading zeros.
    EXPECT_EQ(agenda->cxGridTasksTableView1->FilterText(),
              "Asunto LIKE 05/03/2024 O Ubicación LIKE 05/03/2024 O Mensaje LIKE 05/03/2024 O "
              "Fin LIKE 5/3/2024 O Comienzo LIKE 5/3/2024");
}

TEST_F(TaskList, TaskListModeStartsWithEveryPendingEventAndFillsTheWindow) {
    Add("Pendiente lejana", At(2025, 1, 1, 9), false);
    Add("Sin estado", At(2023, 1, 1, 9));
    Add("Cerrada", At(2024, 3, 6, 9), true);
    // Task-list mode applies no period: the pending list holds an event in 2025 and a state-less
    // one from 2023, and the finished one shows only once Historial alone is chosen.
    TFormScheduler* tasks = Open("ActionListTareas");
    ASSERT_TRUE(tasks);
    EXPECT_TRUE(tasks->TaskListMode());
    EXPECT_EQ(tasks->windowTitle(), "Eventos y tareas");
    EXPECT_FALSE(tasks->Scheduler->isVisibleTo(tasks));
    EXPECT_TRUE(tasks->cxGridTasks->isVisibleTo(tasks));
    EXPECT_FALSE(tasks->ActionVistaMes->isVisible());
    EXPECT_EQ(Rows(*tasks->cxGridTasks), QStringList({"Pendiente lejana", "Sin estado"}));
    // Historial down, then Pendientes up, leaves Historial alone.
    tasks->ActionVerHistorial->trigger();
    tasks->ActionVerEventos->trigger();
    EXPECT_EQ(Rows(*tasks->cxGridTasks), QStringList({"Cerrada"}));

    // The contact by name at the fourth place, with its caption.
    const int contact = tasks->cxSchedulerGridConnection1->ColumnOfCustomField("ID_CONTACTOS");
    // The contact column is found through its custom field; visual index 3 is the fourth place
    // from the left.
    EXPECT_EQ(tasks->cxGridTasks->horizontalHeader()->visualIndex(contact), 3);
    EXPECT_EQ(tasks->cxGridTasks->model()->headerData(contact, Qt::Horizontal).toString(), "Planificado con");

    // Each command opens another window.
    TFormScheduler* again = Open("ActionListTareas");
    // Opening again makes a second window; it does not return to the first.
    EXPECT_NE(again, tasks);
}

// A list of thousands fills in slices from the event loop (here a thousand rows a slice):
// the status buttons clicked and a search typed while its rows still arrive leave it with
// every row they ask for, in the store's order, and an export written meanwhile holds them all.
TEST_F(TaskList, ClicksAndASearchWhileTheRowsStillArriveEndWithEveryAskedRowInOrder) {
    // Events start one minute apart from 9:00 on 1 March. Every third one (i = 0, 3, …) is
    // finished, 1667 in all, and every seventh carries " reunión", 715 in all, which is kEvents /
    // 7 + 1 because i = 0 counts. Captions pad the index to four digits, as in "Tarea 0007
    // reunión".
    constexpr int kEvents = 5000;
    const auto caption = [](int i) { return QStringLiteral("Tarea %1%2").arg(i, 4, 10, QLatin1Char('0')).arg(i % 7 == 0 ? " reunión" : ""); };
    Insert(kEvents, caption, At(2024, 3, 1, 9), 60, [](int i) { return i % 3 == 0; });
    TFormScheduler* tasks = Open("ActionListTareas");
    ASSERT_TRUE(tasks);
    GridFilterModel& list = *tasks->cxGridTasksTableView1;
    // Set on both the grid connection and the filter model before any click, so the first
    // filtering already uses it.
    tasks->cxSchedulerGridConnection1->SliceMs = 0;
    list.SliceMs = 0;
    const auto click = [tasks](QAction* action) {
        for (QToolButton* button : tasks->findChildren<QToolButton*>())
            if (button->defaultAction() == action && button->isVisible()) return QTest::mouseClick(button, Qt::LeftButton);
        ADD_FAILURE() << "no button for " << action->objectName().toStdString();
    };
    // Expected captions follow index order, the order of insertion, so comparing them unsorted
    // also checks the order.
    const auto expected = [&](const std::function<bool(int)>& asked) {
        QStringList captions;
        for (int i = 0; i < kEvents; ++i)
            if (asked(i)) captions << caption(i);
        return captions;
    };
    const auto shown = [&list] {
        QStringList captions;
        for (int row = 0; row < list.rowCount(); ++row) captions << list.index(row, TaskColumn::Caption).data().toString();
        return captions;
    };

    // Each click lands while the previous filtering is still running; processEvents lets some of
    // it run between clicks.
    click(tasks->ActionVerHistorial);   // both down: every event
    EXPECT_TRUE(list.Filtering()) << "the rows come in slices";
    QCoreApplication::processEvents();
    click(tasks->ActionVerEventos);     // "Historial" alone: the finished ones
    QCoreApplication::processEvents();
    EXPECT_TRUE(list.Filtering());
    // qWaitFor polls until the filter reports no work left, and fails the test if its default
    // timeout passes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.Filtering(); }));
    EXPECT_EQ(shown(), expected([](int i) { return i % 3 == 0; }));

    tasks->cxBarEditItemBuscar->setFocus();
    QTest::keyClicks(tasks->cxBarEditItemBuscar, "REUNIÓN");
    ASSERT_TRUE(tasks->TimerDelay->isActive());
    // The timer is stopped and its slot called by hand, so the search starts at once and only
    // once.
    tasks->TimerDelay->stop();
    tasks->TimerDelayTimer();   // the pause after the last key
    EXPECT_TRUE(list.Filtering());
    QTemporaryDir out;
    const QString file = out.filePath("tareas.html");
    // The export is taken while the search is still filtering and must still hold every matching
    // row.
    Export(*tasks, file);
    QFile html(file);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    // count counts each appearance of the text, which here is one per matching caption, finished
    // or not.
    EXPECT_EQ(QString::fromUtf8(html.readAll()).count("reunión"), kEvents / 7 + 1) << "a search's rows, finished or not";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.Filtering(); }));
    EXPECT_EQ(shown(), expected([](int i) { return i % 7 == 0; }));
}

TEST_F(TaskList, ExportWritesTheShownColumnsAndRowsAsTheListShowsThem) {
    // Contact 1 is written by name as "Talleres Ruiz"; the finished event is hidden by the pending
    // filter the window opens with.
    Add("Llamar a Ruiz", At(2024, 3, 6, 9), false, "Taller", 1);
    Add("Cerrada", At(2024, 3, 6, 11), true);
    TFormScheduler* tasks = Open("ActionListTareas");
    ASSERT_TRUE(tasks);
    QTemporaryDir out;
    const QString file = out.filePath("tareas.html");
    Export(*tasks, file);
    QFile html(file);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(html.readAll());
    EXPECT_TRUE(text.contains("Llamar a Ruiz"));
    EXPECT_TRUE(text.contains("Talleres Ruiz")) << "the contact by name";
    EXPECT_FALSE(text.contains("Cerrada")) << "only the rows the list shows";
    EXPECT_LT(text.indexOf("Planificado con"), text.indexOf("Asunto")) << "in the order the columns show";
    EXPECT_FALSE(text.contains("ParentID")) << "hidden columns stay out";
}

// pdftotext (poppler) reads what was printed.
TEST_F(TaskList, TaskListModePrintsTheListOnA4HeadedInTheProgramsLanguage) {
    Add("Llamar a Ruiz", At(2024, 3, 6, 9), false, "Taller", 1);
    TFormScheduler* tasks = Open("ActionListTareas");
    ASSERT_TRUE(tasks);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("tareas.pdf");
    QPageLayout layout;
    // The registered style replaces the preview. It prints to a high-resolution PDF with the
    // settings the request applies and keeps the page layout for the checks below; it is removed
    // right after the single print.
    RegisterPreviewStyle("TasksTest", [&](const PrintRequest& request) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        request.setUpPrinter(printer);
        layout = printer.pageLayout();
        request.paint(printer);
    });
    tasks->ActionImprimir->trigger();
    UnregisterPreviewStyle("TasksTest");
    EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
    // 12.7 mm is half an inch, checked to within 0.01 mm.
    EXPECT_NEAR(layout.margins(QPageLayout::Millimeter).left(), 12.7, 0.01);
    QProcess text;
    // -layout keeps the page's arrangement and "-" sends the text to standard output;
    // waitForFinished(-1) waits with no time limit.
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(-1));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains("Tareas"));
    // The heading is checked both ways: the Spanish word is there and the English one is not.
    EXPECT_FALSE(printed.contains("Tasks"));
    EXPECT_TRUE(printed.contains("Llamar a Ruiz")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Talleres Ruiz"));

    // Through the preview's own export, as a person saves it: the texts at a reading size.
    const Printed exported = PrintThroughPreview([&] { tasks->ActionImprimir->trigger(); }, dir.filePath("vista.pdf"));
    ASSERT_TRUE(exported.exported);
    EXPECT_TRUE(exported.text.contains("Llamar a Ruiz")) << exported.text.toStdString();
    // Every word must be under 20 and a word of the row over 4, in the units Printed reports.
    EXPECT_GT(exported.heightOf("Llamar"), 4);
    for (const PrintedWord& word : exported.words) EXPECT_LT(word.height, 20) << word.text.toStdString();
}

TEST_F(TaskList, TheContactFormShowsItsOwnEventsAndOneSavedInTheEditor) {
    // Three events of contact 1 (pending, state-less, finished) and one of contact 2 show which
    // grid takes which event.
    Add("Llamar a Ruiz", At(2024, 3, 6, 9), false, {}, 1);
    Add("Ruiz sin estado", At(2024, 3, 6, 10), {}, {}, 1);
    Add("Visitado Ruiz", At(2024, 3, 1, 9), true, {}, 1);
    Add("Llamar a Ana", At(2024, 3, 6, 9), false, {}, 2);
    // The contact list is refreshed, moved to contact 1 and that row focused, so the edit command
    // opens Talleres Ruiz.
    main->Action("ActionListClientes")->trigger();
    auto* list = qobject_cast<TBrimDBFormListClientes*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_TRUE(list);
    list->ActionRefrescar->trigger();
    ASSERT_TRUE(list->QueryMaster->locate("ID_CONTACTOS", 1));
    list->cxGrid1DBTableView1->FocusRow(list->cxGrid1DBTableView1->Model()->RowOfRecNo(list->QueryMaster->recNo()));
    QStringList pending, history, afterSave;
    QTemporaryDir out;
    const QString exported = out.filePath("pendientes.html");
    SetFileDialogResponder([&](const FileDialogRequest&) { return exported; });
    // Editing opens the contact form modally, so the checks are queued with singleShot(0) to run
    // inside its event loop; with ChildForm as context, the call is dropped if that form is gone
    // first.
    QTimer::singleShot(0, list->ChildForm, [&, form = list->ChildForm] {
        ContactEventGrids& grids = *static_cast<TBrimDBFormClientes*>(form.data())->EventGrids;
        // The form's export; the file dialog responder set above answers with `exported`.
        form->findChild<QAction*>("dxBarButtonE")->trigger();
        pending = Rows(*grids.cxGridTasks);
        history = Rows(*grids.cxGrid1);
        // An event for contact 1 posted while the form is open must show in its pending grid at
        // once.
        Add("Nueva con Ruiz", At(2024, 3, 20, 9), {}, {}, 1);
        afterSave = Rows(*grids.cxGridTasks);
        // reject ends the modal loop, so the trigger of DataSetEdit1 returns to the checks below.
        form->reject();
    });
    list->ActionList1->UpdateActions();
    list->DataSetEdit1->trigger();
    // Pending holds contact 1's unfinished and state-less events, history its finished one, and
    // contact 2's event is in neither.
    EXPECT_EQ(pending, QStringList({"Llamar a Ruiz", "Ruiz sin estado"}));
    EXPECT_EQ(history, QStringList({"Visitado Ruiz"}));
    EXPECT_EQ(afterSave, QStringList({"Llamar a Ruiz", "Nueva con Ruiz", "Ruiz sin estado"}));
    QFile html(exported);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(html.readAll());
    EXPECT_TRUE(text.contains("Llamar a Ruiz"));
    // The export holds only the rows of the form's own grid.
    EXPECT_FALSE(text.contains("Llamar a Ana")) << "the page's rows only";
}

}  // namespace

// The list under the calendar shows what the calendar shows in each period the user moves
// to: an all-day event on each day it covers and on no other, a timed event on its day,
// and a weekly series once per occurrence in the period, with that occurrence's dates.
class TaskListPeriods : public TaskList {
protected:
    // An all-day event on the 6th, an all-day event from the 11th to midnight on the 14th
    // (covering the 11th, 12th and 13th), a timed hour on the 6th, and a weekly series from 6
    // March with occurrences on 6, 13, 20 and 27 March.
    void AddEvents() {
        EventStorageView& view = *scheduler->cxSchedulerDBStorage1;
        const auto post = [&](const QString& caption, const QDateTime& start, const QDateTime& finish, bool allDay,
                              const RecurrenceInfo* weekly = nullptr) {
            SchedulerEvent event = view.CreateEvent();
            event.SetCaption(caption);
            event.SetTimes(start, finish);
            event.SetOption(EventOption::AllDay, allDay);
            if (weekly) {
                event.SetType(EventType::Pattern);
                event.SetRecurrence(*weekly);
            }
            ASSERT_TRUE(view.Post(event)) << view.Storage().lastError().toStdString();
        };
        post("Un día", At(2024, 3, 6), At(2024, 3, 7), true);
        post("Tres días", At(2024, 3, 11), At(2024, 3, 14), true);
        post("Con hora", At(2024, 3, 6, 9), At(2024, 3, 6, 10), false);
        RecurrenceInfo weekly;
        weekly.Recurrence = RecurrenceInfo::Weekly;
        weekly.OccurDays = 1 << 3;   // Wednesday
        weekly.Start = QDate(2024, 3, 6);
        post("Semanal", At(2024, 3, 6, 14, 30), At(2024, 3, 6, 15, 30), false, &weekly);
    }
    // Each row as caption, start and finish, in the list's order.
    static QStringList Shown(const QTableView& grid) {
        // Unlike Rows, Shown keeps the list's order, so each step also checks the order.
        QStringList rows;
        for (int row = 0; row < grid.model()->rowCount(); ++row) {
            QStringList cells;
            for (int column : {TaskColumn::Caption, TaskColumn::Start, TaskColumn::Finish})
                cells << grid.model()->index(row, column).data().toString();
            rows << cells.join(u'|');
        }
        return rows;
    }
};

TEST_F(TaskListPeriods, EveryEventIsListedOnTheDaysItCoversAndASeriesWithEachOccurrencesDates) {
    AddEvents();
    TFormScheduler* agenda = Open("ActionListCalendario");
    ASSERT_TRUE(agenda);
    DateNavigator* navigator = agenda->Scheduler->Navigator();
    // Clicks the middle of the day's cell in the date navigator, as a user picking that day.
    const auto day = [&](int d) {
        QTest::mouseClick(navigator, Qt::LeftButton, {}, navigator->DayRect(QDate(2024, 3, d)).center());
    };
    // Clicks the toolbar widget of a view action, and fails the step when the action has none.
    const auto view = [&](QAction* action) {
        QWidget* button = agenda->dxBarDockControl1->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    // A step with a null filter checks only its rows.
    struct Step { const char* name; std::function<void()> go; const char* filter; QStringList rows; };
    // Steps run in order, each from the view the last one left. The 14th is the first day after
    // "Tres días". The week button then shows 11 to 17 March, the next-period button moves to 18
    // to 24 March, and the month lists each occurrence of the series in March. On the 7th, "Un
    // día" is not listed although its stored finish is midnight on 7 March.
    const Step steps[] = {
        {"the 6th", [&] { day(6); }, "Fin >= 6/3/2024 Y Fin < 7/3/2024 Y Finalizado <> Sí",
         {"Un día|6/3/2024|6/3/2024", "Con hora|6/3/2024 9:00|6/3/2024 10:00",
          "Semanal|6/3/2024 14:30|6/3/2024 15:30"}},
        {"the 7th, after the one-day event's midnight", [&] { day(7); }, "Fin >= 7/3/2024 Y Fin < 8/3/2024 Y Finalizado <> Sí",
         {}},
        {"the 11th", [&] { day(11); }, nullptr, {"Tres días|11/3/2024|13/3/2024"}},
        {"the 13th", [&] { day(13); }, nullptr,
         {"Tres días|11/3/2024|13/3/2024", "Semanal|13/3/2024 14:30|13/3/2024 15:30"}},
        {"the 14th", [&] { day(14); }, nullptr, {}},
        {"its week", [&] { view(agenda->ActionVistaSemana); }, "Fin >= 11/3/2024 Y Fin < 18/3/2024 Y Finalizado <> Sí",
         {"Tres días|11/3/2024|13/3/2024", "Semanal|13/3/2024 14:30|13/3/2024 15:30"}},
        {"the next week", [&] { QTest::mouseClick(agenda->cxButton2, Qt::LeftButton); }, nullptr,
         {"Semanal|20/3/2024 14:30|20/3/2024 15:30"}},
        {"the month", [&] { view(agenda->ActionVistaMes); }, nullptr,
         {"Un día|6/3/2024|6/3/2024", "Tres días|11/3/2024|13/3/2024", "Con hora|6/3/2024 9:00|6/3/2024 10:00",
          "Semanal|6/3/2024 14:30|6/3/2024 15:30", "Semanal|13/3/2024 14:30|13/3/2024 15:30",
          "Semanal|20/3/2024 14:30|20/3/2024 15:30", "Semanal|27/3/2024 14:30|27/3/2024 15:30"}},
    };
    // A failed step is named in its message, and later steps still run from whatever view it left.
    for (const Step& step : steps) {
        step.go();
        if (step.filter) {
            EXPECT_EQ(agenda->cxGridTasksTableView1->FilterText(), step.filter) << step.name;
        }
        EXPECT_EQ(Shown(*agenda->cxGridTasks), step.rows) << step.name;
    }
    // The HTML export writes the ends as the list shows them: an all-day event's last day.
    QTemporaryDir out;
    Export(*agenda, out.filePath("mes.html"));
    QFile html(out.filePath("mes.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString exported = QString::fromUtf8(html.readAll());
    // "Tres días" is stored as ending at midnight on 14 March, but the export writes 13/3/2024 as
    // the list does.
    EXPECT_TRUE(exported.contains("13/3/2024")) << exported.toStdString();
    EXPECT_FALSE(exported.contains("14/3/2024")) << exported.toStdString();

    // Double-clicking an occurrence's row opens that occurrence.
    std::vector<QDateTime> opened;
    // The editor hook only records the occurrence's start and stores nothing.
    SchedulerEditors::Current().EventEditor = [&](QWidget*, EventStorageView&, const EventOccurrence& o) {
        opened.push_back(o.start);
        return false;
    };
    // Day view on the 20th lists just that week's occurrence of the series.
    view(agenda->ActionVistaDia);
    day(20);
    ASSERT_EQ(Shown(*agenda->cxGridTasks), QStringList{"Semanal|20/3/2024 14:30|20/3/2024 15:30"});
    // The main window must be shown and exposed so the grid has cell geometry for visualRect and
    // the mouse clicks.
    main->show();
    QTableView& grid = *agenda->cxGridTasks;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.window()));
    const QRect cell = grid.visualRect(grid.model()->index(0, TaskColumn::Caption));
    // A single click first, then the double click on the same cell.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    // The start recorded is that of the 20 March occurrence, not the series' first start on 6
    // March.
    EXPECT_EQ(opened, std::vector<QDateTime>{At(2024, 3, 20, 14, 30)});
}

// xlrd reads the exported workbook: the dates are those the list shows for the period.
TEST_F(TaskListPeriods, TheExportWritesTheOccurrencesDatesAsTheListShowsThem) {
    AddEvents();
    TFormScheduler* agenda = Open("ActionListCalendario");
    ASSERT_TRUE(agenda);
    // From 6 March the week button shows 4 to 10 March; two clicks on the next-period button reach
    // 18 to 24 March.
    QWidget* week = agenda->dxBarDockControl1->widgetForAction(agenda->ActionVistaSemana);
    ASSERT_NE(week, nullptr);
    QTest::mouseClick(week, Qt::LeftButton);   // 4 to 10 March
    QTest::mouseClick(agenda->cxButton2, Qt::LeftButton);
    QTest::mouseClick(agenda->cxButton2, Qt::LeftButton);   // 18 to 24 March
    ASSERT_EQ(agenda->LabelTextDate->text(), "18 - 24 marzo 2024");
    QTemporaryDir out;
    const QString file = out.filePath("tareas.xls");
    Export(*agenda, file);
    QProcess python;
    // The script finds subject, start and finish by the header names in row 0 and prints date
    // cells as year-month-day hour:minute, so a date stored as text would print in another form
    // and fail.
    python.start("/usr/bin/python3", {"-c", R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
book = sheet.book
def text(cell):
    if cell.ctype == xlrd.XL_CELL_DATE:
        return xlrd.xldate_as_datetime(cell.value, book.datemode).strftime('%Y-%m-%d %H:%M')
    return str(cell.value)
heads = [str(c.value) for c in sheet.row(0)]
for r in range(1, sheet.nrows):
    row = sheet.row(r)
    print('|'.join(text(row[heads.index(h)]) for h in ('Asunto', 'Comienzo', 'Fin')))
)", file});
    // Waits up to 60 seconds; a failing script reports its standard error with the exit code.
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QString rows = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    const QString shown = Shown(*agenda->cxGridTasks).join(u'\n');
    EXPECT_EQ(shown, "Semanal|20/3/2024 14:30|20/3/2024 15:30");
    // The workbook holds the 20 March occurrence's times, not those of the series' first date.
    EXPECT_EQ(rows, "Semanal|2024-03-20 14:30|2024-03-20 15:30");
}

// A day of thousands of events reaches the list over several turns of the event loop, put in
// order over more than one of them too: an export taken meanwhile holds every row, and the
// list ends with each of them in order.
TEST_F(TaskListPeriods, ADayOfThousandsOfEventsArrivesInSlicesAndEndsWhole) {
    constexpr int kEvents = 5000;
    const auto caption = [](int i) { return QStringLiteral("Cita %1").arg(i, 4, 10, QLatin1Char('0')); };
    // Events start ten seconds apart from 8:00 on 7 March. The last, i = 4999, starts 49990 s
    // later at 21:53:10 and ends at 22:53:10, so all lie on 7 March and none is finished.
    Insert(kEvents, caption, At(2024, 3, 7, 8), 10, [](int) { return false; });
    TFormScheduler* agenda = Open("ActionListCalendario");
    ASSERT_TRUE(agenda);
    agenda->cxSchedulerGridConnection1->SliceMs = 0;
    GridFilterModel& list = *agenda->cxGridTasksTableView1;
    list.SliceMs = 0;
    QStringList expected;
    for (int i = 0; i < kEvents; ++i) expected << caption(i);
    const auto captions = [&list] {
        QStringList shown;
        for (int row = 0; row < list.rowCount(); ++row) shown << list.index(row, TaskColumn::Caption).data().toString();
        return shown;
    };

    DateNavigator* navigator = agenda->Scheduler->Navigator();
    QTest::mouseClick(navigator, Qt::LeftButton, {}, navigator->DayRect(QDate(2024, 3, 7)).center());
    // Right after the day click, the connection is still listing.
    EXPECT_TRUE(agenda->cxSchedulerGridConnection1->Listing()) << "the rows come in slices";
    // The first rows show once every row has its place, before the last are listed.
    for (int turn = 0; turn < 50 && list.rowCount() == 0; ++turn) QCoreApplication::processEvents();
    // At most 50 event-loop turns run until the first rows appear; the connection still listing,
    // with between one and 4999 rows, shows the list caught midway.
    EXPECT_TRUE(agenda->cxSchedulerGridConnection1->Listing());
    EXPECT_GT(list.rowCount(), 0);
    EXPECT_LT(list.rowCount(), kEvents);
    QTemporaryDir out;
    Export(*agenda, out.filePath("dia.html"));
    QFile html(out.filePath("dia.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    // The export holds all 5000 rows even though the list does not yet.
    EXPECT_EQ(QString::fromUtf8(html.readAll()).count("Cita "), kEvents);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.Filtering(); }));
    // Compared unsorted: the finished list holds every caption in index order, which is also the
    // order of their starts.
    EXPECT_EQ(captions(), expected);
}
