#include "agenda/ReminderListModel.h"

#include "platform/scheduler/SchedulerEditors.h"

#include <QHash>

namespace {

bool sameReminder(const SchedulerReminders::Reminder& a, const SchedulerReminders::Reminder& b) {
    return a.eventId == b.eventId && a.index == b.index && a.occurrence == b.occurrence && a.start == b.start &&
           a.finish == b.finish && a.due == b.due && a.caption == b.caption;
}

}  // namespace

ReminderListModel::ReminderListModel(SchedulerReminders& reminders, QObject* parent)
    : QAbstractTableModel(parent), reminders_(reminders), headers_{QStringLiteral("Asunto"), QStringLiteral("Vencimiento")} {}

// Both lists are in due order, and a reminder that stays keeps its place among those that
// stay: one walk down both finds the runs of rows to remove and to insert. Many runs (the
// first check bringing reminders all over the list) make the list anew in one step instead.
ReminderListModel::Change ReminderListModel::Follow() {
    constexpr size_t kRunsAtMost = 16;
    const std::vector<SchedulerReminders::Reminder>& due = reminders_.Due();
    QHash<qint64, int> rowOfEvent;
    rowOfEvent.reserve(qsizetype(due.size()));
    for (size_t j = 0; j < due.size(); ++j) rowOfEvent.insert(due[j].eventId, int(j));
    std::vector<int> stays(shown_.size(), -1);   // its row in `due`
    for (size_t i = 0; i < shown_.size(); ++i)
        if (const auto found = rowOfEvent.constFind(shown_[i].eventId);
            found != rowOfEvent.cend() && sameReminder(shown_[i], due[size_t(*found)]))
            stays[i] = *found;
    struct Run { int row, count, from; };   // from >= 0: inserted from due[from]; else removed
    std::vector<Run> runs;
    int row = 0;
    size_t i = 0, j = 0;
    while (i < shown_.size() && runs.size() <= kRunsAtMost) {
        if (stays[i] < int(j)) {   // gone, changed, or out of place
            const size_t first = i;
            while (i < shown_.size() && stays[i] < int(j)) ++i;
            runs.push_back({row, int(i - first), -1});
        } else if (stays[i] > int(j)) {
            const int count = stays[i] - int(j);
            runs.push_back({row, count, int(j)});
            row += count;
            j += size_t(count);
        } else {
            ++i, ++j, ++row;
        }
    }
    if (i == shown_.size() && j < due.size()) runs.push_back({row, int(due.size() - j), int(j)});
    Change change = runs.empty() ? Change::Times : Change::Rows;
    if (runs.size() > kRunsAtMost) {
        beginResetModel();
        shown_ = due;
        times_.assign(shown_.size(), QString());
        endResetModel();
        return Change::Reset;
    }
    for (const Run& run : runs)
        if (run.from < 0) remove(run.row, run.count);
        else insert(run.row, due.begin() + run.from, run.count);
    std::fill(times_.begin(), times_.end(), QString());
    if (!shown_.empty()) emit dataChanged(index(0, DueTime), index(rowCount() - 1, DueTime), {Qt::DisplayRole});
    return change;
}

void ReminderListModel::remove(int row, int count) {
    beginRemoveRows({}, row, row + count - 1);
    shown_.erase(shown_.begin() + row, shown_.begin() + row + count);
    times_.erase(times_.begin() + row, times_.begin() + row + count);
    endRemoveRows();
}

void ReminderListModel::insert(int row, std::vector<SchedulerReminders::Reminder>::const_iterator from, int count) {
    beginInsertRows({}, row, row + count - 1);
    shown_.insert(shown_.begin() + row, from, from + count);
    times_.insert(times_.begin() + row, size_t(count), QString());
    endInsertRows();
}

void ReminderListModel::SetIcons(const QIcon& event, const QIcon& occurrence) {
    icons_[0] = event;
    icons_[1] = occurrence;
}

int ReminderListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shown_.size()); }

int ReminderListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ReminderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SchedulerReminders::Reminder& reminder = shown_[size_t(index.row())];
    if (index.column() == Subject) {
        if (role == Qt::DisplayRole) return reminder.caption;
        if (role == Qt::DecorationRole) return icons_[reminder.occurrence ? 1 : 0];
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    QString& text = times_[size_t(index.row())];
    if (text.isNull()) {
        const auto& dueText = SchedulerEditors::Current().ReminderDueTimeText;
        text = dueText ? dueText(reminders_.DueTime(reminder)) : QStringLiteral("");
    }
    return text;
}

QVariant ReminderListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 1) return {};
    return headers_[section];
}

bool ReminderListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0 || section > 1)
        return false;
    headers_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}
