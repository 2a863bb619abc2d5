#pragma once
// The agenda's event store: every row of EVENTOS, read through the connection and SQL
// of the data module's QueryCalendario, shared by every agenda window, the contact
// form's event grids, reminders and synchronisation. Each of them works through its
// own EventStorageView; a write through any view is seen by all (changed()).
//
// Columns map onto the fields of SchedulerEvent (0-22, GroupID not stored); custom
// fields are declared by column name, once each, from 23 on, and only when EVENTOS
// has that column. Occurrences of a pattern are generated, never stored; a changed
// occurrence is a stored exception (EventType::Exception, ParentID, RecurrenceIndex),
// a deleted one an exception with EventOption::DeletedOccurrence.
//
// Writes go to the database at once and return false, with lastError(), when it
// refuses them; the store is then as it was. A change of an event read from the
// database writes only the columns it changes, after checking that no other user
// changed them since it was read (to another value than this write's): when one did (or
// deleted the event), nothing is written, the store reads the event again and
// lastError() says so. Every statement goes through the connection's recovery, so a
// server restarted meanwhile is found again and one that stays away is reported in the
// program's words.
//
// An event whose reminder is on keeps it its lead before the start: a new start, lead
// or reminder sets when it rings (ReminderDate) again; any other change keeps a snooze.
#include "platform/scheduler/SchedulerEvent.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class BackgroundSession;
class Connection;
struct ResultColumn;
class Dataset;
class QSqlRecord;

class EventStorage : public QObject {
    Q_OBJECT
public:
    // The store over `queryCalendario` (its connection and SQL), made on first use and
    // destroyed with the dataset.
    static EventStorage& Of(Dataset& queryCalendario);

    static const char* ColumnOf(int field);   // EVENTOS column of fields 0-22; null for GroupID

    // Custom fields ------------------------------------------------------------------
    // False, logged, when EVENTOS has no such column; declaring a field twice keeps one.
    bool AddCustomField(const QString& column);
    // Forgets the fields whose column EVENTOS no longer has, and then reads every row
    // again; false when the table cannot be read.
    bool DropMissingCustomFields();
    int CustomFieldIndex(const QString& column) const;   // -1 when not declared
    QStringList CustomFields() const { return customFields_; }
    int FieldCount() const { return SchedulerField::FirstCustom + int(customFields_.size()); }

    // Reading ------------------------------------------------------------------------
    bool Refresh();                                 // reads every row again
    // Every row read again in steps, for a start that keeps its windows responsive: each
    // step reads up to `rows` rows, or what a few milliseconds read, adds them to the store
    // and announces them, so that the windows show what is read. The first step is taken at
    // once (a small store is read whole before this returns), the others between the
    // program's other events; what other users wrote meanwhile is read after the last.
    // `finished` runs once after the last, with false when the rows could not be read
    // (lastError()). Rows this program writes meanwhile stay as written. A Refresh()
    // meanwhile ends the steps and reads every row itself; RefreshIfChanged() leaves the
    // rows to them.
    void ReadInSteps(int rows, std::function<void(bool read)> finished = {});
    bool IsReadingInSteps() const { return stepped_ != nullptr; }
    // Unless the store holds the rows already and no other connection has changed the
    // database since (this program's own writes all go through the store): reads again the
    // rows another user wrote, told by their modification stamps, and forgets those deleted;
    // every row when the stamps cannot tell. A large store has its stamps listed and the rows
    // read on a session of its own, away from the windows, and takes in what changed a few
    // milliseconds at a time once the list is done (true here, when it began); a check asked
    // for meanwhile follows that one, and rows this program writes meanwhile stay as written.
    bool RefreshIfChanged();
    // The number of events from which the check goes to a session of its own: below it, the
    // few stamps are listed sooner than a session opens.
    static void SetCheckedAwayFrom(size_t events);
    const std::vector<SchedulerEvent>& Events() const { return events_; }
    const SchedulerEvent* GetEventByID(qint64 id) const;
    // Whether the two would be stored alike, column by column, the time of change aside:
    // writing one over the other would change nothing the user sees.
    bool StoredAlike(const SchedulerEvent& a, const SchedulerEvent& b) const;
    QVariant CustomValue(const SchedulerEvent& event, const QString& column) const;
    void SetCustomValue(SchedulerEvent& event, const QString& column, const QVariant& value) const;
    // What shows in [from, to): single events, stored exceptions and the occurrences the
    // patterns generate, each once, in start order. `accept` filters the stored events.
    // The last period's expansion is kept until the next change: the views and the task list
    // of one window ask for the same period, and none of them expands it again.
    std::vector<EventOccurrence> Occurrences(const QDateTime& from, const QDateTime& to,
                                             const std::function<bool(const SchedulerEvent&)>& accept = {}) const;
    // The same occurrences as plain numbers, for a list of a period of many: the event's
    // position in Events(), and the wall times' milliseconds (WallTimeFromMSecs).
    struct OccurrenceSpan {
        size_t at;
        EventType type;
        int index;
        qint64 start, finish;
    };
    std::vector<OccurrenceSpan> OccurrenceSpans(const QDateTime& from, const QDateTime& to,
                                                const std::function<bool(const SchedulerEvent&)>& accept = {}) const;
    // Whether Occurrences answers over [from, to) without expanding every series: the last
    // period's expansion holds it, or the store has few series.
    bool HasAtHand(const QDateTime& from, const QDateTime& to) const;
    // Prepares what Occurrences answers over [from, to) a slice of a few milliseconds at a
    // time between the program's other events, so that the first window to show that
    // period finds it at hand; `prepared` runs once it is, and periodGrew() follows each
    // slice. A call for a period within the one under way joins it; for another period it
    // replaces it. Occurrences asked meanwhile for a period within it finishes the work at
    // once, and for another period leaves it.
    void PreparePeriod(const QDateTime& from, const QDateTime& to, std::function<void()> prepared = {});
    bool IsPreparing() const { return preparation_ != nullptr; }
    // What OccurrenceSpans answers over [from, to), when it is at hand; otherwise, while a
    // period holding it is prepared, what its slices have found so far (every single event
    // and the occurrences of the series expanded until now), each once, in start order.
    // Never expands the series itself.
    std::vector<OccurrenceSpan> OccurrenceSpansSoFar(const QDateTime& from, const QDateTime& to,
                                                     const std::function<bool(const SchedulerEvent&)>& accept = {}) const;
    // The record of an occurrence listed as numbers, while the events stay as they were then.
    EventOccurrence OccurrenceOf(const OccurrenceSpan& span) const;
    // Whether times from start to finish show in [from, to): they cover part of it, or
    // begin in it when they last no time.
    static bool ShowsWithin(const QDateTime& start, const QDateTime& finish, const QDateTime& from, const QDateTime& to);
    // The same over the milliseconds of wall times, as occurrences listed as numbers carry them.
    static bool ShowsWithin(qint64 start, qint64 finish, qint64 from, qint64 to) {
        return start < to && (finish > from || (start == finish && start >= from));
    }
    // The stored exception of a pattern's occurrence; null when it has none.
    const SchedulerEvent* ExceptionOf(qint64 patternId, int index) const;
    bool HasExceptions(qint64 patternId) const { return patternsWithExceptions_.contains(patternId); }
    // The index of a generated occurrence, counted when the listing left it at -1.
    int IndexOf(const EventOccurrence& occurrence) const;
    // Grows with every change to the events: what was listed before a change is stale.
    quint64 Generation() const { return generation_; }
    // Grows whenever events leave the store (deleted, or gone when the rows are read again).
    quint64 Removals() const { return removals_; }
    // The verdicts of the view filters shared under `name` (EventStorageView::SetFilter), by
    // position in Events(), -1 where not judged yet; all forgotten when the events change.
    std::vector<signed char>& SharedVerdicts(const QString& name) const;

    // Writing ------------------------------------------------------------------------
    SchedulerEvent CreateEvent() const;             // an unstored event, enabled, free, no type
    // Insert (ID 0, receives its key) or update. `checked`: the changed fields another
    // user's change refuses the write for; every changed field when null.
    // A user field whose column another user dropped since it was declared is left out of
    // the write, which goes again without it; the field names no column from then on.
    bool Post(SchedulerEvent& event, const std::vector<int>* checked = nullptr);
    // What the writes since the last call held for such fields and did not store: each
    // column and the value the event had in it. Taken once.
    std::vector<std::pair<QString, QVariant>> TakeValuesOfDroppedColumns();
    bool Delete(qint64 id);                         // a pattern goes with its exceptions
    bool DeleteExceptions(qint64 patternId);
    // Several writes announced as one change.
    void BeginUpdate();
    void EndUpdate();
    // Writes that stand or fall together: one transaction (the caller's, when one is open)
    // and one change announced. When `writes` fails, or the commit does, nothing is kept:
    // the store reads its rows again and lastError() says why. The events `rows`, when the
    // writer names the ones it will change, are read for the check against other users'
    // changes a few hundred at a time at the start, instead of one by one as each is written.
    bool WriteTogether(const std::function<bool()>& writes, const std::vector<qint64>& rows = {});
    QString lastError() const { return lastError_; }
    // The events' connection, for writers that group their writes in one transaction.
    Connection* connection() const;

signals:
    void changed();
    void periodGrew();   // a slice of the period being prepared is done, or the last

private:
    explicit EventStorage(Dataset& queryCalendario);
    ~EventStorage() override;
    bool fail(const QString& message);
    Connection* openConnection();
    bool readTableColumns(QSqlRecord& table);
    QVariant columnValue(int field, const QVariant& value) const;
    QString columnName(int field) const;
    QString fieldLabel(int field) const;   // in the user's language
    QVariant shownValue(int field, const QVariant& value) const;
    bool sameStored(int field, const QVariant& a, const QVariant& b) const;
    bool writeWhole(SchedulerEvent& event);
    bool leaveOutDroppedColumns(const SchedulerEvent& event);
    bool writeChanges(SchedulerEvent& event, const std::vector<int>* checked);
    struct SteppedRead;
    bool startSteps();
    bool readStep(int rows, bool& done);   // the next rows of the steps under way
    void stepOn(const SteppedRead* read);
    void endSteps(bool read);
    bool readWholeInstead();
    // Where each field (of `customFields` beyond the fixed ones) is among a result's columns,
    // and the key's column.
    static std::shared_ptr<const std::vector<int>> fieldColumns(const QStringList& customFields,
                                                                const std::vector<ResultColumn>& columns, int& keyColumn);
    static QString rowsOfKeys(const std::vector<qint64>& ids);   // the statement reading them
    // The rows `sql` selects as events with `customFields`; on any thread, the store untouched.
    static bool readRows(Connection& connection, const QString& sql, const QStringList& customFields,
                         std::vector<SchedulerEvent>& read, QString& failure);
    // The rows of the store's query, or of the events `ids` alone (none: every row).
    bool readEvents(const std::vector<qint64>& ids, std::vector<SchedulerEvent>& read);
    bool readRowsToWrite(const std::vector<qint64>& ids);   // into rowsToWrite_
    // What other users changed, told by the stamps: found on either thread, taken in here.
    struct StampCheck;
    bool stampsTell() const;
    bool checkChanges(std::function<void(bool read)> done);
    static void findChanges(Connection& connection, StampCheck& check);
    static bool olderRowsAsHeld(Connection& connection, StampCheck& check,
                                const std::vector<std::pair<qint64, qint64>>& recentRows, bool& whole);
    void checked(const std::shared_ptr<StampCheck>& check, bool listedAway);
    void takeInSlices(const std::shared_ptr<StampCheck>& check, size_t from);
    size_t takeChanges(StampCheck& check, size_t from, qint64 ms);
    bool heldAsRead(const SchedulerEvent& read) const;
    bool readInstead(const StampCheck& check);
    void endCheck(bool read);
    // The event `id` as the database holds it now, inside the write's transaction.
    bool readBeforeWrite(qint64 id, std::vector<SchedulerEvent>& read);
    void followStart(SchedulerEvent& event) const;
    void keep(const SchedulerEvent& event);   // the store's copy of a written or read event
    void stamp(SchedulerEvent& event) { event.revision_ = ++lastRevision_; }
    void forget(qint64 id);
    static SchedulerEvent eventFromRow(int fieldCount, PackedRow&& row,
                                       const std::shared_ptr<const std::vector<int>>& columnOfField, int keyColumn);
    bool removeEvents(const QString& where, const QVector<QVariant>& values,
                      const std::function<bool(const SchedulerEvent&)>& gone);
    void place(SchedulerEvent event);   // replaces the held event of its key, or is added
    void reindex();
    void indexLast();   // the event just appended
    void journal(const SchedulerEvent& event);   // changed in the generation just begun
    // Marks the positions of the events changed after generation `since`, and lists them;
    // false when the journal does not reach back that far.
    bool changedSince(quint64 since, std::vector<char>& marks, std::vector<size_t>& positions) const;
    void announce();

    Dataset& query_;
    QStringList customFields_;
    std::vector<SchedulerEvent> events_;
    QHash<qint64, size_t> byId_;
    QHash<QPair<qint64, int>, size_t> exceptions_;
    QSet<qint64> patternsWithExceptions_;
    quint64 generation_ = 0;
    quint64 lastRevision_ = 0;
    quint64 removals_ = 0;
    // The keys of the events changed in each generation since journalFrom_, when no event
    // moved: the caches below take in those few, not every event again.
    std::vector<std::pair<quint64, qint64>> journal_;
    quint64 journalFrom_ = 0;
    const Connection* readFrom_ = nullptr;   // the connection and its change mark at the last read
    QVariant readMark_;
    qint64 recentStamp_ = 0;   // rows stamped from then on are read again whatever their stamp
    static qint64 heldStamp(const SchedulerEvent& event, int stampField);
    // Every held event's stamp by its key, kept with each change: a check compares the rows'
    // stamps with these away from the store, which they share without a copy.
    QHash<qint64, qint64> stamps_;
    void holdStamp(const SchedulerEvent& event);
    void dropStamp(qint64 id);
    // Grows whenever every row is read again: a check begun before finds what is stale by then.
    quint64 readings_ = 0;
    std::unique_ptr<BackgroundSession> checkSession_;
    bool checking_ = false;
    bool checkAgain_ = false;
    std::vector<std::function<void(bool)>> whenChecked_, whenCheckedAgain_;
    QSet<qint64> writtenWhileChecking_;   // by this program, which the check's rows do not replace
    // An event's occurrence by the event's position in events_, which stays while events are
    // changed or added (a pointer would not: the vector may move).
    // A month of many series holds hundreds of thousands: they sort and move as plain numbers.
    using Shown = OccurrenceSpan;
    struct Expansion {
        QDateTime from, to;
        quint64 generation = 0;
        std::vector<Shown> occurrences;   // in start order, then position
        qint64 longest = 0;               // seconds, of the longest of them
    };
    mutable Expansion expansion_;   // of every event, over the last period asked for
    mutable std::map<QString, std::vector<signed char>> sharedVerdicts_;   // a map: a verdict's place stays
    mutable quint64 verdictsGeneration_ = 0;
    const Expansion& expanded(const QDateTime& from, const QDateTime& to) const;
    // The occurrences of `known` shown in [from, to), its stored events judged by `accept`.
    std::vector<EventOccurrence> listed(const Expansion& known, const QDateTime& from, const QDateTime& to,
                                        const std::function<bool(const SchedulerEvent&)>& accept) const;
    std::vector<Shown> listedSpans(const Expansion& known, const QDateTime& from, const QDateTime& to,
                                   const std::function<bool(const SchedulerEvent&)>& accept) const;
    // What a period's expansion reads of every event, gathered once and then kept up with
    // each change: a period then reads the single events that reach into it and the series,
    // never every event.
    struct Timeline {
        struct Single {
            qint64 startKey;           // the start's milliseconds, which sort a busy store at once
            QDateTime start, finish;   // the finish no earlier than the start
            size_t at;
        };
        struct Series {
            size_t at;
            const RecurrenceInfo* info;   // the event's own, which moves with it
            QDateTime start;
            qint64 duration;        // seconds
            QDateTime lastFinish;   // of its last occurrence at the latest; invalid when it never ends
            bool withExceptions;
        };
        bool built = false;
        quint64 generation = 0;
        std::vector<Single> singles;   // in start order
        qint64 longestSingle = 0;      // seconds, of `singles`
        std::vector<Single> lasting;   // the few that last longer than a month
        std::vector<Series> series;
    };
    mutable Timeline timeline_;
    const Timeline& timeline() const;
    bool timelineKept() const;   // built, and patched at once with the few events changed since
    static bool singleBefore(const Timeline::Single& a, const Timeline::Single& b);
    // The single events' occurrences over the expansion's period; then the occurrences from
    // `sorted` on put in order among those before, its longest counting them.
    void expandSingles(const Timeline& line, Expansion& known) const;
    static void putInOrder(Expansion& known, size_t sorted);
    // Takes the occurrences from `from` on into the expansion's longest duration.
    static void noteLongest(Expansion& known, size_t from);
    template <typename Entry, typename Before>
    static void mergeIn(std::vector<Entry>& entries, size_t sorted, Before before) {
        std::sort(entries.begin() + qsizetype(sorted), entries.end(), before);
        std::inplace_merge(entries.begin(), entries.begin() + qsizetype(sorted), entries.end(), before);
    }
    // A period prepared in slices: the timeline first, when it is not kept, then the series'
    // occurrences. A change of the events begun before either is finished begins it again,
    // except the timeline's, which takes the changed events in when finished.
    struct Preparation {
        QDateTime from, to;
        std::vector<std::function<void()>> prepared;
        quint64 generation = 0;   // when the current phase began
        bool timelineDone = false;
        Timeline line;
        size_t next = 0, count = 0;   // of events_ (the timeline) or of the series (the expansion)
        Expansion expansion;
        size_t sorted = 0;   // of line.singles, then of expansion.occurrences: the first, in order (in runs)
        std::vector<size_t> runs;   // where each run of expansion.occurrences in order begins
    };
    mutable std::unique_ptr<Preparation> preparation_;
    // What closing a run cost for each occurrence it put in order, as the last slice measured:
    // a slice stops expanding while its sort still fits in its time.
    mutable double closingNs_ = 0;
    quint64 preparations_ = 0;   // tells a slice scheduled for a replaced preparation
    void scheduleSlice();
    // Works for about `budgetMs` (without end when negative); true once the period is prepared.
    bool prepareSlice(qint64 budgetMs) const;
    void beginExpansion(Preparation& job) const;
    // What the slice found becomes a run in order; the last two runs are merged while the
    // last is as long as the one before, so that each occurrence is merged a few times at
    // most and no slice merges more than the whole. `whole`: every run merged into one.
    static void closeRun(Preparation& job, bool whole = false);
    void finishPreparation() const;
    // The event at `at` into the timeline; its single entries into `singles`.
    void addToTimeline(Timeline& line, size_t at, std::vector<Timeline::Single>& singles) const;
    void expandSingle(const Timeline::Single& single, const QDateTime& from, const QDateTime& to,
                      std::vector<Shown>& shown) const;
    void expandSeries(const Timeline::Series& series, const QDateTime& from, const QDateTime& to,
                      std::vector<Shown>& shown) const;
    // The event at `at` over [from, to), as a whole expansion would show it.
    void expandEvent(size_t at, const QDateTime& from, const QDateTime& to, std::vector<Shown>& shown) const;
    std::unique_ptr<SteppedRead> stepped_;
    QString lastError_;
    // The rows a group of writes changes, read at its start and kept as each is written.
    QHash<qint64, SchedulerEvent> rowsToWrite_;
    std::vector<std::pair<QString, QVariant>> droppedColumnValues_;
    int updating_ = 0;
    bool changedWhileUpdating_ = false;
};

// What one window asks the store to prepare (EventStorage::PreparePeriod): its days, asked
// again only when they change or once the store prepares nothing else, so that two windows
// showing other days never take the slices from each other.
class PeriodRequest {
public:
    void Ask(EventStorage& storage, const QDateTime& from, const QDateTime& to, std::function<void()> prepared = {});

private:
    QDateTime from_, to_;
};

// A window's view of the store: its own filter and its own write notifications.
// Writes through a view run its handlers first: inserted and modified may change the
// event before it is stored (a modified handler that posts the same event does not
// run again), generated ID reports the new key afterwards.
class EventStorageView : public QObject {
    Q_OBJECT
public:
    // `filter` gets each stored event and the accept value so far (true) and answers it.
    using Filter = std::function<bool(const SchedulerEvent&, bool accept)>;
    explicit EventStorageView(EventStorage& storage, Filter filter = {}, QObject* parent = nullptr);

    EventStorage& Storage() const { return storage_; }
    // `sharedAs` names what the filter decides from: views whose filters bear the same name
    // judge every event alike, and each event is judged once for all of them (a window
    // opened like another one lists its days without judging them again). Unnamed, the
    // view's verdicts are its own.
    void SetFilter(Filter filter, const QString& sharedAs = {});
    bool Accepts(const SchedulerEvent& event) const;
    std::vector<EventOccurrence> Occurrences(const QDateTime& from, const QDateTime& to) const;
    std::vector<EventStorage::OccurrenceSpan> OccurrenceSpans(const QDateTime& from, const QDateTime& to) const;
    std::vector<EventStorage::OccurrenceSpan> OccurrenceSpansSoFar(const QDateTime& from, const QDateTime& to) const;

    std::function<void(SchedulerEvent&)> OnEventInserted;
    std::function<void(SchedulerEvent&)> OnEventModified;
    std::function<void(const SchedulerEvent&, qint64 id)> OnGetEventGeneratedID;

    SchedulerEvent CreateEvent() const { return storage_.CreateEvent(); }
    bool Post(SchedulerEvent& event);
    // A changed occurrence becomes (or updates) its stored exception.
    bool PostOccurrence(const EventOccurrence& occurrence, SchedulerEvent changed);
    bool DeleteOccurrence(const EventOccurrence& occurrence);
    bool Delete(qint64 id) { return storage_.Delete(id); }

signals:
    void changed();   // the store changed, through any view
    void periodGrew();   // the store's, forwarded

private:
    std::function<bool(const SchedulerEvent&)> judge() const;   // the filter, or none
    std::vector<signed char>& verdicts() const;
    EventStorage& storage_;
    Filter filter_;
    QString sharedAs_;
    mutable std::vector<signed char> verdicts_;   // by position in the store: -1 not judged yet
    mutable quint64 verdictsGeneration_ = 0;
    bool inModified_ = false;
};
