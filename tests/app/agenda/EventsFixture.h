/*
 * Builds a gtest fixture on BuiltInstallation. SetUp sets a Spanish locale and an agenda clock
 * fixed at 10:00 on 6 March 2024, starts the installation and seeds four contacts. It then runs
 * the BeforeWindows hook, creates the main-role TFormScheduler and opens one calendar window whose
 * storage view the helpers use. Message dialogs go to a responder that records each text and its
 * details and returns `answer`. Edit replaces the editor form's static Runner so a test step acts
 * in the form in place of a person. TearDown restores the responder, runner, clock and locale so
 * the next test starts from the defaults.
 */
#pragma once
// An installation with the hidden agenda window and one "Calendario" window open, and
// the event editor run by a step of the test instead of a person.
#include "app/agenda/EventTimes.h"
#include "app/shell/BuiltInstallation.h"
#include "shell/MessageDlg.h"
#include "agenda/UnitBrimScheduler.h"
#include "agenda/UnitBrimcxSchedulerEventEditorForm.h"
#include "platform/data/Connection.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/WallTime.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

class EventsFixture : public ::testing::Test, protected BuiltInstallation {
protected:
    using Step = std::function<void(TBrimcxSchedulerEventEditorForm&)>;

    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        // Every "now" the agenda reads comes from this clock, so day filters and new events do not
        // depend on the real date.
        TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(10, 0)); };
        Start(Language());
        // The doubled quote is SQL escaping, so contact 3 is stored as O'Brien; all four rows
        // exist before any window is built and reads them.
        Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (1, 'Talleres Ruiz'), (2, 'Ana Gil'), "
                "(3, 'O''Brien'), (4, 'Obras Gil')");
        BeforeWindows();
        // A fatal assertion inside BeforeWindows only leaves that function, so SetUp checks here
        // and builds no windows over a half-prepared installation.
        if (HasFatalFailure()) return;
        scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
        FormScheduler = scheduler.get();
        main->Action("ActionListCalendario")->trigger();
        // `agenda` is the window the calendar action opened, not `scheduler`; View, Storage and
        // Edit all work through it, and ASSERT_TRUE ends SetUp when no agenda became the active
        // subwindow.
        agenda = qobject_cast<TFormScheduler*>(main->MdiArea()->activeSubWindow()->widget());
        ASSERT_TRUE(agenda);
        // The former responder is kept for TearDown; `shown` and `shownDetails` grow for the whole
        // test and are never cleared.
        previousResponder = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            shown << request.text;
            shownDetails << request.details;
            return answer;
        });
    }
    void TearDown() override {
        SetMessageDlgResponder(previousResponder);
        // Edit leaves its runner installed, still holding a reference to a step that no longer
        // exists; the modal exec is put back here so the next test does not reach it.
        TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) { return form.exec(); };
        scheduler.reset();
        TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
        QLocale::setDefault(QLocale::c());
    }

    // Subclasses return another name to start the installation in a different language.
    virtual QString Language() const { return QStringLiteral("Español"); }
    // Where a test puts the agenda's events elsewhere before its windows read them.
    virtual void BeforeWindows() {}

    EventStorageView& View() { return *agenda->cxSchedulerDBStorage1; }
    EventStorage& Storage() { return View().Storage(); }
    // Each call opens its own connection to the data file; ASSERT_TRUE here returns only from
    // Execute, so the calling test goes on after a failed statement.
    void Execute(const QString& sql) {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
    }
    // EXPECT_TRUE is used because ASSERT cannot return a value; after a failed open the query
    // still runs and its result is returned.
    QVariant Scalar(const QString& sql) {
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        return db.scalar(sql);
    }
    // The column and id are spliced into the text: Stored("Asunto", 5) runs SELECT Asunto FROM
    // EVENTOS WHERE ID_EVENTOS = 5.
    QVariant Stored(const char* column, qint64 id) {
        return Scalar(QString("SELECT %1 FROM EVENTOS WHERE ID_EVENTOS = %2").arg(column).arg(id));
    }
    qint64 LastEventId() { return Scalar("SELECT MAX(ID_EVENTOS) FROM EVENTOS").toLongLong(); }

    // Posts a one-hour event; with `daily` it becomes a Pattern with a default RecurrenceInfo. The
    // id is read from the event after Post, so it means something only when Post succeeded.
    qint64 Post(const QString& caption, const QDateTime& start, bool daily = false) {
        SchedulerEvent event = View().CreateEvent();
        event.SetCaption(caption);
        event.SetTimes(start, start.addSecs(3600));
        if (daily) {
            event.SetType(EventType::Pattern);
            event.SetRecurrence(RecurrenceInfo());
        }
        EXPECT_TRUE(View().Post(event)) << Storage().lastError().toStdString();
        return event.ID;
    }
    // Runs the editor on `occurrence`; `step` acts in the shown window, which is
    // cancelled afterwards unless the step closed it, dropping what the step changed (No
    // to the close question, which the step's messages do not list). True when something
    // was stored.
    bool Edit(const EventOccurrence& occurrence, const Step& step) {
        // The runner captures `step` by reference, so it is valid only during the EditEvent call
        // below; only TearDown replaces it afterwards.
        TBrimcxSchedulerEventEditorForm::Runner() = [&step](TBrimcxSchedulerEventEditorForm& form) {
            form.show();
            step(form);
            if (form.isVisible()) {
                // The test's responder is swapped out only around reject and restored right after,
                // so later messages in the same test reach it again.
                const MessageDlgResponder kept = SetMessageDlgResponder([](const MessageDlgRequest&) { return int(mrNo); });
                form.reject();
                SetMessageDlgResponder(kept);
            }
            // result() reports whether the step or the cancel accepted or rejected the form; Edit
            // returns EditEvent's own answer, not this value.
            return form.result();
        };
        return TBrimcxSchedulerEventEditorForm::EditEvent(agenda->Scheduler, View(), occurrence);
    }
    bool EditStored(qint64 id, const Step& step) {
        const SchedulerEvent* event = Storage().GetEventByID(id);
        EXPECT_TRUE(event);
        // The occurrence names the stored event itself, with its own type, index -1 and its own
        // start and finish.
        return Edit({event, event->Type(), -1, event->Start(), event->Finish()}, step);
    }
    bool EditNew(const QString& caption, const Step& step) {
        SchedulerEvent event = View().CreateEvent();
        event.SetCaption(caption);
        event.SetTimes(At(2024, 3, 6, 12), At(2024, 3, 6, 13));
        // The event lives on this stack frame only and is created but never posted; the editor
        // gets it as type None at 12:00 to 13:00 on the fixed day.
        return Edit({&event, EventType::None, -1, event.Start(), event.Finish()}, step);
    }
    // The occurrence of a daily pattern on `day`.
    EventOccurrence OccurrenceOn(qint64 patternId, QDate day) {
        const SchedulerEvent* pattern = Storage().GetEventByID(patternId);
        // Occurrences are listed for the half-open day [day, day+1) and matched by pointer to the
        // stored pattern; when none matches, a failure is recorded and an empty occurrence
        // returned.
        for (const EventOccurrence& o : Storage().Occurrences(WallTime(day), WallTime(day.addDays(1))))
            if (o.event == pattern) return o;
        ADD_FAILURE() << "no occurrence";
        return {};
    }
    static QLineEdit* DateLine(TBrimcxSchedulerEventEditorForm& form, const char* name) {
        auto* editor = form.findChild<TypedDateEdit*>(name);
        EXPECT_TRUE(editor) << name;
        return editor ? editor->Line() : nullptr;
    }
    // Over what the date editor shows, as a user selects it and types.
    static void TypeDate(TBrimcxSchedulerEventEditorForm& form, const char* name, const QString& text) {
        QLineEdit* line = DateLine(form, name);
        if (!line) return;
        line->setFocus();
        // Ctrl+A selects the shown text and Delete removes it, so the typed text replaces it
        // instead of being inserted into it.
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, text);
    }
    // Clicks the action's button, or picks it from the menu of the button holding it.
    static void Click(TBrimcxSchedulerEventEditorForm& form, QAction* action) {
        for (QToolButton* button : form.findChildren<QToolButton*>()) {
            // Buttons are checked in findChildren order. A visible button whose default action is
            // `action` gets a real mouse click. Otherwise the first visible, enabled button whose
            // menu lists the action has it triggered directly, since no menu is opened.
            if (!button->isVisible()) continue;
            if (button->defaultAction() == action) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
            if (button->menu() && button->menu()->actions().contains(action) && button->isEnabled()) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no button for " << action->objectName().toStdString();
    }

    std::unique_ptr<TFormScheduler> scheduler;
    TFormScheduler* agenda = nullptr;
    // The text of each message dialog in the order shown, for the whole test.
    QStringList shown;
    QStringList shownDetails;   // the details each message carried
    // Returned for every message dialog; tests set it before the action that asks.
    int answer = mrYes;
    MessageDlgResponder previousResponder;
};
