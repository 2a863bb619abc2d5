// An activity's colour changed in its list, with the mouse, in Catalan: the sqlite3 tool reads
// every language's ACTIVIDADES rows and every event before and after, and the agenda shows
// the same activity on the activity's events in every language.
#include "app/shell/BuiltInstallation.h"
#include "app/masterdata/WhileModal.h"
#include "agenda/UnitBrimScheduler.h"
#include "agenda/UnitBrimcxSchedulerEventEditorForm.h"
#include "masterdata/UnitBrimDBFormActividades.h"
#include "peers/RunProgram.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/data/Connection.h"
#include "platform/editors/DataEditors.h"
#include "platform/grid/GridView.h"
#include "platform/scheduler/EventStorage.h"
#include "shell/StoredColor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

constexpr qint64 kMeeting = 14772545;   // "Reunió", number 2, in every language
constexpr qint64 kCall = 42495;         // "Trucada", number 1

class ActivityColour : public ::testing::Test, protected BuiltInstallation {
protected:
    void TearDown() override {
        scheduler.reset();
        FormScheduler = nullptr;
    }
    QStringList Rows(const QString& sql) {
        const ProgramResult r = runProgram("sqlite3", {"-batch", folder.dataFile("DB.mdb"), sql});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out.trimmed().split(u'\n');
    }
    void Run(const QString& sql) {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
    }
    // What the agenda's "Etiqueta" shows for the event, in the language now in use.
    QString LabelOf(qint64 id) {
        const SchedulerEvent* event = scheduler->cxSchedulerDBStorage1->Storage().GetEventByID(id);
        if (!event) return "<no event>";
        const QColor color = scheduler->Scheduler->LabelColorOf(*event);
        for (const auto& label : scheduler->Scheduler->Labels)
            if (color.isValid() && label.color == color) return label.caption;
        return scheduler->Scheduler->Labels.front().caption;
    }
    // Clicks the row whose Nombre is `name`, then the list's button of `action`.
    void ClickRowThen(TBrimDBFormList& list, const QString& name, QAction* action) {
        GridView* grid = list.cxGrid1DBTableView1;
        const int column = grid->ColumnOfField("Nombre");
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const QModelIndex cell = grid->model()->index(row, column);
            if (cell.data().toString() != name) continue;
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
            for (QToolButton* button : list.findChildren<QToolButton*>())
                if (button->defaultAction() == action && button->isVisible()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            action->trigger();   // reached through the ribbon when the list shows no button
            return;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    }
    void ChooseColour(TBrimDBFormActividades& form, const QColor& colour) {
        const auto previous = DbColorBox::SetColorChooser([colour](QWidget*, const QColor&) { return colour; });
        QTest::mouseClick(form.cxDBColorComboBoxColor->Button(), Qt::LeftButton);
        DbColorBox::SetColorChooser(previous);
    }
    std::unique_ptr<TFormScheduler> scheduler;
};

TEST_F(ActivityColour, ANewColourKeepsEveryEventOfTheActivityInItInEveryLanguage) {
    Run(QString("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Color, Opciones, Estado) VALUES "
                "('Reunió de vendes', '2024-03-06 09:00:00', '2024-03-06 10:00:00', 0, %1, 2, 0), "
                "('Reunió setmanal', '2024-03-04 11:00:00', '2024-03-04 12:00:00', 1, %1, 2, 0), "
                "('Trucada a Ruiz', '2024-03-06 12:00:00', '2024-03-06 12:30:00', 0, %2, 2, 0), "
                "('Sense activitat', '2024-03-06 13:00:00', '2024-03-06 14:00:00', 0, NULL, 2, 0)")
            .arg(kMeeting)
            .arg(kCall));
    Start("Català");
    scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
    FormScheduler = scheduler.get();
    const QStringList ids = Rows("SELECT ID_EVENTOS FROM EVENTOS ORDER BY ID_EVENTOS");
    ASSERT_EQ(ids.size(), 4);
    const qint64 meeting = ids[0].toLongLong(), weekly = ids[1].toLongLong(), call = ids[2].toLongLong();
    EXPECT_EQ(LabelOf(meeting), QString::fromUtf8("Reunió"));

    const QString everyEvent = "SELECT * FROM EVENTOS ORDER BY ID_EVENTOS";
    const QString everyActivity = "SELECT ID_ACTIVIDADES, ID_IDIOMAS, Nombre, Color FROM ACTIVIDADES "
                                  "ORDER BY ID_ACTIVIDADES, ID_IDIOMAS";
    const QStringList eventsBefore = Rows(everyEvent), activitiesBefore = Rows(everyActivity);
    main->Action("ActionListActividades")->trigger();
    auto* list = qobject_cast<TBrimDBFormList*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(list, nullptr);
    const QColor purple(0x80, 0x20, 0x90);
    const qint64 stored = StoredFromColor(purple);
    WhileModal<TBrimDBFormActividades>([&] { ClickRowThen(*list, QString::fromUtf8("Reunió"), list->DataSetEdit1); },
           [&](TBrimDBFormActividades& form) {
               ChooseColour(form, purple);
               QTest::mouseClick(form.ButtonAceptar, Qt::LeftButton);
               EXPECT_FALSE(form.isVisible());
           });

    // Every language's row of activity 2 takes the colour, and no other row changes.
    QStringList activitiesExpected;
    for (const QString& row : activitiesBefore)
        activitiesExpected << (row.startsWith("2|") ? row.section(u'|', 0, 2) + u'|' + QString::number(stored) : row);
    EXPECT_EQ(Rows(everyActivity), activitiesExpected);
    // The activity's events take it, pattern included; every other column of every event stays.
    QStringList eventsExpected;
    for (const QString& row : eventsBefore) eventsExpected << QString(row).replace(QString::number(kMeeting), QString::number(stored));
    EXPECT_EQ(Rows(everyEvent), eventsExpected);
    EXPECT_EQ(Rows(QString("SELECT COUNT(*) FROM EVENTOS WHERE Color = %1").arg(stored)), QStringList{"2"});

    // The open agenda shows the same activity on them, in Catalan and in English.
    EXPECT_EQ(LabelOf(meeting), QString::fromUtf8("Reunió"));
    EXPECT_EQ(LabelOf(weekly), QString::fromUtf8("Reunió"));
    EXPECT_EQ(LabelOf(call), "Trucada");
    main->SetLanguage("English");
    EXPECT_EQ(LabelOf(meeting), "Meeting");
    EXPECT_EQ(LabelOf(call), "Call");
    main->SetLanguage(QString::fromUtf8("Català"));

    // Another activity's colour would mix two activities' events: it is refused, named, and
    // the form stays with the colour chosen until the user picks another or cancels.
    folder.messages.clear();
    const MessageDlgResponder recording = SetMessageDlgResponder({});
    SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        if (request.buttons != MsgButtons::Ok) return int(mrNo);   // leaving drops the change
        return recording(request);
    });
    WhileModal<TBrimDBFormActividades>([&] { ClickRowThen(*list, "Trucada", list->DataSetEdit1); }, [&](TBrimDBFormActividades& form) {
        ChooseColour(form, purple);
        QTest::mouseClick(form.ButtonAceptar, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.cxDBColorComboBoxColor->EditValue().toLongLong(), stored);
    });
    SetMessageDlgResponder(recording);
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_TRUE(folder.messages[0].text.contains(QString::fromUtf8("'Reunió'"))) << folder.messages[0].text.toStdString();
    EXPECT_EQ(Rows(everyActivity), activitiesExpected);
    EXPECT_EQ(Rows(everyEvent), eventsExpected);
}

// With the agenda open, "Reunió" is copied as "Reunió externa" in its list, in Catalan: the
// copy keeps no colour, Reunió's is refused by name, and with a colour of its own the event
// editor offers it; an event saved with it is stored with that colour and shows it, while
// Reunió's other events stay Reunió.
TEST_F(ActivityColour, ACopiedActivityIsOneOfItsOwnForTheEventsSavedWithIt) {
    Run(QString("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Color, Opciones, Estado) VALUES "
                "('Reunió de vendes', '2024-03-06 09:00:00', '2024-03-06 10:00:00', 0, %1, 2, 0), "
                "('Visita a Ruiz', '2024-03-07 09:00:00', '2024-03-07 10:00:00', 0, %1, 2, 0)")
            .arg(kMeeting));
    Start("Català");
    scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
    FormScheduler = scheduler.get();
    const QStringList ids = Rows("SELECT ID_EVENTOS FROM EVENTOS ORDER BY ID_EVENTOS");
    ASSERT_EQ(ids.size(), 2);
    const qint64 sales = ids[0].toLongLong(), visit = ids[1].toLongLong();

    main->Action("ActionListActividades")->trigger();
    auto* list = qobject_cast<TBrimDBFormList*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(list, nullptr);
    const QColor teal(0x10, 0x80, 0x80);
    const qint64 own = StoredFromColor(teal);
    folder.messages.clear();
    WhileModal<TBrimDBFormActividades>([&] { ClickRowThen(*list, QString::fromUtf8("Reunió"), list->DataSetCopy); },
                                       [&](TBrimDBFormActividades& form) {
                                           EXPECT_TRUE(form.cxDBColorComboBoxColor->EditValue().isNull());
                                           QApplication::setActiveWindow(&form);
                                           QTest::mouseClick(form.cxDBTextEditNombre->Control(), Qt::LeftButton);
                                           QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
                                           QTest::keyClicks(QApplication::focusWidget(), "Reunio externa");
                                           ChooseColour(form, ColorFromStored(kMeeting));
                                           QTest::mouseClick(form.ButtonAceptar, Qt::LeftButton);
                                           ASSERT_TRUE(form.isVisible()) << "Reunió's colour";
                                           ChooseColour(form, teal);
                                           QTest::mouseClick(form.ButtonAceptar, Qt::LeftButton);
                                           EXPECT_FALSE(form.isVisible());
                                       });
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_TRUE(folder.messages[0].text.contains(QString::fromUtf8("'Reunió'"))) << folder.messages[0].text.toStdString();
    EXPECT_EQ(Rows("SELECT ID_IDIOMAS, Nombre, Color FROM ACTIVIDADES WHERE Nombre = 'Reunio externa'"),
              QStringList{"CA|Reunio externa|" + QString::number(own)});

    // The event editor lists the copy; picked with the keys and saved, the event is the copy's.
    TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) {
        form.show();
        QApplication::setActiveWindow(&form);
        QComboBox* box = form.brimicbLabel;
        EXPECT_GE(box->findText("Reunio externa"), 0);
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget(),
                        Qt::Key_Escape);
        for (int i = 0; i < box->count() && box->currentText() != "Reunio externa"; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_TRUE(form.OK());
        return form.result();
    };
    const SchedulerEvent* event = scheduler->cxSchedulerDBStorage1->Storage().GetEventByID(visit);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(TBrimcxSchedulerEventEditorForm::EditEvent(scheduler->Scheduler, *scheduler->cxSchedulerDBStorage1,
                                                           {event, event->Type(), -1, event->Start(), event->Finish()}));
    TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) { return form.exec(); };
    EXPECT_EQ(Rows(QString("SELECT Color FROM EVENTOS WHERE ID_EVENTOS = %1").arg(visit)), QStringList{QString::number(own)});
    EXPECT_EQ(LabelOf(visit), "Reunio externa");
    EXPECT_EQ(LabelOf(sales), QString::fromUtf8("Reunió"));
}

}  // namespace
