#pragma once
// Event times are local wall-clock times, as EVENTOS stores them ("yyyy-MM-dd HH:mm:ss").
// The agenda carries them in QDateTime values marked Qt::UTC, so that adding days
// or minutes never meets a daylight-saving change and a time inside the spring gap
// stays what the user wrote. Only where a real instant is needed (reminders, export)
// does a wall time become one, through WallTimeToInstant.
#include <QDateTime>
#include <QString>
#include <QTimeZone>

QDateTime WallTime(QDate date, QTime time = QTime(0, 0));
// A stored text or a date-time value as a wall time; invalid when it is neither.
QDateTime WallTimeFromValue(const QVariant& value);
QString WallTimeText(const QDateTime& wall);   // "yyyy-MM-dd HH:mm:ss"
// The wall time whose milliseconds (QDateTime::toMSecsSinceEpoch) these are: a list of many
// keeps them as plain numbers.
QDateTime WallTimeFromMSecs(qint64 msecs);

// The last day a span from `start` to `finish` covers: an end at midnight belongs to the
// day before, and a span never ends before the day it starts.
QDate LastDayCovered(const QDateTime& start, const QDateTime& finish);

// The instant a wall time names in `zone`: a time in the spring gap moves forward by
// the gap, a time the autumn change repeats is the first (summer) instant.
QDateTime WallTimeToInstant(const QDateTime& wall, const QTimeZone& zone = QTimeZone::systemTimeZone());
