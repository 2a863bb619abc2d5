#pragma once
// All rows of a query, read into memory (the platform's static client cursor).
//
// open() runs the SQL on the connection, reads every row and finishes the query,
// so no statement stays running (VACUUM and DDL can follow at once). Fields take
// their kinds, keys and flags from the schema of the table each column comes from.
// Reopening keeps Field objects (and their labels and flags) whose names remain.
//
// Editing is local: insert/append/edit then post() change the rows in memory and
// remember the change; nothing reaches the database until applyUpdates(), which
// writes the changes with bound values and "where key only" statements in one
// transaction. edit() on an empty dataset inserts.
//
// openInSlices() is the same open for a large list that should show its first rows at
// once: it returns after the first rows (or, from a server still sorting them, after a few
// tens of milliseconds with none) and reads the rest in slices from the event
// loop, announcing each with rowsAppended(); its statement runs until the last row is
// in, and a failure reading a later slice closes the dataset with loadFailed(). Until the last row is in, anything that
// needs every row (the record count, moving past the rows read, locate, editing, the
// filter, applying changes) first reads the rest at once; valueAt() and
// loadedRecordCount() let a view show the rows read so far without waiting.
//
// A filter ("ParentID = NULL", "ID_IDIOMAS = 'EN'", "Nombre LIKE '%ana%'", terms joined by AND) hides rows
// from the cursor without a new query. A detail dataset with a master source fills
// its ":name" parameters from the master's fields of the same names and reopens
// whenever the master moves to another row.
#include "platform/data/Field.h"
#include "platform/data/MappedArray.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class QTimer;
class ResultReader;
class Connection;
class QSqlQuery;
class PackedRow;
class RowBlocks;
struct ResultColumn;
struct KeyRangedRows;

class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Dataset(Connection* connection = nullptr, QObject* parent = nullptr);
    ~Dataset() override;

    void setConnection(Connection* connection) { connection_ = connection; }
    Connection* connection() const { return connection_; }
    void setSql(const QString& sql) { sql_ = sql; }
    QString sql() const { return sql_; }
    void setParameter(const QString& name, const QVariant& value);   // ":name" without ":"
    QVariant parameter(const QString& name) const;
    void clearParameters();
    // The table applyUpdates() writes; by default the one a "SELECT ... FROM T" names.
    void setUpdateTable(const QString& table) { updateTable_ = table; }
    QString updateTable() const;
    // Columns the program stamps on every write (a modification time): each write that
    // changes a value of the row sets them to StampClock()'s time as it is sent, and they are
    // never taken for another user's change of the same column.
    void setStampColumns(const QStringList& columns) { stampColumns_ = columns; }
    static std::function<QDateTime()>& StampClock();   // the local time now; tests set it

    bool open();                 // false, closed, with lastError(), when the query fails
    // Returns once firstRows rows are read, or the server's first rows are late; the rest
    // follow in slices of sliceRows.
    bool openInSlices(int firstRows, int sliceRows);
    // The same, for rows shown already: when the read fails they stay as they are. The
    // cursor comes back to the record it was on, found by its key as its row comes (until
    // then, and when it is gone, on the first row), unless it is moved meanwhile.
    bool refreshInSlices(int firstRows, int sliceRows);
    // Opens on `sql` with `parameters`, which give the rows of the statement open now whose key,
    // a whole number, is among `keys` (sorted), without reading them: they are kept from the
    // rows held, when every row of that statement is held, none is changed, and nothing was
    // written to the database since they began to be read. False, and nothing done, otherwise.
    bool openOnRowsHeld(const QString& sql, const std::vector<std::pair<QString, QVariant>>& parameters,
                        const std::vector<qint64>& keys);
    bool isFullyLoaded() const { return !reader_; }
    // The order a read in slices brings its first rows in: the first rows of the query in
    // this order (field names, each followed by " DESC" when descending), sorted by the
    // database, then the others as the query gives them; a read under way starts again in
    // it. Empty: every row as the query gives it. Only on SQLite and MariaDB, for a query of
    // the rows of a key without LIMIT, GROUP BY or UNION; other reads keep the query's order.
    void setLeadingOrder(const QStringList& terms);
    // The order of the leading rows of the rows read, empty when they came as the query gives
    // them; how many records they are.
    QStringList leadingOrderRead() const { return leadingRead_; }
    int leadingRecordCount() const;
    void fetchAll();             // reads the rows still to come at once
    void close();                // drops the rows and any cached change
    bool isOpen() const { return state_ != State::Inactive; }
    State state() const { return state_; }
    QString lastError() const { return lastError_; }
    // Whether the last post failed for a required field left empty: the user's to fill in,
    // not a fault.
    bool lastPostMissedAValue() const { return missingValue_; }
    // The last write found its row deleted by another user.
    bool lastWriteFoundRowGone() const { return rowGone_; }
    // The field the last refused post or write was about (empty: none in particular), for
    // the form to put the user back in it.
    QString lastRefusedField() const { return refusedField_; }
    // What the writes since the last open held for columns another user dropped meanwhile:
    // the rest of each change was stored without them, and the fields write no more. Each
    // field's label, then the value that was not stored; taken once.
    QStringList takeValuesOfDroppedColumns();
    // The key column the user types: a refused key of several columns is about this one
    // (the others are the language or the parent the form fills in).
    void setTypedKeyField(const QString& field) { typedKeyField_ = field; }

    int fieldCount() const { return int(fields_.size()); }
    Field* field(int index) const { return fields_[size_t(index)].get(); }
    Field* findField(const QString& name) const;     // any case; null when missing
    QStringList fieldNames() const;
    QVariant value(const QString& fieldName) const;  // current row; invalid when NULL or missing
    bool setValue(const QString& fieldName, const QVariant& value);

    // Cursor over the rows the filter lets through; recNo() counts from 0, -1 when empty.
    int recordCount() const;     // reads every row first
    bool isEmpty() const;        // reads every row first when none has come yet
    int loadedRecordCount() const { return int(visible_.size()); }   // the rows read so far
    int recNo() const { return cursor_; }
    bool first();
    bool last();
    bool next();                 // false, and eof(), past the last row
    bool prior();                // false, and bof(), before the first row
    bool moveTo(int recNo);
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    bool locate(const QString& fieldName, const QVariant& value);   // first row with an equal value
    // The same without reading the rest first: on the row now if it is read, else as it comes,
    // as a refresh finds its record again (unless the cursor moves meanwhile). False when no
    // row read holds the value and none is still to come.
    bool seek(const QString& fieldName, const QVariant& value);
    // The record a refresh or a seek is still to come back to is sought no more: the user chose
    // otherwise before a row was there to move to.
    void stopSeeking() { sought_ = {}; }
    // Whether such a record is still sought: its row may yet come.
    bool seeking() const { return !sought_.fields.isEmpty() && reader_; }
    QVariant valueAt(int recNo, int fieldIndex) const;              // for views over the rows
    // The values of a row read (recNo below loadedRecordCount()) as stored, before any
    // conversion to the fields' kinds: for scans over every row without a QVariant each.
    const PackedRow& packedRowAt(int recNo) const { return storedRow(visible_[size_t(recNo)]); }

    bool insert();               // a new row before the current one
    bool append();               // a new row at the end
    bool edit();                 // on an empty dataset: insert()
    bool post();                 // false when a required field is NULL or beforePost aborted
    void cancel();               // leaves Edit/Insert, restoring the row
    bool remove();               // deletes the current row (cached until applied)
    void abortPost() { postAborted_ = true; }    // for beforePost handlers
    bool isModified() const { return modified_; }

    int changeCount() const;     // cached inserts, modifications and deletions
    bool hasPendingInsert() const;   // a row added since the last read or apply is not written yet
    // Writes every cached change inside a transaction (the connection's open one, or
    // one of its own that it commits); on failure rolls its own transaction back,
    // keeps the cache and reports the database's error. An auto-increment key of an
    // inserted row receives the key the database generated.
    bool applyUpdates();
    void cancelUpdates();        // the rows as last read or applied
    // For a caller that writes several datasets in one transaction of its own: writes the
    // cached changes and keeps them cached, so that after the caller rolls back they can
    // be written again (restoreUnapplied() first takes back the keys the database gave),
    // until acceptUpdates() forgets them once the caller has committed. On failure the
    // rows are as they were before the call.
    bool writeUpdates();
    void restoreUnapplied();
    void acceptUpdates();
    // Forgets the cached changes and keeps the rows as they are now, writing nothing:
    // for a list that shows values already stored through another dataset.
    void mergeChanges();

    bool setFilter(const QString& expression);   // false when the expression is not understood
    QString filter() const { return filter_; }
    void setFiltered(bool on);
    bool isFiltered() const { return filtered_; }

    void setMasterSource(Dataset* master);       // null: no master

signals:
    void afterOpen();
    void afterClose();
    void afterScroll();          // the current row changed
    void newRecord();            // a row was inserted; handlers may fill defaults
    void beforePost();           // handlers may change values or call abortPost()
    void afterPost();
    void afterCancel();
    void beforeDelete();         // the current row is about to be deleted
    void afterDelete();
    void fieldChanged(int fieldIndex);   // a value of the current row was set
    void rowsChanged();          // rows were added, removed, reordered or refiltered
    void rowsAppended(int firstRecNo);   // a slice of an open in slices came in at the end
    // The last slice is read; it may have brought no row, or none the filter lets through.
    void readingEnded();
    void loadFailed();           // reading a later slice failed: closed, with lastError()

private:
    friend class Field;
    struct Row;
    struct Change;
    struct FilterTerm;
    QVariant currentValue(int fieldIndex) const;
    const PackedRow& storedRow(int row) const;
    bool setCurrentValue(int fieldIndex, const QVariant& value);
    bool openReading(int firstRows, bool keepOnFailure);
    QString leadingStatement(int rows, std::vector<int>& keyColumns) const;
    std::string keyOf(const PackedRow& row) const;
    bool rangedRows(KeyRangedRows& ranged) const;
    bool writeInOwnTransaction();
    // Up to maxRows rows; a slice read between the window's events also stops once maxMs
    // milliseconds have gone by, however slow the machine.
    void readSlice(int maxRows, int maxMs = -1);
    static constexpr int kSliceMs = 10;
    static constexpr int kFirstRowsMs = 20;
    void describeFields(const std::vector<ResultColumn>& columns);
    void rebuildVisible(int keepRow);
    void showVisible(int keepRow);
    void releaseRows();
    bool holdsRowsAsRead() const;
    std::vector<int> filterTermFields() const;      // each term's field index, -1 when unknown
    bool rowPassesFilter(const Row& row, const std::vector<int>& termFields) const;
    bool beginInsert(int atVisible);
    bool writeChange(Change& change);
    bool leaveOutDroppedColumns(const Change& change);
    bool runStatement(QSqlQuery& query, const QString& sql, const QVector<QVariant>& values);
    bool noOtherUserChanged(Change& change, const std::vector<const Field*>& changed, const QString& where,
                            const QVector<QVariant>& keyValues);
    void refuse(const QString& driverText);
    void setCursor(int recNo);
    void masterMoved();
    // The record a refresh brings the cursor back to, by the names and values of its key;
    // any move of the cursor, or a close, ends the search.
    struct SoughtRecord {
        QStringList fields;
        QVector<QVariant> values;
    };
    SoughtRecord currentKey() const;
    int rowOfSought(size_t from) const;   // in rows_, -1 when not among them
    SoughtRecord sought_;
    // A list of as many rows as this would read, open and read whole by another dataset of the
    // same statement on the same database, with nothing written to it since it began to read
    // them: they are the rows this one would read. Null when there is none.
    Dataset* listOfTheSameRows() const;
    void shareRowsOf(Dataset& source, SoughtRecord sought);
    void showRowsRead(const MappedVector<int>* shown = nullptr);
    // A row another dataset shares is never changed in place: it is copied first.
    void ownRow(size_t row);

    Connection* connection_ = nullptr;
    QString sql_;
    QString updateTable_;
    QStringList stampColumns_;
    QStringList parameterNames_;
    QVector<QVariant> parameterValues_;
    State state_ = State::Inactive;
    QString lastError_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<ResultColumn> columns_;            // as the fields were described from them
    // Every row read or added, in order.
    using Rows = MappedVector<std::shared_ptr<Row>>;
    Rows rows_;
    std::shared_ptr<RowBlocks> blocks_;            // the rows read, with their bytes
    bool rowsShared_ = false;                      // another dataset holds some of the same rows
    bool listed_ = false;                          // among the window thread's datasets
    // What had been written to the database when the rows began to be read; empty when unknown.
    std::optional<std::array<qint64, 3>> readStamp_;
    void keepRow(Rows& rows, const std::shared_ptr<RowBlocks>& blocks, PackedRow&& row);
    // Keeps a row read: a leading one noting its key, one of the others only when it was not
    // among the leading ones.
    void takeRow(Rows& rows, const std::shared_ptr<RowBlocks>& blocks, PackedRow&& row, bool leading);
    MappedVector<int> visible_;                    // indexes into rows_ the cursor walks
    std::vector<Change> changes_;
    std::vector<PackedRow> unwritten_;     // row values before writeUpdates()
    int cursor_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    bool postAborted_ = false;
    bool missingValue_ = false;
    bool rowGone_ = false;
    bool statementFailed_ = false;                 // the database refused a statement of the last write
    QString refusedField_;
    QStringList droppedColumnValues_;
    QString typedKeyField_;
    std::shared_ptr<Row> editing_;                 // copy of the row before edit()/insert()
    int editingRow_ = -1;
    QString filter_;
    std::vector<FilterTerm> filterTerms_;
    bool filtered_ = false;
    Dataset* master_ = nullptr;
    std::unique_ptr<ResultReader> reader_;         // the statement still being read, if any
    std::unique_ptr<ResultReader> rest_;           // the rows after the leading ones, read next
    QStringList leadingOrder_;
    QStringList leadingRead_;                      // the order of the leading rows read
    std::vector<int> keyColumns_;                  // the key's columns, when rows are read in a leading order
    std::unordered_set<std::string> leadingKeys_;  // the leading rows' keys, left out of the rest
    size_t leadingRows_ = 0;                       // in rows_
    int firstRows_ = 0;
    int sliceRows_ = 0;
    QTimer* sliceTimer_ = nullptr;
};
