#pragma once
// The reminder window: the reminders that are due, each with its subject and the time
// left or overdue, and the commands open, dismiss, dismiss all and snooze (5 minutes to
// 1 week). Its icon is the picture in its corner; the selected reminder's icon is drawn
// centred in the paint box when exactly one is selected. One window serves the main
// agenda's reminders and follows them as they change; it closes when none is left.
// It is never modal, and a modal window never blocks it: it stays usable over whatever
// window the user is in. Closed by the user, it stays closed until a new reminder falls due.
#include "agenda/ReminderPictures.h"
#include "platform/scheduler/SchedulerReminders.h"

#include <QDialog>
#include <QPixmap>

#include <QSet>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTableView;
class ReminderListModel;
class QWindow;
namespace Ui { class TBrimcxSchedulerReminderForm; }

class TBrimcxSchedulerReminderForm : public QDialog {
    Q_OBJECT
public:
    TBrimcxSchedulerReminderForm(QWidget* owner, SchedulerReminders& reminders);
    ~TBrimcxSchedulerReminderForm() override;

    // The one window of `reminders`: made, or brought forward, and shown without waiting.
    static TBrimcxSchedulerReminderForm* ShowReminders(QWidget* owner, SchedulerReminders& reminders);
    static TBrimcxSchedulerReminderForm* Current();   // null when none is open

    static const std::vector<int>& SnoozeMinutes();   // the snooze times, in the combo's order
    static int GetImageIndexForReminder(const SchedulerReminders::Reminder& reminder);

    QLabel* Image = nullptr;
    // Over a ReminderListModel. A table, not a tree: a tree lays out every row again at each
    // change of the list, which at hundreds of thousands of reminders holds the window for tens
    // of milliseconds each time the list grows.
    QTableView* lvItems = nullptr;
    QWidget* pbImage = nullptr;
    ReminderPictures cxImageListBar16;

    void Refresh();   // lists the due reminders as they are now, keeping the selection
    std::vector<SchedulerReminders::Reminder> SelectedReminders() const;
    void DrawIcon(QPainter& painter);
    void btnOpenItemClick();
    void btnDismissClick();
    void btnDismissAllClick();
    void btnSnoozeClick();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showOnTop(bool mayTakeKeyboard);
    QWindow* hostWindow() const;
    void hostOn(QWindow* host);
    void rehost();   // on the window that carries it now
    void selectionChanged();
    void keepSelection();   // before the reminders change: the list lets go of its rows then
    void fillSnoozeTimes();   // in the program's language, keeping the chosen one
    void reportRefused();

    std::unique_ptr<Ui::TBrimcxSchedulerReminderForm> ui_;
    SchedulerReminders& reminders_;
    ReminderListModel* list_ = nullptr;
    // The selection as it was before the reminders changed, by event.
    struct KeptSelection {
        QSet<qint64> selected;
        qint64 current = 0;
        int scrolled = 0;
    };
    std::optional<KeptSelection> kept_;
    QMetaObject::Connection hostHidden_;
    bool raiseWhenExposed_ = false;
};
