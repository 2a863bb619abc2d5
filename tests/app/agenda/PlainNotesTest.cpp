// Notes another program stored as plain text alone (Mensaje, with MensajeTXT empty) through
// the agenda's writes: snoozing, "Descartar todo" and saving from the event editor. The
// sqlite3 tool reads every column of every event before and after each step: a step changes
// only the columns it is about, and the notes stay as they were unless the user edits them.
#include "app/agenda/EventsFixture.h"

#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "peers/RunProgram.h"
#include "platform/richtext/RtfReader.h"
#include "platform/scheduler/SchedulerReminders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>

#include <map>
#include <set>

namespace {

using Rows = std::map<qint64, QJsonObject>;
using Columns = std::set<QString>;

// The columns of a reminder, and the stamp every write through the agenda leaves.
const Columns kReminderColumns = {"Opciones", "AvisoFecha", "RecurrenciaInfo", "LastModificationTime"};

class PlainNotes : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        if (HasFatalFailure()) return;
        scheduler->Reminders->SetTimer([](qint64) {});
    }
    void TearDown() override {
        delete TBrimcxSchedulerReminderForm::Current();
        EventsFixture::TearDown();
    }

    qint64 PostReminding(const QString& caption, const QDateTime& start, int minutes, bool daily = false) {
        SchedulerEvent event = View().CreateEvent();
        event.SetCaption(caption);
        event.SetTimes(start, start.addSecs(1800));
        event.SetOption(EventOption::Reminder, minutes > 0);
        event.setValue(SchedulerField::ReminderMinutesBeforeStart, minutes);
        if (daily) {
            event.SetType(EventType::Pattern);
            event.SetRecurrence(RecurrenceInfo());
        }
        EXPECT_TRUE(View().Post(event)) << Storage().lastError().toStdString();
        return event.ID;
    }

    // Every column of every event as the sqlite3 tool reads it.
    Rows Read() {
        const ProgramResult r = runProgram("sqlite3", {"-json", folder.dataFile("DB.mdb"),
                                                       "SELECT * FROM EVENTOS ORDER BY ID_EVENTOS"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        Rows rows;
        for (const QJsonValue& row : QJsonDocument::fromJson(r.out.toUtf8()).array())
            rows[row.toObject().value("ID_EVENTOS").toInteger()] = row.toObject();
        return rows;
    }
    static Columns Changed(const QJsonObject& before, const QJsonObject& after) {
        Columns changed;
        for (auto it = before.begin(); it != before.end(); ++it)
            if (after.value(it.key()) != it.value()) changed.insert(it.key());
        return changed;
    }
    // Each event changed exactly in `expected` (none: unchanged).
    static void ExpectChanges(const Rows& before, const Rows& after, const std::map<qint64, Columns>& expected,
                              const char* step) {
        ASSERT_EQ(before.size(), after.size()) << step;
        for (const auto& [id, row] : before) {
            const auto it = expected.find(id);
            EXPECT_EQ(Changed(row, after.at(id)), it == expected.end() ? Columns{} : it->second)
                << step << ": " << row.value("Asunto").toString().toStdString();
        }
    }
    // A click on the reminder of `caption` in the window's list.
    static void ClickReminderOf(TBrimcxSchedulerReminderForm& window, const QString& caption) {
        QAbstractItemModel* rows = window.lvItems->model();
        const QModelIndexList found = rows->match(rows->index(0, 0), Qt::DisplayRole, caption, 1, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << caption.toStdString();
        window.lvItems->scrollTo(found.front());
        QTest::mouseClick(window.lvItems->viewport(), Qt::LeftButton, {}, window.lvItems->visualRect(found.front()).center());
    }
};

// A snooze writes when the reminder rings, "Descartar todo" that the reminders are off (for a
// series, the occurrence dismissed): the notes of every event, held as plain text alone, stay.
TEST_F(PlainNotes, SnoozeAndDismissAllWriteTheRemindersColumnsAlone) {
    std::vector<qint64> singles;
    for (int i = 0; i < 12; ++i)
        singles.push_back(PostReminding(QString("Cita %1").arg(i), At(2024, 3, 6, 10).addSecs(600 * i), 15 + 60 * i));
    const qint64 series = PostReminding("Diaria", At(2024, 3, 4, 9, 30), 15, true);
    const qint64 rich = PostReminding("Con formato", At(2024, 3, 6, 10, 30), 60);
    const qint64 quiet = PostReminding("Sin aviso", At(2024, 3, 6, 11), 0);
    // As another program writes them: the notes in Mensaje alone, MensajeTXT NULL or empty.
    Execute("UPDATE EVENTOS SET Mensaje = 'Notas de ' || Asunto || ': 20 € — 会议', "
            "MensajeTXT = CASE WHEN ID_EVENTOS % 2 = 0 THEN NULL ELSE '' END");
    Execute(QString("UPDATE EVENTOS SET MensajeTXT = '{\\rtf1 {\\b Negrita} final}', Mensaje = 'Negrita final' "
                    "WHERE ID_EVENTOS = %1").arg(rich));
    ASSERT_TRUE(Storage().Refresh());
    scheduler->Reminders->Check();
    TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->lvItems->model()->rowCount(), 14);

    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(10, 1)); };   // stamps show
    const Rows start = Read();
    ClickReminderOf(*window, "Cita 3");
    QTest::mouseClick(window->findChild<QPushButton*>("btnSnooze"), Qt::LeftButton);
    const Rows snoozed = Read();
    ExpectChanges(start, snoozed, {{singles[3], {"AvisoFecha", "LastModificationTime"}}}, "snooze");

    QTest::mouseClick(window->findChild<QPushButton*>("btnDismissAll"), Qt::LeftButton);
    EXPECT_TRUE(scheduler->Reminders->Due().empty());
    const Rows dismissed = Read();
    std::map<qint64, Columns> expected;
    for (qint64 id : singles)
        if (id != singles[3]) expected[id] = {"Opciones", "LastModificationTime"};   // not the one snoozed
    expected[rich] = {"Opciones", "LastModificationTime"};
    expected[series] = {"RecurrenciaInfo", "LastModificationTime"};
    ExpectChanges(snoozed, dismissed, expected, "dismiss all");
    for (const auto& [id, row] : dismissed) {
        if (id == quiet || id == singles[3]) continue;
        EXPECT_EQ(row.value("Opciones").toInt() & EventOption::Reminder, id == series ? EventOption::Reminder : 0);
        for (const QString& column : Changed(snoozed.at(id), row)) EXPECT_TRUE(kReminderColumns.count(column)) << column.toStdString();
    }
    EXPECT_EQ(dismissed.at(singles[0]).value("Mensaje").toString(), QString::fromUtf8("Notas de Cita 0: 20 € — 会议"));
}

// The editor shows notes held as plain text alone; a save that leaves them as they are keeps
// them (and writes only what changed), one that edits them stores both copies.
TEST_F(PlainNotes, TheEditorShowsThemAndKeepsThemUnlessTheyAreEdited) {
    const QString notes = QString::fromUtf8("Traer el presupuesto: 20 € — 会议\nSegunda línea");
    const qint64 id = PostReminding("Visita", At(2024, 3, 6, 12), 0);
    const qint64 other = PostReminding("Otra", At(2024, 3, 6, 13), 0);
    for (qint64 event : {id, other})
        Execute(QString("UPDATE EVENTOS SET Mensaje = '%1', MensajeTXT = NULL WHERE ID_EVENTOS = %2").arg(notes).arg(event));
    ASSERT_TRUE(Storage().Refresh());
    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(10, 1)); };   // stamps show
    const Rows before = Read();

    ASSERT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_EQ(form.DBRichViewEdit->toPlainText(), notes);
        Click(form, form.ActionPrioridadAlta);
        Click(form, form.dxBarLargeButtonGuardaryCerrar);
        EXPECT_FALSE(form.isVisible()) << form.LastError().toStdString();
    }));
    const Rows saved = Read();
    ExpectChanges(before, saved, {{id, {"Prioridad", "LastModificationTime"}}}, "save");
    EXPECT_EQ(saved.at(id).value("Mensaje").toString(), notes);
    EXPECT_TRUE(saved.at(id).value("MensajeTXT").isNull());
    EXPECT_EQ(saved.at(id).value("Prioridad").toInt(), 1);

    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(10, 2)); };
    ASSERT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_EQ(form.DBRichViewEdit->toPlainText(), notes);
        form.DBRichViewEdit->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.DBRichViewEdit, " y la firma");
        Click(form, form.dxBarLargeButtonGuardaryCerrar);
        EXPECT_FALSE(form.isVisible()) << form.LastError().toStdString();
    }));
    const Rows edited = Read();
    ExpectChanges(saved, edited, {{id, {"Mensaje", "MensajeTXT", "LastModificationTime"}}}, "notes edited");
    const QString typed = QString(notes).replace("\n", "\r\n") + " y la firma";   // the program's line end
    EXPECT_EQ(edited.at(id).value("Mensaje").toString(), typed);
    EXPECT_EQ(rtf::RtfReader::plainText(edited.at(id).value("MensajeTXT").toString()), typed);
}

}  // namespace
