#pragma once
// The agenda of a program whose database is on a MariaDB server the test starts: user B in
// the agenda window and its event editor, user A through the events' store on a connection
// of its own, each with the copy of the events it read last. The mariadb client tells what
// the server holds.
#include "app/agenda/EventsFixture.h"
#include "agenda/EventCustomFields.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "peers/PlandoraOnMariaDb.h"
#include "platform/data/Dataset.h"
#include "platform/scheduler/SchedulerView.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

// The refusal of a save over another user's change, with what the changed fields hold now.
inline QString OtherUserChanged(const QStringList& heldNow) {
    return QStringLiteral("Otro usuario ha modificado el registro mientras usted lo editaba. Ahora contiene:\n\n") +
           heldNow.join(u'\n') +
           QStringLiteral("\n\nSi vuelve a guardar, lo que usted ha escrito sustituirá estos valores.");
}

class AgendaOnServer : public EventsFixture {
protected:
    void BeforeWindows() override {
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        QString error;
        ASSERT_TRUE(CreatePlandoraDatabase(server, "plandora", error)) << error.toStdString();
        for (Connection* connection : {&connectionA, &connectionB})
            ASSERT_TRUE(connection->open(server.connectionString("plandora"))) << connection->lastError().toStdString();
        ownConnection = dataModule->QueryCalendario->connection();
        dataModule->QueryCalendario->setConnection(&connectionB);
        eventsA.setConnection(&connectionA);
        eventsA.setSql("SELECT * FROM EVENTOS");
        // A's program declares the fields every installation's store has, its modification stamp among them.
        for (const QString& field : EventCustomFields()) ASSERT_TRUE(EventStorage::Of(eventsA).AddCustomField(field));
        viewA = std::make_unique<EventStorageView>(EventStorage::Of(eventsA));
    }
    void SetUp() override {
        EventsFixture::SetUp();
        if (HasFatalFailure()) return;
        clockNow = QDateTime(QDate(2024, 3, 6), QTime(9, 0));
        TFormScheduler::Clock() = [] { return clockNow; };
    }
    void TearDown() override {
        delete TBrimcxSchedulerReminderForm::Current();
        main->MdiArea()->closeAllSubWindows();
        EventsFixture::TearDown();
        if (ownConnection) dataModule->QueryCalendario->setConnection(ownConnection);
    }
    QString OnServer(qint64 id, const char* columns) {
        return server.client("plandora", QString("SELECT %1 FROM EVENTOS WHERE ID_EVENTOS = %2").arg(columns).arg(id))
            .out.trimmed();
    }
    // A writes `value` into `field` of its copy of the event, read a while ago.
    void AChanges(qint64 id, int field, const QVariant& value) {
        SchedulerEvent event = *viewA->Storage().GetEventByID(id);
        event.setValue(field, value);
        ASSERT_TRUE(viewA->Post(event)) << viewA->Storage().lastError().toStdString();
    }
    // B types into a line of its editor, open on the event as its window read it, and saves;
    // true when the editor closed.
    bool BTypes(qint64 id, const char* line, const QString& text, bool saveTwice = false) {
        bool closed = false;
        EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            QApplication::setActiveWindow(&form);
            auto* edit = form.findChild<QLineEdit*>(line);
            ASSERT_TRUE(edit) << line;
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, text);
            Click(form, form.dxBarLargeButtonGuardaryCerrar);
            if (saveTwice && form.isVisible()) Click(form, form.dxBarLargeButtonGuardaryCerrar);
            closed = !form.isVisible();
        });
        return closed;
    }
    // "Visita" today from 12:00 to 13:00, its reminder 15 minutes before, stored by B.
    qint64 PostVisitWithReminder() {
        SchedulerEvent event = View().CreateEvent();
        event.SetCaption("Visita");
        event.SetTimes(At(2024, 3, 6, 12), At(2024, 3, 6, 13));
        event.SetOption(EventOption::Reminder, true);
        event.setValue(SchedulerField::ReminderMinutesBeforeStart, 15);
        EXPECT_TRUE(View().Post(event)) << Storage().lastError().toStdString();
        return event.ID;
    }
    // The reminder window's button, on the first reminder chosen in its list.
    static void ClickOnFirstReminder(TBrimcxSchedulerReminderForm& window, const char* button) {
        QTableView* list = window.lvItems;
        ASSERT_GT(list->model()->rowCount(), 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QTest::mouseClick(window.findChild<QPushButton*>(button), Qt::LeftButton);
    }
    QStringList CaptionsShown(TFormScheduler& window) {
        QStringList captions;
        for (const auto& item : static_cast<SchedulerView*>(window.Scheduler->ViewArea())->Items())
            captions << item.occurrence.event->Caption();
        return captions;
    }

    static inline QDateTime clockNow;
    MariaDbServer server;
    Connection connectionA, connectionB;
    Connection* ownConnection = nullptr;
    Dataset eventsA;
    std::unique_ptr<EventStorageView> viewA;
};

