// Every shipped skin on the main windows: each window is drawn, saved as
// skin-<window>-<skin>.png for a person to look at, and its texts are checked against
// what they are drawn on (Legibility.h).
#include "app/screens/Legibility.h"
#include "app/screens/XvfbServer.h"
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "agenda/UnitBrimcxSchedulerEventEditorForm.h"
#include "agenda/UnitBrimcxSchedulerRecurrenceEventEditorForm.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "config/UnitFormEmpresas.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "notes/UnitBrimNotesMain.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/scheduler/DateNavigator.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerControl.h"
#include "platform/scheduler/WallTime.h"
#include "platform/shell/ActionList.h"
#include "Settle.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Each skin gets its own fresh installation in the test below, and every installation also gets a
// copy of all of these skins in its data folder.
constexpr const char* kSkins[] = {"Claro", "Azul", "Oscuro"};

// The agenda draws itself: its texts are in the palette's colours over what it paints,
// and what it paints follows the skin: the skin's label colour reads on it too (a light
// agenda in a dark skin is a glaring patch whose texts the skin's labels cannot share).
void ExpectAgendaLegible(const Drawn& drawn, SchedulerControl& scheduler, QRgb skinText) {
    // Every agenda check below uses this same sampling mode for ExpectLegible.
    const auto whole = Drawn::Sample::Whole;
    const QWidget& view = *scheduler.ViewArea();
    const DateNavigator& navigator = *scheduler.Navigator();
    // A region to check: the widget, an area in that widget's own coordinates, the palette role of
    // the colour its text is drawn in, and the words used in failure messages.
    struct Part { const QWidget& widget; QRect area; QPalette::ColorRole text; const char* what; };
    // The whole view is checked against the text colour, and its top 20 pixels against the button
    // text colour, since that strip holds the days' header.
    std::vector<Part> parts = {
        {view, view.rect(), QPalette::Text, "the hours and days"},
        {view, QRect(0, 0, view.width(), 20), QPalette::ButtonText, "the days' header"},
    };
    // A hidden navigator is not in the picture, so it adds no parts.
    if (navigator.isVisible()) {
        parts.push_back({navigator, navigator.rect(), QPalette::Text, "the date navigator's days"});
        parts.push_back({navigator, QRect(0, 0, navigator.width(), 20), QPalette::ButtonText, "the months' titles"});
    }
    // Each part is checked twice: against its own palette colour and against the skin's label
    // colour. This way an agenda background that suits only one of them fails.
    for (const Part& part : parts) {
        const QString what = QString::fromLatin1(part.what);
        drawn.ExpectLegible(part.widget, part.area, part.widget.palette().color(part.text).rgb(), what, whole);
        drawn.ExpectLegible(part.widget, part.area, skinText, what + QStringLiteral(" in the skin's colour"), whole);
    }
}

// A week with an event of each state and all-day, finished and reminded ones: the grids'
// yes/no cells both ticked and not.
void FillWeek(EventStorageView& view) {
    // The day is a day of March 2024, the hour is the start hour, and the state is the value
    // stored in SchedulerField::State.
    struct Entry { const char* caption; int day, hour, state; bool allDay, finished; };
    const Entry entries[] = {
        {"Llamada a Ruiz", 6, 9, 2, false, false},
        {"Reunión de ventas", 6, 11, 1, false, true},
        {"Feria de Valencia", 7, 0, 3, true, false},
        {"Visita a Industrias López", 8, 16, 0, false, false},
    };
    EventStorage& storage = view.Storage();
    // A timed event lasts 5400 seconds, so the 9:00 call ends at 10:30; an all-day event runs to
    // the same hour on the next day. Only state 2, the call, gets a reminder, and only the sales
    // meeting is marked Finalizado. If a Post fails, the ASSERT leaves this helper and the rest of
    // the week is not added.
    for (const Entry& e : entries) {
        SchedulerEvent event = storage.CreateEvent();
        event.SetCaption(QString::fromUtf8(e.caption));
        const QDateTime start = WallTime(QDate(2024, 3, e.day), QTime(e.hour, 0));
        event.SetTimes(start, e.allDay ? start.addDays(1) : start.addSecs(5400));
        event.setValue(SchedulerField::State, e.state);
        event.SetOption(EventOption::AllDay, e.allDay);
        event.SetOption(EventOption::Reminder, e.state == 2);
        storage.SetCustomValue(event, "Finalizado", e.finished);
        ASSERT_TRUE(view.Post(event));
    }
}

// A window of the table, shown by `open`, which hands it to `look` and closes it.
using Look = std::function<void(QWidget& window, const QString& name)>;
// The name is used for the trace message; open shows the window, calls look one or more times, and
// then closes what it opened.
struct SkinnedWindow {
    const char* name;
    std::function<void(BuiltInstallation&, const Look&)> open;
};

// This relies on the action opening a sub-window and leaving it active. Maximising it and settling
// for 100 ms lets the tab draw before the caller uses the form inside it.
QWidget& OpenTab(TFormMain& main, const char* action) {
    main.Action(QString::fromLatin1(action))->trigger();
    QMdiSubWindow* tab = main.MdiArea()->activeSubWindow();
    tab->showMaximized();
    Settle(100);
    return *tab->widget();
}

// The week is added only when the storage is empty, so reopening the agenda for a second view does
// not post the events again. The view tag switches the mode, and look gets the main window so the
// whole screen is checked.
void ShowAgenda(BuiltInstallation& installation, const Look& look, int viewTag, const char* name) {
    auto& agenda = static_cast<TFormScheduler&>(OpenTab(*installation.main, "ActionListCalendario"));
    if (agenda.cxSchedulerDBStorage1->Storage().Events().empty()) FillWeek(*agenda.cxSchedulerDBStorage1);
    agenda.miDayClick(viewTag);
    Settle(100);
    look(*installation.main, QString::fromLatin1(name));
    installation.main->ActionCerrarVentanasExecute();
}

// The order matters. The event editor asserts that stored events exist, which the agenda entries
// before it have posted. The reminders entry needs the reminded call from that same week.
const SkinnedWindow kWindows[] = {
    {"main", [](BuiltInstallation& installation, const Look& look) { look(*installation.main, "main"); }},
    {"contacts", [](BuiltInstallation& installation, const Look& look) {
         OpenTab(*installation.main, "ActionListClientes");
         look(*installation.main, "contacts");
         installation.main->ActionCerrarVentanasExecute();
     }},
    {"contact-form", [](BuiltInstallation& installation, const Look& look) {
         // Refreshing loads the two contacts the test inserted.
         auto& list = static_cast<TBrimDBFormListClientes&>(OpenTab(*installation.main, "ActionListClientes"));
         list.ActionRefrescar->trigger();
         // The edit command runs the contact form modally, so this zero-delay timer, queued first,
         // runs inside the form's own loop. It walks every page, hands each one to look, and then
         // rejects the form. The timer is tied to ChildForm, so it is dropped if that object goes
         // away.
         QTimer::singleShot(0, list.ChildForm, [&, form = list.ChildForm] {
             auto* pages = form->findChild<QTabWidget*>("cxPageControl1");
             for (int page = 0; page < pages->count(); ++page) {
                 pages->setCurrentIndex(page);
                 look(*form, QStringLiteral("contact-form%1").arg(page + 1));
             }
             form->reject();
         });
         // The action states are recomputed after the refresh, before the edit action is
         // triggered.
         list.ActionList1->UpdateActions();
         list.DataSetEdit1->trigger();
         installation.main->ActionCerrarVentanasExecute();
     }},
    {"agenda-day", [](BuiltInstallation& i, const Look& look) { ShowAgenda(i, look, int(SchedulerControl::ViewMode::Day), "agenda-day"); }},
    {"agenda-week", [](BuiltInstallation& i, const Look& look) { ShowAgenda(i, look, int(SchedulerControl::ViewMode::Week), "agenda-week"); }},
    {"agenda-month", [](BuiltInstallation& i, const Look& look) { ShowAgenda(i, look, int(SchedulerControl::ViewMode::Month), "agenda-month"); }},
    {"event-editor", [](BuiltInstallation& installation, const Look& look) {
         auto& agenda = static_cast<TFormScheduler&>(OpenTab(*installation.main, "ActionListCalendario"));
         EventStorageView& view = *agenda.cxSchedulerDBStorage1;
         ASSERT_FALSE(view.Storage().Events().empty());
         const SchedulerEvent& event = view.Storage().Events().front();
         // The editor's runner is swapped so that EditEvent shows the editor without blocking, at
         // 900 by 640. It is photographed, rejected, and its result is returned as the outcome.
         TBrimcxSchedulerEventEditorForm::Runner() = [&](TBrimcxSchedulerEventEditorForm& form) {
             form.resize(900, 640);
             form.show();
             EXPECT_TRUE(QTest::qWaitForWindowExposed(&form, kWindowTimeoutMs));
             look(form, "event-editor");
             form.reject();
             return form.result();
         };
         // The first stored event is edited, with no type, -1, and its own start and finish.
         TBrimcxSchedulerEventEditorForm::EditEvent(&agenda, view, {&event, EventType::None, -1, event.Start(), event.Finish()});
         // The usual modal runner is put back for everything that edits events after this.
         TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) { return form.exec(); };
         installation.main->ActionCerrarVentanasExecute();
     }},
    {"recurrence-editor", [](BuiltInstallation& installation, const Look& look) {
         // The event is built only for this editor and is never stored: 8 March 2024, 16:00 to
         // 17:30.
         SchedulerEvent meeting(SchedulerField::FirstCustom);
         meeting.SetTimes(WallTime(QDate(2024, 3, 8), QTime(16, 0)), WallTime(QDate(2024, 3, 8), QTime(17, 30)));
         TBrimcxSchedulerRecurrenceEventEditorForm editor(installation.main.get(), meeting);
         editor.show();
         EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor, kWindowTimeoutMs));
         look(editor, "recurrence-editor");
     }},
    {"reminders", [](BuiltInstallation&, const Look& look) {
         // The program's hidden agenda finds the call of the week due.
         TFormScheduler hidden(nullptr, TFormScheduler::Role::Main);
         // The reminder form is looked up after the hidden agenda is installed as the program's
         // main one. With the clock fixed at 10:00 on 6 March, the 9:00 call with its reminder is
         // due.
         FormScheduler = &hidden;
         Settle(50);
         TBrimcxSchedulerReminderForm* reminders = TBrimcxSchedulerReminderForm::Current();
         ASSERT_NE(reminders, nullptr);
         EXPECT_TRUE(QTest::qWaitForWindowExposed(reminders, kWindowTimeoutMs));
         look(*reminders, "reminders");
         // The reminder form is deleted here. FormScheduler is cleared before the local agenda is
         // destroyed, so it points at no destroyed object.
         delete reminders;
         FormScheduler = nullptr;
     }},
    {"tasks", [](BuiltInstallation& installation, const Look& look) {
         OpenTab(*installation.main, "ActionListTareas");
         look(*installation.main, "tasks");
         installation.main->ActionCerrarVentanasExecute();
     }},
    {"configuration", [](BuiltInstallation& installation, const Look& look) {
         // The configuration query is put into edit mode for the window to show and is cancelled
         // afterwards, so the installation's settings stay unchanged.
         installation.main->QueryConfiguracion().edit();
         TFormConfiguracion window(installation.main.get());
         // Because the window is not modal, show returns at once and every page can be
         // photographed from here.
         window.setModal(false);
         window.show();
         EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, kWindowTimeoutMs));
         for (int page = 0; page < window.PageControl->count(); ++page) {
             window.PageControl->setCurrentIndex(page);
             Settle(50);
             look(window, QStringLiteral("configuration%1").arg(page + 1));
         }
         window.reject();
         installation.main->QueryConfiguracion().cancel();
     }},
    {"notepad", [](BuiltInstallation& installation, const Look& look) {
         // Each form the notepad opens is translated through the main window.
         TFormBrimNotesMain notepad(installation.main.get(), true,
                                    [&](QWidget* form) { installation.main->TranslateForm(form); });
         notepad.resize(900, 460);
         notepad.show();
         EXPECT_TRUE(QTest::qWaitForWindowExposed(&notepad, kWindowTimeoutMs));
         look(notepad, "notepad");
     }},
};

TEST(SkinsScreenshot, EveryShippedSkinIsLegibleOnTheMainWindows) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(PLANDORA_BINARY_DIR "/screenshots")));
    // The clock is fixed so the agenda and the reminders are the same for every run. It is set
    // back to the real time at the end of the test.
    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(10, 0)); };
    for (const char* skin : kSkins) {
        BuiltInstallation installation;
        // All three skins are copied, and the configuration then selects one.
        for (const char* shipped : kSkins)
            ASSERT_TRUE(QFile::copy(QStringLiteral(PLANDORA_SOURCE_DIR "/app/skins/") + shipped + ".qss",
                                    installation.folder.dataFile(QString::fromLatin1(shipped) + ".qss")));
        installation.folder.setConfiguration("Apariencia", QString::fromLatin1(skin));
        installation.Start(QStringLiteral("Español"));
        ASSERT_EQ(installation.main->SkinName, QString::fromLatin1(skin));
        // Two contacts give the contact list and the contact form rows to show.
        ASSERT_TRUE(installation.main->Connection().execute(
            "INSERT INTO CONTACTOS (ID_CONTACTOS, ID_CONTACTOS_TIPOS, Nombre, Ciudad, Telefono) VALUES "
            "(1, 1, 'Talleres Ruiz S.L.', 'Madrid', '915 550 101'), (2, 2, 'Lucía Gómez', 'Sevilla', '600 123 456')"));
        // The main window is given the available area directly, since nothing else sizes it.
        installation.main->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        installation.main->show();
        for (const SkinnedWindow& window : kWindows) {
            SCOPED_TRACE(std::string(skin) + " / " + window.name);
            // Each window is drawn and saved as skin-<window>-<skin>.png, and its texts are
            // checked. When an agenda is visible, a polished label placed in that window gives the
            // skin's label colour.
            window.open(installation, [&](QWidget& shown, const QString& name) {
                Settle(50);
                const Drawn drawn(shown, name + u'-' + QString::fromLatin1(skin));
                drawn.Save(QStringLiteral("skin-%1-%2.png").arg(name, QString::fromLatin1(skin)));
                drawn.ExpectTextsLegible();
                if (auto* agenda = shown.findChild<SchedulerControl*>(); agenda && agenda->isVisible()) {
                    QLabel probe(&shown);
                    probe.ensurePolished();
                    ExpectAgendaLegible(drawn, *agenda, probe.palette().color(QPalette::WindowText).rgb());
                }
            });
        }
        // The main window is hidden before the installation goes away and the next skin starts.
        installation.main->hide();
    }
    TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
}

}  // namespace
