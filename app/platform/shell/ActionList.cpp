/*
 * Holds actions and their update handlers in two vectors kept at the same index, so a position in
 * `actions_` finds its handler in `updates_`. Actions sit in QPointer, so one deleted elsewhere
 * reads as null and is skipped. Suspending disables every action after recording its enabled
 * state, and resuming restores those states before the update handlers run.
 */
#include "platform/shell/ActionList.h"

#include <QAction>

ActionList::ActionList(const QString& name, QObject* owner) : QObject(owner) { setObjectName(name); }

// An action not in the list is left without a handler; one added twice has every entry replaced.
void ActionList::SetUpdate(QAction* action, std::function<void()> update) {
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i] == action) updates_[i] = std::move(update);
}

void ActionList::Add(QAction* action, std::function<void()> update) {
    actions_.emplace_back(action);
    updates_.push_back(std::move(update));
    // Connected before the action's own handlers, so it runs first.
    connect(action, &QAction::triggered, this, [this] {
        if (onExecute_) onExecute_();
    });
}

void ActionList::SetSuspended(bool suspended) {
    if (suspended == suspended_) return;
    suspended_ = suspended;
    if (suspended) {
        // One entry per action, by index; a deleted action is recorded as disabled.
        enabledBeforeSuspend_.clear();
        for (const auto& action : actions_) {
            enabledBeforeSuspend_.push_back(action && action->isEnabled());
            if (action) action->setEnabled(false);
        }
        return;
    }
    // Bounded by both sizes: an action added while suspended has no recorded state and keeps its
    // current one until an update handler sets it.
    for (size_t i = 0; i < actions_.size() && i < enabledBeforeSuspend_.size(); ++i)
        if (actions_[i]) actions_[i]->setEnabled(enabledBeforeSuspend_[i]);
    // Runs after the restore, so update handlers have the last word over the recorded states.
    UpdateActions();
}

void ActionList::UpdateActions() {
    if (suspended_) return;
    for (const auto& update : updates_)
        if (update) update();
}

bool ActionList::HasUpdate(const QAction* action) const {
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i] == action) return bool(updates_[i]);
    return false;
}

QAction* ActionList::Find(const QString& name) const {
    for (const auto& action : actions_)
        if (action && action->objectName() == name) return action;
    return nullptr;
}
