#pragma once
// The keys of the rows a search finds, scanned away from the window. On SQLite the rows are
// cut by key into a few ranges, each scanned at once on a session of its own, so that a
// search of a million rows takes a fraction of one scan; elsewhere one session scans them
// all. A scan started while another runs replaces it, and only the latest reaches `done`.
// Where no second session opens (a database in memory), `done` hears that nothing was found.
#include "records/GenericSearch.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class BackgroundSession;
class Connection;

class SearchScan {
public:
    explicit SearchScan(const Connection* connection);
    ~SearchScan();

    // The statement of the rows that also meet `within` (an SQL condition, empty for all).
    using Statement = std::function<SearchStatement(const QString& within)>;
    // `found` false: the scan could not run. `keys` come in the order of the key's ranges.
    using Done = std::function<void(bool found, const QStringList& keys)>;
    // `key` is the whole-number key column as the statement names it; `keyName` as its rows
    // do; `baseSql` the rows searched, from which the key's bounds are read.
    void Run(const Statement& statement, const QString& key, const QString& keyName, const QString& baseSql, Done done);

private:
    void ScanParts(int scan, const std::vector<SearchStatement>& parts, const QString& keyName);
    void PartFound(int scan, size_t part, bool found, const QStringList& keys);

    SqlDialect dialect_;
    std::vector<std::unique_ptr<BackgroundSession>> sessions_;   // the first also reads the bounds
    int scans_ = 0;   // the latest scan's number
    Done done_;
    struct Parts {
        std::vector<QStringList> keys;
        size_t waiting = 0;
        bool failed = false;
    } parts_;
};
