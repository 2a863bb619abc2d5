#pragma once
// A wall-clock time of the agenda, written as the tests' tables write it.
#include "platform/scheduler/WallTime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

inline QDateTime At(int y, int m, int d, int h = 0, int min = 0) { return WallTime(QDate(y, m, d), QTime(h, min)); }
