/*
 * A table model that lists a store's events for a grid. With no period set, it has one row per
 * stored event, leaving out events typed Occurrence and exceptions marked as deleted occurrences.
 * With both ends of a period valid, it has one row per span the store gives for that period.
 * Listing runs in time slices: Rebuild or periodPrepared lists what fits in SliceMs, and the
 * single-shot nextSlice_ timer appends the rest through beginInsertRows. A period the store does
 * not hold at hand is requested first and listed when listPrepared_ fires. Rows keep only an event
 * index and, for spans, times in milliseconds, and every read checks that the store's generation
 * still matches the one listed.
 */
#include "platform/scheduler/SchedulerGridConnection.h"

#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/scheduler/WallTime.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// The field each of the first 25 columns shows (-1: the event's key).
constexpr int kFieldOfColumn[TaskColumn::FirstCustom] = {
    -1, SchedulerField::ParentID, SchedulerField::GroupID, SchedulerField::State, SchedulerField::Caption,
    SchedulerField::Location, SchedulerField::ActualFinish, SchedulerField::ActualStart, SchedulerField::Finish,
    SchedulerField::Start, SchedulerField::Message, SchedulerField::EventType, SchedulerField::Options,
    SchedulerField::Options, SchedulerField::Options, SchedulerField::LabelColor, SchedulerField::RecurrenceInfo,
    SchedulerField::RecurrenceIndex, SchedulerField::ReminderDate, SchedulerField::ReminderMinutesBeforeStart,
    SchedulerField::ResourceID, SchedulerField::TaskComplete, SchedulerField::TaskLinks, SchedulerField::TaskIndex,
    SchedulerField::TaskStatus};

// These are the header texts by column, passed through Translate. Captions set with SetCaption
// take precedence.
const char* const kCaptions[TaskColumn::FirstCustom] = {
    "ID", "ParentID", "GroupID", "Estado", "Asunto", "Ubicación", "Fin real", "Comienzo real", "Fin", "Comienzo",
    "Mensaje", "Tipo", "Aviso", "Todo el día", "Habilitado", "Etiqueta", "Patrón de periodicidad",
    "Índice de periodicidad", "Fecha de aviso", "Minutos de aviso", "Recurso", "Tarea completada",
    "Enlaces de tarea", "Índice de tarea", "Estado de tarea"};

// These texts are indexed by the State and TaskStatus values, and text() checks the bounds before
// indexing.
const char* const kStates[] = {"Libre", "Provisional", "Ocupado", "Fuera de la oficina"};
const char* const kTaskStatuses[] = {"Sin empezar", "En curso", "Completada", "En espera", "Aplazada"};

// A value counts as empty whether it is invalid or a valid null.
bool isNull(const QVariant& value) { return !value.isValid() || value.isNull(); }

bool isDateColumn(int column) {
    return column == TaskColumn::ActualFinish || column == TaskColumn::ActualStart || column == TaskColumn::Finish ||
           column == TaskColumn::Start || column == TaskColumn::ReminderDate;
}

// A result of 0 marks a column that is not an option bit, and callers use it as false.
int optionBitOf(int column) {
    if (column == TaskColumn::Reminder) return EventOption::Reminder;
    if (column == TaskColumn::AllDay) return EventOption::AllDay;
    if (column == TaskColumn::Enabled) return EventOption::Enabled;
    return 0;
}

// The standard custom fields that hold a flag.
bool isFlagField(const QString& name) {
    return name.compare(QLatin1String("ConAdjunto"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Finalizado"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Realizado"), Qt::CaseInsensitive) == 0;
}

// An all-day event is stored as ending at the midnight after its last day; the list
// shows that last day, as the calendar does.
QDateTime lastCoveredDay(const QDateTime& finish, const QDateTime& start) {
    // A finish that is not at midnight, or not after the start, is shown as it is. An event from
    // day 1 00:00 to day 3 00:00 shows day 2 as its finish.
    if (finish.time() != QTime(0, 0) || finish <= start) return finish;
    return finish.addDays(-1);
}

}  // namespace

bool SchedulerGridConnection::isFlagColumn(int column) const {
    if (optionBitOf(column)) return true;
    return isFlagCustomColumn(column);
}

// Asked for every row a filter or a sort looks at: known once per listing.
bool SchedulerGridConnection::isFlagCustomColumn(int column) const {
    // A column below FirstCustom wraps to a huge index, but the first test rejects it before the
    // index is used.
    const size_t custom = size_t(column - TaskColumn::FirstCustom);
    return column >= TaskColumn::FirstCustom && custom < flagFields_.size() && flagFields_[custom];
}

SchedulerGridConnection::SchedulerGridConnection(EventStorageView& view, bool usesViewFilter, QObject* parent)
    : QAbstractTableModel(parent), view_(view), usesViewFilter_(usesViewFilter) {
    // There are the 25 fixed columns plus one per custom field of the store.
    columns_ = TaskColumn::FirstCustom + int(view_.Storage().CustomFields().size());
    noteFlagFields();
    nextSlice_ = new QTimer(this);
    nextSlice_->setSingleShot(true);
    nextSlice_->setInterval(0);
    connect(nextSlice_, &QTimer::timeout, this, &SchedulerGridConnection::listNextSlice);
    // Any announced change to the store lists the model anew from scratch.
    connect(&view_, &EventStorageView::changed, this, &SchedulerGridConnection::Rebuild);
    // The period is listed on a timer of its own, not with the events already posted: the
    // slice that finished it has sorted a month of many series, and the windows painting it
    // come first.
    listPrepared_ = new QTimer(this);
    listPrepared_->setSingleShot(true);
    listPrepared_->setInterval(0);
    connect(listPrepared_, &QTimer::timeout, this, &SchedulerGridConnection::periodPrepared);
    connect(&view_, &EventStorageView::periodGrew, this, [this] {
        // The listing is left to listPrepared_ only when this model is waiting for a period and
        // the store has stopped preparing.
        if (waiting_ && !view_.Storage().IsPreparing()) listPrepared_->start();
    });
}

bool SchedulerGridConnection::ShownAtFirst(int column) {
    switch (column) {
    case TaskColumn::State: case TaskColumn::Caption: case TaskColumn::Location: case TaskColumn::Finish:
    case TaskColumn::Start: case TaskColumn::Reminder: case TaskColumn::AllDay: case TaskColumn::Enabled:
    case TaskColumn::Label: case TaskColumn::RecurrencePattern:
        return true;
    default:
        return false;
    }
}

int SchedulerGridConnection::ColumnOfCustomField(const QString& name) const {
    const int field = view_.Storage().CustomFieldIndex(name);
    // A custom field index becomes its column by shifting from FirstCustom to
    // TaskColumn::FirstCustom; an unknown name gives -1.
    return field < 0 ? -1 : TaskColumn::FirstCustom + field - SchedulerField::FirstCustom;
}

void SchedulerGridConnection::SetColumnText(int column, std::function<QString(const SchedulerEvent&)> text) {
    columnTexts_[column] = std::move(text);
    // Only this column is repainted, and an empty model emits nothing because no valid index
    // exists.
    if (!rows_.empty()) emit dataChanged(index(0, column), index(int(rows_.size()) - 1, column));
}

void SchedulerGridConnection::SetCaption(int column, const QString& caption) {
    captions_[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString SchedulerGridConnection::DateTimeText(const QDateTime& value, const QLocale& locale) {
    if (!value.isValid()) return {};
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // A short date format is widened to a four-digit year, so "dd/MM/yy" becomes "dd/MM/yyyy".
    if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    QString text = locale.toString(value.date(), format);
    // The time is added only when it is not midnight, so midnight values show just the date.
    if (value.time() != QTime(0, 0)) text += u' ' + locale.toString(value.time(), QLocale::ShortFormat);
    return text;
}

bool SchedulerGridConnection::listed(const SchedulerEvent& event) const {
    // The view's filter applies only when the model was made to use it.
    return !usesViewFilter_ || view_.Accepts(event);
}

void SchedulerGridConnection::noteFlagFields() {
    flagFields_.clear();
    for (const QString& field : view_.Storage().CustomFields()) flagFields_.push_back(isFlagField(field));
}

void SchedulerGridConnection::Rebuild() {
    if (BeforeRebuild) {
        // preparing_ is set so that a SetPeriod call from the hook only stores the period, and the
        // reset below lists it without a nested rebuild.
        preparing_ = true;
        BeforeRebuild();
        preparing_ = false;
    }
    beginResetModel();
    rows_.clear();
    periodRows_.clear();
    placement_.reset();
    // The cursors are reset and any pending slice is stopped, so a timer started for the old
    // listing cannot append rows to the new one.
    next_ = listEnd_ = 0;
    nextSlice_->stop();
    columns_ = TaskColumn::FirstCustom + int(view_.Storage().CustomFields().size());
    noteFlagFields();
    const EventStorage& storage = view_.Storage();
    const std::vector<SchedulerEvent>& events = storage.Events();
    generation_ = storage.Generation();
    waiting_ = false;
    if (from_.isValid() && to_.isValid()) {
        listPeriod(false);
    } else {
        rows_.reserve(events.size());
        next_ = 0;
        listEnd_ = events.size();
        // The first slice is listed inside the reset, so the grid starts with rows.
        listSome(rows_, SliceMs);
    }
    endResetModel();
    // The rest is appended slice by slice once the reset has returned.
    if (rowsLeft()) nextSlice_->start();
}

// The clock is read every thousand rows, so a small store or period is listed whole at once.
void SchedulerGridConnection::listSome(std::vector<Row>& rows, qint64 budgetMs) {
    const std::vector<SchedulerEvent>& events = view_.Storage().Events();
    QElapsedTimer spent;
    spent.start();
    for (const size_t first = next_; next_ < listEnd_; ++next_) {
        // The first index of a call is never checked, so each call makes progress. The clock is
        // read every 1024 indices, and a negative budget means no limit.
        if (next_ != first && next_ % 1024 == 0 && budgetMs >= 0 && spent.elapsed() >= budgetMs) return;
        // A non-empty periodRows_ means period mode: its rows are moved out in their placed order,
        // and the event filters below are skipped.
        if (!periodRows_.empty()) {
            rows.push_back(std::move(periodRows_[next_]));
            continue;
        }
        const SchedulerEvent& event = events[next_];
        const EventType type = event.Type();
        if (type == EventType::Occurrence) continue;
        if (type == EventType::Exception && event.HasOption(EventOption::DeletedOccurrence)) continue;
        // Rows outside a period carry no occurrence data; their times come from the event itself.
        if (listed(event)) rows.push_back({next_, false, -1, {}, {}});
    }
    // A return for time above keeps periodRows_ for the next slice; it is released only after the
    // last one is moved.
    periodRows_ = {};   // every one listed
}

void SchedulerGridConnection::listPeriod(bool atOnce) {
    EventStorage& storage = view_.Storage();
    placement_.reset();
    periodRows_.clear();
    next_ = listEnd_ = 0;
    // atOnce, used by ListAll, skips asking the store and lists the period now.
    waiting_ = !atOnce && !storage.HasAtHand(from_, to_);
    if (waiting_) {
        // Told once the slices are done, after the call that finished them has returned.
        asked_.Ask(storage, from_, to_, [connection = QPointer<SchedulerGridConnection>(this)] {
            if (connection) connection->listPrepared_->start();
        });
        return;
    }
    QElapsedTimer spent;
    spent.start();
    placement_ = std::make_unique<Placement>();
    // place has one slot more than there are events, for the counting sort in placeSome.
    placement_->shown = usesViewFilter_ ? view_.OccurrenceSpans(from_, to_) : storage.OccurrenceSpans(from_, to_);
    placement_->place.assign(storage.Events().size() + 1, 0);
    // The placing and the first rows share one slice's time: a month of many series is
    // placed over several, its first rows listed when the last is done.
    if (placeSome(SliceMs)) listSome(rows_, std::max<qint64>(0, SliceMs - spent.elapsed()));
}

// A month of many series has hundreds of thousands of occurrences: the clock is read every
// few thousand, so a small period is placed whole at once.
bool SchedulerGridConnection::placeSome(qint64 budgetMs) {
    Placement& job = *placement_;
    QElapsedTimer spent;
    spent.start();
    const size_t first = job.next;
    const auto due = [&] {
        // The first step of each call is never checked, so every call advances. The clock is read
        // every 4096 steps.
        return job.next != first && job.next % 4096 == 0 && budgetMs >= 0 && spent.elapsed() >= budgetMs;
    };
    using Step = Placement::Step;
    if (job.step == Step::Count) {
        for (; job.next < job.shown.size(); ++job.next) {
            if (due()) return false;
            ++job.place[job.shown[job.next].at + 1];
        }
        job.step = Step::Sum;
        // Sum starts at 1 because place[0] is already its own running total.
        job.next = 1;
    }
    if (job.step == Step::Sum) {
        for (; job.next < job.place.size(); ++job.next) {
            if (due()) return false;
            job.place[job.next] += job.place[job.next - 1];
        }
        job.step = Step::Put;
        job.next = 0;
        periodRows_.resize(job.shown.size());
    }
    for (; job.next < job.shown.size(); ++job.next) {
        if (due()) return false;
        const EventStorage::OccurrenceSpan& o = job.shown[job.next];
        periodRows_[job.place[o.at]++] = {o.at, o.type == EventType::Occurrence, o.index, o.start, o.finish};
    }
    placement_.reset();
    // With the placement done, the placed rows become the list that listSome moves from.
    next_ = 0;
    listEnd_ = periodRows_.size();
    rows_.reserve(periodRows_.size());
    return true;
}

// Another window's period may have taken the slices meanwhile: this one is asked again.
void SchedulerGridConnection::periodPrepared() {
    // The period is dropped when the model is no longer waiting, or when the store changed since
    // the listing; in that case the change signal's Rebuild lists it anew.
    if (!waiting_ || view_.Storage().Generation() != generation_) return;
    beginResetModel();
    rows_.clear();
    listPeriod(false);
    endResetModel();
    if (rowsLeft()) nextSlice_->start();
}

void SchedulerGridConnection::listNextSlice() {
    listMore(SliceMs);
    if (rowsLeft()) nextSlice_->start();
}

void SchedulerGridConnection::ListAll() {
    // Slicing stops, a period still awaited is listed now, and every remaining row is then
    // appended in one step with no time limit.
    nextSlice_->stop();
    if (waiting_) {
        beginResetModel();
        rows_.clear();
        listPeriod(true);
        endResetModel();
    }
    listMore(-1);
}

void SchedulerGridConnection::listMore(qint64 budgetMs) {
    // A store changed meanwhile is listed anew when its change is announced.
    if (view_.Storage().Generation() != generation_) {
        // The listing is marked finished and any placement dropped, so no further row indexes into
        // the changed list of events.
        next_ = listEnd_;
        placement_.reset();
    }
    QElapsedTimer spent;
    spent.start();
    // While placement is still running, a slice only places, and rows are appended on a later
    // slice once it completes.
    if (!rowsLeft() || (placement_ && !placeSome(budgetMs))) return;
    std::vector<Row> more;
    // A negative budget passes through unchanged, meaning no limit; otherwise the time left in
    // this slice is used.
    listSome(more, budgetMs < 0 ? budgetMs : std::max<qint64>(0, budgetMs - spent.elapsed()));
    if (more.empty()) return;
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + more.size()) - 1);
    rows_.insert(rows_.end(), more.begin(), more.end());
    endInsertRows();
}

void SchedulerGridConnection::SetPeriod(const QDateTime& from, const QDateTime& to) {
    // An unchanged period does not list the model again.
    if (from == from_ && to == to_) return;
    from_ = from;
    to_ = to;
    if (!preparing_) Rebuild();   // else the rebuild under way lists the new period
}

const SchedulerEvent* SchedulerGridConnection::EventAt(int row) const {
    const EventStorage& storage = view_.Storage();
    // Once the store's generation moves past the listing, every row answers nothing until the
    // model is rebuilt.
    if (row < 0 || row >= int(rows_.size()) || storage.Generation() != generation_) return nullptr;
    return &storage.Events()[rows_[size_t(row)].at];
}

EventOccurrence SchedulerGridConnection::OccurrenceAt(int row) const {
    const SchedulerEvent* event = EventAt(row);
    if (!event) return {};
    const Row& shown = rows_[size_t(row)];
    // Rows made from a period's spans as occurrences take their times from the stored milliseconds
    // and their index from the span. Other rows read the event, and exceptions give their
    // RecurrenceIndex.
    if (shown.occurrence)
        return {event, EventType::Occurrence, shown.index, WallTimeFromMSecs(shown.start), WallTimeFromMSecs(shown.finish)};
    return {event, event->Type(), event->Type() == EventType::Exception ? event->RecurrenceIndex() : -1, event->Start(),
            event->Finish()};
}

bool SchedulerGridConnection::IsSet(int row, int column) const {
    const SchedulerEvent* event = EventAt(row);
    if (!event || column < 0 || column >= columns_) return false;
    const QVariant stored = value(rows_[size_t(row)], *event, column);
    return !isNull(stored) && stored.toBool();
}

bool SchedulerGridConnection::ShowsWithin(int row, const QDateTime& from, const QDateTime& to) const {
    // A period's rows carry their times as numbers: the filter asks this of each of a month's
    // hundreds of thousands, twice.
    if (from_.isValid() && to_.isValid() && EventAt(row)) {
        const Row& shown = rows_[size_t(row)];
        // A finish before the start is taken as the start, so such a row counts as a zero-length
        // event at its start.
        return EventStorage::ShowsWithin(shown.start, std::max(shown.finish, shown.start), from.toMSecsSinceEpoch(),
                                         to.toMSecsSinceEpoch());
    }
    const EventOccurrence shown = OccurrenceAt(row);
    return shown.event && shown.start.isValid() &&
           EventStorage::ShowsWithin(shown.start, std::max(shown.finish, shown.start), from, to);
}

int SchedulerGridConnection::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int SchedulerGridConnection::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant SchedulerGridConnection::value(const Row& row, const SchedulerEvent& event, int column) const {
    if (column == TaskColumn::ID) return event.ID;
    // Occurrence rows answer start, finish and recurrence index from the row, and the store's
    // IndexOf counts an index the span left at -1. Other fields come from the pattern.
    if (row.occurrence) {
        if (column == TaskColumn::Start) return WallTimeFromMSecs(row.start);
        if (column == TaskColumn::Finish) return WallTimeFromMSecs(row.finish);
        if (column == TaskColumn::RecurrenceIndex)
            return view_.Storage().IndexOf(
                {&event, EventType::Occurrence, row.index, WallTimeFromMSecs(row.start), WallTimeFromMSecs(row.finish)});
    }
    // The reminder, all-day and enabled columns are answered from option bits here, before the
    // Options entries of kFieldOfColumn are reached.
    if (const int bit = optionBitOf(column)) return event.HasOption(bit);
    if (column < TaskColumn::FirstCustom) return event.value(kFieldOfColumn[column]);
    const int field = SchedulerField::FirstCustom + column - TaskColumn::FirstCustom;
    const QVariant stored = event.value(field);
    // Custom flag columns give a stored value as a bool, so the check state and filters see true
    // or false.
    if (!isNull(stored) && isFlagCustomColumn(column)) return stored.toBool();
    return stored;
}

QString SchedulerGridConnection::text(const Row& row, const SchedulerEvent& event, int column) const {
    // A column text hook replaces all the formatting below.
    if (const auto it = columnTexts_.find(column); it != columnTexts_.end()) return it->second(event);
    const QVariant stored = value(row, event, column);
    if (isNull(stored)) return {};
    switch (column) {
    case TaskColumn::State: {
        const int state = stored.toInt();
        // A state outside 0-3 shows empty text.
        return state >= 0 && state < 4 ? Translate(QString::fromUtf8(kStates[state])) : QString();
    }
    case TaskColumn::Type:
        if (event.Type() == EventType::Pattern) return Translate(QStringLiteral("Patrón de periodicidad"));
        if (event.Type() == EventType::Custom) return Translate(QStringLiteral("Repetición personalizada"));
        return {};
    case TaskColumn::TaskStatus: {
        const int status = stored.toInt();
        return status >= 0 && status < 5 ? Translate(QString::fromUtf8(kTaskStatuses[status])) : QString();
    }
    case TaskColumn::RecurrencePattern: {
        const RecurrenceInfo* info = event.Recurrence();
        const auto& describe = SchedulerEditors::Current().RecurrenceDescription;
        if (!info || event.Type() != EventType::Pattern || !describe) return {};
        EventOccurrence pattern{&event, EventType::Pattern, -1, event.Start(), event.Finish()};
        return describe(*info, pattern, false);
    }
    default:
        break;
    }
    if (column == TaskColumn::Finish && event.AllDay())
        return DateTimeText(lastCoveredDay(stored.toDateTime(), row.occurrence ? WallTimeFromMSecs(row.start) : event.Start()), QLocale());
    if (isDateColumn(column)) return DateTimeText(stored.toDateTime(), QLocale());
    // Boolean cells show no text, because their check box shows the value.
    if (stored.typeId() == QMetaType::Bool) return {};
    return stored.toString();
}

QVariant SchedulerGridConnection::data(const QModelIndex& index, int role) const {
    const SchedulerEvent* event = EventAt(index.row());
    if (!event || index.column() < 0 || index.column() >= columns_) return {};
    const Row& row = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return text(row, *event, index.column());
    case Qt::EditRole:
        return value(row, *event, index.column());
    case Qt::CheckStateRole: {
        // A flag not set yet shows its box empty, as one that is off.
        const QVariant stored = value(row, *event, index.column());
        // A column that is neither boolean-valued nor a flag gets no check box.
        if (stored.typeId() != QMetaType::Bool && !isFlagColumn(index.column())) return {};
        return !isNull(stored) && stored.toBool() ? Qt::Checked : Qt::Unchecked;
    }
    default:
        return {};
    }
}

QVariant SchedulerGridConnection::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // A caption set with SetCaption comes first, then the translated built-in text, then the
    // custom field's name.
    if (const auto it = captions_.find(section); it != captions_.end()) return it->second;
    if (section >= 0 && section < TaskColumn::FirstCustom) return Translate(QString::fromUtf8(kCaptions[section]));
    return view_.Storage().CustomFields().value(section - TaskColumn::FirstCustom);
}
