// The agenda window of a program whose server is restarted, or stays away, while the user
// works: every agenda action finds the server again by itself, and one that cannot reach it
// says so in the program's words, keeps what was typed and works once the server is back.
#include "app/agenda/DragEvent.h"
#include "app/agenda/peer/AgendaOnServer.h"
#include "platform/scheduler/SchedulerReminders.h"

#include "app/QtPrinters.h"

#include <QComboBox>
#include <QTableView>

namespace {

const QString kServerAway = QStringLiteral("No se puede conectar con el servidor de base de datos. Compruebe que");

class AgendaServerOutage;

struct AgendaPath {
    const char* name;
    void (*act)(AgendaServerOutage&);
    const char* done;                // what the event's row holds after the action, once
    const char* beforehand = "";     // another user's change first
    const char* question = "";       // asked on the way, answered yes
    bool inEditor = false;           // typed into the editor, which a refused save leaves open
};

class AgendaServerOutage : public AgendaOnServer, public ::testing::WithParamInterface<AgendaPath> {
protected:
    void SetUp() override {
        AgendaOnServer::SetUp();
        if (HasFatalFailure()) return;
        main->show();
        agenda->parentWidget()->resize(1000, 700);
        agenda->Scheduler->GoToDate(QDate(2024, 3, 6), SchedulerControl::ViewMode::Day);
        id = PostVisitWithReminder();
        clockNow = QDateTime(QDate(2024, 3, 6), QTime(11, 50));
        reminders = std::make_unique<SchedulerReminders>(View(), [] { return clockNow; });
        reminders->SetTimer([](qint64) {});
        reminders->Check();
        ASSERT_EQ(reminders->Due().size(), 1u);
        reminderWindow = std::make_unique<TBrimcxSchedulerReminderForm>(nullptr, *reminders);
        reminderWindow->show();
    }
    void TearDown() override {
        reminderWindow.reset();
        reminders.reset();
        AgendaOnServer::TearDown();
    }

public:
    void ClickOnReminder(const char* button) { ClickOnFirstReminder(*reminderWindow, button); }
    // "Visita en obra" typed as the subject in the event's editor, opened from the day view or
    // the task list, then "Guardar y cerrar". The editor left open by a refused save is seen
    // by `refused`, and the same button pressed again.
    void TypeSubjectAndSave(bool fromTaskList) {
        TBrimcxSchedulerEventEditorForm::Runner() = [this](TBrimcxSchedulerEventEditorForm& form) {
            form.show();
            QApplication::setActiveWindow(&form);
            auto* edit = form.findChild<QLineEdit*>("teSubject");
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, "Visita en obra");
            if (beforeSave) beforeSave();
            Click(form, form.dxBarLargeButtonGuardaryCerrar);
            if (form.isVisible() && refused) {
                refused(*edit);
                Click(form, form.dxBarLargeButtonGuardaryCerrar);
            }
            if (form.isVisible()) form.reject();
            return form.result();
        };
        if (fromTaskList) {
            QTableView* list = agenda->cxGridTasks;
            int column = 0;
            while (list->isColumnHidden(column)) ++column;
            const QModelIndex first = list->model()->index(0, column);
            ASSERT_TRUE(first.isValid()) << "the task list shows no event";
            const QPoint at = list->visualRect(first).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        } else {
            QTest::mouseDClick(Area(), Qt::LeftButton, {}, EventRect().center());
        }
    }
    void PressF5() {
        QApplication::setActiveWindow(main.get());
        Area()->setFocus();
        QTest::keyClick(Area(), Qt::Key_F5);
    }
    void Drag(bool lowerEdge) { DragEvent(*agenda, "Visita", 0, 3600, lowerEdge); }
    void ChooseAndDelete() {
        QTest::mouseClick(Area(), Qt::LeftButton, {}, EventRect().center());
        QTest::keyClick(Area(), Qt::Key_Delete);
    }
    SchedulerView* Area() { return static_cast<SchedulerView*>(agenda->Scheduler->ViewArea()); }
    QRect EventRect() {
        for (const auto& item : Area()->Items())
            if (item.occurrence.event->ID == id) return item.rect;
        return {};
    }
    // The event's subject as the day view shows it, or "gone".
    QString ShownCaption() {
        for (const auto& item : Area()->Items())
            if (item.occurrence.event->ID == id) return item.occurrence.event->Caption();
        return QStringLiteral("gone");
    }
    // The event's row as "Asunto|Comienzo|Fin|reminder on|AvisoFecha", or "gone".
    QString Held() {
        const QString row =
            server
                .client("plandora", QString("SELECT CONCAT_WS('|', Asunto, SUBSTRING(Comienzo, 12, 5), "
                                            "SUBSTRING(Fin, 12, 5), Opciones & 4, SUBSTRING(AvisoFecha, 12, 5)) "
                                            "FROM EVENTOS WHERE ID_EVENTOS = %1")
                                        .arg(id))
                .out.trimmed();
        return row.isEmpty() ? QStringLiteral("gone") : row;
    }
    QStringList Said(const QString& question) {
        QStringList said = shown;
        said.removeAll(question);
        return said;
    }

    qint64 id = 0;
    std::unique_ptr<SchedulerReminders> reminders;
    std::unique_ptr<TBrimcxSchedulerReminderForm> reminderWindow;
    std::function<void()> beforeSave;
    std::function<void(QLineEdit& subject)> refused;
};

// Snoozed for 5 minutes at 11:50, the reminder rings at 11:55.
const AgendaPath kPaths[] = {
    {"F5", [](AgendaServerOutage& t) { t.PressF5(); }, "Visita al cliente|12:00|13:00|4|11:45",
     "UPDATE EVENTOS SET Asunto = 'Visita al cliente'"},
    {"Drag", [](AgendaServerOutage& t) { t.Drag(false); }, "Visita|13:00|14:00|4|12:45"},
    {"Resize", [](AgendaServerOutage& t) { t.Drag(true); }, "Visita|12:00|14:00|4|11:45"},
    {"Delete", [](AgendaServerOutage& t) { t.ChooseAndDelete(); }, "gone", "", "¿Desea eliminar esta actividad?"},
    {"Dismiss", [](AgendaServerOutage& t) { t.ClickOnReminder("btnDismiss"); }, "Visita|12:00|13:00|0|11:45"},
    {"Snooze",
     [](AgendaServerOutage& t) {
         t.reminderWindow->findChild<QComboBox*>("cbSnoozeTime")->setCurrentIndex(0);
         t.ClickOnReminder("btnSnooze");
     },
     "Visita|12:00|13:00|4|11:55"},
    {"EditorSave", [](AgendaServerOutage& t) { t.TypeSubjectAndSave(false); }, "Visita en obra|12:00|13:00|4|11:45", "", "",
     true},
    {"TaskList", [](AgendaServerOutage& t) { t.TypeSubjectAndSave(true); }, "Visita en obra|12:00|13:00|4|11:45", "", "",
     true},
};

// A restart before the action: nothing said, the action done once.
TEST_P(AgendaServerOutage, AfterARestartTheActionIsDoneOnceAndNothingSaid) {
    const AgendaPath* path = &GetParam();
    if (*path->beforehand) {
        ASSERT_EQ(server.client("plandora", path->beforehand).exitCode, 0);
    }
    server.halt();
    ASSERT_TRUE(server.resume()) << server.error().toStdString();
    path->act(*this);
    EXPECT_EQ(Said(path->question), QStringList());
    EXPECT_EQ(Held(), path->done);
    EXPECT_EQ(ShownCaption(), QString(path->done).section(u'|', 0, 0)) << "the window shows what the server holds";
}

// A server that stays away: one message in the program's words, what the window showed
// and what was typed kept; once it is back, the same action is done once.
TEST_P(AgendaServerOutage, WhileTheServerIsAwayTheActionIsRefusedOnceAndWorksWhenItIsBack) {
    const AgendaPath* path = &GetParam();
    if (*path->beforehand) {
        ASSERT_EQ(server.client("plandora", path->beforehand).exitCode, 0);
    }
    const auto expectOneMessage = [&] {
        const QStringList said = Said(path->question);
        ASSERT_EQ(said.size(), 1) << said.join("\n").toStdString();
        EXPECT_TRUE(said[0].startsWith(kServerAway)) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains("[Server]")) << said[0].toStdString();
        EXPECT_FALSE(shownDetails[shown.lastIndexOf(said[0])].isEmpty()) << "the driver's words behind the details button";
        EXPECT_FALSE(said[0].contains("MySQL") || said[0].contains("MariaDB") || said[0].contains("server on"))
            << "and never in the text: " << said[0].toStdString();
    };
    if (path->inEditor) {
        beforeSave = [this] { server.halt(); };
        refused = [&](QLineEdit& subject) {
            expectOneMessage();
            EXPECT_EQ(subject.text(), "Visita en obra") << "what was typed stays";
            ASSERT_TRUE(server.resume()) << server.error().toStdString();
        };
        path->act(*this);
    } else {
        server.halt();
        path->act(*this);
        expectOneMessage();
        EXPECT_FALSE(EventRect().isEmpty()) << "the window still shows the event";
        ASSERT_TRUE(server.resume()) << server.error().toStdString();
        path->act(*this);
    }
    expectOneMessage();
    EXPECT_EQ(Held(), path->done);
    EXPECT_EQ(ShownCaption(), QString(path->done).section(u'|', 0, 0)) << "the window shows what the server holds";
}

INSTANTIATE_TEST_SUITE_P(AgendaPaths, AgendaServerOutage, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
