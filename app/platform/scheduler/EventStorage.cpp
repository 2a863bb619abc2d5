#include "EventStorage.h"
#include "platform/data/FailureReason.h"
#include "platform/data/SaveRefusal.h"

#include "platform/data/BackgroundSession.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/PackedRow.h"
#include "platform/data/ResultRows.h"
#include "platform/data/DataText.h"
#include "platform/data/SqlDialect.h"
#include "platform/data/StaleWrite.h"
#include "platform/scheduler/RecurrenceExpansion.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/scheduler/WallClock.h"
#include "platform/scheduler/WallTime.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

Q_LOGGING_CATEGORY(lcEventStorage, "plandora.scheduler.storage")

namespace {

const char* const kKeyColumn = "ID_EVENTOS";
// The modification stamp every write sets.
const QString kStampColumn = QStringLiteral("LastModificationTime");
const char* const kColumns[SchedulerField::FirstCustom] = {
    "Asunto", "Tipo", "Fin", "Color", "Ubicacion", "Mensaje", "Opciones", "ParentID", "RecurrenciaIndex",
    "RecurrenciaInfo", "AvisoFecha", "AvisoMinutos", "ID_RECURSOS", "Comienzo", "Estado", "ActualFin",
    "ActualComienzo", "TareaCompletadaCampo", "TareaIndiceCampo", "TareaEnlacesCampo", "TareaEstadoCampo",
    "AvisosRecursos", nullptr /* GroupID */};

// The fields as the user knows them, from the editor and the task list.
const char* const kLabels[SchedulerField::FirstCustom] = {
    "Asunto", "Tipo", "Fin", "Etiqueta", "Ubicación", "Mensaje", "Opciones", "ParentID", "Índice de periodicidad",
    "Patrón de periodicidad", "Fecha de aviso", "Minutos de aviso", "Recurso", "Comienzo", "Estado", "Fin real",
    "Comienzo real", "Tarea completada", "Índice de tarea", "Enlaces de tarea", "Estado de tarea", "Aviso", nullptr};
const std::pair<const char*, const char*> kCustomLabels[] = {
    {"MensajeTXT", "Notas"}, {"ID_CONTACTOS", "Planificado con"}, {"Finalizado", "Finalizado"},
    {"Realizado", "Realizado"}};

bool isWallTimeField(int field) { return SchedulerEvent::IsWallTimeField(field); }

// A few hundred keys a statement: few round trips to a server, and statements of a modest length.
constexpr size_t kKeysAStatement = 500;

// A modification stamp as one number, yyyyMMddHHmmss, so that listing every row's stamp
// compares numbers, not texts; a stamp in no date-time form by its text's hash, apart from
// every time. NULL is 0.
constexpr qint64 kHashedStamp = qint64(1) << 62;

qint64 StampKeyOf(const QDate& date, const QTime& time) {
    if (!date.isValid()) return 0;
    return ((((qint64(date.year()) * 100 + date.month()) * 100 + date.day()) * 100 + time.hour()) * 100 + time.minute()) *
               100 + time.second();
}

// "yyyy-MM-dd HH:mm:ss" (or a date alone), read digit by digit: the listing reads one a row.
qint64 StampKeyOfText(std::string_view utf8) {
    static constexpr int kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    const size_t digits = utf8.size() == 10 ? 8 : utf8.size() == 19 ? 14 : 0;
    qint64 key = 0;
    bool isTime = digits > 0 && utf8[4] == '-' && utf8[7] == '-' &&
                  (digits == 8 || ((utf8[10] == ' ' || utf8[10] == 'T') && utf8[13] == ':' && utf8[16] == ':'));
    for (size_t i = 0; isTime && i < digits; ++i) {
        const char c = utf8[size_t(kDigits[i])];
        isTime = c >= '0' && c <= '9';
        key = key * 10 + (c - '0');
    }
    if (isTime) return digits == 8 ? key * 1000000 : key;
    return kHashedStamp | qint64(qHashBits(utf8.data(), utf8.size()) & 0xffffffffffffULL);
}

qint64 StampKeyOfValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return 0;
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime at = value.toDateTime();
        return StampKeyOf(at.date(), at.time());
    }
    const QByteArray text = value.toString().toUtf8();
    return StampKeyOfText(std::string_view(text.constData(), size_t(text.size())));
}

qint64 StampKeyAt(const PackedRow& row, int column) {
    QDate date;
    QTime time;
    std::string_view text;
    if (row.isNull(column)) return 0;
    if (row.dateTimeAt(column, date, time)) return StampKeyOf(date, time);
    if (row.textAt(column, text)) return StampKeyOfText(text);
    return StampKeyOfValue(row.at(column));
}

// The stamps from which a row may have been written again within the same second as the
// newest one read: two seconds before it. 0: every stamp.
qint64 RecentStampOf(qint64 newest) {
    if (newest <= 0 || newest >= kHashedStamp) return 0;
    const QDate date(int(newest / 10000000000), int(newest / 100000000 % 100), int(newest / 1000000 % 100));
    const QTime time(int(newest / 10000 % 100), int(newest / 100 % 100), int(newest % 100));
    const QDateTime at = WallTime(date, time).addSecs(-2);
    return StampKeyOf(at.date(), at.time());
}

// From this many events on, a check lists the stamps on a session of its own.
size_t checkedAwayFrom = 20000;

// A stamp's number as the column's text.
QString StampText(qint64 key) {
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(key / 10000000000)
        .arg(key / 100000000 % 100, 2, 10, QLatin1Char('0'))
        .arg(key / 1000000 % 100, 2, 10, QLatin1Char('0'))
        .arg(key / 10000 % 100, 2, 10, QLatin1Char('0'))
        .arg(key / 100 % 100, 2, 10, QLatin1Char('0'))
        .arg(key % 100, 2, 10, QLatin1Char('0'));
}

// The stamps of rows stamped from `from` on, in key order as the index holds them; every row's
// when `from` is 0.
bool ListStamps(Connection& connection, qint64 from, std::vector<std::pair<qint64, qint64>>& listing, QString& error) {
    QString sql = QStringLiteral("SELECT ID_EVENTOS, LastModificationTime FROM EVENTOS");
    QStringList parameters;
    if (from > 0) {
        sql += QStringLiteral(" WHERE LastModificationTime >= :since");
        parameters << QStringLiteral("since");
    }
    const QString since = StampText(from);
    return connection.runRecovering(
        [&](QString& failure) {
            listing.clear();
            ResultReader reader;
            if (!reader.start(connection.database(), sql, parameters, [&](const QString&) { return QVariant(since); }, failure))
                return false;
            const auto add = [&](PackedRow&& row) {
                qint64 id = 0;
                if (!row.integerAt(0, id)) id = row.at(0).toLongLong();
                listing.emplace_back(id, StampKeyAt(row, 1));
            };
            while (!reader.atEnd())
                if (!reader.read(50000, add, failure)) return false;
            return true;
        },
        error);
}

// A number of any size as its decimal digits.
QString Digits(unsigned __int128 number) {
    QString digits;
    do {
        digits.prepend(QChar(u'0' + int(number % 10)));
        number /= 10;
    } while (number > 0);
    return digits;
}

// A server's sum as its integer digits: a DECIMAL may come with a fraction of zeros.
QString SumDigits(const QVariant& sum) {
    if (sum.isNull() || !sum.isValid()) return QStringLiteral("0");
    const QString text = sum.toString();
    const qsizetype point = text.indexOf(u'.');
    if (point < 0) return text;
    for (qsizetype i = point + 1; i < text.size(); ++i)
        if (text[i] != u'0') return text;
    return text.left(point);
}

// Longer single events are few (holidays, a long absence): every period looks at them, so
// that they do not widen the search for all the others.
constexpr qint64 kLasting = 31 * 24 * 3600;

}  // namespace

EventStorage& EventStorage::Of(Dataset& queryCalendario) {
    if (auto* existing = queryCalendario.findChild<EventStorage*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new EventStorage(queryCalendario);
}

// The statement of a read in steps, kept open between them, and what the read found so far.
struct EventStorage::SteppedRead {
    ResultReader reader{ResultReader::Pace::Slices};
    std::shared_ptr<const std::vector<int>> columnOfField;
    int keyColumn = -1;
    int rows = 0;
    const Connection* connection = nullptr;
    QVariant mark;
    qint64 newest = 0;
    bool waitForFirstRows = true;
    std::function<void(bool)> finished;
};

EventStorage::EventStorage(Dataset& queryCalendario) : QObject(&queryCalendario), query_(queryCalendario) {}

EventStorage::~EventStorage() = default;

const char* EventStorage::ColumnOf(int field) {
    return field >= 0 && field < SchedulerField::FirstCustom ? kColumns[field] : nullptr;
}

Connection* EventStorage::connection() const { return query_.connection(); }

// The store's connection, or null after saying there is none.
Connection* EventStorage::openConnection() {
    Connection* connection = query_.connection();
    if (!connection) fail(DataText(QStringLiteral("No hay conexión abierta con la base de datos.")));
    return connection;
}

// The columns EVENTOS has now, read again after a dropped session like any statement.
bool EventStorage::readTableColumns(QSqlRecord& table) {
    Connection* connection = openConnection();
    if (!connection) return false;
    QString error;
    const bool read = connection->runRecovering(
        [&](QString& failure) {
            table = connection->database().record(QStringLiteral("EVENTOS"));
            if (table.isEmpty()) failure = DriverText(connection->database().lastError());
            return !table.isEmpty();
        },
        error);
    return read || fail(error);
}

bool EventStorage::fail(const QString& message) {
    lastError_ = message;
    qCWarning(lcEventStorage).noquote() << message;
    return false;
}

bool EventStorage::AddCustomField(const QString& column) {
    if (CustomFieldIndex(column) >= 0) return true;
    QSqlRecord table;
    if (!readTableColumns(table)) return false;
    const int at = table.indexOf(column);
    if (column.isEmpty() || at < 0)
        return fail(QStringLiteral("EVENTOS has no column \"%1\": the field is not declared").arg(column));
    customFields_ << table.fieldName(at);
    if (!events_.empty()) return Refresh();
    return true;
}

bool EventStorage::DropMissingCustomFields() {
    QSqlRecord table;
    if (!readTableColumns(table)) return false;
    QStringList kept;
    for (const QString& field : customFields_)
        if (table.contains(field)) kept << field;
    if (kept.size() == customFields_.size()) return true;
    // The fields after a dropped one move down: the events are read with the new places.
    customFields_ = kept;
    return events_.empty() || Refresh();
}

int EventStorage::CustomFieldIndex(const QString& column) const {
    if (column.isEmpty()) return -1;   // the place of a field whose column was dropped
    for (int i = 0; i < customFields_.size(); ++i)
        if (customFields_[i].compare(column, Qt::CaseInsensitive) == 0) return SchedulerField::FirstCustom + i;
    return -1;
}

QVariant EventStorage::CustomValue(const SchedulerEvent& event, const QString& column) const {
    return event.value(CustomFieldIndex(column));
}

void EventStorage::SetCustomValue(SchedulerEvent& event, const QString& column, const QVariant& value) const {
    const int field = CustomFieldIndex(column);
    if (field >= 0) event.setValue(field, value);
}

// What every listing looks at is read at once; the rest stays packed until asked for.
SchedulerEvent EventStorage::eventFromRow(int fieldCount, PackedRow&& row,
                                          const std::shared_ptr<const std::vector<int>>& columnOfField, int keyColumn) {
    static constexpr int kReadAtOnce[] = {SchedulerField::EventType, SchedulerField::Start, SchedulerField::Finish,
                                          SchedulerField::Options, SchedulerField::ParentID,
                                          SchedulerField::RecurrenceIndex};
    const qint64 id = row.at(keyColumn).toLongLong();
    SchedulerEvent event(fieldCount, std::move(row), columnOfField);
    event.ID = id;
    for (int field : kReadAtOnce) event.setValue(field, event.value(field));
    event.MarkRead();
    return event;
}

bool EventStorage::Refresh() {
    if (stepped_) return readWholeInstead();   // what the steps have not read yet is read here
    ++readings_;
    Connection* connection = query_.connection();
    // Taken before reading: a change committed while the rows are read is read next time.
    const QVariant mark = connection ? connection->othersChangeMark() : QVariant();
    std::vector<SchedulerEvent> read;
    if (!readEvents({}, read)) return false;
    readFrom_ = connection;
    readMark_ = mark;
    stamps_.clear();
    qint64 newest = 0;
    if (const int stampField = CustomFieldIndex(kStampColumn); stampField >= 0) {
        stamps_.reserve(qsizetype(read.size()));
        for (const SchedulerEvent& event : read) {
            const qint64 stamp = heldStamp(event, stampField);
            if (stamp < kHashedStamp) newest = std::max(newest, stamp);
            stamps_.insert(event.ID, stamp);
        }
    }
    recentStamp_ = RecentStampOf(newest);
    for (SchedulerEvent& event : read) stamp(event);
    events_ = std::move(read);
    ++removals_;
    reindex();
    announce();
    return true;
}

bool EventStorage::RefreshIfChanged() { return checkChanges({}); }

void EventStorage::SetCheckedAwayFrom(size_t events) { checkedAwayFrom = events; }

// The stamps tell what changed when the store reads the table itself and it has them.
bool EventStorage::stampsTell() const {
    const QString plain = QStringLiteral("SELECT * FROM EVENTOS");
    return CustomFieldIndex(kStampColumn) >= 0 && query_.sql().simplified().compare(plain, Qt::CaseInsensitive) == 0;
}

// What a check of the stamps is given by the store as it begins, and what it finds; it runs
// on either thread, reading nothing of the store itself.
struct EventStorage::StampCheck {
    QHash<qint64, qint64> held;   // the store's stamps_ when the check began
    qint64 recentStamp = 0;
    QStringList customFields;
    QVariant mark;         // the connection's change mark, taken before the rows are listed
    quint64 readings = 0;  // the store's readings_
    bool found = false;    // false: the stamps could not tell (a failure, or too many rows changed)
    QString error;
    qint64 newest = 0;     // the newest stamp listed
    std::vector<qint64> gone;
    std::vector<SchedulerEvent> read;   // the rows changed and new
    bool tookAny = false;               // of them, or of the rows gone, into the store
};

// `done` runs once the check is over, with whether the rows could be read.
bool EventStorage::checkChanges(std::function<void(bool read)> done) {
    const auto over = [&done](bool read) {
        if (done) done(read);
        return read;
    };
    if (stepped_) return over(true);
    Connection* connection = query_.connection();
    if (!readFrom_ || connection != readFrom_ || !readMark_.isValid() || !connection->isOpen()) return over(Refresh());
    if (checking_) {
        checkAgain_ = true;
        if (done) whenCheckedAgain_.push_back(std::move(done));
        return true;
    }
    const QVariant mark = connection->othersChangeMark();
    if (mark == readMark_) return over(true);
    if (!mark.isValid() || !stampsTell()) return over(Refresh());

    auto check = std::make_shared<StampCheck>();
    check->held = stamps_;
    check->recentStamp = recentStamp_;
    check->customFields = customFields_;
    check->mark = mark;
    check->readings = readings_;
    if (events_.size() < checkedAwayFrom) {
        findChanges(*connection, *check);
        if (!check->found) return over(readInstead(*check));
        takeChanges(*check, 0, -1);
        return over(true);
    }
    checking_ = true;
    writtenWhileChecking_.clear();
    if (done) whenChecked_.push_back(std::move(done));
    // Made for each check, as the connection is open now (the worker opens its session anew
    // each time anyway); the answer comes only while it lives, which the store holds.
    checkSession_ = std::make_unique<BackgroundSession>(connection);
    checkSession_->Run([this, check](Connection* session) -> std::function<void()> {
        if (session) findChanges(*session, *check);
        return [this, check, away = session != nullptr] { checked(check, away); };
    });
    return true;
}

// Each row's modification stamp, which every write through an agenda window sets, tells
// which rows another user wrote: only those whose stamp differs from the store's, and the
// new ones, are read whole; the rows gone are forgotten. A second write within the second of
// the last read keeps its stamp, so rows stamped that recently are read again as well.
// Not found when the rows are too many to read by their keys, or cannot be read.
void EventStorage::findChanges(Connection& connection, StampCheck& check) {
    // A server lists the rows stamped recently, and sums the others: when they sum as the
    // store's do, none of them changed or went, and every other stamp stays on the server.
    // SQLite lists every stamp from its index sooner than it sums them.
    const qint64 recent = check.recentStamp;
    bool whole = true;   // the listing holds every row
    std::vector<std::pair<qint64, qint64>> listing;   // key, stamp
    if (connection.dialect() == SqlDialect::MySql && recent > 0) {
        if (!ListStamps(connection, recent, listing, check.error)) return;
        if (!olderRowsAsHeld(connection, check, listing, whole)) return;
    }
    if (whole && !ListStamps(connection, 0, listing, check.error)) return;
    const auto listedHere = [&](qint64 heldStamp) { return whole || (heldStamp >= recent && heldStamp < kHashedStamp); };

    std::vector<qint64> changed;
    qsizetype heldListed = 0;
    for (const auto& [id, stamp] : listing) {
        if (stamp < kHashedStamp) check.newest = std::max(check.newest, stamp);
        const auto mine = check.held.constFind(id);
        heldListed += mine != check.held.cend();
        if (mine == check.held.cend() || (recent > 0 && stamp >= recent && stamp < kHashedStamp) || stamp != *mine)
            changed.push_back(id);
    }
    // Every row held was listed, unless some went.
    if (!whole || heldListed < check.held.size()) {
        std::vector<qint64> keys;
        keys.reserve(listing.size());
        for (const auto& entry : listing) keys.push_back(entry.first);
        if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
        for (auto it = check.held.cbegin(); it != check.held.cend(); ++it)
            if (listedHere(*it) && !std::binary_search(keys.begin(), keys.end(), it.key())) check.gone.push_back(it.key());
    }

    // Many rows (an import stamped in one second, all read again as recent) go faster in one
    // read of every row than by their keys a few hundred at a time.
    if (changed.size() > std::max<size_t>(kKeysAStatement, size_t(check.held.size()) / 8)) return;
    for (size_t first = 0; first < changed.size(); first += kKeysAStatement) {
        const std::vector<qint64> chunk(changed.begin() + qsizetype(first),
                                        changed.begin() + qsizetype(std::min(changed.size(), first + kKeysAStatement)));
        std::vector<SchedulerEvent> part;
        if (!connection.runRecovering(
                [&](QString& failure) { return readRows(connection, rowsOfKeys(chunk), check.customFields, part, failure); },
                check.error))
            return;
        for (SchedulerEvent& event : part) check.read.push_back(std::move(event));
    }
    check.found = true;
}

// Whether the rows stamped before the recent ones, less those `recentRows` lists (written
// again since), are the store's own: as many, with the same keys and stamps summed. `whole`
// stays true when they are not, or when the store holds a stamp no server column holds.
bool EventStorage::olderRowsAsHeld(Connection& connection, StampCheck& check,
                                   const std::vector<std::pair<qint64, qint64>>& recentRows, bool& whole) {
    std::vector<qint64> recentKeys;
    recentKeys.reserve(recentRows.size());
    for (const auto& entry : recentRows) recentKeys.push_back(entry.first);
    std::sort(recentKeys.begin(), recentKeys.end());
    qint64 count = 0;
    unsigned __int128 keys = 0, stamps = 0;
    for (auto it = check.held.cbegin(); it != check.held.cend(); ++it) {
        if (*it >= kHashedStamp || it.key() < 0) return true;
        if (*it >= check.recentStamp || std::binary_search(recentKeys.begin(), recentKeys.end(), it.key())) continue;
        ++count;
        check.newest = std::max(check.newest, *it);
        keys += (unsigned __int128)it.key();
        stamps += (unsigned __int128)*it;
    }
    QVariant serverCount, serverKeys, serverStamps;
    const bool summed = connection.runRecovering(
        [&](QString& failure) {
            QSqlQuery query(connection.database());
            query.setForwardOnly(true);
            if (!query.prepare(QStringLiteral("SELECT COUNT(*), SUM(ID_EVENTOS), SUM(LastModificationTime + 0) FROM EVENTOS "
                                              "WHERE LastModificationTime < ? OR LastModificationTime IS NULL"))) {
                failure = DriverText(query.lastError());
                return false;
            }
            query.addBindValue(StampText(check.recentStamp));
            if (!query.exec() || !query.next()) {
                failure = DriverText(query.lastError());
                return false;
            }
            serverCount = query.value(0);
            serverKeys = query.value(1);
            serverStamps = query.value(2);
            return true;
        },
        check.error);
    if (!summed) return false;
    whole = serverCount.toLongLong() != count || SumDigits(serverKeys) != Digits(keys) ||
            SumDigits(serverStamps) != Digits(stamps);
    return true;
}

// A check listed away ends here; one that found no session of its own lists here instead. What
// it found is stale when every row was read again meanwhile.
void EventStorage::checked(const std::shared_ptr<StampCheck>& check, bool listedAway) {
    if (check->readings != readings_) return endCheck(true);
    Connection* connection = query_.connection();
    if (!listedAway && connection) findChanges(*connection, *check);
    if (!check->found) return endCheck(readInstead(*check));
    takeInSlices(check, 0);
}

// Many rows changed are taken in a few milliseconds at a time, between the window's events;
// the check stays under way until the last, so that rows this program writes meanwhile stay.
void EventStorage::takeInSlices(const std::shared_ptr<StampCheck>& check, size_t from) {
    constexpr qint64 kSliceMs = 8;
    if (check->readings != readings_) return endCheck(true);
    const size_t next = takeChanges(*check, from, kSliceMs);
    if (next >= check->read.size()) return endCheck(true);
    QMetaObject::invokeMethod(this, [this, check, next] { takeInSlices(check, next); }, Qt::QueuedConnection);
}

// The callers that waited are told, and a check asked for meanwhile begins.
void EventStorage::endCheck(bool read) {
    checking_ = false;
    writtenWhileChecking_.clear();
    const std::vector<std::function<void(bool)>> done = std::move(whenChecked_);
    whenChecked_.clear();
    for (const auto& then : done) then(read);
    if (!checkAgain_) return;
    checkAgain_ = false;
    const std::vector<std::function<void(bool)>> next = std::move(whenCheckedAgain_);
    whenCheckedAgain_.clear();
    checkChanges([next](bool again) {
        for (const auto& then : next) then(again);
    });
}

// Every row read when the stamps could not tell.
bool EventStorage::readInstead(const StampCheck& check) {
    if (!check.error.isEmpty()) qCWarning(lcEventStorage).noquote() << check.error;
    return Refresh();
}

// The check's rows from `from` on, for up to `ms` milliseconds (-1: all), and where it stopped.
// The rows gone go with the first: the others move, and the index is made again, once;
// changed and new rows take their places without it.
size_t EventStorage::takeChanges(StampCheck& check, size_t from, qint64 ms) {
    if (from == 0) {
        readMark_ = check.mark;
        recentStamp_ = RecentStampOf(check.newest);
        std::vector<char> present(events_.size(), 1);
        bool anyGone = false;
        for (qint64 id : check.gone)
            if (const auto it = byId_.constFind(id); it != byId_.cend() && !writtenWhileChecking_.contains(id)) {
                present[*it] = 0;
                anyGone = true;
                dropStamp(id);
            }
        if (anyGone) {
            size_t kept = 0;
            for (size_t i = 0; i < events_.size(); ++i)
                if (present[i]) {
                    if (kept != i) events_[kept] = std::move(events_[i]);
                    ++kept;
                }
            events_.resize(kept);
            ++removals_;
            reindex();
            check.tookAny = true;
        }
    }
    QElapsedTimer taking;
    taking.start();
    size_t next = from;
    for (; next < check.read.size() && (ms < 0 || next == from || taking.elapsed() < ms); ++next) {
        const SchedulerEvent& event = check.read[next];
        if (writtenWhileChecking_.contains(event.ID) || heldAsRead(event)) continue;
        place(event);
        check.tookAny = true;
    }
    // A check that found nothing changed (the server's log moved for another table, or the
    // rows stamped within the last read's second are as held) leaves the windows as they
    // are: announced, every one would list and lay out its days again.
    if (next >= check.read.size() && check.tookAny) announce();
    return next;
}

// A row read again as the store holds it: every field as stored.
bool EventStorage::heldAsRead(const SchedulerEvent& read) const {
    const SchedulerEvent* held = GetEventByID(read.ID);
    if (!held) return false;
    for (int field = 0; field < FieldCount(); ++field)
        if (!sameStored(field, held->value(field), read.value(field))) return false;
    return true;
}

bool EventStorage::StoredAlike(const SchedulerEvent& a, const SchedulerEvent& b) const {
    const int stampField = CustomFieldIndex(kStampColumn);
    // An empty text and none show alike: another calendar's item carries empty places.
    const auto shown = [this](int field, const QVariant& value) {
        const QVariant stored = columnValue(field, value);
        return stored.isNull() ? QString() : stored.toString();
    };
    for (int field = 0; field < FieldCount(); ++field)
        if (field != stampField && !columnName(field).isEmpty() && shown(field, a.value(field)) != shown(field, b.value(field)))
            return false;
    return true;
}

void EventStorage::holdStamp(const SchedulerEvent& event) {
    if (const int stampField = CustomFieldIndex(kStampColumn); stampField >= 0)
        stamps_.insert(event.ID, heldStamp(event, stampField));
}

void EventStorage::dropStamp(qint64 id) {
    stamps_.remove(id);
}

// The rows of EVENTOS with the keys `ids`.
QString EventStorage::rowsOfKeys(const std::vector<qint64>& ids) {
    QStringList keys;
    keys.reserve(qsizetype(ids.size()));
    for (qint64 id : ids) keys << QString::number(id);
    return QStringLiteral("SELECT * FROM EVENTOS WHERE %1 IN (%2)").arg(QLatin1String(kKeyColumn), keys.join(u','));
}

bool EventStorage::readRows(Connection& connection, const QString& sql, const QStringList& customFields,
                            std::vector<SchedulerEvent>& read, QString& failure) {
    read.clear();
    ResultReader reader;
    if (!reader.start(connection.database(), sql, {}, [](const QString&) { return QVariant(); }, failure)) return false;
    int keyColumn = -1;
    const std::shared_ptr<const std::vector<int>> mapping = fieldColumns(customFields, reader.columns(), keyColumn);
    const int fieldCount = SchedulerField::FirstCustom + int(customFields.size());
    while (!reader.atEnd())
        if (!reader.read(
                20000, [&](PackedRow&& row) { read.push_back(eventFromRow(fieldCount, std::move(row), mapping, keyColumn)); },
                failure))
            return false;
    return true;
}

// Through the data layer's reader, which on SQLite reads the file's texts directly. Events
// named by key are read locked on a server, so that no one changes them before the writes
// that follow in the same transaction.
bool EventStorage::readEvents(const std::vector<qint64>& ids, std::vector<SchedulerEvent>& read) {
    Connection* connection = openConnection();
    if (!connection) return false;
    const QString sql = ids.empty() ? query_.sql() : rowsOfKeys(ids) + LockedForWrite(connection->dialect());
    // A read changes nothing: after the server went away it is simply read again.
    QString error;
    const bool done = connection->runRecovering(
        [&](QString& failure) { return readRows(*connection, sql, customFields_, read, failure); }, error);
    return done || fail(error);
}

// The stamp of a held event as a number, from its packed row unless it was set since.
qint64 EventStorage::heldStamp(const SchedulerEvent& event, int stampField) {
    for (const auto& [field, value] : event.set_)
        if (field == stampField) return StampKeyOfValue(value);
    const int column = event.columns_ && size_t(stampField) < event.columns_->size() ? (*event.columns_)[size_t(stampField)] : -1;
    return column < 0 ? 0 : StampKeyAt(event.row_, column);
}

std::shared_ptr<const std::vector<int>> EventStorage::fieldColumns(const QStringList& customFields,
                                                                  const std::vector<ResultColumn>& columns,
                                                                  int& keyColumn) {
    const int fieldCount = SchedulerField::FirstCustom + int(customFields.size());
    auto columnOfField = std::make_shared<std::vector<int>>(size_t(fieldCount), -1);
    const auto indexOf = [&](const QString& name) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
        return -1;
    };
    for (int field = 0; field < fieldCount; ++field) {
        const QString column = field < SchedulerField::FirstCustom
                                   ? QString::fromLatin1(ColumnOf(field))
                                   : customFields.value(field - SchedulerField::FirstCustom);
        if (!column.isEmpty()) (*columnOfField)[size_t(field)] = indexOf(column);
    }
    keyColumn = indexOf(QString::fromLatin1(kKeyColumn));
    return columnOfField;
}

// Reading in steps ----------------------------------------------------------------------

void EventStorage::ReadInSteps(int rows, std::function<void(bool)> finished) {
    if (stepped_) endSteps(false);
    stepped_ = std::make_unique<SteppedRead>();
    stepped_->rows = std::max(rows, 1);
    stepped_->finished = std::move(finished);
    if (!startSteps()) {
        readWholeInstead();
        return;
    }
    // The first step is taken at once: a store of a few hundred events is read whole before
    // the caller goes on, as a plain read would.
    stepOn(stepped_.get());
}

// Each step after the first waits for the events that came meanwhile (a key, a paint) to
// be handled.
void EventStorage::stepOn(const SteppedRead* read) {
    if (stepped_.get() != read) return;   // ended, or replaced by another read
    bool done = false;
    if (!readStep(read->rows, done)) {
        readWholeInstead();
        return;
    }
    if (done) return endSteps(true);
    QMetaObject::invokeMethod(this, [this, read] { stepOn(read); }, Qt::QueuedConnection);
}

// The store starts empty and fills as the steps read; the change mark is taken first, so
// that a change committed meanwhile is read after the steps.
bool EventStorage::startSteps() {
    Connection* connection = openConnection();
    if (!connection) return false;
    stepped_->connection = connection;
    stepped_->mark = connection->othersChangeMark();
    QString error;
    if (!stepped_->reader.start(connection->database(), query_.sql(), {}, [](const QString&) { return QVariant(); }, error))
        return fail(error);
    stepped_->columnOfField = fieldColumns(customFields_, stepped_->reader.columns(), stepped_->keyColumn);
    ++readings_;
    events_.clear();
    stamps_.clear();
    // Room for every row at once, told by the highest key (one look at the key's index):
    // growing as the steps read would move every event read so far, at a step of its own.
    constexpr qint64 kRoomAtMost = 4000000;
    const qint64 highest = connection->scalar(QStringLiteral("SELECT MAX(%1) FROM EVENTOS").arg(QLatin1String(kKeyColumn))).toLongLong();
    const qint64 room = std::clamp<qint64>(highest, 0, kRoomAtMost);
    events_.reserve(size_t(room));
    ++removals_;
    reindex();
    // The keys' tables too: one of them grown past a few hundred thousand keys rehashes every
    // key within a single step.
    byId_.reserve(room);
    stamps_.reserve(room);
    announce();
    return true;
}

// A row already held was written by this program since the read began: it stays as written.
bool EventStorage::readStep(int rows, bool& done) {
    SteppedRead& read = *stepped_;
    const int stampField = CustomFieldIndex(kStampColumn);
    QString error;
    const size_t before = events_.size();
    // A step ends at its rows or its time, whichever comes first: rows read on a loaded
    // machine or from a slow server must not hold the window longer than a step should.
    constexpr int kRowsAtATime = 64;
    constexpr qint64 kStepMs = 8;
    const auto take = [&](PackedRow&& row) {
        SchedulerEvent event = eventFromRow(FieldCount(), std::move(row), read.columnOfField, read.keyColumn);
        if (byId_.contains(event.ID)) return;
        if (stampField >= 0) {
            const qint64 stamp = heldStamp(event, stampField);
            if (stamp < kHashedStamp) read.newest = std::max(read.newest, stamp);
            stamps_.insert(event.ID, stamp);
        }
        stamp(event);
        events_.push_back(std::move(event));
        byId_.insert(events_.back().ID, events_.size() - 1);
    };
    QElapsedTimer stepping;
    stepping.start();
    // Only the first rows of the first step are waited for; after them a server still
    // working on its rows leaves the window to the user until the next step.
    const bool first = std::exchange(read.waitForFirstRows, false);
    bool ok = true;
    for (int taken = 0; ok && taken < rows && !read.reader.atEnd() && (taken == 0 || stepping.elapsed() < kStepMs);
         taken += kRowsAtATime) {
        const QDeadlineTimer wait = first && taken == 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                        : QDeadlineTimer(std::max<qint64>(kStepMs - stepping.elapsed(), 1));
        ok = read.reader.read(std::min(kRowsAtATime, rows - taken), take, error, wait);
    }
    if (!ok) return fail(error);
    done = read.reader.atEnd();
    // The new rows' exceptions, and every cache made again once: a step is many rows.
    for (size_t i = before; i < events_.size(); ++i)
        if (const SchedulerEvent& event = events_[i]; event.Type() == EventType::Exception) {
            exceptions_.insert({event.ParentID(), event.RecurrenceIndex()}, i);
            patternsWithExceptions_.insert(event.ParentID());
        }
    ++generation_;
    journal_.clear();
    journalFrom_ = generation_;
    if (done) {
        readFrom_ = read.connection;
        readMark_ = read.mark;
        recentStamp_ = RecentStampOf(read.newest);
    }
    announce();
    return true;
}

// The steps ended by one read of every row, through the connection's recovery, which says
// what it cannot reach: after a step failed (a server gone meanwhile), or when asked.
bool EventStorage::readWholeInstead() {
    const std::unique_ptr<SteppedRead> ended = std::move(stepped_);
    const bool read = Refresh();
    if (ended && ended->finished) ended->finished(read);
    return read;
}

// What another user wrote while the steps read is read now, by its stamps, from the change
// mark taken when they began; the steps are finished when that is in too.
void EventStorage::endSteps(bool read) {
    const std::unique_ptr<SteppedRead> ended = std::move(stepped_);
    std::function<void(bool)> finished = ended ? std::move(ended->finished) : nullptr;
    if (read) checkChanges(std::move(finished));
    else if (finished) finished(false);
}

void EventStorage::reindex() {
    ++generation_;
    journal_.clear();
    journalFrom_ = generation_;
    byId_.clear();
    exceptions_.clear();
    patternsWithExceptions_.clear();
    byId_.reserve(qsizetype(events_.size()));
    for (size_t i = 0; i < events_.size(); ++i) {
        const SchedulerEvent& event = events_[i];
        byId_.insert(event.ID, i);
        if (event.Type() == EventType::Exception) {
            exceptions_.insert({event.ParentID(), event.RecurrenceIndex()}, i);
            patternsWithExceptions_.insert(event.ParentID());
        }
    }
}

void EventStorage::indexLast() {
    ++generation_;
    const size_t i = events_.size() - 1;
    const SchedulerEvent& event = events_[i];
    byId_.insert(event.ID, i);
    if (event.Type() == EventType::Exception) {
        exceptions_.insert({event.ParentID(), event.RecurrenceIndex()}, i);
        patternsWithExceptions_.insert(event.ParentID());
    }
    journal(event);
}

// An exception changes what its series shows: the series counts as changed with it. A long
// run of changes (an import) is taken in whole by the caches instead.
void EventStorage::journal(const SchedulerEvent& event) {
    constexpr size_t kLongestJournal = 4096;
    if (journal_.size() >= kLongestJournal) {
        journal_.clear();
        journalFrom_ = generation_;
        return;
    }
    journal_.emplace_back(generation_, event.ID);
    if (event.Type() == EventType::Exception) journal_.emplace_back(generation_, event.ParentID());
}

bool EventStorage::changedSince(quint64 since, std::vector<char>& marks, std::vector<size_t>& positions) const {
    if (since < journalFrom_ || since > generation_) return false;
    marks.assign(events_.size(), 0);
    positions.clear();
    for (const auto& [generation, id] : journal_) {
        if (generation <= since) continue;
        const auto it = byId_.constFind(id);
        if (it == byId_.cend() || marks[*it]) continue;
        marks[*it] = 1;
        positions.push_back(*it);
    }
    return true;
}

void EventStorage::announce() {
    if (updating_ > 0) {
        changedWhileUpdating_ = true;
        return;
    }
    emit changed();
}

void EventStorage::BeginUpdate() { ++updating_; }

void EventStorage::EndUpdate() {
    if (updating_ > 0 && --updating_ == 0 && changedWhileUpdating_) {
        changedWhileUpdating_ = false;
        emit changed();
    }
}

bool EventStorage::WriteTogether(const std::function<bool()>& writes, const std::vector<qint64>& rows) {
    Connection* connection = query_.connection();
    if (!connection || !connection->isOpen()) return fail(QStringLiteral("the events' connection is not open"));
    const bool ownTransaction = !connection->inTransaction();
    if (ownTransaction && !connection->beginTransaction()) return fail(connection->lastError());
    BeginUpdate();
    bool ok = readRowsToWrite(rows) && writes();
    rowsToWrite_.clear();
    QString error = lastError_;
    if (ok && ownTransaction && !connection->commit()) {
        ok = false;
        error = connection->lastError();
    }
    // The store kept each write as it went: what the database rolled back is read again.
    if (!ok && ownTransaction) {
        connection->rollback();
        Refresh();
        fail(error);
    }
    EndUpdate();
    return ok;
}

// A few hundred keys a statement: few round trips to a server, and statements of a modest length.
bool EventStorage::readRowsToWrite(const std::vector<qint64>& ids) {
    rowsToWrite_.reserve(qsizetype(ids.size()));
    std::vector<SchedulerEvent> read;
    for (size_t first = 0; first < ids.size(); first += kKeysAStatement) {
        const std::vector<qint64> chunk(ids.begin() + qsizetype(first),
                                        ids.begin() + qsizetype(std::min(ids.size(), first + kKeysAStatement)));
        if (!readEvents(chunk, read)) return false;
        for (SchedulerEvent& event : read) rowsToWrite_.emplace(event.ID, std::move(event));
    }
    return true;
}

// A row the group's writes read at their start, or else read now: the one check of other
// users' changes meets the same row either way. The group's copy is handed over, and
// replaced by what the write leaves.
bool EventStorage::readBeforeWrite(qint64 id, std::vector<SchedulerEvent>& read) {
    read.clear();
    if (const auto it = rowsToWrite_.find(id); it != rowsToWrite_.end()) {
        read.push_back(std::move(*it));
        return true;
    }
    return readEvents({id}, read);
}

const SchedulerEvent* EventStorage::GetEventByID(qint64 id) const {
    const auto it = byId_.constFind(id);
    return it == byId_.cend() ? nullptr : &events_[*it];
}

const SchedulerEvent* EventStorage::ExceptionOf(qint64 patternId, int index) const {
    const auto it = exceptions_.constFind({patternId, index});
    return it == exceptions_.cend() ? nullptr : &events_[*it];
}

std::vector<EventOccurrence> EventStorage::Occurrences(
    const QDateTime& from, const QDateTime& to, const std::function<bool(const SchedulerEvent&)>& accept) const {
    return listed(expanded(from, to), from, to, accept);
}

std::vector<EventStorage::OccurrenceSpan> EventStorage::OccurrenceSpans(
    const QDateTime& from, const QDateTime& to, const std::function<bool(const SchedulerEvent&)>& accept) const {
    return listedSpans(expanded(from, to), from, to, accept);
}

std::vector<EventOccurrence> EventStorage::listed(const Expansion& known, const QDateTime& from, const QDateTime& to,
                                                  const std::function<bool(const SchedulerEvent&)>& accept) const {
    const std::vector<Shown> spans = listedSpans(known, from, to, accept);
    // A month of many series holds hundreds of thousands: grown one by one, the list
    // would be copied over and over.
    std::vector<EventOccurrence> shown;
    shown.reserve(spans.size());
    for (const Shown& o : spans) shown.push_back(OccurrenceOf(o));
    return shown;
}

EventOccurrence EventStorage::OccurrenceOf(const OccurrenceSpan& span) const {
    return {&events_[span.at], span.type, span.index, WallTimeFromMSecs(span.start), WallTimeFromMSecs(span.finish)};
}

std::vector<EventStorage::Shown> EventStorage::listedSpans(const Expansion& known, const QDateTime& from,
                                                           const QDateTime& to,
                                                           const std::function<bool(const SchedulerEvent&)>& accept) const {
    std::vector<Shown> shown;
    // A series shows many times in a period: each event is judged once.
    std::vector<signed char> accepted(accept ? events_.size() : 0, -1);
    // A shorter period inside the kept one reads only what starts near it: nothing that
    // starts the longest occurrence's length before it reaches into it.
    const qint64 since = from.toMSecsSinceEpoch(), until = to.toMSecsSinceEpoch();
    const auto byStart = [](const Shown& o, qint64 at) { return o.start < at; };
    const auto first = std::lower_bound(known.occurrences.begin(), known.occurrences.end(),
                                        since - known.longest * 1000, byStart);
    const auto inside = std::lower_bound(first, known.occurrences.end(), since, byStart);
    const auto last = std::lower_bound(inside, known.occurrences.end(), until, byStart);
    shown.reserve(size_t(last - first));
    for (auto it = first; it != last; ++it) {
        const Shown& occurrence = *it;
        // What starts within the period shows in it; only what starts before is measured.
        if (it < inside && !ShowsWithin(occurrence.start, occurrence.finish, since, until)) continue;
        if (accept) {
            signed char& verdict = accepted[occurrence.at];
            if (verdict < 0) verdict = accept(events_[occurrence.at]) ? 1 : 0;
            if (verdict == 0) continue;
        }
        shown.push_back(occurrence);
    }
    return shown;
}

namespace {
// By start, and at one start in the store's order (a series' occurrences never share one).
// An object rather than a function: the sorts of a month of many series call it millions of
// times, inlined.
struct ShownBefore {
    template <typename Shown>
    bool operator()(const Shown& a, const Shown& b) const {
        return a.start != b.start ? a.start < b.start : a.at < b.at;
    }
};
}  // namespace

// Every event's occurrences over a period holding [from, to), the last one's when it does;
// after a few changes, the last one's with the changed events' occurrences made again.
const EventStorage::Expansion& EventStorage::expanded(const QDateTime& from, const QDateTime& to) const {
    Expansion& known = expansion_;
    const bool holds = known.from.isValid() && known.from <= from && to <= known.to;
    if (holds && known.generation == generation_) return known;
    std::vector<char> marks;
    std::vector<size_t> changed;
    if (holds && changedSince(known.generation, marks, changed)) {
        std::vector<Shown>& shown = known.occurrences;
        shown.erase(std::remove_if(shown.begin(), shown.end(), [&](const Shown& o) { return marks[o.at] != 0; }),
                    shown.end());
        const size_t kept = shown.size();
        for (size_t at : changed) expandEvent(at, known.from, known.to, shown);
        mergeIn(shown, kept, ShownBefore());
        known.generation = generation_;
        known.longest = 0;
        for (const Shown& occurrence : shown)
            known.longest = std::max(known.longest, (occurrence.finish - occurrence.start) / 1000);
        return known;
    }
    // The period being prepared is finished now, its slices done at once.
    if (preparation_ && preparation_->from <= from && to <= preparation_->to) {
        prepareSlice(-1);
        finishPreparation();
        return expansion_;
    }
    known = {from, to, generation_, {}, 0};
    const Timeline& line = timeline();
    expandSingles(line, known);
    for (const Timeline::Series& series : line.series) expandSeries(series, from, to, known.occurrences);
    putInOrder(known, 0);
    return known;
}

void EventStorage::expandSingles(const Timeline& line, Expansion& known) const {
    // A single event that reaches into the period began at most the longest single's length before it.
    const qint64 earliest = known.from.addSecs(-line.longestSingle).toMSecsSinceEpoch();
    const qint64 until = known.to.toMSecsSinceEpoch();
    auto single = std::lower_bound(line.singles.begin(), line.singles.end(), earliest,
                                   [](const Timeline::Single& s, qint64 key) { return s.startKey < key; });
    for (; single != line.singles.end() && single->startKey < until; ++single)
        expandSingle(*single, known.from, known.to, known.occurrences);
    for (const Timeline::Single& lasting : line.lasting) expandSingle(lasting, known.from, known.to, known.occurrences);
}

void EventStorage::closeRun(Preparation& job, bool whole) {
    std::vector<Shown>& found = job.expansion.occurrences;
    if (job.sorted < found.size()) {
        noteLongest(job.expansion, job.sorted);
        std::sort(found.begin() + qsizetype(job.sorted), found.end(), ShownBefore());
        job.runs.push_back(job.sorted);
        job.sorted = found.size();
    }
    while (job.runs.size() >= 2) {
        const size_t last = job.runs.back(), before = job.runs[job.runs.size() - 2];
        if (!whole && found.size() - last < last - before) break;
        std::inplace_merge(found.begin() + qsizetype(before), found.begin() + qsizetype(last), found.end(),
                           ShownBefore());
        job.runs.pop_back();
    }
}

void EventStorage::noteLongest(Expansion& known, size_t from) {
    for (size_t i = from; i < known.occurrences.size(); ++i)
        known.longest = std::max(known.longest, (known.occurrences[i].finish - known.occurrences[i].start) / 1000);
}

void EventStorage::putInOrder(Expansion& known, size_t sorted) {
    noteLongest(known, sorted);
    mergeIn(known.occurrences, sorted, ShownBefore());
}

void EventStorage::expandSingle(const Timeline::Single& single, const QDateTime& from, const QDateTime& to,
                                std::vector<Shown>& shown) const {
    if (!ShowsWithin(single.start, single.finish, from, to)) return;
    const SchedulerEvent& event = events_[single.at];
    const EventType type = event.Type();
    shown.push_back({single.at, type, type == EventType::Exception ? event.RecurrenceIndex() : -1, single.startKey,
                     single.finish.toMSecsSinceEpoch()});
}

void EventStorage::expandSeries(const Timeline::Series& series, const QDateTime& from, const QDateTime& to,
                                std::vector<Shown>& shown) const {
    // No occurrence begins before the pattern's start: a series of later days has none here.
    if ((series.lastFinish.isValid() && series.lastFinish <= from) || series.start >= to) return;
    // A month is expanded for a hundred thousand series: one list serves them all.
    thread_local std::vector<OccurrenceTime> times;
    times.clear();
    // Only a pattern with exceptions needs every occurrence's index to leave them out.
    ExpandRecurrence(*series.info, series.start, from.addSecs(-series.duration), to, times, nullptr,
                     series.withExceptions ? OccurrenceIndexes::Counted : OccurrenceIndexes::NotNeeded);
    // The event itself is looked at only for its exceptions: its record lies apart from the
    // timeline's, a cache miss for each series.
    const qint64 id = series.withExceptions ? events_[series.at].ID : 0;
    const qint64 since = from.toMSecsSinceEpoch(), until = to.toMSecsSinceEpoch();
    for (const OccurrenceTime& time : times) {
        const qint64 start = time.start.toMSecsSinceEpoch(), end = start + series.duration * 1000;
        if ((series.withExceptions && ExceptionOf(id, time.index)) || !ShowsWithin(start, end, since, until)) continue;
        shown.push_back({series.at, EventType::Occurrence, time.index, start, end});
    }
}

void EventStorage::expandEvent(size_t at, const QDateTime& from, const QDateTime& to, std::vector<Shown>& shown) const {
    Timeline one;
    std::vector<Timeline::Single> singles;
    addToTimeline(one, at, singles);
    for (const Timeline::Single& single : singles) expandSingle(single, from, to, shown);
    for (const Timeline::Single& lasting : one.lasting) expandSingle(lasting, from, to, shown);
    for (const Timeline::Series& series : one.series) expandSeries(series, from, to, shown);
}

const EventStorage::Timeline& EventStorage::timeline() const {
    Timeline& line = timeline_;
    if (line.built && line.generation == generation_) return line;
    std::vector<char> marks;
    std::vector<size_t> changed;
    if (line.built && changedSince(line.generation, marks, changed)) {
        const auto gone = [&](const auto& entry) { return marks[entry.at] != 0; };
        line.singles.erase(std::remove_if(line.singles.begin(), line.singles.end(), gone), line.singles.end());
        line.lasting.erase(std::remove_if(line.lasting.begin(), line.lasting.end(), gone), line.lasting.end());
        line.series.erase(std::remove_if(line.series.begin(), line.series.end(), gone), line.series.end());
        const size_t kept = line.singles.size();
        for (size_t at : changed) addToTimeline(line, at, line.singles);
        mergeIn(line.singles, kept, singleBefore);
        line.generation = generation_;
        return line;
    }
    line = {};
    line.built = true;
    line.generation = generation_;
    for (size_t at = 0; at < events_.size(); ++at) addToTimeline(line, at, line.singles);
    std::sort(line.singles.begin(), line.singles.end(), singleBefore);
    return line;
}

bool EventStorage::timelineKept() const {
    return timeline_.built && (timeline_.generation == generation_ || journalFrom_ <= timeline_.generation);
}

bool EventStorage::singleBefore(const Timeline::Single& a, const Timeline::Single& b) {
    return a.startKey != b.startKey ? a.startKey < b.startKey : a.at < b.at;
}

// A single event that a change shortened keeps the longest length known: a period then
// looks a little further back than it needs.
void EventStorage::addToTimeline(Timeline& line, size_t at, std::vector<Timeline::Single>& singles) const {
    const SchedulerEvent& event = events_[at];
    const EventType type = event.Type();
    if (type == EventType::Occurrence) return;   // never stored; tolerate strays
    if (type == EventType::Exception && event.HasOption(EventOption::DeletedOccurrence)) return;
    const QDateTime start = event.Start();
    if (!start.isValid()) return;
    const QDateTime finish = std::max(event.Finish(), start);
    const qint64 duration = start.secsTo(finish);
    if (type != EventType::Pattern) {
        if (duration > kLasting) {
            line.lasting.push_back({start.toMSecsSinceEpoch(), start, finish, at});
        } else {
            singles.push_back({start.toMSecsSinceEpoch(), start, finish, at});
            line.longestSingle = std::max(line.longestSingle, duration);
        }
        return;
    }
    const RecurrenceInfo* info = event.Recurrence();
    if (!info) return;
    const QDate over = NoOccurrenceAfter(*info, start.date());
    line.series.push_back({at, info, start, duration, over.isValid() ? WallTime(over).addSecs(duration) : QDateTime(),
                           patternsWithExceptions_.contains(event.ID)});
}

bool EventStorage::ShowsWithin(const QDateTime& start, const QDateTime& finish, const QDateTime& from, const QDateTime& to) {
    if (start >= to) return false;
    return finish > from || (start == finish && start >= from);
}

int EventStorage::IndexOf(const EventOccurrence& occurrence) const {
    if (occurrence.index >= 0 || !occurrence.event) return occurrence.index;
    const RecurrenceInfo* info = occurrence.event->Recurrence();
    return info ? OccurrenceIndex(*info, occurrence.event->Start(), occurrence.start) : -1;
}

SchedulerEvent EventStorage::CreateEvent() const {
    SchedulerEvent event(FieldCount());
    event.SetType(EventType::None);
    event.setValue(SchedulerField::Options, EventOption::Enabled);
    event.setValue(SchedulerField::State, 0);
    return event;
}

QVariant EventStorage::columnValue(int field, const QVariant& value) const {
    if (!value.isValid() || value.isNull()) return QVariant(QMetaType(QMetaType::QString));
    // A date alone (a user field's Fecha) is stored as every date-time is, at midnight.
    if (isWallTimeField(field) || value.metaType().id() == QMetaType::QDateTime ||
        value.metaType().id() == QMetaType::QDate)
        return WallTimeText(WallTimeFromValue(value));
    if (value.metaType().id() == QMetaType::Bool) return value.toBool() ? 1 : 0;
    return value;
}

QString EventStorage::fieldLabel(int field) const {
    const QString column = columnName(field);
    if (field < SchedulerField::FirstCustom)
        return kLabels[field] ? DataText(QString::fromUtf8(kLabels[field])) : column;
    for (const auto& [name, label] : kCustomLabels)
        if (column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return DataText(QString::fromUtf8(label));
    return column;
}

// The options a user sets, by name; the others are the program's own.
QVariant EventStorage::shownValue(int field, const QVariant& value) const {
    if (field != SchedulerField::Options) return value;
    QStringList set;
    for (const auto& [bit, name] : {std::pair{int(EventOption::AllDay), "Todo el día"}, std::pair{int(EventOption::Reminder), "Aviso"}})
        if (value.toInt() & bit) set << DataText(QString::fromUtf8(name));
    return set.join(QStringLiteral(", "));
}

QString EventStorage::columnName(int field) const {
    if (field >= SchedulerField::FirstCustom) return customFields_.value(field - SchedulerField::FirstCustom);
    const char* column = ColumnOf(field);
    return column ? QString::fromLatin1(column) : QString();
}

// Two values the column would hold alike: a flag and its number, a date-time and its text.
bool EventStorage::sameStored(int field, const QVariant& a, const QVariant& b) const {
    const QVariant x = columnValue(field, a), y = columnValue(field, b);
    if (x.isNull() || y.isNull()) return x.isNull() == y.isNull();
    return x.toString() == y.toString();
}

bool EventStorage::Post(SchedulerEvent& event, const std::vector<int>* checked) {
    if (!openConnection()) return false;
    const auto write = [&] { return event.ID == 0 || !event.HasOrigin() ? writeWhole(event) : writeChanges(event, checked); };
    return write() || (leaveOutDroppedColumns(event) && write());
}

// After a failed write: the user fields whose columns are gone keep their places among the
// fields, so that every event read keeps its values where they were, and name no column.
// What the event held in them that it had not held as read is kept to be told.
bool EventStorage::leaveOutDroppedColumns(const SchedulerEvent& event) {
    const QStringList gone = ColumnsDroppedMeanwhile(*query_.connection(), QStringLiteral("EVENTOS"), customFields_);
    const bool whole = event.ID == 0 || !event.HasOrigin();
    for (const QString& column : gone) {
        const int field = CustomFieldIndex(column);
        const QVariant value = columnValue(field, event.value(field));
        const auto& originals = event.Originals();
        const bool typed = whole || std::any_of(originals.begin(), originals.end(), [&](const auto& original) {
                               return original.first == field && !sameStored(field, original.second, event.value(field));
                           });
        if (typed && !value.isNull() && !value.toString().isEmpty()) droppedColumnValues_.emplace_back(column, event.value(field));
        customFields_[field - SchedulerField::FirstCustom].clear();
    }
    return !gone.isEmpty();
}

std::vector<std::pair<QString, QVariant>> EventStorage::TakeValuesOfDroppedColumns() {
    return std::exchange(droppedColumnValues_, {});
}

// A new event, or one that takes another calendar's item whole.
bool EventStorage::writeWhole(SchedulerEvent& event) {
    if (!event.value(SchedulerField::ReminderDate).isValid()) followStart(event);
    if (const int stampField = CustomFieldIndex(kStampColumn); stampField >= 0 && !event.value(stampField).isValid())
        event.setValue(stampField, Dataset::StampClock()());
    QStringList columns;
    QVector<QVariant> values;
    Connection* connection = query_.connection();
    const SqlDialect dialect = connection->dialect();
    for (int field = 0; field < FieldCount(); ++field) {
        const QString column = columnName(field);
        if (column.isEmpty()) continue;
        columns << quoteIdentifier(dialect, column);
        values << columnValue(field, event.value(field));
    }
    const bool inserting = event.ID == 0;
    QString sql;
    if (inserting) {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
        sql = QStringLiteral("INSERT INTO EVENTOS (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u','));
    } else {
        QStringList sets;
        for (const QString& column : columns) sets << column + QStringLiteral(" = ?");
        sql = QStringLiteral("UPDATE EVENTOS SET %1 WHERE %2 = ?").arg(sets.join(u','), QLatin1String(kKeyColumn));
        values << event.ID;
    }
    qint64 id = event.ID;
    QString error;
    const bool written = connection->runRecovering(
        [&](QString& failure) {
            QSqlQuery query(connection->database());
            query.prepare(sql);
            for (const QVariant& value : values) query.addBindValue(value);
            if (!query.exec()) {
                failure = DriverText(query.lastError());
                return false;
            }
            if (inserting) id = query.lastInsertId().toLongLong();
            return true;
        },
        error);
    // A refusal about a field is said again by the editor that shows the field, from the
    // driver's words this message carries as details.
    if (!written) {
        const SaveRefusal refusal = ClassifyRefusal(error);
        return fail(RefusalMessage(refusal.kind, refusal.columns.join(QStringLiteral(", ")), error));
    }
    event.ID = id != 0 ? id : connection->lastInsertId();
    event.MarkRead();
    keep(event);
    announce();
    return true;
}

bool EventStorage::writeChanges(SchedulerEvent& event, const std::vector<int>* checked) {
    auto changed = [&](int field) {
        for (const auto& [set, original] : event.Originals())
            if (set == field) return !sameStored(field, original, event.value(field));
        return false;
    };
    const bool snoozed = changed(SchedulerField::ReminderDate);
    if (changed(SchedulerField::Start) || changed(SchedulerField::ReminderMinutesBeforeStart) ||
        changed(SchedulerField::Options))
        followStart(event);
    const int stampField = CustomFieldIndex(kStampColumn);
    std::vector<int> written, compared;
    for (const auto& [field, original] : event.Originals()) {
        if (columnName(field).isEmpty() || sameStored(field, original, event.value(field))) continue;
        written.push_back(field);
        // When a reminder rings follows from the start: only a snooze is the writer's own.
        const bool derived = (field == SchedulerField::ReminderDate && !snoozed) || field == stampField;
        if (!derived && (!checked || std::find(checked->begin(), checked->end(), field) != checked->end()))
            compared.push_back(field);
    }
    if (written.empty()) return true;
    // Every write stamps the row, which tells other installations what to read again; a
    // writer that sets the stamp itself (a synchronisation) keeps its own, also when it is
    // the time the row already holds.
    const auto& originals = event.Originals();
    const bool stampedByWriter = std::any_of(originals.begin(), originals.end(),
                                             [&](const auto& original) { return original.first == stampField; });
    if (stampField >= 0 && !stampedByWriter) {
        event.setValue(stampField, Dataset::StampClock()());
        written.push_back(stampField);
    }

    Connection* connection = query_.connection();
    std::vector<OtherUsersValue> others;
    const auto overwritesAnotherUser = [&](const SchedulerEvent& now) {
        others.clear();
        for (int field : compared)
            for (const auto& [set, original] : event.Originals())
                if (set == field &&
                    ChangedByAnotherUser(original, now.value(field), event.value(field),
                                         [&](const QVariant& a, const QVariant& b) { return sameStored(field, a, b); }))
                    others.push_back({fieldLabel(field), shownValue(field, now.value(field))});
        return !others.empty();
    };
    std::vector<SchedulerEvent> read;
    bool refused = false;
    QString error;
    const bool stored = connection->transact(
        [&](QString& failure) {
            if (!readBeforeWrite(event.ID, read)) {
                failure = lastError_;
                return false;
            }
            refused = read.empty() || overwritesAnotherUser(read.front());
            if (refused) {
                failure = read.empty() ? DeletedByAnotherUserText() : ChangedByAnotherUserText(others);
                return false;
            }
            QStringList sets;
            QVector<QVariant> values;
            for (int field : written) {
                sets << quoteIdentifier(connection->dialect(), columnName(field)) + QStringLiteral(" = ?");
                values << columnValue(field, event.value(field));
            }
            values << event.ID;
            return connection->execute(QStringLiteral("UPDATE EVENTOS SET %1 WHERE %2 = ?")
                                           .arg(sets.join(u','), QLatin1String(kKeyColumn)),
                                       values) ||
                   (failure = connection->lastError(), false);
        },
        error);
    if (refused) {
        // The user sees what the other user left, and saving again writes over it knowingly.
        if (read.empty()) forget(event.ID);
        else keep(read.front());
        announce();
    }
    if (!stored) return fail(error);
    // What the database holds now: the writer's changes over what others wrote meanwhile.
    SchedulerEvent now = std::move(read.front());
    for (int field : written) now.setValue(field, event.value(field));
    now.MarkRead();
    if (const auto it = rowsToWrite_.find(event.ID); it != rowsToWrite_.end()) *it = now;
    event = now;
    keep(event);
    announce();
    return true;
}

// Its lead before the start, unless the reminder is off or the event has no start.
void EventStorage::followStart(SchedulerEvent& event) const {
    const QDateTime start = event.Start();
    if (!event.HasOption(EventOption::Reminder) || !start.isValid()) return;
    const WallClock clock(QTimeZone::systemTimeZone(), WallTimeToInstant(start));
    event.setValue(SchedulerField::ReminderDate, SchedulerReminders::DueOf(event, start, clock));
}

void EventStorage::keep(const SchedulerEvent& event) {
    if (checking_) writtenWhileChecking_.insert(event.ID);
    place(event);
}

// Indexed one at a time: an import posts thousands of events in a row.
void EventStorage::place(SchedulerEvent event) {
    stamp(event);
    holdStamp(event);
    if (const auto it = byId_.constFind(event.ID); it != byId_.cend()) {
        SchedulerEvent& stored = events_[*it];
        const bool sameLinks = stored.Type() == event.Type() && stored.ParentID() == event.ParentID() &&
                               stored.RecurrenceIndex() == event.RecurrenceIndex();
        stored = std::move(event);
        if (!sameLinks) return reindex();
        ++generation_;
        journal(stored);
    } else {
        events_.push_back(std::move(event));
        indexLast();
    }
}

void EventStorage::forget(qint64 id) {
    events_.erase(std::remove_if(events_.begin(), events_.end(), [id](const SchedulerEvent& e) { return e.ID == id; }),
                  events_.end());
    if (checking_) writtenWhileChecking_.insert(id);
    dropStamp(id);
    ++removals_;
    reindex();
}

bool EventStorage::Delete(qint64 id) {
    const SchedulerEvent* event = GetEventByID(id);
    const bool pattern = event && event->Type() == EventType::Pattern;
    return removeEvents(pattern ? QStringLiteral("ID_EVENTOS = ? OR (ParentID = ? AND Tipo = 3)")
                                : QStringLiteral("ID_EVENTOS = ?"),
                        pattern ? QVector<QVariant>{id, id} : QVector<QVariant>{id},
                        [&](const SchedulerEvent& e) {
                            return e.ID == id || (pattern && e.Type() == EventType::Exception && e.ParentID() == id);
                        });
}

bool EventStorage::DeleteExceptions(qint64 patternId) {
    return removeEvents(QStringLiteral("ParentID = ? AND Tipo = 3"), {patternId}, [&](const SchedulerEvent& e) {
        return e.Type() == EventType::Exception && e.ParentID() == patternId;
    });
}

// Deletes the rows `where` selects and the events `gone` picks, which are the same ones.
bool EventStorage::removeEvents(const QString& where, const QVector<QVariant>& values,
                                const std::function<bool(const SchedulerEvent&)>& gone) {
    Connection* connection = openConnection();
    if (!connection) return false;
    // The events' attachments go with them, or nothing is deleted: left behind they would be
    // rows no window reaches.
    QString error;
    const bool deleted = connection->transact(
        [&](QString& failure) {
            return (connection->execute(QStringLiteral("DELETE FROM EVENTOS_ARCHIVOS WHERE ID_EVENTOS IN "
                                                       "(SELECT ID_EVENTOS FROM EVENTOS WHERE ") + where + u')', values) &&
                    connection->execute(QStringLiteral("DELETE FROM EVENTOS WHERE ") + where, values)) ||
                   (failure = connection->lastError(), false);
        },
        error);
    if (!deleted) return fail(error);
    events_.erase(std::remove_if(events_.begin(), events_.end(),
                                 [&](const SchedulerEvent& event) {
                                     if (!gone(event)) return false;
                                     if (checking_) writtenWhileChecking_.insert(event.ID);
                                     dropStamp(event.ID);
                                     return true;
                                 }),
                  events_.end());
    ++removals_;
    reindex();
    announce();
    return true;
}

// A search typed letter by letter names a filter at each letter: a few names are kept.
std::vector<signed char>& EventStorage::SharedVerdicts(const QString& name) const {
    constexpr size_t kNamesKept = 8;
    if (verdictsGeneration_ != generation_ || (sharedVerdicts_.size() >= kNamesKept && !sharedVerdicts_.count(name))) {
        sharedVerdicts_.clear();
        verdictsGeneration_ = generation_;
    }
    std::vector<signed char>& verdicts = sharedVerdicts_[name];
    if (verdicts.size() != events_.size()) verdicts.assign(events_.size(), -1);
    return verdicts;
}

// The views ---------------------------------------------------------------------------

EventStorageView::EventStorageView(EventStorage& storage, Filter filter, QObject* parent)
    : QObject(parent), storage_(storage), filter_(std::move(filter)) {
    connect(&storage_, &EventStorage::changed, this, &EventStorageView::changed);
    connect(&storage_, &EventStorage::periodGrew, this, &EventStorageView::periodGrew);
}

void EventStorageView::SetFilter(Filter filter, const QString& sharedAs) {
    filter_ = std::move(filter);
    sharedAs_ = sharedAs;
    verdicts_.clear();
    emit changed();
}

std::vector<signed char>& EventStorageView::verdicts() const {
    if (!sharedAs_.isEmpty()) return storage_.SharedVerdicts(sharedAs_);
    const size_t events = storage_.Events().size();
    if (verdictsGeneration_ != storage_.Generation() || verdicts_.size() != events) {
        verdicts_.assign(events, -1);
        verdictsGeneration_ = storage_.Generation();
    }
    return verdicts_;
}

// A period prepared in slices is listed again as it grows: each stored event is judged
// once until the events or the filter change.
std::function<bool(const SchedulerEvent&)> EventStorageView::judge() const {
    if (!filter_) return {};
    return [this, &verdicts = verdicts(), first = storage_.Events().data()](const SchedulerEvent& event) {
        signed char& verdict = verdicts[size_t(&event - first)];
        if (verdict < 0) verdict = filter_(event, true) ? 1 : 0;
        return verdict == 1;
    };
}

bool EventStorageView::Accepts(const SchedulerEvent& event) const { return !filter_ || filter_(event, true); }

std::vector<EventOccurrence> EventStorageView::Occurrences(const QDateTime& from, const QDateTime& to) const {
    return storage_.Occurrences(from, to, judge());
}

std::vector<EventStorage::OccurrenceSpan> EventStorageView::OccurrenceSpans(const QDateTime& from,
                                                                           const QDateTime& to) const {
    return storage_.OccurrenceSpans(from, to, judge());
}

std::vector<EventStorage::OccurrenceSpan> EventStorageView::OccurrenceSpansSoFar(const QDateTime& from,
                                                                                const QDateTime& to) const {
    return storage_.OccurrenceSpansSoFar(from, to, judge());
}

bool EventStorageView::Post(SchedulerEvent& event) {
    const bool inserting = event.ID == 0;
    // What the writer changed is checked against other users' changes; what the handlers
    // stamp on every write is not.
    std::vector<int> checked;
    for (const auto& [field, original] : event.Originals()) checked.push_back(field);
    if (inserting) {
        if (OnEventInserted) OnEventInserted(event);
    } else if (OnEventModified && !inModified_) {
        inModified_ = true;
        OnEventModified(event);
        inModified_ = false;
    }
    if (!storage_.Post(event, &checked)) return false;
    if (inserting && OnGetEventGeneratedID) OnGetEventGeneratedID(event, event.ID);
    return true;
}

bool EventStorageView::PostOccurrence(const EventOccurrence& occurrence, SchedulerEvent changed) {
    if (!occurrence.event) return false;
    if (occurrence.type != EventType::Occurrence && occurrence.type != EventType::Exception) return Post(changed);
    const qint64 patternId = occurrence.type == EventType::Exception ? occurrence.event->ParentID() : occurrence.event->ID;
    const int index = storage_.IndexOf(occurrence);
    if (index < 0) return false;
    const SchedulerEvent* stored = storage_.ExceptionOf(patternId, index);
    // Made from its pattern, the change does not know what the stored exception held: it replaces it.
    // Its reminder rings its lead before the occurrence, not before the pattern's first one.
    if (!stored || changed.ID != stored->ID) {
        changed.ForgetOrigin();
        changed.setValue(SchedulerField::ReminderDate, QVariant());
    }
    changed.ID = stored ? stored->ID : 0;
    changed.SetType(EventType::Exception);
    changed.setValue(SchedulerField::ParentID, patternId);
    changed.setValue(SchedulerField::RecurrenceIndex, index);
    changed.setValue(SchedulerField::RecurrenceInfo, QVariant());
    return Post(changed);
}

bool EventStorageView::DeleteOccurrence(const EventOccurrence& occurrence) {
    if (!occurrence.event) return false;
    if (occurrence.type != EventType::Occurrence && occurrence.type != EventType::Exception)
        return storage_.Delete(occurrence.event->ID);
    SchedulerEvent deleted = *occurrence.event;
    deleted.SetTimes(occurrence.start, occurrence.finish);
    deleted.SetOption(EventOption::DeletedOccurrence, true);
    return PostOccurrence(occurrence, deleted);
}
