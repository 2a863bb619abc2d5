#include "agenda/UnitBrimcxSchedulerReminderForm.h"

#include "agenda/ReminderListModel.h"
#include "agenda/SchedulerTextsES.h"
#include "records/FocusedRecordDrawing.h"
#include "shell/MessageDlg.h"
#include "shell/UnitFormMain.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/editors/ListBoxKeys.h"
#include "platform/scheduler/SchedulerEvent.h"
#include "ui_BrimcxSchedulerReminderForm.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QIcon>
#include <QPainter>
#include <QScrollBar>
#include <QPointer>
#include <QSet>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWindow>

#include <algorithm>

namespace {

QPointer<TBrimcxSchedulerReminderForm> currentWindow;

// A reminder is chosen as a whole row: no cell of it is drawn apart, as the current one or
// the one under the mouse.
class WholeRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    }
};

QString startText(const QDateTime& start) {
    const SchedulerWording wording = CurrentSchedulerWording();
    return wording.locale.toString(start.date(), wording.shortDate) + u' ' + wording.locale.toString(start.time(), wording.shortTime);
}

}  // namespace

TBrimcxSchedulerReminderForm::TBrimcxSchedulerReminderForm(QWidget* owner, SchedulerReminders& reminders)
    : QDialog(owner), cxImageListBar16(*this), ui_(new Ui::TBrimcxSchedulerReminderForm), reminders_(reminders) {
    ui_->setupUi(this);
    TypeToChooseInEveryBox(*this);
    // Its controls stand where the window's description places them: at any other size,
    // maximized above all, they would huddle in a corner of it.
    setFixedSize(size());
    setAttribute(Qt::WA_ShowWithoutActivating);   // before its native window exists, which takes it then
    Image = ui_->Image;
    lvItems = ui_->lvItems;
    list_ = new ReminderListModel(reminders_, this);
    lvItems->setModel(list_);
    pbImage = ui_->pbImage;
    Image->setPixmap(QIcon::fromTheme(QStringLiteral("appointment-reminder"), style()->standardIcon(QStyle::SP_MessageBoxInformation))
                         .pixmap(32, 32));
    setWindowIcon(QIcon(Image->pixmap()));
    list_->SetIcons(QIcon(cxImageListBar16[0]), QIcon(cxImageListBar16[1]));
    lvItems->setIconSize(QSize(16, 16));
    lvItems->setColumnWidth(0, 320);
    // Rows of one line each, as high as the text or the icon needs, all alike: the view then
    // places any row without asking the others.
    lvItems->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lvItems->verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height(), 16) + 4);
    lvItems->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lvItems->setItemDelegate(new WholeRowDelegate(lvItems));
    KeepPlainRows(lvItems);
    pbImage->installEventFilter(this);
    fillSnoozeTimes();
    if (FormMain) FormMain->TranslateForm(this);
    // The captions follow a language switch by themselves; the composed texts are written anew.
    if (FormMain)
        connect(FormMain, &TFormMain::LanguageChanged, this, [this] {
            fillSnoozeTimes();
            Refresh();
        });

    connect(lvItems->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TBrimcxSchedulerReminderForm::selectionChanged);
    connect(lvItems, &QTableView::doubleClicked, this, &TBrimcxSchedulerReminderForm::btnOpenItemClick);
    connect(ui_->btnOpenItem, &QPushButton::clicked, this, &TBrimcxSchedulerReminderForm::btnOpenItemClick);
    connect(ui_->btnDismiss, &QPushButton::clicked, this, &TBrimcxSchedulerReminderForm::btnDismissClick);
    connect(ui_->btnDismissAll, &QPushButton::clicked, this, &TBrimcxSchedulerReminderForm::btnDismissAllClick);
    connect(ui_->btnSnooze, &QPushButton::clicked, this, &TBrimcxSchedulerReminderForm::btnSnoozeClick);
    connect(&reminders_, &SchedulerReminders::aboutToChange, this, [this] {
        keepSelection();
        list_->LetGo();
    });
    connect(&reminders_, &SchedulerReminders::changed, this, &TBrimcxSchedulerReminderForm::Refresh);
    Refresh();
}

TBrimcxSchedulerReminderForm::~TBrimcxSchedulerReminderForm() = default;

TBrimcxSchedulerReminderForm* TBrimcxSchedulerReminderForm::ShowReminders(QWidget* owner, SchedulerReminders& reminders) {
    if (currentWindow && &currentWindow->reminders_ != &reminders) delete currentWindow.data();
    if (!currentWindow) {
        currentWindow = new TBrimcxSchedulerReminderForm(owner, reminders);   // listing them
        currentWindow->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        currentWindow->Refresh();
    }
    if (!currentWindow->list_->Shown().empty()) currentWindow->showOnTop(true);
    return currentWindow;
}

// A modal window blocks every window but those it carries, so the reminder window is
// carried by the modal window the user is in (or by its owner when none is open), and
// is shown anew so that the window manager stacks it over that window. It takes the
// keyboard only from nobody: keys meant for a form must not reach its buttons. A window
// manager places a window that does not take the keyboard under the one that has it, so
// it is raised again once it is on the screen.
void TBrimcxSchedulerReminderForm::showOnTop(bool mayTakeKeyboard) {
    winId();   // the native window, to carry
    windowHandle()->installEventFilter(this);
    QWindow* host = hostWindow();
    if (windowHandle()->transientParent() != host) {
        hide();
        hostOn(host);
    }
    raiseWhenExposed_ = !isVisible();
    show();
    raise();
    if (!QApplication::activeWindow() && mayTakeKeyboard) activateWindow();
}

// The modal window in front but those the reminder window opened itself (its messages),
// which it must not carry in turn: under its own message it stays carried by the window
// the user was in, so that it is usable again when the message is answered, and never by
// the owner a modal window blocks.
QWindow* TBrimcxSchedulerReminderForm::hostWindow() const {
    std::vector<QWindow*> modal;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->modality() != Qt::NonModal && window != windowHandle() &&
            !(windowHandle() && windowHandle()->isAncestorOf(window, QWindow::IncludeTransients)))
            modal.push_back(window);
    // In front: the one that carries none of the others.
    for (QWindow* window : modal)
        if (std::none_of(modal.begin(), modal.end(), [window](const QWindow* other) {
                return other != window && window->isAncestorOf(other, QWindow::IncludeTransients);
            }))
            return window;
    QWidget* owner = parentWidget();
    return owner ? owner->window()->windowHandle() : nullptr;
}

// When the carrying window goes, the one behind it (another modal window, or the owner)
// carries the reminder window, which stays where it is.
void TBrimcxSchedulerReminderForm::hostOn(QWindow* host) {
    disconnect(hostHidden_);
    windowHandle()->setTransientParent(host);
    if (!host) return;
    hostHidden_ = connect(host, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) return;
        QMetaObject::invokeMethod(this, [this] { rehost(); }, Qt::QueuedConnection);
    });
}

// The window manager learns which window carries another only as that one is shown: carried
// on by a window that went (a file dialog accepted), the reminder window would drop under the
// window that takes the keyboard then, out of sight until the user looks for it. So a window
// on the screen is shown anew on its new carrier, over it.
void TBrimcxSchedulerReminderForm::rehost() {
    if (!windowHandle() || windowHandle()->transientParent() == hostWindow()) return;
    if (isVisible()) showOnTop(false);   // the keyboard goes back where the window manager gives it
    else hostOn(hostWindow());
}

// A modal window opened while reminders show: they stay usable over it.
bool TBrimcxSchedulerReminderForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowBlocked) QMetaObject::invokeMethod(this, [this] { rehost(); }, Qt::QueuedConnection);
    return QDialog::event(event);
}

TBrimcxSchedulerReminderForm* TBrimcxSchedulerReminderForm::Current() { return currentWindow; }

const std::vector<int>& TBrimcxSchedulerReminderForm::SnoozeMinutes() {
    static const std::vector<int> minutes = {5, 10, 15, 30, 60, 120, 240, 480, 1440, 2880, 10080};
    return minutes;
}

void TBrimcxSchedulerReminderForm::fillSnoozeTimes() {
    const int chosen = std::max(0, ui_->cbSnoozeTime->currentIndex());
    const SchedulerWording wording = CurrentSchedulerWording();
    ui_->cbSnoozeTime->clear();
    for (int minutes : SnoozeMinutes()) ui_->cbSnoozeTime->addItem(DurationText(minutes, wording), minutes);
    ui_->cbSnoozeTime->setCurrentIndex(chosen);
}

int TBrimcxSchedulerReminderForm::GetImageIndexForReminder(const SchedulerReminders::Reminder& reminder) {
    return reminder.occurrence ? 1 : 0;
}

// Taken before the list lets go of its rows, so that the new list selects the same events.
void TBrimcxSchedulerReminderForm::keepSelection() {
    if (kept_) return;
    KeptSelection kept;
    for (const SchedulerReminders::Reminder& was : SelectedReminders()) kept.selected.insert(was.eventId);
    const QModelIndex current = lvItems->selectionModel()->currentIndex();
    if (current.isValid()) kept.current = list_->Shown()[size_t(current.row())].eventId;
    kept.scrolled = lvItems->verticalScrollBar()->value();
    kept_ = std::move(kept);
}

// A list made anew is selected again by event, in runs of rows (a selection of thousands
// stays quick to ask), with the current row and the place scrolled to; when none is left
// selected, the first row is.
void TBrimcxSchedulerReminderForm::Refresh() {
    QItemSelectionModel& selection = *lvItems->selectionModel();
    keepSelection();
    const KeptSelection kept = std::move(*kept_);
    kept_.reset();
    {
        const QSignalBlocker quiet(&selection);
        if (list_->Follow() == ReminderListModel::Change::Reset) {
            const std::vector<SchedulerReminders::Reminder>& shown = list_->Shown();
            const auto isSelected = [&](int row) { return kept.selected.contains(shown[size_t(row)].eventId); };
            QItemSelection rows;
            int currentRow = -1;
            // An event is listed once: the walk ends when every kept one is found, so that a list
            // growing while the check goes on costs the rows down to the selection, not all.
            qsizetype selectedLeft = kept.selected.size();
            for (int row = 0, count = int(shown.size()); row < count; ++row) {
                if (selectedLeft == 0 && (kept.current == 0 || currentRow >= 0)) break;
                if (kept.current != 0 && shown[size_t(row)].eventId == kept.current) currentRow = row;
                if (!isSelected(row)) continue;
                const int first = row;
                while (row + 1 < count && isSelected(row + 1)) {
                    ++row;
                    if (kept.current != 0 && shown[size_t(row)].eventId == kept.current) currentRow = row;
                }
                selectedLeft -= row - first + 1;
                rows.select(list_->index(first, 0), list_->index(row, ReminderListModel::DueTime));
            }
            if (currentRow >= 0) selection.setCurrentIndex(list_->index(currentRow, 0), QItemSelectionModel::NoUpdate);
            selection.select(rows, QItemSelectionModel::ClearAndSelect);
            lvItems->verticalScrollBar()->setValue(kept.scrolled);
        }
        if (!selection.hasSelection() && list_->rowCount() > 0)
            selection.select(list_->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    selectionChanged();
    if (list_->Shown().empty()) hide();
}

std::vector<SchedulerReminders::Reminder> TBrimcxSchedulerReminderForm::SelectedReminders() const {
    const std::vector<SchedulerReminders::Reminder>& shown = list_->Shown();
    std::vector<int> rows;
    for (const QModelIndex& index : lvItems->selectionModel()->selectedRows())
        if (index.row() < int(shown.size())) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<SchedulerReminders::Reminder> selected;
    selected.reserve(rows.size());
    for (int row : rows) selected.push_back(shown[size_t(row)]);
    return selected;
}

void TBrimcxSchedulerReminderForm::selectionChanged() {
    const auto selected = SelectedReminders();
    const bool one = selected.size() == 1;
    ui_->lbEventCaption->setText(one ? selected.front().caption : QString());
    ui_->lbEventStartTime->setText(one ? startText(selected.front().start) : QString());
    ui_->btnOpenItem->setEnabled(one);
    for (QWidget* command : {static_cast<QWidget*>(ui_->btnDismiss), static_cast<QWidget*>(ui_->btnSnooze)})
        command->setEnabled(!selected.empty());
    ui_->btnDismissAll->setEnabled(!list_->Shown().empty());
    pbImage->update();
}

bool TBrimcxSchedulerReminderForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pbImage && event->type() == QEvent::Paint) {
        QPainter painter(pbImage);
        DrawIcon(painter);
        return true;
    }
    if (watched == windowHandle() && event->type() == QEvent::Expose && raiseWhenExposed_ && windowHandle()->isExposed()) {
        raiseWhenExposed_ = false;
        raise();
    }
    return QDialog::eventFilter(watched, event);
}

void TBrimcxSchedulerReminderForm::DrawIcon(QPainter& painter) {
    const auto selected = SelectedReminders();
    if (selected.size() != 1) return;
    const QPixmap& image = cxImageListBar16[size_t(GetImageIndexForReminder(selected.front()))];
    const QSize size(16, 16);
    painter.drawPixmap((pbImage->width() - size.width()) / 2, (pbImage->height() - size.height()) / 2, image);
}

void TBrimcxSchedulerReminderForm::btnOpenItemClick() {
    const auto selected = SelectedReminders();
    if (selected.size() == 1) reminders_.OpenEvent(selected.front());
}

void TBrimcxSchedulerReminderForm::btnDismissClick() {
    if (!reminders_.Dismiss(SelectedReminders())) reportRefused();
}

void TBrimcxSchedulerReminderForm::btnDismissAllClick() {
    if (!reminders_.DismissAll()) reportRefused();
}

void TBrimcxSchedulerReminderForm::btnSnoozeClick() {
    const int minutes = ui_->cbSnoozeTime->currentData().toInt();
    if (!reminders_.Snooze(SelectedReminders(), minutes)) reportRefused();
}

// The store said why (another user's change, read again now, or the database's refusal).
void TBrimcxSchedulerReminderForm::reportRefused() {
    ShowMessageDlg(reminders_.View().Storage().lastError(), MsgKind::Error, MsgButtons::Ok);
}
