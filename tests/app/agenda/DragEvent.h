#pragma once
// Dragging an event drawn in an agenda window with the mouse, as a person does.
#include "agenda/UnitBrimScheduler.h"
#include "platform/scheduler/SchedulerView.h"

#include <QTest>
#include <functional>
#include <gtest/gtest.h>

// Drags the event `caption` (its lower edge: a resize in the day view) `days` days on and,
// in the day view, `seconds` later; `whileHeld` looks at the window before the button is let go.
inline void DragEvent(TFormScheduler& window, const QString& caption, int days, int seconds, bool lowerEdge = false,
                      const std::function<void()>& whileHeld = {}) {
    auto* area = static_cast<SchedulerView*>(window.Scheduler->ViewArea());
    QRect rect;
    for (const auto& item : area->Items())
        if (item.occurrence.event->Caption() == caption) rect = item.rect;
    ASSERT_FALSE(rect.isEmpty()) << caption.toStdString();
    const QPoint from(rect.center().x(), lowerEdge ? rect.bottom() - 1 : rect.top() + 3);
    QDate pressedDay, day;
    QTime pressed, time;
    bool pressedAllDay = false, allDay = false;
    ASSERT_TRUE(area->CellAt(from, pressedDay, pressed, pressedAllDay));
    const QDate wantedDay = pressedDay.addDays(days);
    const QTime wantedTime = pressed.isValid() ? pressed.addSecs(seconds) : QTime();
    const QRect target = area->DayRect(wantedDay);
    ASSERT_FALSE(target.isEmpty()) << "the day is not shown";
    QPoint to(target.center().x(), target.top());
    while (to.y() <= target.bottom() && !(area->CellAt(to, day, time, allDay) && day == wantedDay &&
                                          time == wantedTime && allDay == pressedAllDay))
        ++to.ry();
    ASSERT_LE(to.y(), target.bottom()) << "no cell for " << wantedTime.toString().toStdString();
    QTest::mousePress(area, Qt::LeftButton, {}, from);
    QTest::mouseMove(area, to);
    if (whileHeld) whileHeld();
    QTest::mouseRelease(area, Qt::LeftButton, {}, to);
}
