#pragma once
// The calendar area of a Scheduler: the day, week and month layouts, their painting,
// and dragging, resizing, double clicks, popup menus and the navigation buttons.
#include "platform/scheduler/SchedulerControl.h"

#include <QRect>

class QToolButton;

class SchedulerView : public QWidget {
    Q_OBJECT
public:
    explicit SchedulerView(SchedulerControl& owner);

    struct Item {
        EventOccurrence occurrence;
        QRect rect;
    };
    // Where each shown event is drawn, for the current size.
    std::vector<Item> Items() const;
    // A week or month cell too small for its events shows how many it leaves out; a click
    // on that mark shows the day whole, in the day view.
    struct MoreMark {
        QDate day;
        int hidden = 0;
        QRect rect;
    };
    std::vector<MoreMark> MoreMarks() const;
    // The event the user last clicked, drawn selected; Delete deletes it, asking as the
    // event's menu does.
    bool IsSelected(const EventOccurrence& occurrence) const;
    // The day and time under a point (time invalid outside the hours of the day view).
    bool CellAt(QPoint position, QDate& day, QTime& time, bool& allDay) const;
    QRect DayRect(QDate day) const;   // the column or cell of a shown day
    // The empty slot the user last clicked, shown highlighted; a double click or Enter opens
    // a new event there (an all-day one for the all-day row and the week and month cells).
    struct Slot {
        QDate day;
        QTime time;   // invalid: the whole day
    };
    const Slot& SelectedSlot() const { return slot_; }
    QRect SlotRect(const Slot& slot) const;
    void NewEventAt(QDate day, QTime time);   // invalid time: an all-day event
    void Paint(QPainter& painter);
    void PlaceButtons();          // the navigation buttons at the edges of the current view
    static constexpr int kSlotMinutes = 30;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct DayGeometry {
        QRect header, allDay, hours;
        int firstHour = 8, lastHour = 20;
        double slotHeight = 20;
    };
    int areaWidth() const;
    DayGeometry dayGeometry(const std::vector<EventOccurrence>& shown) const;
    std::vector<QRect> weekCells() const;
    // The events of the week and month cells; `hidden` gets, per shown day, the events
    // its cell has no room for.
    std::vector<Item> cellItems(std::vector<int>& hidden) const;
    QString dayHeading(QDate day, int width) const;
    void selectOccurrence(const EventOccurrence& occurrence);
    void deleteSelected();
    void paintEvent(QPainter& p, const Item& item) const;
    void paintDayView(QPainter& p, const std::vector<EventOccurrence>& shown) const;
    void paintCells(QPainter& p) const;
    QColor DayBorder() const;
    const Item* itemAt(QPoint position, std::vector<Item>& items) const;

    SchedulerControl& owner_;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    enum class Drag { None, Move, Size, Refused } drag_ = Drag::None;
    EventOccurrence dragged_;
    QPoint pressedAt_;
    QPoint dragTo_;
    Slot slot_;
    // The selected event by what outlives a rereading of the store: its key (the pattern's
    // for a generated occurrence) and its start.
    struct Selection {
        qint64 id = 0;
        QDateTime start;
    } selected_;
};
