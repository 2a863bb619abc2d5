/*
 * Runs each scan either straight on its one session or, with more sessions, reads the key's bounds
 * on the first session, cuts them into ranges and scans each range on its own session. Each Run
 * takes a new number in scans_, and work that comes back under an older number is dropped. The
 * parts' results gather in found_ until waiting_ reaches zero.
 */
#include "platform/data/KeyRangeScan.h"

#include "platform/data/BackgroundSession.h"
#include "platform/data/Connection.h"
#include "platform/data/KeyRanges.h"

#include <QStringList>
#include <QVariant>

KeyRangeScan::KeyRangeScan(const Connection* connection) {
    for (size_t part = 0; part < (connection ? KeyRangeParts(connection->dialect()) : 1); ++part)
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
        // No bounds, as on no rows or no session, leave one empty condition over every row.
        // KeyRanges returns one condition or exactly `parts` of them, so each range has a session.
        if (!low.isNull() && !high.isNull()) ranges = KeyRanges(key, low.toLongLong(), high.toLongLong(), parts);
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
    // done is taken out of done_ before the call, so a Run started from inside it can set done_
    // without destroying the function being run.
    const Done done = std::move(done_);
    done_ = nullptr;
    done(found_);
}
