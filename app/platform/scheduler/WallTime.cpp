#include "WallTime.h"

#include <QVariant>

#include <algorithm>

namespace {
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

// Qt::UTC as the time kind, not a UTC zone: no time-zone machinery behind every comparison.
QDateTime WallTime(QDate date, QTime time) { return QDateTime(date, time, Qt::UTC); }

QDateTime WallTimeFromMSecs(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC); }

namespace {

// "yyyy-MM-dd HH:mm:ss" (or with a 'T'), read digit by digit: the store reads thousands of them.
bool parseWallText(const QString& text, QDate& date, QTime& time) {
    const qsizetype n = text.size();
    if (n != 10 && n < 19) return false;
    const QChar* p = text.constData();
    int value[6] = {};
    const int at[6] = {0, 5, 8, 11, 14, 17}, width[6] = {4, 2, 2, 2, 2, 2};
    const int parts = n == 10 ? 3 : 6;
    for (int part = 0; part < parts; ++part)
        for (int i = 0; i < width[part]; ++i) {
            const QChar c = p[at[part] + i];
            if (c < u'0' || c > u'9') return false;
            value[part] = value[part] * 10 + (c.unicode() - u'0');
        }
    if (p[4] != u'-' || p[7] != u'-') return false;
    if (parts == 6 && ((p[10] != u' ' && p[10] != u'T') || p[13] != u':' || p[16] != u':')) return false;
    date = QDate(value[0], value[1], value[2]);
    time = QTime(value[3], value[4], value[5]);
    return date.isValid() && time.isValid();
}

}  // namespace

QDateTime WallTimeFromValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? WallTime(dt.date(), dt.time()) : QDateTime();
    }
    if (value.metaType().id() == QMetaType::QDate) return WallTime(value.toDate());
    // A wall time in the spring gap is no valid local QDateTime: its fields are read as written.
    QDate date;
    QTime time;
    return parseWallText(value.toString().trimmed(), date, time) ? WallTime(date, time) : QDateTime();
}

QString WallTimeText(const QDateTime& wall) { return wall.isValid() ? wall.toString(kFormat) : QString(); }

QDateTime WallTimeToInstant(const QDateTime& wall, const QTimeZone& zone) {
    if (!wall.isValid()) return {};
    const qint64 wallSeconds = wall.toSecsSinceEpoch();   // the wall time read as if it were UTC
    // Offsets in force a day before and a day after: any change near the wall time lies between.
    const int before = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wallSeconds - 86400, Qt::UTC));
    const int after = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wallSeconds + 86400, Qt::UTC));
    for (int offset : {before, after}) {
        const QDateTime instant = QDateTime::fromSecsSinceEpoch(wallSeconds - offset, Qt::UTC);
        if (zone.offsetFromUtc(instant) == offset) return instant;   // earlier offset first: the first instant
    }
    // In the gap: the earlier offset carries the time forward by the gap.
    return QDateTime::fromSecsSinceEpoch(wallSeconds - before, Qt::UTC);
}

QDate LastDayCovered(const QDateTime& start, const QDateTime& finish) {
    const QDate end = finish.time() == QTime(0, 0) && finish > start ? finish.date().addDays(-1) : finish.date();
    return std::max(end, start.date());
}
