#include "records/SearchScan.h"

#include "platform/data/BackgroundSession.h"
#include "platform/data/Connection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>

namespace {

// A few ranges, never more than the cores: the window and the rest of the program keep one.
size_t PartsFor(SqlDialect dialect) {
    return dialect == SqlDialect::Sqlite ? size_t(std::clamp(QThread::idealThreadCount() - 1, 1, 3)) : 1;
}

// False when the statement could not run.
bool KeysFound(Connection& session, const SearchStatement& statement, const QString& keyName, QStringList& keys) {
    QSqlQuery query(session.database());
    query.setForwardOnly(true);
    if (!query.prepare(statement.sql)) return false;
    for (const auto& [name, value] : statement.values) query.bindValue(u':' + name, value);
    if (!query.exec()) return false;
    const int column = query.record().indexOf(keyName);
    while (query.next()) keys << query.value(column).toString();
    return query.lastError().type() == QSqlError::NoError;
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

SearchScan::SearchScan(const Connection* connection)
    : dialect_(connection ? connection->dialect() : SqlDialect::Unknown) {
    for (size_t part = 0; part < PartsFor(dialect_); ++part)
        sessions_.push_back(std::make_unique<BackgroundSession>(connection));
}

// Scans under way finish on their own, their keys dropped.
SearchScan::~SearchScan() = default;

void SearchScan::Run(const Statement& statement, const QString& key, const QString& keyName, const QString& baseSql,
                     Done done) {
    const int scan = ++scans_;
    done_ = std::move(done);
    if (sessions_.size() == 1) return ScanParts(scan, {statement(QString())}, keyName);
    sessions_.front()->Run([=, this, parts = sessions_.size()](Connection* session) -> std::function<void()> {
        // On a key the rows are stored by, each bound is one step down the table.
        const QString rows = QStringLiteral(") FROM (") + baseSql + u')';
        const QVariant low = session ? session->scalar(QStringLiteral("SELECT min(") + keyName + rows) : QVariant();
        const QVariant high = session ? session->scalar(QStringLiteral("SELECT max(") + keyName + rows) : QVariant();
        QStringList ranges{QString()};
        if (!low.isNull() && !high.isNull()) ranges = Ranges(key, low.toLongLong(), high.toLongLong(), parts);
        return [=, this] {
            if (scan != scans_) return;
            std::vector<SearchStatement> statements;
            for (const QString& range : ranges) statements.push_back(statement(range));
            ScanParts(scan, statements, keyName);
        };
    });
}

void SearchScan::ScanParts(int scan, const std::vector<SearchStatement>& parts, const QString& keyName) {
    parts_ = {std::vector<QStringList>(parts.size()), parts.size(), false};
    for (size_t part = 0; part < parts.size(); ++part)
        sessions_[part]->Run([=, this, statement = parts[part]](Connection* session) -> std::function<void()> {
            QStringList keys;
            const bool found = session && KeysFound(*session, statement, keyName, keys);
            return [=, this] { PartFound(scan, part, found, keys); };
        });
}

void SearchScan::PartFound(int scan, size_t part, bool found, const QStringList& keys) {
    if (scan != scans_) return;   // a later scan replaced it
    parts_.keys[part] = keys;
    parts_.failed = parts_.failed || !found;
    if (--parts_.waiting > 0) return;
    QStringList all;
    for (const QStringList& range : parts_.keys) all += range;
    const Done done = std::move(done_);
    done_ = nullptr;
    done(!parts_.failed, all);
}
