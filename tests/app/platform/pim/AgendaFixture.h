#pragma once
// An agenda with one event of each shape the exchange maps: a timed meeting with every
// field filled, an all-day event over two days, and a weekly pattern with a deleted and
// a changed occurrence. The store declares the agenda window's standard custom fields.
// A program that links it runs on Madrid's clock (TZ), the local zone its tests expect.
#include "app/platform/scheduler/EventsDatabase.h"
#include "platform/scheduler/WallTime.h"

QDateTime At(int y, int m, int d, int h = 0, int min = 0);
void DeclareAgendaFields(EventStorage& storage);

struct AgendaFixture {
    AgendaFixture();
    EventsDatabase db;
    SchedulerEvent meeting, holiday, weekly;
};
