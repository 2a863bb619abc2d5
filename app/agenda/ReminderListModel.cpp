#include "agenda/ReminderListModel.h"

#include "platform/scheduler/SchedulerEditors.h"

#include <QHash>

#include <algorithm>

namespace {

bool sameReminder(const SchedulerReminders::Reminder& a, const SchedulerReminders::Reminder& b) {
    return a.eventId == b.eventId && a.index == b.index && a.occurrence == b.occurrence && a.start == b.start &&
           a.finish == b.finish && a.due == b.due && a.caption == b.caption;
}

}  // namespace

ReminderListModel::ReminderListModel(SchedulerReminders& reminders, QObject* parent)
    : QAbstractTableModel(parent), reminders_(reminders), headers_{QStringLiteral("Asunto"), QStringLiteral("Vencimiento")} {}

// Both lists are in due order, and a reminder that stays keeps its place among those that
// stay: past the rows alike at both ends, one walk down both finds the runs of rows to remove
// and to insert. Many runs, or a check under way (the first one brings reminders all over
// the list), make the list anew in one step instead.
ReminderListModel::Change ReminderListModel::Follow() {
    constexpr size_t kRunsAtMost = 16;
    const std::vector<SchedulerReminders::Reminder>& due = reminders_.Due();
    if (reminders_.Checking()) return makeAnew();
    const size_t alike = std::min(shown_.size(), due.size());
    size_t head = 0, tail = 0;
    while (head < alike && sameReminder(shown_[head], due[head])) ++head;
    while (tail < alike - head && sameReminder(shown_[shown_.size() - 1 - tail], due[due.size() - 1 - tail])) ++tail;
    const size_t wasEnd = shown_.size() - tail, isEnd = due.size() - tail;
    QHash<qint64, size_t> rowOfEvent;
    rowOfEvent.reserve(qsizetype(isEnd - head));
    for (size_t j = head; j < isEnd; ++j) rowOfEvent.insert(due[j].eventId, j);
    std::vector<qint64> stays(wasEnd - head, -1);   // the row in `due` of shown_[head + k]
    for (size_t i = head; i < wasEnd; ++i)
        if (const auto found = rowOfEvent.constFind(shown_[i].eventId);
            found != rowOfEvent.cend() && sameReminder(shown_[i], due[*found]))
            stays[i - head] = qint64(*found);
    struct Run { size_t row, count; qint64 from; };   // from >= 0: inserted from due[from]; else removed
    std::vector<Run> runs;
    size_t row = head, i = head, j = head;
    const auto staysAt = [&](size_t at) { return stays[at - head]; };
    while (i < wasEnd && runs.size() <= kRunsAtMost) {
        if (staysAt(i) < qint64(j)) {   // gone, changed, or out of place
            const size_t first = i;
            while (i < wasEnd && staysAt(i) < qint64(j)) ++i;
            runs.push_back({row, i - first, -1});
        } else if (staysAt(i) > qint64(j)) {
            const size_t count = size_t(staysAt(i)) - j;
            runs.push_back({row, count, qint64(j)});
            row += count;
            j += count;
        } else {
            ++i, ++j, ++row;
        }
    }
    if (i == wasEnd && j < isEnd) runs.push_back({row, isEnd - j, qint64(j)});
    if (runs.size() > kRunsAtMost) return makeAnew();
    for (const Run& run : runs)
        if (run.from < 0) remove(int(run.row), int(run.count));
        else insert(int(run.row), due.begin() + run.from, int(run.count));
    // Only a row whose time was written, for a view that asked for it, can show a stale one:
    // telling a view of every row would have it look at thousands it does not show.
    int first = -1, last = -1;
    for (size_t row = 0; row < times_.size(); ++row)
        if (!times_[row].isNull()) {
            if (first < 0) first = int(row);
            last = int(row);
            times_[row] = QString();
        }
    if (first >= 0) emit dataChanged(index(first, DueTime), index(last, DueTime), {Qt::DisplayRole});
    return runs.empty() ? Change::Times : Change::Rows;
}

ReminderListModel::Change ReminderListModel::makeAnew() {
    beginResetModel();
    shown_ = reminders_.Due();
    times_.assign(shown_.size(), QString());
    endResetModel();
    return Change::Reset;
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
