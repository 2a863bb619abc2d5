#pragma once
// A window's action list: every action runs a handler of the list before its own
// (the hourglass), and each may have an update handler that sets its enabled state.
// A suspended list answers no shortcut and runs no update handler; windows suspend
// theirs when they lose activation, so only the active window's shortcuts act.
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;

class ActionList : public QObject {
    Q_OBJECT
public:
    explicit ActionList(const QString& name, QObject* owner);

    // `action` becomes part of the list; `update` (may be empty) sets its state.
    void Add(QAction* action, std::function<void()> update = {});
    // Another update handler for an action already in the list.
    void SetUpdate(QAction* action, std::function<void()> update);
    // Runs before every action's own handler.
    void SetOnExecute(std::function<void()> onExecute) { onExecute_ = std::move(onExecute); }

    void SetSuspended(bool suspended);
    bool Suspended() const { return suspended_; }
    void UpdateActions();        // runs the update handlers (nothing while suspended)
    QAction* Find(const QString& name) const;
    bool HasUpdate(const QAction* action) const;   // whether `action` has an update handler
    const std::vector<QPointer<QAction>>& Actions() const { return actions_; }

private:
    std::vector<QPointer<QAction>> actions_;
    std::vector<std::function<void()>> updates_;
    std::vector<bool> enabledBeforeSuspend_;
    std::function<void()> onExecute_;
    bool suspended_ = false;
};
