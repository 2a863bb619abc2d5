#pragma once
// The edit buffer: one record of a table, read by its key fields, with the detail rows
// that hang on it, changed in memory and written to the database in one transaction.
//
// The record and its details are Datasets the record form's controls show. apply()
// writes the record first, so an auto-increment key is known (read right after the
// INSERT) before the detail rows that point at the record are written with it; every
// key value and condition is bound, never pasted into the SQL.
//
// An insertion of the record that fails is retried with the key the updateError hook
// gives, each try in a transaction of its own, at most `retryLimit` times; after the last
// failure the reconcile hook may give one more key for one final pass. A stored record
// keeps its key: a change of it that fails is not retried. A try cut off by a server that
// went away is tried once more after the connection is back. On any failure the database
// is as before and the buffer keeps every value the user typed, its key included. A
// record whose key is empty is refused before anything is written.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <vector>

class Connection;
class Dataset;

class EditBuffer : public QObject {
    Q_OBJECT
public:
    explicit EditBuffer(Connection* connection, QObject* parent = nullptr);
    ~EditBuffer() override;

    // The connection the buffer reads and writes; its details follow.
    void setConnection(Connection* connection);
    Dataset* master() const { return master_; }
    // A detail table read with `selectSql` (a "SELECT ... FROM T" without WHERE); its rows
    // belong to the record whose key field equals their `linkField`.
    Dataset* addDetail(const QString& selectSql, const QString& linkField);
    int detailCount() const { return int(details_.size()); }
    Dataset* detail(int index) const { return details_[size_t(index)].rows; }

    // Reads the rows of `selectSql` whose `keyFields` equal `keyValues`, and their details.
    // With no key values the buffer opens with the table's columns and no row.
    bool open(const QString& selectSql, const QStringList& keyFields = {}, const QVariantList& keyValues = {});
    void close();
    bool isEmpty() const;

    // Replaces the buffer's record by an unsaved copy of it (and of its details) whose key
    // field holds `newKey`; an auto-increment key gets a placeholder the database replaces.
    bool copyRecord(const QString& keyField, const QVariant& newKey);

    // Whether the record or a detail holds a change not yet applied, or one being typed.
    bool isChanged() const;
    void cancelUpdates();        // every change of the record and its details is dropped

    struct Hooks {
        // Before the record (`isRecord`) or a detail's rows are written, inside the
        // transaction: values the hook sets are stored and stay in the buffer.
        std::function<void(Dataset& rows, bool isRecord)> beforeUpdate;
        // Right before the record is written, inside the transaction: writes to other rows
        // that belong to the same change, which may read the record as the database still
        // holds it; false, with the reason in `error`, undoes the whole change.
        std::function<bool(QString& error)> writeAlong;
        // The record's write failed with `error`: the key to try again with, or an invalid
        // value to give up.
        std::function<QVariant(const QVariant& failedKey, const QString& error)> updateError;
        // Every try failed and was rolled back: one more key for a final pass, or invalid.
        std::function<QVariant()> reconcile;
        // Once the record and its details are committed.
        std::function<void()> afterApply;
    };
    // Writes the cached changes; `retryCount` counts the failed tries of the operation.
    bool apply(const QString& keyField, int retryLimit, int& retryCount, const Hooks& hooks = {});
    QString lastError() const { return lastError_; }
    // The field of the record or a detail the last failure was about (empty: none), and
    // the rows it is in.
    QString lastRefusedField() const { return refusedField_; }
    Dataset* lastRefusedRows() const { return refusedRows_; }
    int attempts() const { return attempts_; }   // transactions tried by the last apply()
    // The last apply() failed because another user had deleted the record meanwhile.
    bool recordDeletedMeanwhile() const;

private:
    struct Detail {
        Dataset* rows;
        QString selectSql;
        QString linkField;
    };
    enum class Outcome { Stored, RecordFailed, OtherFailed };
    Outcome applyOnce(const QString& keyField, const Hooks& hooks);
    bool applyWithRetries(const QString& keyField, int retryLimit, int& retryCount, const Hooks& hooks);
    bool setRecordKey(const QString& keyField, const QVariant& key);
    bool openDetails();
    bool fail(const QString& error);

    Connection* connection_;
    Dataset* master_;
    std::vector<Detail> details_;
    QString lastError_;
    QString refusedField_;
    Dataset* refusedRows_ = nullptr;
    int attempts_ = 0;
};
