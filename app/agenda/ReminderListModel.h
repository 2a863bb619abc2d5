#pragma once
// The reminder window's list: the due reminders of a SchedulerReminders in due order, each
// with its subject and the time left or overdue. It shows Due()'s own list, shared rather
// than copied, so that a list of hundreds of thousands costs no pass over it: before the
// reminders change, the model lets go of it (its reset begins), and Follow() ends the reset
// on the new list. Times are written for the rows asked for, and anew after each change of
// the reminders.
#include "platform/scheduler/SchedulerReminders.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <memory>
#include <unordered_map>
#include <vector>

class ReminderListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Subject, DueTime };

    ReminderListModel(SchedulerReminders& reminders, QObject* parent = nullptr);

    // Lets go of the rows before the reminders change: the rows are none until Follow().
    void LetGo();
    // The rows as Due() is now: the same list with its times written anew, or (after a reset,
    // when no row is selected) the new one.
    enum class Change { Times, Reset };
    Change Follow();
    void SetIcons(const QIcon& event, const QIcon& occurrence);
    const std::vector<SchedulerReminders::Reminder>& Shown() const { return *shown_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

private:
    SchedulerReminders& reminders_;
    std::shared_ptr<const std::vector<SchedulerReminders::Reminder>> shown_;
    bool lettingGo_ = false;               // a reset has begun
    // By row, only the rows a view asked for: a list of hundreds of thousands is shown and
    // followed at the cost of the few on the screen.
    mutable std::unordered_map<int, QString> times_;
    QString headers_[2];
    QIcon icons_[2];
};
