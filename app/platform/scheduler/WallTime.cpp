#include "WallTime.h"

#include <QVariant>

namespace {
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

QDateTime WallTime(QDate date, QTime time) { return QDateTime(date, time, QTimeZone::utc()); }

QDateTime WallTimeFromValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? WallTime(dt.date(), dt.time()) : QDateTime();
    }
    if (value.metaType().id() == QMetaType::QDate) return WallTime(value.toDate());
    const QString text = value.toString().trimmed();
    QDateTime dt = QDateTime::fromString(text.left(19), kFormat);
    if (!dt.isValid()) dt = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!dt.isValid() && text.size() == 10) return WallTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")));
    // A wall time in the spring gap is not a valid local QDateTime: read its fields instead.
    if (!dt.isValid() && text.size() >= 19) {
        const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
        return date.isValid() && time.isValid() ? WallTime(date, time) : QDateTime();
    }
    return dt.isValid() ? WallTime(dt.date(), dt.time()) : QDateTime();
}

QString WallTimeText(const QDateTime& wall) { return wall.isValid() ? wall.toString(kFormat) : QString(); }

QDateTime WallTimeToInstant(const QDateTime& wall, const QTimeZone& zone) {
    if (!wall.isValid()) return {};
    const qint64 wallSeconds = wall.toSecsSinceEpoch();   // the wall time read as if it were UTC
    // Offsets in force a day before and a day after: any change near the wall time lies between.
    const int before = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wallSeconds - 86400, QTimeZone::utc()));
    const int after = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wallSeconds + 86400, QTimeZone::utc()));
    for (int offset : {before, after}) {
        const QDateTime instant = QDateTime::fromSecsSinceEpoch(wallSeconds - offset, QTimeZone::utc());
        if (zone.offsetFromUtc(instant) == offset) return instant;   // earlier offset first: the first instant
    }
    // In the gap: the earlier offset carries the time forward by the gap.
    return QDateTime::fromSecsSinceEpoch(wallSeconds - before, QTimeZone::utc());
}
