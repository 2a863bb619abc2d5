#include "EventStorage.h"
#include "platform/data/FailureReason.h"
#include "platform/data/SaveRefusal.h"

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

// The stamps from which a row may have been written again within the same second as the
// newest one read: two seconds before it, in the stamps' own text form. Empty: every stamp.
QString RecentStampOf(const QString& newest) {
    const QDateTime at = QDateTime::fromString(newest, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return at.isValid() ? at.addSecs(-2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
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

EventStorage::EventStorage(Dataset& queryCalendario) : QObject(&queryCalendario), query_(queryCalendario) {}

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
SchedulerEvent EventStorage::eventFromRow(PackedRow&& row, const std::shared_ptr<const std::vector<int>>& columnOfField,
                                          int keyColumn) const {
    static constexpr int kReadAtOnce[] = {SchedulerField::EventType, SchedulerField::Start, SchedulerField::Finish,
                                          SchedulerField::Options, SchedulerField::ParentID,
                                          SchedulerField::RecurrenceIndex};
    const qint64 id = row.at(keyColumn).toLongLong();
    SchedulerEvent event(FieldCount(), std::move(row), columnOfField);
    event.ID = id;
    for (int field : kReadAtOnce) event.setValue(field, event.value(field));
    event.MarkRead();
    return event;
}

bool EventStorage::Refresh() {
    Connection* connection = query_.connection();
    // Taken before reading: a change committed while the rows are read is read next time.
    const QVariant mark = connection ? connection->othersChangeMark() : QVariant();
    std::vector<SchedulerEvent> read;
    if (!readEvents({}, read)) return false;
    readFrom_ = connection;
    readMark_ = mark;
    QString newest;
    if (const int stampField = CustomFieldIndex(kStampColumn); stampField >= 0)
        for (const SchedulerEvent& event : read)
            if (const QString stamp = columnValue(stampField, event.value(stampField)).toString(); stamp > newest)
                newest = stamp;
    recentStamp_ = RecentStampOf(newest);
    for (SchedulerEvent& event : read) stamp(event);
    events_ = std::move(read);
    ++removals_;
    reindex();
    announce();
    return true;
}

bool EventStorage::RefreshIfChanged() {
    Connection* connection = query_.connection();
    if (!readFrom_ || connection != readFrom_ || !readMark_.isValid() || !connection->isOpen()) return Refresh();
    const QVariant mark = connection->othersChangeMark();
    if (mark == readMark_) return true;
    return (mark.isValid() && refreshChangedRows(mark)) || Refresh();
}

// Each row's modification stamp, which every write through an agenda window sets, tells
// which rows another user wrote: only those whose stamp differs from the store's, and the
// new ones, are read whole; the rows gone are forgotten. A second write within the second of
// the last read keeps its stamp, so rows stamped that recently are read again as well.
// False, the store unchanged, when the rows cannot be told this way (no stamp column, a
// query of its own) or cannot be read.
bool EventStorage::refreshChangedRows(const QVariant& mark) {
    const int stampField = CustomFieldIndex(kStampColumn);
    const QString plain = QStringLiteral("SELECT * FROM EVENTOS");
    if (stampField < 0 || query_.sql().simplified().compare(plain, Qt::CaseInsensitive) != 0) return false;
    Connection* connection = openConnection();
    if (!connection) return false;
    const auto stampText = [&](const QVariant& value) { return columnValue(stampField, value).toString(); };

    // Rows come as the database stores the stamps; one the store holds alike is passed over
    // at once, any other is compared in the column's text form.
    std::vector<qint64> changed;
    std::vector<char> present(events_.size(), 0);
    QString newest;
    const QString recent = recentStamp_;
    QString error;
    const bool listed = connection->runRecovering(
        [&](QString& failure) {
            changed.clear();
            std::fill(present.begin(), present.end(), 0);
            newest.clear();
            ResultReader reader;
            if (!reader.start(connection->database(),
                              QStringLiteral("SELECT %1, LastModificationTime FROM EVENTOS").arg(QLatin1String(kKeyColumn)),
                              {}, [](const QString&) { return QVariant(); }, failure))
                return false;
            const auto compare = [&](PackedRow&& row) {
                const qint64 id = row.at(0).toLongLong();
                const QVariant stamp = row.at(1);
                const auto at = byId_.constFind(id);
                const SchedulerEvent* held = at == byId_.cend() ? nullptr : &events_[*at];
                if (held) present[*at] = 1;
                const QVariant heldStamp = held ? held->value(stampField) : QVariant();
                const bool same = held && heldStamp == stamp;
                if (stamp.isNull() && same) return;
                const QString text = stampText(stamp);
                if (text > newest) newest = text;
                if (!held || (!recent.isEmpty() && text >= recent) || (!same && stampText(heldStamp) != text))
                    changed.push_back(id);
            };
            while (!reader.atEnd())
                if (!reader.read(50000, compare, failure)) return false;
            return true;
        },
        error);
    if (!listed) return false;

    std::vector<SchedulerEvent> read;
    for (size_t first = 0; first < changed.size(); first += kKeysAStatement) {
        const std::vector<qint64> chunk(changed.begin() + qsizetype(first),
                                        changed.begin() + qsizetype(std::min(changed.size(), first + kKeysAStatement)));
        std::vector<SchedulerEvent> part;
        if (!readEvents(chunk, part)) return false;
        for (SchedulerEvent& event : part) read.push_back(std::move(event));
    }

    readMark_ = mark;
    recentStamp_ = RecentStampOf(newest);
    size_t kept = 0;
    for (size_t i = 0; i < events_.size(); ++i)
        if (present[i]) {
            if (kept != i) events_[kept] = std::move(events_[i]);
            ++kept;
        }
    if (kept < events_.size()) ++removals_;
    events_.resize(kept);
    reindex();
    for (SchedulerEvent& event : read) {
        stamp(event);
        if (const auto it = byId_.constFind(event.ID); it != byId_.cend()) events_[*it] = std::move(event);
        else events_.push_back(std::move(event));
    }
    reindex();
    announce();
    return true;
}

// Through the data layer's reader, which on SQLite reads the file's texts directly. Events
// named by key are read locked on a server, so that no one changes them before the writes
// that follow in the same transaction.
bool EventStorage::readEvents(const std::vector<qint64>& ids, std::vector<SchedulerEvent>& read) {
    Connection* connection = openConnection();
    if (!connection) return false;
    QString sql = query_.sql();
    if (!ids.empty()) {
        QStringList keys;
        keys.reserve(qsizetype(ids.size()));
        for (qint64 id : ids) keys << QString::number(id);
        sql = QStringLiteral("SELECT * FROM EVENTOS WHERE %1 IN (%2)").arg(QLatin1String(kKeyColumn), keys.join(u',')) +
              LockedForWrite(connection->dialect());
    }
    // A read changes nothing: after the server went away it is simply read again.
    QString error;
    const bool done = connection->runRecovering(
        [&](QString& failure) {
            read.clear();
            ResultReader reader;
            if (!reader.start(connection->database(), sql, {}, [](const QString&) { return QVariant(); }, failure))
                return false;
            auto columnOfField = std::make_shared<std::vector<int>>(size_t(FieldCount()), -1);
            const auto& columns = reader.columns();
            auto indexOf = [&](const QString& name) {
                for (size_t i = 0; i < columns.size(); ++i)
                    if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
                return -1;
            };
            for (int field = 0; field < FieldCount(); ++field)
                if (const QString column = columnName(field); !column.isEmpty())
                    (*columnOfField)[size_t(field)] = indexOf(column);
            const int keyColumn = indexOf(QString::fromLatin1(kKeyColumn));
            const std::shared_ptr<const std::vector<int>> mapping = columnOfField;
            while (!reader.atEnd())
                if (!reader.read(
                        20000, [&](PackedRow&& row) { read.push_back(eventFromRow(std::move(row), mapping, keyColumn)); },
                        failure))
                    return false;
            return true;
        },
        error);
    return done || fail(error);
}

void EventStorage::reindex() {
    ++generation_;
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
    std::vector<EventOccurrence> shown;
    // A series shows many times in a period: each event is judged once.
    std::vector<signed char> accepted(accept ? events_.size() : 0, -1);
    // A shorter period inside the kept one reads only what starts near it: nothing that
    // starts the longest occurrence's length before it reaches into it.
    const Expansion& known = expanded(from, to);
    const auto byStart = [](const EventOccurrence& o, const QDateTime& at) { return o.start < at; };
    const auto first = std::lower_bound(known.occurrences.begin(), known.occurrences.end(),
                                        from.addSecs(-known.longest), byStart);
    const auto last = std::lower_bound(first, known.occurrences.end(), to, byStart);
    for (auto it = first; it != last; ++it) {
        const EventOccurrence& occurrence = *it;
        if (!ShowsWithin(occurrence.start, occurrence.finish, from, to)) continue;
        if (accept) {
            signed char& verdict = accepted[size_t(occurrence.event - events_.data())];
            if (verdict < 0) verdict = accept(*occurrence.event) ? 1 : 0;
            if (verdict == 0) continue;
        }
        shown.push_back(occurrence);
    }
    return shown;
}

// Every event's occurrences over a period holding [from, to), the last one's when it does.
const EventStorage::Expansion& EventStorage::expanded(const QDateTime& from, const QDateTime& to) const {
    Expansion& known = expansion_;
    if (known.generation == generation_ && known.from.isValid() && known.from <= from && to <= known.to)
        return known;
    known = {from, to, generation_, {}, 0};
    std::vector<EventOccurrence>& shown = known.occurrences;
    const Timeline& line = timeline();
    const auto showSingle = [&](const Timeline::Single& single) {
        if (!ShowsWithin(single.start, single.finish, from, to)) return;
        const EventType type = single.event->Type();
        shown.push_back({single.event, type, type == EventType::Exception ? single.event->RecurrenceIndex() : -1,
                         single.start, single.finish});
    };
    // A single event that reaches into the period began at most the longest single's length before it.
    const qint64 earliest = from.addSecs(-line.longestSingle).toMSecsSinceEpoch();
    const qint64 until = to.toMSecsSinceEpoch();
    auto single = std::lower_bound(line.singles.begin(), line.singles.end(), earliest,
                                   [](const Timeline::Single& s, qint64 key) { return s.startKey < key; });
    for (; single != line.singles.end() && single->startKey < until; ++single) showSingle(*single);
    for (const Timeline::Single& lasting : line.lasting) showSingle(lasting);
    std::vector<OccurrenceTime> times;
    for (const Timeline::Series& series : line.series) {
        if (series.lastFinish.isValid() && series.lastFinish <= from) continue;
        times.clear();
        // Only a pattern with exceptions needs every occurrence's index to leave them out.
        ExpandRecurrence(*series.info, series.start, from.addSecs(-series.duration), to, times, nullptr,
                         series.withExceptions ? OccurrenceIndexes::Counted : OccurrenceIndexes::NotNeeded);
        const qint64 id = series.event->ID;
        for (const OccurrenceTime& time : times) {
            const QDateTime end = time.start.addSecs(series.duration);
            if ((series.withExceptions && ExceptionOf(id, time.index)) || !ShowsWithin(time.start, end, from, to))
                continue;
            shown.push_back({series.event, EventType::Occurrence, time.index, time.start, end});
        }
    }
    // By start, and at one start in the store's order (a series' occurrences never share one).
    std::sort(shown.begin(), shown.end(), [](const EventOccurrence& a, const EventOccurrence& b) {
        return a.start != b.start ? a.start < b.start : a.event < b.event;
    });
    for (const EventOccurrence& occurrence : shown)
        known.longest = std::max(known.longest, occurrence.start.secsTo(occurrence.finish));
    return known;
}

const EventStorage::Timeline& EventStorage::timeline() const {
    Timeline& line = timeline_;
    if (line.built && line.generation == generation_) return line;
    line = {};
    line.built = true;
    line.generation = generation_;
    for (const SchedulerEvent& event : events_) {
        const EventType type = event.Type();
        if (type == EventType::Occurrence) continue;   // never stored; tolerate strays
        if (type == EventType::Exception && event.HasOption(EventOption::DeletedOccurrence)) continue;
        const QDateTime start = event.Start();
        if (!start.isValid()) continue;
        const QDateTime finish = std::max(event.Finish(), start);
        const qint64 duration = start.secsTo(finish);
        if (type != EventType::Pattern) {
            if (duration > kLasting) {
                line.lasting.push_back({start.toMSecsSinceEpoch(), start, finish, &event});
            } else {
                line.singles.push_back({start.toMSecsSinceEpoch(), start, finish, &event});
                line.longestSingle = std::max(line.longestSingle, duration);
            }
            continue;
        }
        const RecurrenceInfo* info = event.Recurrence();
        if (!info) continue;
        const QDate over = NoOccurrenceAfter(*info, start.date());
        line.series.push_back({&event, info, start, duration, over.isValid() ? WallTime(over).addSecs(duration) : QDateTime(),
                               patternsWithExceptions_.contains(event.ID)});
    }
    std::sort(line.singles.begin(), line.singles.end(),
              [](const Timeline::Single& a, const Timeline::Single& b) { return a.startKey < b.startKey; });
    return line;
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
    if (isWallTimeField(field) || value.metaType().id() == QMetaType::QDateTime)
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
    if (event.ID == 0 || !event.HasOrigin()) return writeWhole(event);
    return writeChanges(event, checked);
}

// A new event, or one that takes another calendar's item whole.
bool EventStorage::writeWhole(SchedulerEvent& event) {
    if (!event.value(SchedulerField::ReminderDate).isValid()) followStart(event);
    if (const int stampField = CustomFieldIndex(kStampColumn); stampField >= 0 && !event.value(stampField).isValid())
        event.setValue(stampField, Dataset::StampClock()());
    QStringList columns;
    QVector<QVariant> values;
    for (int field = 0; field < FieldCount(); ++field) {
        const QString column = columnName(field);
        if (column.isEmpty()) continue;
        columns << column;
        values << columnValue(field, event.value(field));
    }
    Connection* connection = query_.connection();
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
    // A refusal about a field is said by the editor that shows the field.
    if (!written)
        return fail(ClassifyRefusal(error).kind != SaveRefusal::Kind::None
                        ? error
                        : FailureMessage(DataText(QStringLiteral("No se han podido guardar los cambios.")), error));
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
                sets << columnName(field) + QStringLiteral(" = ?");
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

// Indexed one at a time: an import posts thousands of events in a row.
void EventStorage::keep(const SchedulerEvent& event) {
    if (const auto it = byId_.constFind(event.ID); it != byId_.cend()) {
        SchedulerEvent& stored = events_[*it];
        const bool sameLinks = stored.Type() == event.Type() && stored.ParentID() == event.ParentID() &&
                               stored.RecurrenceIndex() == event.RecurrenceIndex();
        stored = event;
        stamp(stored);
        if (sameLinks) ++generation_;
        else reindex();
    } else {
        events_.push_back(event);
        stamp(events_.back());
        indexLast();
    }
}

void EventStorage::forget(qint64 id) {
    events_.erase(std::remove_if(events_.begin(), events_.end(), [id](const SchedulerEvent& e) { return e.ID == id; }),
                  events_.end());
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
    events_.erase(std::remove_if(events_.begin(), events_.end(), gone), events_.end());
    ++removals_;
    reindex();
    announce();
    return true;
}

// The views ---------------------------------------------------------------------------

EventStorageView::EventStorageView(EventStorage& storage, Filter filter, QObject* parent)
    : QObject(parent), storage_(storage), filter_(std::move(filter)) {
    connect(&storage_, &EventStorage::changed, this, &EventStorageView::changed);
}

void EventStorageView::SetFilter(Filter filter) {
    filter_ = std::move(filter);
    emit changed();
}

bool EventStorageView::Accepts(const SchedulerEvent& event) const { return !filter_ || filter_(event, true); }

std::vector<EventOccurrence> EventStorageView::Occurrences(const QDateTime& from, const QDateTime& to) const {
    if (!filter_) return storage_.Occurrences(from, to);
    return storage_.Occurrences(from, to, [this](const SchedulerEvent& event) { return filter_(event, true); });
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
