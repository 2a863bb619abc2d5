#pragma once
// A scan of many rows away from the window, cut by their whole-number key. On SQLite and
// MariaDB the rows are cut into a few ranges of the key, each scanned at once on a session of
// its own (BackgroundSession), so that a million rows take a fraction of one scan; elsewhere
// one session scans them all. A scan started while another runs replaces it, and only the
// latest's parts reach `done`, together, in the order of their ranges.
#include "platform/data/SqlDialect.h"

#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <vector>

class BackgroundSession;
class Connection;

class KeyRangeScan {
public:
    explicit KeyRangeScan(const Connection* connection);
    ~KeyRangeScan();

    // What a part found among the rows meeting `range` (an SQL condition on the key, empty
    // for every row); no value when it could not scan, or was given no session (a database
    // in memory opens none).
    using Part = std::function<std::any(Connection* session, const QString& range)>;
    using Done = std::function<void(const std::vector<std::any>& parts)>;
    // `key` is the key column as the part's statement names it; `keyName` its name among the
    // columns of `rows`, a SELECT of the rows scanned, from which the key's bounds are read.
    void Run(const QString& key, const QString& keyName, const QString& rows, Part part, Done done);

private:
    void ScanParts(int scan, const QStringList& ranges);
    void PartFound(int scan, size_t part, const std::any& found);

    std::vector<std::unique_ptr<BackgroundSession>> sessions_;   // the first also reads the bounds
    int scans_ = 0;   // the latest scan's number
    Part part_;
    Done done_;
    std::vector<std::any> found_;
    size_t waiting_ = 0;
};
