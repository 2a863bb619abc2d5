// Every caption of the main windows shows whole in each of the seven languages: no
// button, label, group title, ribbon command or column header is narrower (or lower)
// than its text needs, on the X server's own fonts.
#include "app/shell/BuiltInstallation.h"
#include "Captions.h"
#include "agenda/UnitBrimScheduler.h"
#include "agenda/UnitBrimcxSchedulerRecurrenceEventEditorForm.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "notes/UnitBrimNotesMain.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerGridConnection.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/scheduler/WallTime.h"
#include "platform/shell/Ribbon.h"
#include "Settle.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QWidget* Shown(QWidget& window) {
    window.show();
    Settle(60);
    return &window;
}

struct LanguageCase { const char* language; const char* locale; };
constexpr LanguageCase kLanguages[] = {
    {"Español", "es_ES"}, {"English", "en_US"}, {"Català", "ca_ES"}, {"Deutsch", "de_DE"},
    {"Français", "fr_FR"}, {"Chinese", "zh_CN"}, {"Japanese", "ja_JP"},
};

TEST(CaptionsFit, MainWindowsInEveryLanguage) {
    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(9, 50)); };
    for (const LanguageCase& c : kLanguages) {
        const QString language = QString::fromUtf8(c.language);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        BuiltInstallation installation;
        // Under the skin a new installation starts with: its padding is what cut captions.
        EXPECT_TRUE(QFile::copy(QStringLiteral(PLANDORA_SOURCE_DIR "/app/skins/Azul.qss"), installation.folder.dataFile("Azul.qss")));
        installation.folder.setConfiguration("Apariencia", "Azul");
        installation.Start(language);
        TFormMain& main = *installation.main;
        ASSERT_EQ(main.SkinName, "Azul");
        main.resize(1280, 800);
        main.show();
        TFormScheduler agenda(nullptr, TFormScheduler::Role::Main);
        FormScheduler = &agenda;
        EventStorageView& view = *agenda.cxSchedulerDBStorage1;

        // The main ribbon, one tab after the other.
        for (RibbonTab* tab : main.RibbonMain()->Tabs()) {
            if (!main.RibbonMain()->IsTabVisible(tab)) continue;
            main.RibbonMain()->SetActiveTab(tab);
            Settle(30);
            EXPECT_EQ(ClippedCaptions(*main.RibbonMain()), "") << c.language << " ribbon " << qPrintable(tab->objectName());
        }

        // The task list, with an all-day event and a timed one.
        SchedulerEvent timed = view.CreateEvent();
        timed.SetCaption(QStringLiteral("Llamada a Ruiz"));
        timed.SetTimes(WallTime(QDate(2024, 3, 6), QTime(10, 0)), WallTime(QDate(2024, 3, 6), QTime(11, 0)));
        timed.SetOption(EventOption::Reminder, true);
        timed.setValue(SchedulerField::ReminderMinutesBeforeStart, 15);
        ASSERT_TRUE(view.Post(timed));
        main.ActionListTareasExecute();
        Settle(60);
        QMdiSubWindow* tasks = main.MdiArea()->activeSubWindow();
        ASSERT_TRUE(tasks);
        EXPECT_EQ(ClippedCaptions(*tasks->widget()), "") << c.language << " task list";
        // Its dates show whole, with their times.
        auto* taskList = qobject_cast<TFormScheduler*>(tasks->widget());
        ASSERT_TRUE(taskList);
        QTableView* grid = taskList->cxGridTasks;
        ASSERT_GE(grid->model()->rowCount(), 1) << c.language;
        for (int column : {TaskColumn::Start, TaskColumn::Finish}) {
            const QString date = grid->model()->index(0, column).data().toString();
            EXPECT_TRUE(date.contains(u':')) << c.language << " " << qPrintable(date);
            const int needs = grid->fontMetrics().horizontalAdvance(date) + 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
            EXPECT_LE(needs, grid->columnWidth(column)) << c.language << " " << qPrintable(date);
        }

        // The recurrence editor over a monthly meeting.
        SchedulerEvent meeting = view.CreateEvent();
        meeting.SetTimes(WallTime(QDate(2024, 3, 29), QTime(10, 0)), WallTime(QDate(2024, 3, 29), QTime(11, 30)));
        RecurrenceInfo monthly;
        monthly.Recurrence = RecurrenceInfo::Monthly;
        monthly.Start = QDate(2024, 3, 29);
        meeting.SetType(EventType::Pattern);
        meeting.SetRecurrence(monthly);
        {
            TBrimcxSchedulerRecurrenceEventEditorForm editor(&main, meeting);
            Shown(editor);
            // Each pattern's own row of captions, as a click on the pattern shows it.
            for (const char* pattern : {"rbDaily", "rbWeekly", "rbMonthly", "rbYearly"}) {
                auto* choice = editor.findChild<QRadioButton*>(QString::fromLatin1(pattern));
                ASSERT_NE(choice, nullptr) << pattern;
                QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(8, choice->height() / 2));
                Settle(30);
                EXPECT_EQ(ClippedCaptions(editor), "") << c.language << " recurrence editor " << pattern;
            }
        }

        // The reminder window for the call that is due.
        Settle(50);   // reminders are checked once the program is idle
        TBrimcxSchedulerReminderForm* reminders = TBrimcxSchedulerReminderForm::Current();
        ASSERT_NE(reminders, nullptr) << c.language;
        EXPECT_EQ(ClippedCaptions(*Shown(*reminders)), "") << c.language << " reminder window";
        delete reminders;

        // The notepad with its ribbon.
        TFormBrimNotesMain notepad(&main, true, [&main](QWidget* form) { main.TranslateForm(form); });
        EXPECT_EQ(ClippedCaptions(*Shown(notepad)), "") << c.language << " notepad";

        FormScheduler = nullptr;
    }
    QLocale::setDefault(QLocale::c());
    TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
}

}  // namespace
