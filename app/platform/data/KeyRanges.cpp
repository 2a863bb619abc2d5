#include "platform/data/KeyRanges.h"

#include <QThread>

#include <algorithm>

// On a file, a few ranges, never more than the cores. The window waits for the scan's answer
// and takes little meanwhile: on two cores, leaving it one of them halved the scan and gave the
// window nothing it needed. A server scans each range on a thread of its own, on cores the
// program cannot count: four ranges keep two of them busy to the end of a million rows, where
// two left one idle for a third of the scan once its range was done first.
size_t KeyRangeParts(SqlDialect dialect) {
    if (dialect == SqlDialect::MySql) return 4;
    return dialect == SqlDialect::Sqlite ? size_t(std::clamp(QThread::idealThreadCount(), 1, 3)) : 1;
}

QStringList KeyRanges(const QString& key, qint64 low, qint64 high, size_t parts) {
    const auto span = static_cast<long double>(high) - static_cast<long double>(low) + 1;
    if (parts < 2 || span < parts) return {QString()};
    QStringList ranges;
    QString from;
    for (size_t part = 1; part <= parts; ++part) {
        const QString to = part == parts ? QString() : QString::number(low + qint64(span * part / parts));
        QStringList bounds;
        if (!from.isEmpty()) bounds << key + QStringLiteral(" >= ") + from;
        if (!to.isEmpty()) bounds << key + QStringLiteral(" < ") + to;
        ranges << bounds.join(QStringLiteral(" AND "));
        from = to;
    }
    return ranges;
}
