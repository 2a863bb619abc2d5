#pragma once
// The reminder window's list: the due reminders of a SchedulerReminders in due order, each
// with its subject and the time left or overdue. It follows Due() row by row: a reminder
// that stays keeps its row (and with it the selection), those that go or come are removed
// or inserted where they are, so a list of thousands costs little when a few change; when
// many change at once (the first check bringing them) it is made anew. Times are written for the rows asked for, and anew
// after each change of the reminders.
#include "platform/scheduler/SchedulerReminders.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <vector>

class ReminderListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Subject, DueTime };

    ReminderListModel(SchedulerReminders& reminders, QObject* parent = nullptr);

    // The rows as Due() is now, and every time anew. After a reset no row is selected.
    enum class Change { Times, Rows, Reset };
    Change Follow();
    void SetIcons(const QIcon& event, const QIcon& occurrence);
    const std::vector<SchedulerReminders::Reminder>& Shown() const { return shown_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

private:
    Change makeAnew();
    void remove(int row, int count);
    void insert(int row, std::vector<SchedulerReminders::Reminder>::const_iterator from, int count);

    SchedulerReminders& reminders_;
    std::vector<SchedulerReminders::Reminder> shown_;
    mutable std::vector<QString> times_;   // by row; null until asked for
    QString headers_[2];
    QIcon icons_[2];
};
