/*
 * Adapts SchedulerReminders' shared due list to a two-column table. LetGo begins a model reset and
 * empties the rows. Follow then ends that reset on the current list, or, when the list object is
 * unchanged, reports new due text only for the rows whose text was cached. data() writes a row's
 * due text into times_ on its first request and serves it from there until the next Follow.
 */
#include "agenda/ReminderListModel.h"

#include "platform/scheduler/SchedulerEditors.h"

#include <algorithm>
#include <limits>
#include <utility>

ReminderListModel::ReminderListModel(SchedulerReminders& reminders, QObject* parent)
    : QAbstractTableModel(parent),
      reminders_(reminders),
      shown_(std::make_shared<const std::vector<SchedulerReminders::Reminder>>()),
      headers_{QStringLiteral("Asunto"), QStringLiteral("Vencimiento")} {}

void ReminderListModel::LetGo() {
    // Repeated calls before Follow begin one reset only, so beginResetModel and endResetModel stay
    // paired.
    if (lettingGo_) return;
    lettingGo_ = true;
    beginResetModel();
    shown_ = std::make_shared<const std::vector<SchedulerReminders::Reminder>>();
    times_.clear();
}

ReminderListModel::Change ReminderListModel::Follow() {
    // This compares pointers: the same shared list object means the rows are unchanged and only
    // their times may have moved.
    if (!lettingGo_ && shown_ == reminders_.SharedDue()) {
        // Only a row whose time was written, for a view that asked for it, can show a stale
        // one: telling a view of every row would have it look at thousands it does not show.
        if (times_.empty()) return Change::Times;
        // With cached rows 3, 10 and 7, first is 3 and last is 10, so one dataChanged covers the
        // DueTime cells of rows 3 to 10.
        int first = std::numeric_limits<int>::max(), last = -1;
        for (const auto& [row, text] : times_) {
            first = std::min(first, row);
            last = std::max(last, row);
        }
        // Cleared before the signal, so views that ask again get freshly written text.
        times_.clear();
        emit dataChanged(index(first, DueTime), index(last, DueTime), {Qt::DisplayRole});
        return Change::Times;
    }
    // When LetGo has already begun the reset, it is not begun twice; the flag is cleared either
    // way.
    if (!std::exchange(lettingGo_, false)) beginResetModel();
    shown_ = reminders_.SharedDue();
    times_.clear();
    endResetModel();
    return Change::Reset;
}

void ReminderListModel::SetIcons(const QIcon& event, const QIcon& occurrence) {
    icons_[0] = event;
    icons_[1] = occurrence;
}

int ReminderListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shown_->size()); }

int ReminderListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ReminderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SchedulerReminders::Reminder& reminder = (*shown_)[size_t(index.row())];
    if (index.column() == Subject) {
        if (role == Qt::DisplayRole) return reminder.caption;
        if (role == Qt::DecorationRole) return icons_[reminder.occurrence ? 1 : 0];
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    // try_emplace adds an empty entry only for an uncached row, and isNew says whether its text
    // must still be written.
    const auto [written, isNew] = times_.try_emplace(index.row());
    if (isNew) {
        const auto& dueText = SchedulerEditors::Current().ReminderDueTimeText;
        written->second = dueText ? dueText(reminders_.DueTime(reminder)) : QStringLiteral("");
    }
    return written->second;
}

QVariant ReminderListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only the two horizontal headers exist; any other section or role has none.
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
