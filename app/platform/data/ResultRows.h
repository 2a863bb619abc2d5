#pragma once
// Reading a query's result into packed rows, for Dataset. Two readers share the
// contract: the generic one through QSqlQuery, and on SQLite one through SQLite's
// own interface on the connection's handle, where texts go from the file to the
// row as UTF-8 without the round trip through UTF-16 that Qt's driver makes.
#include "platform/data/PackedRow.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct ResultColumn {
    QString name;             // as the query names it
    QString table;            // the table it comes from; empty: an expression (when known)
    bool tableKnown = false;  // false: the reader could not tell
    int metaType = 0;         // QMetaType id of its values, for expressions
};

// A statement whose rows may be read as a few ranges of a whole-number key at once, each on a
// session and a thread of its own, and handed on in the key's order: `rows`, the statement in
// no order, read where `key`, a column it gives, is in each range; `descending` gives them
// from the highest key. The ranges cut the keys of `table`, whose lowest and highest key are
// one step each down its index, however long the statement's own conditions take.
struct KeyRangedRows {
    QString rows;
    QString key;
    QString table;
    bool descending = false;
};

using ParameterLookup = std::function<QVariant(const QString& name)>;   // ":name" without ":"
using RowSink = std::function<void(PackedRow&& row)>;

// Runs sql with the named parameters bound, describes the columns and hands the rows
// to a sink a slice at a time: the statement stays open between slices and is finished
// after the last row, on an error or when the reader goes. A result read in slices comes on
// a session and a thread of its own: on MariaDB its parameters written into the statement as
// literals; on SQLite a sorted one, or one cut into key ranges, from a file outside a
// transaction.
class ResultReader {
public:
    struct Source;
    // How the caller takes the rows: all at once, a first slice to show while the rest
    // arrives, or such a slice that the database sorts out of every row. Only the latter two
    // are worth a server session of its own, which streams them; only the last, or rows cut
    // into key ranges, a file's session and thread of their own, so that its sort never holds
    // the window and a million rows are read on several cores.
    enum class Pace { Whole, Slices, SortedSlices };
    // Rows a thread of their own brings from a server are packed into `streamBlocks` when
    // given, which the caller keeps as long as it keeps the rows: made one allocation each,
    // they lay in that thread's heap among what the window made meanwhile, and stayed there
    // once a long list closed. Only that thread allocates from them while the reader lives.
    explicit ResultReader(Pace pace = Pace::Whole, std::shared_ptr<RowBlocks> streamBlocks = nullptr);
    ~ResultReader();
    ResultReader(const ResultReader&) = delete;
    ResultReader& operator=(const ResultReader&) = delete;

    // `ranged`, the same rows as sql, is how a file's or a server's rows read in slices are
    // read where they can be: away from the window, a range of them on each of a few threads.
    bool start(const QSqlDatabase& db, const QString& sql, const QStringList& parameterNames,
               const ParameterLookup& parameter, QString& error, const KeyRangedRows* ranged = nullptr);
    // Kinds of expression columns are known once a row with a value has been read.
    const std::vector<ResultColumn>& columns() const { return columns_; }
    // Hands up to maxRows rows to sink; false, finished, with the database's message on error.
    // Rows that a thread of their own brings from a server are waited for until deadline at
    // most: past it the read hands the rows already there, perhaps none, and is not at its end.
    bool read(int maxRows, const RowSink& sink, QString& error,
              QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool atEnd() const;          // true after the last row or an error

private:
    Pace pace_;
    std::shared_ptr<RowBlocks> streamBlocks_;
    std::unique_ptr<Source> source_;
    std::vector<ResultColumn> columns_;
};
