#pragma once
// The agenda control (the window's "Scheduler"): the events of a store view laid out in a day view (n days; a
// work week is Monday to Friday in it), a week view or a month view, beside a
// two-month date navigator. Day columns have an all-day band over the hours; events
// that overlap sit side by side, filled with their label's colour and marked at the
// left by their state's brush, with their images before the text. There is no
// in-place editing and no check that events intersect.
//
// Events move by dragging and change length by dragging their lower edge (day view)
// unless BeforeDrag / BeforeSizing veto it; the new times are stored at once. A double
// click (or Enter) opens the event editor of SchedulerEditors after BeforeEditing. The
// calendar area and the events have popup menus; the buttons at the view's edges
// jump to the previous or next event outside the shown days.
//
// Texts of its own (view names, popup items) are Spanish, passed through Translate.
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/PeriodPrint.h"

#include <QBrush>
#include <QColor>
#include <QDate>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <vector>

class DateNavigator;
class QMenu;
class SchedulerView;

class SchedulerControl : public QWidget {
    Q_OBJECT
public:
    enum class ViewType { Day, Week, Month };
    enum class ViewMode { Day, WorkWeek, Week, Month };
    struct Label {
        QColor color;
        QString caption;
    };

    explicit SchedulerControl(QWidget* parent = nullptr);
    ~SchedulerControl() override;

    void SetStorage(EventStorageView* view);
    EventStorageView* Storage() const { return storage_; }
    DateNavigator* Navigator() const { return navigator_; }
    QWidget* ViewArea() const;

    // Views and selection -------------------------------------------------------------
    ViewType CurrentView() const { return view_; }
    void GoToDate(QDate date, ViewMode mode);
    const std::vector<QDate>& SelectedDays() const { return selected_; }
    QDate SelectionStart() const { return selected_.front(); }
    QDate SelectionFinish() const { return selected_.back(); }
    // Has the store prepare, between the program's other events, the days shown now: another
    // agenda that opens on them then shows them at once.
    void PrepareShownDays();
    // Shows these days (consecutive) in the current view; no signal.
    void SelectDays(QDate start, QDate finish);
    int WorkDays = 0x3e;   // bit 0 Sunday ... bit 6 Saturday: Monday to Friday
    void SetToday(std::function<QDate()> today);
    QDate Today() const { return today_(); }

    // Look --------------------------------------------------------------------------
    std::vector<Label> Labels{{QColor(), QStringLiteral("Ninguna")}};   // by LabelColor (index 0: none)
    QBrush StateBrushes[4] = {QBrush(Qt::white), QBrush(Qt::Dense4Pattern), QBrush(QColor(0x4f, 0x51, 0xf0)),
                              QBrush(QColor(0x80, 0x00, 0x80))};
    std::vector<QPixmap> EventImages;
    QColor DayBorderColor = Qt::lightGray;
    std::function<QString(const QString&)> Translate = [](const QString& text) { return text; };
    // The label colour of an event: the stored integer, converted by the caller.
    std::function<QColor(const SchedulerEvent&)> LabelColorOf;

    // Hooks --------------------------------------------------------------------------
    std::function<bool(const EventOccurrence&)> BeforeDrag;      // false vetoes
    std::function<bool(const EventOccurrence&)> BeforeSizing;    // false vetoes
    // Why a drag or resize of the occurrence was vetoed, shown beside the refused pointer.
    std::function<QString(const EventOccurrence&)> DragRefusedText;
    std::function<void(const EventOccurrence&)> BeforeEditing;
    // What a deletion from the calendar takes, as the user answered; without a hook, the
    // occurrence clicked.
    enum class DeleteChoice { Cancel, Occurrence, Series };
    std::function<DeleteChoice(const EventOccurrence&)> BeforeDeleting;
    std::function<void(const EventOccurrence&, QString& text)> GetEventDisplayText;
    std::function<void(const EventOccurrence&, std::vector<int>& images)> InitEventImages;
    // Which editor shows an event's text: true for rich text.
    std::function<bool(const EventOccurrence&)> GetEventEditProperties;
    std::function<void(QMenu*)> ContentPopupMenuPopup;
    std::function<void(QMenu*, const EventOccurrence&)> EventPopupMenuPopup;
    // A move, resize or deletion the store refused, with the store's reason.
    std::function<void(const QString& error)> WriteFailed;

    // Operations ---------------------------------------------------------------------
    QString DisplayText(const EventOccurrence& occurrence) const;
    // Of the shown days, in start order; kept until the days or the store change, so a
    // caller that changes the store holds a copy. Days the store does not hold at hand are
    // prepared by it in slices meanwhile: the events found so far show, the view following
    // them as they come, until every one is there (ShowsEveryEvent()).
    const std::vector<EventOccurrence>& ShownOccurrences() const;
    // The same as plain numbers, kept alike: a month of many series holds hundreds of
    // thousands, and its cells are laid out from these, the records made only for the
    // events drawn (EventStorage::OccurrenceOf).
    const std::vector<EventStorage::OccurrenceSpan>& ShownSpans() const;
    bool ShowsEveryEvent() const;
    bool MoveEvent(const EventOccurrence& occurrence, const QDateTime& start, const QDateTime& finish);
    // An occurrence is deleted from its series, or the series whole, as BeforeDeleting answers.
    bool DeleteEvent(const EventOccurrence& occurrence);
    void EditEvent(const EventOccurrence& occurrence);
    // Jumps to the previous (-1) or next (+1) event outside the shown days; false when none.
    bool GoToNextEvent(int direction);
    void LayoutChanged();                  // recompute and repaint
    // The shown days and every event of them, for the printout of the current view (PeriodPrint.h).
    PrintedPeriod PeriodToPrint(const QString& title) const;

signals:
    void viewTypeChanged(SchedulerControl::ViewType previous, SchedulerControl::ViewType current);
    void selectionChanged(QDate start, QDate finish);    // the navigator's selection
    void navigationButtonClick(int intervalDays);
    void periodChanged(QDate firstDate);

private:
    friend class SchedulerView;
    void setView(ViewType view);
    void navigatorSelected(QDate start, QDate finish);
    bool writeFailed();   // reports the store's error; always false

    EventStorageView* storage_ = nullptr;
    DateNavigator* navigator_ = nullptr;
    SchedulerView* area_ = nullptr;
    ViewType view_ = ViewType::Day;
    std::vector<QDate> selected_;
    std::function<QDate()> today_;
    // What the shown days hold, kept while neither the days nor the store change; the
    // records are made from the numbers when first asked for.
    mutable std::vector<EventStorage::OccurrenceSpan> shownSpans_;
    mutable std::vector<EventOccurrence> shown_;
    mutable quint64 shownGeneration_ = 0;
    mutable bool shownValid_ = false;
    mutable bool recordsValid_ = false;
    mutable bool shownWhole_ = false;
    mutable PeriodRequest asked_;
    QElapsedTimer sinceGrown_;   // the view follows a period being prepared a few times a second
    void periodGrew();
};
