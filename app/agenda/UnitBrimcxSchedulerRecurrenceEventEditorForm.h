#pragma once
// The recurrence editor: how an event repeats. The time of its occurrences (start, end,
// duration), the daily, weekly, monthly or yearly pattern, and the range (no end, after
// n occurrences, by a date). A rule imported verbatim, which the panels cannot show, is
// shown read-only until the user chooses to replace it, and so is a stored record this
// program cannot read, which OK then leaves as it is. OK refuses a weekly pattern
// without days and a range that ends before it starts; Remove makes the event single.
// The dates a series carries besides its rule (imported extra dates) are shown by their
// number and kept whatever the pattern becomes; a change that would drop some of them (a
// range moved past them, Remove) says so and asks first.
#include "platform/scheduler/RecurrenceInfo.h"

#include <QDialog>

#include <memory>

class SchedulerEvent;
namespace Ui { class TBrimcxSchedulerRecurrenceEventEditorForm; }

class TBrimcxSchedulerRecurrenceEventEditorForm : public QDialog {
    Q_OBJECT
public:
    // Works on `event`, which changes only when the user confirms or removes.
    TBrimcxSchedulerRecurrenceEventEditorForm(QWidget* owner, SchedulerEvent& event);
    ~TBrimcxSchedulerRecurrenceEventEditorForm() override;

    // The window over `event`, modal; true when the event changed.
    static bool Execute(QWidget* owner, SchedulerEvent& event);

    // The record as the panels show it; false, with the program's message, when it is refused.
    bool ReadRecord(RecurrenceInfo& info, QString& error) const;
    void accept() override;     // OK
    void btnRemoveClick();

private:
    void loadEvent();
    void loadRecord(const RecurrenceInfo& info);
    void fillLists();
    void showKind(int kind);
    QTime startTime() const;   // invalid while the start time is emptied
    void setDuration(int minutes);
    void timesChanged(bool endMoved);
    void replaceRule();
    void showExtraDates();
    // Whether the user lets `dropped` extra dates go, asked with `question` ("%1": their number).
    bool extraDatesMayGo(size_t dropped, const char* question) const;

    std::unique_ptr<Ui::TBrimcxSchedulerRecurrenceEventEditorForm> ui_;
    SchedulerEvent& event_;
    RecurrenceInfo original_;
    int durationMinutes_ = 0;
    bool verbatim_ = false;     // showing an imported rule
    bool unreadable_ = false;   // the stored record is not one this program reads
};
