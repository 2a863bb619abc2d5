// The calendar as a user works it: an event clicked is chosen and Delete deletes it, a
// cell too full for its events says so and leads to its day, the list below follows a
// series into every period it falls in, the export command follows the rows listed, and
// the window's texts read in the program's language.
#include "app/agenda/DrawnTexts.h"
#include "app/agenda/EventsFixture.h"
#include "shell/FileDialogs.h"
#include "platform/grid/GridFilter.h"
#include "platform/scheduler/SchedulerGridConnection.h"
#include "platform/scheduler/SchedulerView.h"
#include "app/QtPrinters.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

namespace {

using Mode = SchedulerControl::ViewMode;

class CalendarView : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        main->MdiArea()->activeSubWindow()->resize(1000, 700);
        QApplication::processEvents();
        area = static_cast<SchedulerView*>(agenda->Scheduler->ViewArea());
    }
    // Where the event of this caption starting on `day` is drawn; empty when it is not.
    QRect RectOf(const QString& caption, QDate day) const {
        for (const auto& item : area->Items())
            if (item.occurrence.event->Caption() == caption && item.occurrence.start.date() == day) return item.rect;
        return {};
    }
    EventOccurrence ItemAt(QPoint at) const {
        for (const auto& item : area->Items())
            if (item.rect.contains(at)) return item.occurrence;
        return {};
    }
    int ItemsOn(QDate day) const {
        int count = 0;
        for (const auto& item : area->Items()) count += item.occurrence.start.date() == day;
        return count;
    }
    QStringList ListRows() const {
        QStringList captions;
        const QAbstractItemModel& rows = *agenda->cxGridTasks->model();
        for (int row = 0; row < rows.rowCount(); ++row) captions << rows.index(row, TaskColumn::Caption).data().toString();
        return captions;
    }
    // The texts the current view draws on the screen, one after the other.
    QString Drawn() const {
        DrawnTexts drawn(area->size());
        QPainter painter(&drawn);
        area->Paint(painter);
        painter.end();
        return drawn.texts.join(QString());
    }
    void ClickViewButton(QAction* action) {
        QWidget* button = agenda->dxBarDockControl1->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    qint64 PostWeekly(const QString& caption, const QDateTime& start, int count) {
        SchedulerEvent event = View().CreateEvent();
        event.SetCaption(caption);
        event.SetTimes(start, start.addSecs(3600));
        event.SetType(EventType::Pattern);
        RecurrenceInfo weekly;
        weekly.Recurrence = RecurrenceInfo::Weekly;
        weekly.OccurDays = 1 << (start.date().dayOfWeek() % 7);
        weekly.Count = count;
        weekly.Start = start.date();
        event.SetRecurrence(weekly);
        EXPECT_TRUE(View().Post(event)) << Storage().lastError().toStdString();
        return event.ID;
    }
    SchedulerView* area = nullptr;
};

const char* const kAskSingle = "¿Desea eliminar esta actividad?";
const char* const kAskOccurrence =
    "Esta actividad se repite. ¿Desea eliminar sólo esta repetición? (No: toda la serie)";

// In every view a click chooses the event (drawn chosen) and Delete asks as the event's
// menu does: Cancel keeps it, Yes deletes the event or only this occurrence, No the series.
TEST_F(CalendarView, AClickedEventIsChosenAndDeleteDeletesItAfterTheQuestion) {
    const Mode modes[] = {Mode::Day, Mode::WorkWeek, Mode::Week, Mode::Month};
    for (const Mode mode : modes) {
        const QString name = QString::number(int(mode));
        const qint64 single = Post("Visita " + name, At(2024, 3, 6, 9));
        const qint64 series = Post("Diario " + name, At(2024, 3, 4, 14), /*daily=*/true);
        struct Step { const char* caption; QDate day; int answer; const char* question; bool gone; };
        const Step steps[] = {
            {"Visita ", {2024, 3, 6}, mrCancel, kAskSingle, false},
            {"Visita ", {2024, 3, 6}, mrYes, kAskSingle, true},
            {"Diario ", {2024, 3, 6}, mrYes, kAskOccurrence, true},
            {"Diario ", {2024, 3, 7}, mrNo, kAskOccurrence, true},
        };
        for (const Step& step : steps) {
            const QString caption = step.caption + name;
            agenda->Scheduler->GoToDate(step.day, mode);
            const QRect rect = RectOf(caption, step.day);
            ASSERT_FALSE(rect.isEmpty()) << caption.toStdString();
            const QImage before = area->grab(rect).toImage();
            QTest::mouseClick(area, Qt::LeftButton, {}, rect.center());
            EXPECT_TRUE(area->hasFocus());
            EXPECT_TRUE(area->IsSelected(ItemAt(rect.center())));
            if (step.answer != mrYes || step.question != kAskSingle) {   // not chosen already by the step before
                EXPECT_NE(area->grab(rect).toImage(), before) << caption.toStdString() << " is drawn chosen";
            }
            shown.clear();
            answer = step.answer;
            QTest::keyClick(area, Qt::Key_Delete);
            EXPECT_EQ(shown, QStringList({step.question})) << caption.toStdString();
            EXPECT_EQ(RectOf(caption, step.day).isEmpty(), step.gone) << caption.toStdString() << " " << step.answer;
            if (step.answer == mrYes && step.question == kAskOccurrence) {
                EXPECT_TRUE(OccurrenceOn(series, QDate(2024, 3, 7)).event) << "the next day's stays";
                EXPECT_EQ(Scalar(QString("SELECT COUNT(*) FROM EVENTOS WHERE ParentID = %1 AND Tipo = 3 AND "
                                         "(Opciones & %2) <> 0").arg(series).arg(int(EventOption::DeletedOccurrence)))
                              .toInt(), 1);
            }
        }
        EXPECT_FALSE(Stored("Asunto", single).isValid());
        EXPECT_EQ(Scalar(QString("SELECT COUNT(*) FROM EVENTOS WHERE ID_EVENTOS = %1 OR ParentID = %1").arg(series)).toInt(),
                  0) << "the series went whole";
        // A click beside the events chooses none: Delete then asks nothing.
        QTest::mouseClick(area, Qt::LeftButton, {}, area->DayRect(QDate(2024, 3, 6)).center());
        shown.clear();
        QTest::keyClick(area, Qt::Key_Delete);
        EXPECT_TRUE(shown.isEmpty());
    }
}

// A week or month cell shows how many events it has no room for; a click on that mark shows
// the day in the day view, with every event.
TEST_F(CalendarView, AFullCellShowsHowManyItLeavesOutAndLeadsToItsDay) {
    for (int hour = 8; hour < 18; ++hour) Post(QString("Cita %1").arg(hour), At(2024, 3, 13, hour));
    Post("Sola", At(2024, 3, 14, 9));
    for (QAction* view : {agenda->ActionVistaSemana, agenda->ActionVistaMes}) {
        agenda->Scheduler->GoToDate(QDate(2024, 3, 13), Mode::Day);
        ClickViewButton(view);
        const auto marks = area->MoreMarks();
        ASSERT_EQ(marks.size(), 1u) << view->text().toStdString();
        EXPECT_EQ(marks[0].day, QDate(2024, 3, 13));
        EXPECT_EQ(marks[0].hidden, 10 - ItemsOn(QDate(2024, 3, 13)));
        EXPECT_GT(marks[0].hidden, 0);
        EXPECT_TRUE(Drawn().contains(QString("+%1").arg(marks[0].hidden)));
        EXPECT_EQ(ItemsOn(QDate(2024, 3, 14)), 1) << "a day with room has no mark";

        QTest::mouseClick(area, Qt::LeftButton, {}, marks[0].rect.center());
        EXPECT_EQ(agenda->Scheduler->CurrentView(), SchedulerControl::ViewType::Day);
        EXPECT_EQ(agenda->Scheduler->SelectedDays(), std::vector<QDate>({QDate(2024, 3, 13)}));
        EXPECT_TRUE(agenda->ActionVistaDia->isChecked());
        EXPECT_EQ(agenda->LabelTextDate->text(), "13 marzo 2024");
        EXPECT_EQ(ItemsOn(QDate(2024, 3, 13)), 10);
        EXPECT_TRUE(area->MoreMarks().empty());
    }
}

// A month's cells hold an event on every day it covers: one past midnight on both days, an
// all-day one up to its last day, and one ending at midnight on its own day alone.
TEST_F(CalendarView, TheMonthShowsAnEventOnEveryDayItCovers) {
    const auto post = [this](const QString& caption, const QDateTime& start, const QDateTime& finish, bool allDay) {
        SchedulerEvent event = View().CreateEvent();
        event.SetCaption(caption);
        event.SetTimes(start, finish);
        event.SetOption(EventOption::AllDay, allDay);
        EXPECT_TRUE(View().Post(event)) << Storage().lastError().toStdString();
    };
    post("Guardia", At(2024, 3, 12, 22), At(2024, 3, 13, 2), false);
    post("Congreso", At(2024, 3, 14), At(2024, 3, 16), true);
    post("Cena", At(2024, 3, 18, 21), At(2024, 3, 19), false);
    agenda->Scheduler->GoToDate(QDate(2024, 3, 13), Mode::Day);
    ClickViewButton(agenda->ActionVistaMes);
    const auto daysOf = [this](const QString& caption) {
        std::vector<int> days;
        for (const QDate& day : agenda->Scheduler->SelectedDays())
            for (const auto& item : area->Items())
                if (item.occurrence.event->Caption() == caption && area->DayRect(day).contains(item.rect.center()))
                    days.push_back(day.day());
        return days;
    };
    EXPECT_EQ(daysOf("Guardia"), std::vector<int>({12, 13}));
    EXPECT_EQ(daysOf("Congreso"), std::vector<int>({14, 15}));
    EXPECT_EQ(daysOf("Cena"), std::vector<int>({18}));
}

// The buttons that lead to the previous and next event sit beside the days, in every view:
// no event's text lies under them.
TEST_F(CalendarView, TheNavigationArrowsCoverNoEvent) {
    for (int hour = 8; hour < 18; ++hour) Post(QString("Cita %1").arg(hour), At(2024, 3, 11, hour));
    for (int hour = 8; hour < 18; ++hour) Post(QString("Cierre %1").arg(hour), At(2024, 3, 15, hour));
    Post("Domingo", At(2024, 3, 17, 10));
    const auto* previous = area->findChild<QToolButton*>("NavigationPrevious");
    const auto* next = area->findChild<QToolButton*>("NavigationNext");
    ASSERT_TRUE(previous && next);
    const struct {
        QAction* view;
        QDate day;
    } views[] = {{agenda->ActionVistaDia, QDate(2024, 3, 11)}, {agenda->ActionVistaSemanaLaboral, QDate(2024, 3, 11)},
                 {agenda->ActionVistaSemana, QDate(2024, 3, 11)}, {agenda->ActionVistaMes, QDate(2024, 3, 11)}};
    for (const auto& v : views) {
        agenda->Scheduler->GoToDate(v.day, Mode::Day);
        ClickViewButton(v.view);
        QApplication::processEvents();
        const auto items = area->Items();
        ASSERT_FALSE(items.empty()) << v.view->objectName().toStdString();
        for (const auto& item : items)
            for (const QToolButton* arrow : {previous, next})
                EXPECT_FALSE(item.rect.intersects(arrow->geometry()))
                    << v.view->objectName().toStdString() << ": " << item.occurrence.event->Caption().toStdString()
                    << " under " << arrow->objectName().toStdString();
    }
}

// A weekly series is one row of the list, listed in each week one of its occurrences ends in.
TEST_F(CalendarView, TheListShowsASeriesInEveryWeekItFallsIn) {
    PostWeekly("Semanal", At(2024, 3, 6, 9), 5);   // 6, 13, 20, 27 March and 3 April
    Post("Suelta", At(2024, 3, 6, 11));
    ClickViewButton(agenda->ActionVistaSemana);
    EXPECT_EQ(ListRows(), QStringList({"Semanal", "Suelta"}));
    QTest::mouseClick(agenda->cxButton2, Qt::LeftButton);
    QTest::mouseClick(agenda->cxButton2, Qt::LeftButton);
    EXPECT_EQ(agenda->LabelTextDate->text(), "18 - 24 marzo 2024");
    EXPECT_EQ(ListRows(), QStringList({"Semanal"}));
    EXPECT_EQ(agenda->cxGridTasksTableView1->FilterText(), "Fin >= 18/3/2024 Y Fin < 25/3/2024 Y Finalizado <> Sí");
    for (int week = 0; week < 3; ++week) QTest::mouseClick(agenda->cxButton2, Qt::LeftButton);
    EXPECT_EQ(agenda->LabelTextDate->text(), "08 - 14 abril 2024");
    EXPECT_EQ(ListRows(), QStringList()) << "after its last occurrence";
    // A series written while the week shows comes in at once.
    PostWeekly("Lunes", At(2024, 3, 4, 8), -1);
    EXPECT_EQ(ListRows(), QStringList({"Lunes"}));
}

// "Exportar" can be used whenever the list shows a row, in the calendar and in the task list,
// and writes those rows.
TEST_F(CalendarView, ExportIsOfferedWhenTheListHasRowsAndWritesThem) {
    QWidget* exportButton = agenda->dxBarDockControl1->widgetForAction(agenda->ActionExportarGrid);
    ASSERT_NE(exportButton, nullptr);
    EXPECT_FALSE(exportButton->isEnabled()) << "nothing listed";
    Post("Llamar a Ruiz", At(2024, 3, 6, 9));
    EXPECT_TRUE(exportButton->isEnabled());
    QTemporaryDir out;
    const QString file = out.filePath("agenda.html");
    SetFileDialogResponder([&](const FileDialogRequest&) { return file; });
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QFile html(file);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(html.readAll()).contains("Llamar a Ruiz"));
    QTest::mouseClick(agenda->cxButton2, Qt::LeftButton);
    EXPECT_FALSE(exportButton->isEnabled()) << "a day without events";

    main->Action("ActionListTareas")->trigger();
    auto* tasks = qobject_cast<TFormScheduler*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_TRUE(tasks);
    EXPECT_TRUE(tasks->dxBarDockControl1->widgetForAction(tasks->ActionExportarGrid)->isEnabled());
}

struct LanguageCase {
    const char* language;
    const char* filterLine;
    const char* dayTitle;   // 6 March 2024 in full
};
const LanguageCase kLanguages[] = {
    {"Deutsch", "Ende >= 06.03.2024 UND Ende < 07.03.2024 UND Abgeschlossen <> Ja", "Mittwoch, 6. März 2024"},
    {"Chinese", "结束 >= 2024/3/6 并且 结束 < 2024/3/7 并且 已结束 <> 是", "2024年3月6日星期三"},
};

class CalendarInLanguage : public CalendarView, public ::testing::WithParamInterface<LanguageCase> {
protected:
    QString Language() const override { return QString::fromUtf8(GetParam().language); }
};

TEST_P(CalendarInLanguage, TheFilterLineAndTheDayTitlesReadInTheProgramsLanguage) {
    const LanguageCase& c = GetParam();
    EXPECT_EQ(agenda->LabelFilterBox->text(), QString::fromUtf8(c.filterLine));
    EXPECT_TRUE(Drawn().contains(QString::fromUtf8(c.dayTitle))) << Drawn().toStdString();
    ClickViewButton(agenda->ActionVistaSemana);
    EXPECT_TRUE(Drawn().contains(QString::fromUtf8(c.dayTitle))) << Drawn().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, CalendarInLanguage, ::testing::ValuesIn(kLanguages));

}  // namespace
