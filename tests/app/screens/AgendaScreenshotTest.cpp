// Screenshots of an agenda window with a week of events, in its day, work-week, week and
// month views, in the Spanish and the English interface, taken from the X server's screen.
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/WallTime.h"
#include "Settle.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QSet>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Returns day d of March 2024 at h:min as wall time.
QDateTime At(int d, int h, int min = 0) { return WallTime(QDate(2024, 3, d), QTime(h, min)); }

// A working week: calls, meetings that overlap, a daily stand-up, a trip over several
// days, a holiday, a tentative and an out-of-office event, a contact's birthday.
void FillWeek(EventStorageView& view) {
    // Events are created from the storage but saved through the view with Post; each save must
    // succeed.
    EventStorage& storage = view.Storage();
    // A label of 0 leaves the event's label colour unset; state is stored as given.
    struct Entry { const char* caption; QDateTime start, finish; int label; int state; bool allDay; };
    const Entry entries[] = {
        {"Llamada a Ruiz", At(4, 9), At(4, 9, 30), 42495, 2, false},
        {"Reunión de ventas", At(6, 10), At(6, 12), 14772545, 2, false},
        {"Presupuesto Gómez", At(6, 11), At(6, 13), 3329330, 1, false},
        {"Revisión de contratos", At(6, 11, 30), At(6, 12, 30), 11119017, 2, false},
        {"Comida con proveedor", At(7, 14), At(7, 15, 30), 14053594, 3, false},
        {"Feria de Valencia", At(12, 0), At(15, 0), 14772545, 3, true},
        {"San José", At(19, 0), At(20, 0), 0, 0, true},
        {"Visita a Industrias López", At(8, 16), At(8, 18), 42495, 1, false},
    };
    for (const Entry& e : entries) {
        SchedulerEvent event = storage.CreateEvent();
        event.SetCaption(QString::fromUtf8(e.caption));
        event.SetTimes(e.start, e.finish);
        if (e.label) event.setValue(SchedulerField::LabelColor, e.label);
        event.setValue(SchedulerField::State, e.state);
        event.SetOption(EventOption::AllDay, e.allDay);
        // Only the budget and the contract review get custom values, Prioridad and ConAdjunto
        // respectively.
        if (QString::fromUtf8(e.caption).startsWith("Presupuesto")) storage.SetCustomValue(event, "Prioridad", 1);
        if (QString::fromUtf8(e.caption).startsWith("Revisión")) storage.SetCustomValue(event, "ConAdjunto", 1);
        ASSERT_TRUE(view.Post(event));
    }
    // A 15-minute stand-up on Monday 4 March, repeating on weekdays through the recurrence
    // pattern.
    SchedulerEvent standUp = storage.CreateEvent();
    standUp.SetCaption(QStringLiteral("Reunión diaria"));
    standUp.SetTimes(At(4, 8, 30), At(4, 8, 45));
    standUp.SetType(EventType::Pattern);
    RecurrenceInfo weekdays;
    weekdays.DayType = RecurrenceInfo::WeekDay;
    standUp.SetRecurrence(weekdays);
    ASSERT_TRUE(view.Post(standUp));
}

// Pairs each view mode with the name used in its screenshot's file name.
struct Shot { const char* file; SchedulerControl::ViewMode mode; };
constexpr Shot kShots[] = {
    {"day", SchedulerControl::ViewMode::Day},
    {"workweek", SchedulerControl::ViewMode::WorkWeek},
    {"week", SchedulerControl::ViewMode::Week},
    {"month", SchedulerControl::ViewMode::Month},
};

TEST(AgendaScreenshot, FourViewsInSpanishAndEnglish) {
    const QString folder = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Fixes the time the agenda reads at 6 March 2024, 10:00, so every run shows the same moment.
    // The real clock is restored at the end.
    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(10, 0)); };
    for (const auto& [language, suffix, locale] : {std::tuple{"Español", "es", "es_ES"}, std::tuple{"English", "en", "en_US"}}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        BuiltInstallation installation;
        installation.Start(QString::fromUtf8(language));
        TFormMain& main = *installation.main;
        QScreen* display = QGuiApplication::primaryScreen();
        // The main window takes the whole available screen, so the full-screen grab shows the
        // agenda at its largest.
        main.setGeometry(display->availableGeometry());
        // Opening the calendar action adds the agenda as the active MDI sub-window, which the next
        // steps look up and maximise.
        main.Action("ActionListCalendario")->trigger();
        QMdiSubWindow* tab = main.MdiArea()->activeSubWindow();
        ASSERT_NE(tab, nullptr);
        auto* agenda = qobject_cast<TFormScheduler*>(tab->widget());
        ASSERT_NE(agenda, nullptr);
        tab->showMaximized();
        // The week is filled after the tab is shown, and is filled again in each language's new
        // installation.
        FillWeek(*agenda->cxSchedulerDBStorage1);
        for (const Shot& shot : kShots) {
            const int tag = int(shot.mode);
            // Switches the view by passing the mode's integer value as the tag.
            agenda->miDayClick(tag);
            // Waits 200 ms so the new view is painted before the screen is grabbed.
            Settle(200);
            const QImage image = display->grabWindow(0).toImage();
            const QString file = folder + QStringLiteral("/agenda-%1-%2.png").arg(shot.file, suffix);
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            std::printf("screenshot: %s\n", qPrintable(file));
            // The calendar area holds the events' colours, not one flat background.
            const QRect area(agenda->Scheduler->ViewArea()->mapTo(&main, QPoint(0, 0)), agenda->Scheduler->ViewArea()->size());
            QSet<QRgb> colours;
            // Samples every fourth pixel in each direction. More than 20 distinct colours means
            // the events were drawn, not just the background.
            for (int y = area.top(); y < area.bottom(); y += 4)
                for (int x = area.left(); x < area.right(); x += 4) colours.insert(image.pixel(x, y));
            EXPECT_GT(colours.size(), 20) << shot.file;
        }
        // The work-week action's text shows that the interface really switched language for this
        // round.
        EXPECT_EQ(agenda->ActionVistaSemanaLaboral->text(),
                  QString::fromUtf8(suffix == std::string("es") ? "Semana laboral" : "Work Week"));
    }
    // Restores the default locale and the real clock for the tests that follow.
    QLocale::setDefault(QLocale::c());
    TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
}

}  // namespace
