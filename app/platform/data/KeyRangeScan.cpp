#include "platform/data/KeyRangeScan.h"

#include "platform/data/BackgroundSession.h"
#include "platform/data/Connection.h"

#include <QStringList>
#include <QThread>
#include <QVariant>

#include <algorithm>

namespace {

// On a file, a few ranges, never more than the cores. The window waits for the scan's answer
// and takes little meanwhile: on two cores, leaving it one of them halved the scan and gave the
// window nothing it needed. A server scans each range on a thread of its own, on cores the
// program cannot count: four ranges keep two of them busy to the end of a million rows, where
// two left one idle for a third of the scan once its range was done first.
size_t PartsFor(const Connection* connection) {
    if (!connection) return 1;
    if (connection->dialect() == SqlDialect::MySql) return 4;
    return connection->dialect() == SqlDialect::Sqlite ? size_t(std::clamp(QThread::idealThreadCount(), 1, 3)) : 1;
}

// The conditions cutting the keys from `low` to `high` into `parts` ranges; the first and the
// last are open, so that a row written since the bounds were read is still in one of them.
QStringList Ranges(const QString& key, qint64 low, qint64 high, size_t parts) {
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

}  // namespace

KeyRangeScan::KeyRangeScan(const Connection* connection) {
    for (size_t part = 0; part < PartsFor(connection); ++part)
        sessions_.push_back(std::make_unique<BackgroundSession>(connection));
}

// Scans under way finish on their own, what they found dropped.
KeyRangeScan::~KeyRangeScan() = default;

void KeyRangeScan::Run(const QString& key, const QString& keyName, const QString& rows, Part part, Done done) {
    const int scan = ++scans_;
    part_ = std::move(part);
    done_ = std::move(done);
    if (sessions_.size() == 1) return ScanParts(scan, {QString()});
    sessions_.front()->Run([=, this, parts = sessions_.size()](Connection* session) -> std::function<void()> {
        // On a key the rows are stored by, each bound is one step down the table.
        const QString of = QStringLiteral(") FROM (") + rows + QStringLiteral(") AS scanned");
        const QVariant low = session ? session->scalar(QStringLiteral("SELECT min(") + keyName + of) : QVariant();
        const QVariant high = session ? session->scalar(QStringLiteral("SELECT max(") + keyName + of) : QVariant();
        QStringList ranges{QString()};
        if (!low.isNull() && !high.isNull()) ranges = Ranges(key, low.toLongLong(), high.toLongLong(), parts);
        return [=, this] {
            if (scan == scans_) ScanParts(scan, ranges);
        };
    });
}

void KeyRangeScan::ScanParts(int scan, const QStringList& ranges) {
    found_.assign(size_t(ranges.size()), std::any());
    waiting_ = found_.size();
    for (size_t part = 0; part < found_.size(); ++part)
        sessions_[part]->Run([=, this, scanPart = part_, range = ranges[qsizetype(part)]](Connection* session) {
            const std::any found = scanPart(session, range);
            return std::function<void()>([=, this] { PartFound(scan, part, found); });
        });
}

void KeyRangeScan::PartFound(int scan, size_t part, const std::any& found) {
    if (scan != scans_) return;   // a later scan replaced it
    found_[part] = found;
    if (--waiting_ > 0) return;
    const Done done = std::move(done_);
    done_ = nullptr;
    done(found_);
}
