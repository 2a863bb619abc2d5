#include "agenda/ReminderListModel.h"

#include "platform/scheduler/SchedulerEditors.h"

#include <utility>

ReminderListModel::ReminderListModel(SchedulerReminders& reminders, QObject* parent)
    : QAbstractTableModel(parent),
      reminders_(reminders),
      shown_(std::make_shared<const std::vector<SchedulerReminders::Reminder>>()),
      headers_{QStringLiteral("Asunto"), QStringLiteral("Vencimiento")} {}

void ReminderListModel::LetGo() {
    if (lettingGo_) return;
    lettingGo_ = true;
    beginResetModel();
    shown_ = std::make_shared<const std::vector<SchedulerReminders::Reminder>>();
    times_.clear();
}

ReminderListModel::Change ReminderListModel::Follow() {
    if (!lettingGo_ && shown_ == reminders_.SharedDue()) {
        // Only a row whose time was written, for a view that asked for it, can show a stale
        // one: telling a view of every row would have it look at thousands it does not show.
        int first = -1, last = -1;
        for (size_t row = 0; row < times_.size(); ++row)
            if (!times_[row].isNull()) {
                if (first < 0) first = int(row);
                last = int(row);
                times_[row] = QString();
            }
        if (first >= 0) emit dataChanged(index(first, DueTime), index(last, DueTime), {Qt::DisplayRole});
        return Change::Times;
    }
    if (!std::exchange(lettingGo_, false)) beginResetModel();
    shown_ = reminders_.SharedDue();
    times_.assign(shown_->size(), QString());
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
