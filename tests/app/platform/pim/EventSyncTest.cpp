// The agenda kept in step with a folder store: links through SyncID, the newer side
// wins, a second run with nothing changed writes nothing, a lost reply is found again
// by its name, and nothing is deleted on either side.
#include "AgendaFixture.h"
#include "platform/pim/CalendarStore.h"
#include "platform/pim/EventSync.h"
#include "platform/pim/ICalendarImport.h"

#include "app/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <gtest/gtest.h>
#include "app/platform/pim/MadridZone.h"

namespace {

struct SyncRun {
    bool ok = false;
    EventSyncOutcome outcome;
    QStringList progress;
    QString error;
};

template <typename Direction>
SyncRun Sync(Direction direction, EventsDatabase& db, CalendarStore& store) {
    SyncRun run;
    EventStorageView view(db.storage());
    EventSyncOptions options;
    options.zone = kMadrid;
    options.progress = [&](int done, int total) { run.progress << QStringLiteral("%1/%2").arg(done).arg(total); };
    run.ok = direction(view, store, options, run.outcome, run.error);
    return run;
}

// The file of an event's item: named after the UID the event was given.
QString ItemFile(EventsDatabase& db, const QTemporaryDir& dir, qint64 event) {
    return dir.filePath(
        db.connection.scalar("SELECT ICalendarUID FROM EVENTOS WHERE ID_EVENTOS = ?", {event}).toString() + ".ics");
}

QDateTime FileTime(const QString& path) { return QFileInfo(path).lastModified(); }
void SetFileTime(const QString& path, const QDateTime& time) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// The other side changes `from` to `to` in an item, later than anything here.
void ChangeItemLater(const QString& path, const QByteArray& from, const QByteArray& to) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray text = file.readAll();
    ASSERT_TRUE(text.contains(from));
    text.replace(from, to);
    ASSERT_TRUE(file.resize(0) && file.seek(0));
    file.write(text);
    file.close();
    SetFileTime(path, QDateTime(QDate(2099, 6, 1), QTime(12, 0), Qt::UTC));
}

TEST(EventSync, ExportThenImportLinksEveryEventAndASecondRunWritesNothing) {
    AgendaFixture agenda;
    QTemporaryDir dir;
    FolderCalendarStore store(dir.path());
    SyncRun exported = Sync(ExportEvents, agenda.db, store);
    ASSERT_TRUE(exported.ok) << exported.error.toStdString();
    EXPECT_EQ(exported.outcome.created, 3);
    EXPECT_EQ(exported.progress, QStringList({"1/3", "2/3", "3/3"}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(agenda.db.count("SELECT COUNT(*) FROM EVENTOS WHERE SyncID = ICalendarUID || '.ics' AND SyncID LIKE 'plandora-%'"), 3);

    const QString meetingFile = ItemFile(agenda.db, dir, agenda.meeting.ID);
    const QDateTime written = FileTime(meetingFile);
    SyncRun again = Sync(ExportEvents, agenda.db, store);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.outcome.created + again.outcome.updated, 0);
    EXPECT_EQ(FileTime(meetingFile), written);
    SyncRun back = Sync(ImportEvents, agenda.db, store);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.outcome.created + back.outcome.updated, 0) << "our own items are not newer than their events";

    // Another agenda takes them as new events, each once, exceptions included.
    EventsDatabase other;
    DeclareAgendaFields(other.storage());
    SyncRun imported = Sync(ImportEvents, other, store);
    ASSERT_TRUE(imported.ok) << imported.error.toStdString();
    EXPECT_EQ(imported.outcome.created, 3);
    EXPECT_EQ(other.count("SELECT COUNT(*) FROM EVENTOS"), 5);
    EXPECT_EQ(other.count("SELECT COUNT(*) FROM EVENTOS WHERE Tipo = 3 AND SyncID IS NULL"), 2);
    SyncRun twice = Sync(ImportEvents, other, store);
    EXPECT_EQ(twice.outcome.created + twice.outcome.updated, 0);
    EXPECT_EQ(other.count("SELECT COUNT(*) FROM EVENTOS"), 5);
}

// Two agendas whose events have the same keys, exporting into one folder: every event gets
// an item of its own, and each agenda takes in the other's.
TEST(EventSync, TwoAgendasIntoOneFolderNeverShareAnItem) {
    AgendaFixture first, second;
    ASSERT_EQ(first.meeting.ID, second.meeting.ID);
    QTemporaryDir dir;
    FolderCalendarStore store(dir.path());
    for (AgendaFixture* agenda : {&first, &second}) ASSERT_TRUE(Sync(ExportEvents, agenda->db, store).ok);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 6);
    for (AgendaFixture* agenda : {&first, &second}) {
        SyncRun imported = Sync(ImportEvents, agenda->db, store);
        ASSERT_TRUE(imported.ok) << imported.error.toStdString();
        EXPECT_EQ(imported.outcome.created, 3) << "the other agenda's three";
        EXPECT_EQ(agenda->db.count("SELECT COUNT(DISTINCT SyncID) FROM EVENTOS WHERE Tipo <> 3"), 6);
    }
}

namespace {

// The item of event `id` was written, but the reply never reached the database: neither
// its link nor what the run keeps of it.
void LoseReply(EventsDatabase& db, qint64 id) {
    ASSERT_TRUE(db.connection.execute("UPDATE EVENTOS SET SyncID = NULL WHERE ID_EVENTOS = ?", {id}));
    ASSERT_TRUE(db.connection.execute("DELETE FROM SINCRONIZADOS WHERE Tabla = 'EVENTOS' AND Fila = ?", {id}));
    ASSERT_TRUE(db.storage().Refresh());
}

}  // namespace

// A UID from another program that makes no file name (a slash, a colon) names its item by
// a name made from it, found again when the reply was lost.
TEST(EventSync, AUidThatMakesNoFileNameNamesItsItemAllTheSame) {
    AgendaFixture agenda;
    ASSERT_TRUE(agenda.db.connection.execute("UPDATE EVENTOS SET ICalendarUID = 'urn:uuid:otro/1' WHERE ID_EVENTOS = ?",
                                             {agenda.meeting.ID}));
    ASSERT_TRUE(agenda.db.storage().Refresh());
    QTemporaryDir dir;
    FolderCalendarStore store(dir.path());
    SyncRun run = Sync(ExportEvents, agenda.db, store);
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_EQ(run.outcome.refused, QStringList());
    EXPECT_EQ(run.outcome.created, 3);
    const QString item = agenda.db.connection.scalar("SELECT SyncID FROM EVENTOS WHERE ID_EVENTOS = ?", {agenda.meeting.ID}).toString();
    EXPECT_TRUE(item.startsWith("plandora-") && item.endsWith(".ics")) << item.toStdString();
    LoseReply(agenda.db, agenda.meeting.ID);
    SyncRun again = Sync(ExportEvents, agenda.db, store);
    EXPECT_EQ(again.outcome.created, 0);
    EXPECT_EQ(agenda.db.connection.scalar("SELECT SyncID FROM EVENTOS WHERE ID_EVENTOS = ?", {agenda.meeting.ID}).toString(), item);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

TEST(EventSync, TheNewerSideWinsBothWays) {
    AgendaFixture agenda;
    QTemporaryDir dir;
    FolderCalendarStore store(dir.path());
    ASSERT_TRUE(Sync(ExportEvents, agenda.db, store).ok);
    const QString meetingFile = ItemFile(agenda.db, dir, agenda.meeting.ID);

    // Changed in the agenda after the last run: the item follows.
    EventStorage& storage = agenda.db.storage();
    SchedulerEvent meeting = *storage.GetEventByID(agenda.meeting.ID);
    meeting.setValue(SchedulerField::Location, QStringLiteral("Sala 9"));
    storage.SetCustomValue(meeting, "LastModificationTime", WallTime(QDate(2099, 1, 1)));
    ASSERT_TRUE(storage.Post(meeting));
    SyncRun exported = Sync(ExportEvents, agenda.db, store);
    EXPECT_EQ(exported.outcome.updated, 1);
    QFile file(meetingFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    EXPECT_TRUE(text.contains("LOCATION:Sala 9"));

    // Changed in the store later than the event: the event follows, keeping its key.
    text.replace("LOCATION:Sala 9", "LOCATION:Sala 10");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    SetFileTime(meetingFile, QDateTime(QDate(2099, 6, 1), QTime(12, 0), Qt::UTC));
    SyncRun imported = Sync(ImportEvents, agenda.db, store);
    ASSERT_TRUE(imported.ok) << imported.error.toStdString();
    EXPECT_EQ(imported.outcome.updated, 1);
    EXPECT_EQ(imported.outcome.created, 0);
    EXPECT_EQ(storage.GetEventByID(agenda.meeting.ID)->value(SchedulerField::Location).toString(), "Sala 10");
    EXPECT_EQ(agenda.db.count("SELECT COUNT(*) FROM EVENTOS"), 5);
}

// An occurrence renamed here while the other side renamed the same one and was later: its
// copy replaces the one made here, which is named with what it held.
TEST(EventSync, AnOccurrenceChangedOnBothSidesIsNamedWithWhatGaveWay) {
    AgendaFixture agenda;
    QTemporaryDir dir;
    FolderCalendarStore store(dir.path());
    ASSERT_TRUE(Sync(ExportEvents, agenda.db, store).ok);
    EventStorage& storage = agenda.db.storage();
    const qint64 movedId = agenda.db.count(
        QStringLiteral("SELECT ID_EVENTOS FROM EVENTOS WHERE RecurrenciaIndex = 2 AND ParentID = %1").arg(agenda.weekly.ID));
    SchedulerEvent moved = *storage.GetEventByID(movedId);
    moved.SetCaption(QStringLiteral("Semanal (aquí)"));
    const QDateTime synced = WallTimeFromValue(storage.CustomValue(*storage.GetEventByID(agenda.weekly.ID), "SyncedModificationTime"));
    storage.SetCustomValue(moved, "LastModificationTime", synced.addSecs(1));
    ASSERT_TRUE(storage.Post(moved));

    ChangeItemLater(ItemFile(agenda.db, dir, agenda.weekly.ID), "SUMMARY:Semanal (movida)", "SUMMARY:Semanal (allí)");

    SyncRun imported = Sync(ImportEvents, agenda.db, store);
    ASSERT_TRUE(imported.ok) << imported.error.toStdString();
    ASSERT_EQ(imported.outcome.replacedHere.size(), 1);
    const QList<ReplacedValue>& values = imported.outcome.replacedHere[0].values;
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(values[0].field, "Ocurrencia");
    EXPECT_EQ(values[0].lost, "02/04/2024 16:00: Semanal (aquí)");
    EXPECT_EQ(agenda.db.count("SELECT COUNT(*) FROM EVENTOS WHERE Asunto = 'Semanal (allí)' AND RecurrenciaIndex = 2"), 1);
}

TEST(EventSync, ASeriesTheDatabaseRefusesKeepsItsChangedOccurrences) {
    AgendaFixture agenda;
    const QString exceptions = QStringLiteral("SELECT COUNT(*) FROM EVENTOS WHERE Tipo = 3 AND ParentID = %1").arg(agenda.weekly.ID);
    ASSERT_EQ(agenda.db.count(exceptions), 2);
    QTemporaryDir dir;
    FolderCalendarStore store(dir.path());
    ASSERT_TRUE(Sync(ExportEvents, agenda.db, store).ok);
    // The series changed on the other side after this run.
    ChangeItemLater(ItemFile(agenda.db, dir, agenda.weekly.ID), "SUMMARY:Semanal", "SUMMARY:Semanal nueva");

    ASSERT_TRUE(agenda.db.connection.execute("CREATE TRIGGER no_series BEFORE UPDATE ON EVENTOS WHEN NEW.Tipo = 1 "
                                             "BEGIN SELECT RAISE(ABORT, 'serie bloqueada'); END"));
    SyncRun refused = Sync(ImportEvents, agenda.db, store);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains("serie bloqueada")) << refused.error.toStdString();
    EXPECT_EQ(agenda.db.count(exceptions), 2);
    EXPECT_EQ(agenda.db.storage().GetEventByID(agenda.weekly.ID)->Caption(), "Semanal");
    EXPECT_FALSE(agenda.db.connection.inTransaction());

    ASSERT_TRUE(agenda.db.connection.execute("DROP TRIGGER no_series"));
    SyncRun imported = Sync(ImportEvents, agenda.db, store);
    ASSERT_TRUE(imported.ok) << imported.error.toStdString();
    EXPECT_EQ(agenda.db.count(exceptions), 2);
    EXPECT_EQ(agenda.db.storage().GetEventByID(agenda.weekly.ID)->Caption(), "Semanal nueva");
}

TEST(EventSync, ALostReplyIsFoundByItsNameAndADeletedItemIsNotMadeAgain) {
    AgendaFixture agenda;
    QTemporaryDir dir;
    FolderCalendarStore store(dir.path());
    ASSERT_TRUE(Sync(ExportEvents, agenda.db, store).ok);
    // The item of the meeting was written but its id never reached the database.
    LoseReply(agenda.db, agenda.meeting.ID);
    // And the holiday's item was deleted on the other side.
    ASSERT_TRUE(QFile::remove(ItemFile(agenda.db, dir, agenda.holiday.ID)));

    SyncRun run = Sync(ExportEvents, agenda.db, store);
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_EQ(run.outcome.created, 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(agenda.db.connection.scalar("SELECT SyncID FROM EVENTOS WHERE ID_EVENTOS = ?", {agenda.meeting.ID}).toString(),
              QFileInfo(ItemFile(agenda.db, dir, agenda.meeting.ID)).fileName());
    EXPECT_FALSE(agenda.db.connection.scalar("SELECT SyncID FROM EVENTOS WHERE ID_EVENTOS = ?", {agenda.holiday.ID})
                     .toString()
                     .isEmpty())
        << "the event keeps its link";
}

// The database of this computer cannot grow (a full disk, as SQLite meets it): a run stops at
// the first item it cannot keep, says so as this computer's failure, with the database's
// words below, and keeps nothing half-stored.
TEST(EventSync, ADatabaseThatCannotGrowIsSaidAsThisComputersFailure) {
    QTemporaryDir dir;
    const QByteArray notes(40000, 'x');
    for (int i = 0; i < 3; ++i) {
        QFile item(dir.filePath(QStringLiteral("cita-%1.ics").arg(i)));
        ASSERT_TRUE(item.open(QIODevice::WriteOnly));
        item.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:cita-" + QByteArray::number(i) +
                   "\r\nDTSTART:20240306T090000Z\r\nSUMMARY:Cita\r\nDESCRIPTION:" + notes + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    EventsDatabase db;
    DeclareAgendaFields(db.storage());
    const int pages = db.count("PRAGMA page_count");
    ASSERT_TRUE(db.connection.execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    FolderCalendarStore store(dir.path());
    const SyncRun run = Sync(ImportEvents, db, store);
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.error.startsWith("No se ha podido guardar en la agenda de este equipo.\n")) << run.error.toStdString();
    EXPECT_EQ(run.outcome.created, 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM EVENTOS"), 0);
}

}  // namespace

// What no import can take (a to-do alone, a text that is not iCalendar) is named with its
// reason by the export and the import alike, never counted as an item the import will take;
// the event beside it is.
TEST(EventSync, AnItemNoImportCanTakeIsNamedAndNotCountedAsOneToTake) {
    AgendaFixture agenda;
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile item(dir.filePath(name));
        ASSERT_TRUE(item.open(QIODevice::WriteOnly));
        item.write(text);
    };
    write("nueva.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:nueva\r\nDTSTART:20240306T090000Z\r\n"
                       "SUMMARY:Dentista\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    write("tarea.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:t\r\nSUMMARY:Comprar pan\r\nEND:VTODO\r\n"
                       "END:VCALENDAR\r\n");
    write("roto.ics", "esto no es un calendario");
    FolderCalendarStore store(dir.path());
    SyncRun exported = Sync(ExportEvents, agenda.db, store);
    ASSERT_TRUE(exported.ok) << exported.error.toStdString();
    EXPECT_EQ(exported.outcome.left, 1) << "the new event alone";
    ASSERT_EQ(exported.outcome.unreadable.size(), 2) << exported.outcome.unreadable.join(u'\n').toStdString();
    EXPECT_TRUE(exported.outcome.unreadable.contains("tarea.ics: VTODO: Comprar pan"))
        << exported.outcome.unreadable.join(u'\n').toStdString();
    SyncRun imported = Sync(ImportEvents, agenda.db, store);
    ASSERT_TRUE(imported.ok) << imported.error.toStdString();
    EXPECT_EQ(imported.outcome.created, 1);
    EXPECT_EQ(imported.outcome.unreadable, exported.outcome.unreadable);
    SyncRun again = Sync(ExportEvents, agenda.db, store);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.outcome.left, 0);
}

namespace {

// The statements that scan CONTACTOS while it lives, as SQLite runs them: any reading it
// by other than its key.
struct ContactStatements {
    explicit ContactStatements(Connection& connection)
        : handle(*static_cast<sqlite3* const*>(connection.database().driver()->handle().data())) {
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, [](unsigned, void* self, void*, void* sql) {
            const char* text = static_cast<const char*>(sql);
            if (std::strstr(text, "FROM CONTACTOS") && !std::strstr(text, "FROM CONTACTOS WHERE ID_CONTACTOS IN"))
                ++static_cast<ContactStatements*>(self)->count;
            return 0;
        }, this);
    }
    ~ContactStatements() { sqlite3_trace_v2(handle, 0, nullptr, nullptr); }
    sqlite3* handle;
    int count = 0;
};

void AddContacts(EventsDatabase& db, std::initializer_list<const char*> rows) {
    for (const char* row : rows)
        ASSERT_TRUE(db.connection.execute(
            QStringLiteral("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, NombreComercial, Email, VCardUID) VALUES ") +
            QString::fromUtf8(row)));
}

}  // namespace

// Neither VCardUID nor Nombre is indexed: however many items name contacts, a run (a sync
// either way, a file's import) reads the contacts once, and still links each item to its own.
TEST(EventSync, ARunReadsTheContactsItsItemsNameOnce) {
    EventsDatabase from;
    DeclareAgendaFields(from.storage());
    AddContacts(from, {"(1, 'María López', 'Muebles Sur', 'maria@example.es', NULL)", "(2, 'Juan Ruiz', NULL, NULL, 'card-juan')"});
    EventStorageView fromView(from.storage());
    constexpr int kEvents = 12;
    for (int i = 0; i < kEvents; ++i) {
        SchedulerEvent event = fromView.CreateEvent();
        event.SetCaption(QStringLiteral("Visita %1").arg(i, 2, 10, QChar(u'0')));
        event.SetTimes(At(2024, 4, 1 + i, 9), At(2024, 4, 1 + i, 10));
        from.storage().SetCustomValue(event, "ID_CONTACTOS", 1 + i % 2);
        ASSERT_TRUE(fromView.Post(event)) << from.storage().lastError().toStdString();
    }
    QTemporaryDir dir;
    FolderCalendarStore store(dir.path());
    ASSERT_TRUE(Sync(ExportEvents, from, store).ok);
    // Each changed here: the export reads every item back before writing it.
    for (const SchedulerEvent& event : std::vector<SchedulerEvent>(from.storage().Events().begin(), from.storage().Events().end())) {
        SchedulerEvent changed = event;
        changed.setValue(SchedulerField::Location, QStringLiteral("Sala 9"));
        from.storage().SetCustomValue(changed, "LastModificationTime", WallTime(QDate(2099, 1, 1)));
        ASSERT_TRUE(from.storage().Post(changed));
    }
    {
        ContactStatements statements(from.connection);
        const SyncRun exported = Sync(ExportEvents, from, store);
        ASSERT_TRUE(exported.ok) << exported.error.toStdString();
        EXPECT_EQ(exported.outcome.updated, kEvents);
        EXPECT_EQ(statements.count, 2) << "the contacts without a UID, and the contacts the items read back name";
    }
    const QByteArray file = WriteICalendar(from.storage(), kMadrid, QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC));

    const std::function<bool(EventsDatabase&, QString&)> runs[] = {
        [&](EventsDatabase& into, QString& error) {
            SyncRun imported = Sync(ImportEvents, into, store);
            error = imported.error;
            return imported.ok && imported.outcome.contactsNotHeld.isEmpty();
        },
        [&](EventsDatabase& into, QString& error) {
            EventStorageView view(into.storage());
            ICalendarContent content;
            ICalendarStored stored;
            return ImportICalendar(view, file, kMadrid, {}, content, stored, error) == ICalendarImportEnd::Imported &&
                   content.contactsNotHeld.isEmpty();
        },
    };
    for (const auto& run : runs) {
        EventsDatabase into;
        DeclareAgendaFields(into.storage());
        // Found by UID, and by name, company and e-mail.
        AddContacts(into, {"(7, 'Juan Ruiz', NULL, NULL, 'card-juan')", "(8, 'Otro', NULL, NULL, NULL)",
                           "(9, 'María López', 'Muebles Sur', 'MARIA@example.es', NULL)"});
        ContactStatements statements(into.connection);
        QString error;
        ASSERT_TRUE(run(into, error)) << error.toStdString();
        EXPECT_EQ(statements.count, 1);
        EXPECT_EQ(into.count("SELECT COUNT(*) FROM EVENTOS WHERE ID_CONTACTOS = 7"), kEvents / 2);
        EXPECT_EQ(into.count("SELECT COUNT(*) FROM EVENTOS WHERE ID_CONTACTOS = 9"), kEvents / 2);
    }
}
