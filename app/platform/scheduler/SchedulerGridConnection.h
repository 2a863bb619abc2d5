#pragma once
// The task list's rows: one per stored event that a store view accepts, or every
// stored one when the list filters by itself (a recurring event is one row, its
// pattern; deleted occurrences are not listed), rebuilt whenever the store changes.
// Over a period the rows are what the calendar shows in it: each event that covers
// part of it, and each occurrence of a series with its own start and finish.
// Columns are linked to the event's fields by field order, 33 of them, then one per
// further custom field:
//   0 ID, 1 ParentID, 2 GroupID, 3 State, 4 Caption, 5 Location, 6 ActualFinish,
//   7 ActualStart, 8 Finish, 9 Start, 10 Message, 11 Type, 12 Reminder, 13 All Day,
//   14 Enabled, 15 Label, 16 Recurrence Pattern, 17 Recurrence Index, 18 ReminderDate,
//   19 Reminder Minutes, 20 Resource, 21 Task Complete, 22 Task Links, 23 Task Index,
//   24 Task Status, 25.. custom fields from field 23 on.
// Read-only. The display role is the text the grid shows (captions and value texts
// in Spanish, through Translate); the edit role is the typed value (NULL invalid). An
// all-day event's end shows as the last day it covers; the stored end stays as it is.
//
// Every stored event is listed in slices of a few milliseconds: the first slice with the
// rebuild, so that the first screenful shows at once, the rest from the event loop, each
// slice's rows appended as they come (rows inserted at the end), so that a window over
// hundreds of thousands of events answers keys and clicks meanwhile. A period's rows are
// listed the same way, in slices, once the store holds the period at hand; until then the
// store prepares it in slices (Listing() meanwhile). A period's occurrences are put in the
// store's order in slices too, before the first of its rows shows.
#include "platform/grid/GridFilter.h"
#include "platform/scheduler/EventStorage.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class EventStorageView;
class SchedulerEvent;
struct EventOccurrence;

namespace TaskColumn {
enum : int {
    ID = 0, ParentID, GroupID, State, Caption, Location, ActualFinish, ActualStart, Finish, Start, Message, Type,
    Reminder, AllDay, Enabled, Label, RecurrencePattern, RecurrenceIndex, ReminderDate, ReminderMinutes, Resource,
    TaskComplete, TaskLinks, TaskIndex, TaskStatus,
    FirstCustom   // 25: MensajeTXT, ConAdjunto, Prioridad, ID_CONTACTOS (28), Finalizado (29), ...
};
}

class SchedulerGridConnection : public QAbstractTableModel, public ListsInSlices {
    Q_OBJECT
public:
    // Empty until the first Rebuild (or change of the store). `usesViewFilter`: whether
    // the view's filter picks the rows, or every event is listed.
    SchedulerGridConnection(EventStorageView& view, bool usesViewFilter, QObject* parent = nullptr);

    std::function<QString(const QString&)> Translate = [](const QString& text) { return text; };
    // How long a slice of the listing works: short enough for the window to answer a key
    // between two. The clock is read every thousand events, so 0 lists a thousand a slice.
    qint64 SliceMs = 8;
    // Runs before the rows are listed again (a window may rebuild its grid filter, and
    // set the period, there).
    std::function<void()> BeforeRebuild;

    // The columns shown at first: State, Caption, Location, Finish, Start, Reminder, All
    // Day, Enabled, Label and Recurrence Pattern.
    static bool ShownAtFirst(int column);
    // The column of a custom field by name; -1 when the store has no such field.
    int ColumnOfCustomField(const QString& name) const;
    // Another text for a column's cells (a lookup); its edit role stays the stored value.
    void SetColumnText(int column, std::function<QString(const SchedulerEvent&)> text);
    void SetCaption(int column, const QString& caption);
    // Dates as the list shows them: the locale's short date with a four-digit year,
    // then the time when it is not midnight.
    static QString DateTimeText(const QDateTime& value, const QLocale& locale);

    void Rebuild();
    // Whether stored events are still to be listed, and listing them now (what the rows
    // are read whole for: an export, a printout).
    bool Listing() const override { return rowsLeft() || waiting_; }
    void ListAll() override;
    // Lists what shows in [from, to) from now on; invalid bounds list the stored events.
    void SetPeriod(const QDateTime& from, const QDateTime& to);
    // Null when the store has changed since the rows were listed (inside a batch of
    // writes, before the change is announced): the rows show empty until then.
    const SchedulerEvent* EventAt(int row) const;
    // The row's event, or its occurrence, with the times the row shows.
    EventOccurrence OccurrenceAt(int row) const;
    // Whether the row's flag in `column` is on (a flag not set yet is off).
    bool IsSet(int row, int column) const;
    // Whether the row shows in [from, to) as the calendar shows events.
    bool ShowsWithin(int row, const QDateTime& from, const QDateTime& to) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        size_t at = 0;                 // position in the store's events
        bool occurrence = false;       // of the series at `at`
        int index = -1;                // in the series, when the listing counted it
        qint64 start = 0, finish = 0;  // an occurrence's own wall times (WallTimeFromMSecs), over a period the event's too
    };
    QVariant value(const Row& row, const SchedulerEvent& event, int column) const;
    QString text(const Row& row, const SchedulerEvent& event, int column) const;
    bool listed(const SchedulerEvent& event) const;
    bool isFlagColumn(int column) const;
    bool isFlagCustomColumn(int column) const;
    void noteFlagFields();
    // The rows from next_ on (stored events, or the period's rows put in order), until the
    // budget is spent.
    void listSome(std::vector<Row>& rows, qint64 budgetMs);
    void listMore(qint64 budgetMs);   // a negative budget: every row left
    bool rowsLeft() const { return next_ < listEnd_ || placement_; }
    void listNextSlice();
    // Puts the period's rows in order to be listed, when the store has them at hand (or
    // `atOnce`); else asks for them.
    void listPeriod(bool atOnce);
    void periodPrepared();   // lists the rows waited for, or asks again
    // A period's occurrences put in the store's order (a series where it stands, its
    // occurrences by their start), each going straight to its place: they are counted by
    // event, the counts summed into each event's first place, then each is put there.
    struct Placement {
        enum class Step { Count, Sum, Put } step = Step::Count;
        std::vector<EventStorage::OccurrenceSpan> shown;
        std::vector<size_t> place;   // by event: its count, then its next place
        size_t next = 0;
    };
    std::unique_ptr<Placement> placement_;
    // Works for about `budgetMs` (without end when negative); true once every occurrence
    // has its place in periodRows_, which are then listed from the first.
    bool placeSome(qint64 budgetMs);
    EventStorageView& view_;
    std::vector<Row> rows_;
    quint64 generation_ = 0;     // the store's, when they were listed
    int columns_ = 0;
    bool usesViewFilter_;
    QDateTime from_, to_;
    bool waiting_ = false;     // for the store to prepare the period
    PeriodRequest asked_;
    bool preparing_ = false;   // in BeforeRebuild
    std::map<int, std::function<QString(const SchedulerEvent&)>> columnTexts_;
    std::map<int, QString> captions_;
    std::vector<bool> flagFields_;   // by custom field: whether it holds a flag
    std::vector<Row> periodRows_;    // in order, when a period is listed
    size_t next_ = 0, listEnd_ = 0;  // the stored events, or period rows, still to list
    class QTimer* nextSlice_ = nullptr;
    class QTimer* listPrepared_ = nullptr;   // a period another window has prepared is listed on its own turn
};
