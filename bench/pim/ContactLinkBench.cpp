// 1,000 events, each naming its contact, taken in over a database of 100,000 contacts: by a
// synchronisation's import from a folder of items and by a file's import. Neither VCardUID
// nor Nombre is indexed, so a look-up per item is a scan of every contact per item; a run
// reads them once. Half the events name their contact by its UID, half by its name, company
// and e-mail. Each run starts from an empty agenda; medians of three, with the longest the
// event loop was held.
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/pim/CalendarStore.h"
#include "platform/pim/EventSync.h"
#include "platform/pim/ICalendarImport.h"
#include "platform/scheduler/EventStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "../MedianOfThree.h"
#include "../RatioReporter.h"
#include "../StallProbe.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Each event names contact 1 + i × 100. Event 999 names contact 99,901, so every event points
// inside the 100,000 stored contacts.
constexpr int kContacts = 100'000;
constexpr int kEvents = 1'000;
const QTimeZone kZone("Europe/Madrid");

Connection* database = nullptr;
// Prepare sets both values before the benchmarks run, and the imports read them.
QString itemsFolder;
QByteArray file;

// Odd events name their contact by its UID; even ones name it by company and e-mail. Since 1 + i ×
// 100 is always odd, and Prepare gives every odd contact a UID, the contacts that even events name
// also carry a UID.
QByteArray EventText(int i) {
    const int contact = 1 + i * (kContacts / kEvents);
    const QByteArray named = i % 2 ? QByteArray("X-PLANDORA-CONTACT;X-PLANDORA-UID=\"card-") + QByteArray::number(contact) +
                                         "\":Contacto " + QByteArray::number(contact)
                                   : QByteArray("X-PLANDORA-CONTACT;X-PLANDORA-COMPANY=\"Empresa ") +
                                         QByteArray::number(contact) + "\";X-PLANDORA-EMAIL=\"c" +
                                         QByteArray::number(contact) + "@example.es\":Contacto " + QByteArray::number(contact);
    // The start alternates between 08:00 and 09:00 UTC on the same day, with a one-hour duration.
    return "BEGIN:VEVENT\r\nUID:evento-" + QByteArray::number(i) + "\r\nDTSTAMP:20240301T080000Z\r\nDTSTART:20240401T0" +
           QByteArray::number(8 + i % 2) + "0000Z\r\nDURATION:PT1H\r\nSUMMARY:Visita " + QByteArray::number(i) + "\r\n" +
           named + "\r\nEND:VEVENT\r\n";
}

// Each item file is one event wrapped in a calendar. The file import uses every event inside a
// single calendar.
QByteArray Calendar(const QByteArray& events) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//ES\r\n" + events + "END:VCALENDAR\r\n";
}

// The agenda emptied, read through the store a window holds.
struct EmptyAgenda {
    // Events and sync records are deleted before the store is read. The custom fields are added
    // before Refresh, so each run starts from an empty agenda with those columns available.
    EmptyAgenda() : query(database) {
        database->execute(QStringLiteral("DELETE FROM EVENTOS"));
        database->execute(QStringLiteral("DELETE FROM SINCRONIZADOS"));
        query.setSql(QStringLiteral("SELECT * FROM EVENTOS"));
        for (const char* field : {"ID_CONTACTOS", "SyncID", "LastModificationTime", "ICalendarUID", "SyncedModificationTime"})
            storage.AddCustomField(QString::fromLatin1(field));
        storage.Refresh();
    }
    Dataset query;
    // Members are built in declaration order, so query exists before storage is taken from it, and
    // storage exists before view.
    EventStorage& storage = EventStorage::Of(query);
    EventStorageView view{storage};
};

// Because the agenda was emptied first, every imported event having a contact is the same as this
// count equalling 1,000.
bool AllLinked() {
    return database->scalar(QStringLiteral("SELECT COUNT(*) FROM EVENTOS WHERE ID_CONTACTOS IS NOT NULL")).toInt() == kEvents;
}

// The import is handed to TimeWithLongestStall together with the check that every event was
// linked, and with the message reported when either fails.
void Run(benchmark::State& state, const std::function<bool(EmptyAgenda&)>& import) {
    TimeWithLongestStall<EmptyAgenda>(state, import, [](EmptyAgenda&) { return AllLinked(); },
                                      "import failed, or an event was not linked to its contact");
}

void BM_SyncImport(benchmark::State& state) {
    Run(state, [](EmptyAgenda& agenda) {
        FolderCalendarStore store(itemsFolder);
        EventSyncOptions options;
        options.zone = kZone;
        EventSyncOutcome outcome;
        QString error;
        // The import must succeed and also create exactly 1,000 events.
        return ImportEvents(agenda.view, store, options, outcome, error) && outcome.created == kEvents;
    });
}

void BM_FileImport(benchmark::State& state) {
    Run(state, [](EmptyAgenda& agenda) {
        ICalendarContent content;
        ICalendarStored stored;
        QString error;
        // Success requires the Imported outcome and exactly 1,000 stored events.
        return ImportICalendar(agenda.view, file, kZone, {}, content, stored, error) == ICalendarImportEnd::Imported &&
               stored.added == kEvents;
    });
}

// Each benchmark runs one iteration in wall-clock time, so time spent waiting counts too.
BENCHMARK(BM_SyncImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FileImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

bool Prepare(QTemporaryDir& dir, Connection& db) {
    const QString path = dir.filePath(QStringLiteral("DB.mdb"));
    if (!QFile::copy(PLANDORA_DB_DIR "/DB.mdb", path) || !db.openSqliteFile(path)) return false;
    // Half the contacts carry a card's UID, as an address book synchronised gives them.
    QString failure;
    // All 100,000 contacts are inserted in one transaction. The first failed insert stops it, with
    // the driver's error text.
    const bool stored = db.transact(
        [&](QString& error) {
            QSqlQuery insert(db.database());
            insert.prepare(QStringLiteral(
                "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, NombreComercial, Email, VCardUID) VALUES (?, ?, ?, ?, ?)"));
            for (int i = 1; i <= kContacts; ++i) {
                insert.addBindValue(i);
                insert.addBindValue(QStringLiteral("Contacto %1").arg(i));
                insert.addBindValue(QStringLiteral("Empresa %1").arg(i));
                insert.addBindValue(QStringLiteral("c%1@example.es").arg(i));
                // Only odd IDs get a card UID; even ones keep VCardUID null.
                insert.addBindValue(i % 2 ? QVariant(QStringLiteral("card-%1").arg(i)) : QVariant());
                if (!insert.exec()) {
                    error = insert.lastError().text();
                    return false;
                }
            }
            return true;
        },
        failure);
    if (!stored) return false;
    itemsFolder = dir.filePath(QStringLiteral("items"));
    if (!QDir().mkpath(itemsFolder)) return false;
    QByteArray events;
    for (int i = 0; i < kEvents; ++i) {
        const QByteArray event = EventText(i);
        events += event;
        // One file per event is written in the folder the synchronisation reads from.
        QFile item(itemsFolder + QStringLiteral("/evento-%1.ics").arg(i));
        if (!item.open(QIODevice::WriteOnly) || item.write(Calendar(event)) < 0) return false;
    }
    // The same events, joined, make the single calendar that the file import reads.
    file = Calendar(events);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    UseMedianOfThree(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    Connection db;
    if (!Prepare(dir, db)) {
        std::fprintf(stderr, "could not prepare the contacts and items\n");
        return 1;
    }
    database = &db;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The lookup returns the longest_stall_ms counter of the named run, or 0 when the run or the
    // counter is missing.
    const auto stall = [&reporter](const char* name) {
        const auto it = reporter.counters.find(name);
        return it != reporter.counters.end() && it->second.count("longest_stall_ms") ? double(it->second.at("longest_stall_ms"))
                                                                                     : 0.0;
    };
    std::printf("\n%d events naming their contacts, over %d contacts (medians of three):\n", kEvents, kContacts);
    std::printf("  synchronisation's import: %.1f ms, longest stall %.1f ms\n", reporter.timeOf("BM_SyncImport"),
                stall("BM_SyncImport/iterations:1/real_time"));
    std::printf("  file's import: %.1f ms, longest stall %.1f ms\n", reporter.timeOf("BM_FileImport"),
                stall("BM_FileImport/iterations:1/real_time"));
    return 0;
}
