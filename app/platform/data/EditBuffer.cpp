/*
 * Holds one master record and its detail rows in Datasets, reads them through bound key parameters
 * and writes them back with one transaction per try. open() appends a WHERE built from the key
 * fields to the master's SQL. openDetails() then filters each detail by the master's link value.
 * copyRecord() reopens every Dataset with no rows and appends copies of the captured values.
 * apply() posts any pending edit and refuses an empty typed key, then applyWithRetries() loops
 * over applyOnce() and may swap in keys the hooks give; failures land in lastError_, refusedField_
 * and refusedRows_.
 */
#include "platform/data/EditBuffer.h"

#include "platform/data/DataText.h"
#include "platform/data/SaveRefusal.h"

#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/SqlDialect.h"

namespace {

// A clause that matches no row, whatever the key values hold.
const QString kNoRow = QStringLiteral(" WHERE 1 = 0");

// A link counts as unresolved when it is invalid or a negative integer, such as the -1
// copyRecord() stores for an auto-increment key; 0, or text that does not parse as a number, is
// not a placeholder.
bool isPlaceholder(const QVariant& key) {
    bool number = false;
    const qint64 value = key.toLongLong(&number);
    return !key.isValid() || (number && value < 0);
}

using Values = std::vector<std::pair<QString, QVariant>>;

// Snapshots the current row as name/value pairs in field order, so the values outlive closing the
// Dataset.
Values currentValues(const Dataset& rows) {
    Values values;
    for (int i = 0; i < rows.fieldCount(); ++i)
        values.emplace_back(rows.field(i)->name(), rows.field(i)->value());
    return values;
}

// Appends a row holding `values`, except auto-increment columns (the database gives
// them) and `keyField`, which gets `key`.
bool appendCopy(Dataset& rows, const Values& values, const QString& keyField, const QVariant& key) {
    // On a failed append() nothing is set, and the caller takes the reason from the Dataset's
    // lastError().
    if (!rows.append()) return false;
    for (const auto& [name, value] : values) {
        // Columns the reopened query lacks are skipped rather than failing the copy.
        Field* field = rows.findField(name);
        if (!field) continue;
        // The key column is matched case-insensitively and gets `key` even when it is
        // auto-increment, which is how the -1 placeholder gets in.
        if (name.compare(keyField, Qt::CaseInsensitive) == 0) field->setValue(key);
        else if (!field->isAutoIncrement()) field->setValue(value);
    }
    return rows.post();
}

}  // namespace

// The master Dataset is made once here and reused by every open(); afterwards only its SQL,
// parameters and connection change.
EditBuffer::EditBuffer(Connection* connection, QObject* parent)
    : QObject(parent), connection_(connection), master_(new Dataset(connection, this)) {
    master_->setObjectName(QStringLiteral("ClientDataSetMaster"));
}

EditBuffer::~EditBuffer() = default;

// Only details registered so far are switched; a later addDetail() takes connection_ itself.
void EditBuffer::setConnection(Connection* connection) {
    connection_ = connection;
    master_->setConnection(connection);
    for (Detail& detail : details_) detail.rows->setConnection(connection);
}

// Nothing is read here: openDetails() or copyRecord() give the detail its SQL from selectSql and
// linkField.
Dataset* EditBuffer::addDetail(const QString& selectSql, const QString& linkField) {
    auto* rows = new Dataset(connection_, this);
    details_.push_back(Detail{rows, selectSql, linkField});
    return rows;
}

// Stores the message and returns false, so failure paths read as `return fail(...)`.
bool EditBuffer::fail(const QString& error) {
    lastError_ = error;
    return false;
}

bool EditBuffer::open(const QString& selectSql, const QStringList& keyFields, const QVariantList& keyValues) {
    close();
    master_->clearParameters();
    QString sql = selectSql;
    // Missing key values, or a count that differs from the key fields, open the query with a
    // clause matching nothing, which still yields the columns; e.g. two key fields with one value
    // give " WHERE 1 = 0".
    if (keyValues.isEmpty() || keyValues.size() != keyFields.size()) {
        sql += kNoRow;
    } else {
        const SqlDialect dialect = connection_->dialect();
        QStringList terms;
        for (int i = 0; i < keyFields.size(); ++i) {
            // Parameters are named by position, so keys {A, B} give `A = :brimkey0 AND B =
            // :brimkey1` with dialect-quoted identifiers; selectSql must carry no WHERE of its
            // own, since this one is appended.
            const QString name = QStringLiteral("brimkey%1").arg(i);
            terms << quoteIdentifier(dialect, keyFields[i]) + QStringLiteral(" = :") + name;
            master_->setParameter(name, keyValues[i]);
        }
        sql += QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    }
    master_->setSql(sql);
    // Details open only after the master, because each detail's filter value is read from the
    // master's current row.
    if (!master_->open()) return fail(master_->lastError());
    return openDetails();
}

bool EditBuffer::openDetails() {
    const SqlDialect dialect = connection_->dialect();
    for (Detail& detail : details_) {
        detail.rows->close();
        detail.rows->clearParameters();
        // An empty master, or a link value that is not valid, opens the detail with its columns
        // and no rows.
        const QVariant link = master_->isEmpty() ? QVariant() : master_->value(detail.linkField);
        if (!link.isValid()) {
            detail.rows->setSql(detail.selectSql + kNoRow);
        } else {
            detail.rows->setSql(detail.selectSql + QStringLiteral(" WHERE ") + quoteIdentifier(dialect, detail.linkField) +
                                QStringLiteral(" = :brimlink"));
            detail.rows->setParameter(QStringLiteral("brimlink"), link);
        }
        // The first detail that fails to open stops the loop; details opened before it stay open.
        if (!detail.rows->open()) return fail(detail.rows->lastError());
    }
    return true;
}

void EditBuffer::close() {
    for (Detail& detail : details_) detail.rows->close();
    master_->close();
}

// A master that was never opened, or failed to open, counts as empty.
bool EditBuffer::isEmpty() const { return !master_->isOpen() || master_->isEmpty(); }

bool EditBuffer::copyRecord(const QString& keyField, const QVariant& newKey) {
    if (isEmpty()) return fail(DataText(QStringLiteral("No hay ningún registro que copiar.")));
    // Every value is captured before any Dataset is closed, because closing drops the rows; detail
    // rows are read by walking from first() until next() reports no more.
    const Values record = currentValues(*master_);
    std::vector<std::vector<Values>> detailRows;
    for (const Detail& detail : details_) {
        std::vector<Values> rows;
        for (bool more = detail.rows->first(); more; more = detail.rows->next())
            rows.push_back(currentValues(*detail.rows));
        detailRows.push_back(std::move(rows));
    }
    const QString selectSql = master_->sql();
    master_->close();
    // The filter is cut at the first " WHERE ", the one open() appended when selectSql had none,
    // and replaced by the no-row clause, so the reopened master holds only the copy.
    master_->setSql(selectSql.left(selectSql.indexOf(QStringLiteral(" WHERE "))) + kNoRow);
    if (!master_->open()) return fail(master_->lastError());
    const Field* key = master_->findField(keyField);
    // An auto-increment key gets -1, which isPlaceholder() later recognises so applyOnce() can
    // point the details at the key the database assigns; otherwise newKey goes into the record and
    // into every detail's link field.
    const QVariant storedKey = key && key->isAutoIncrement() ? QVariant(-1) : newKey;
    if (!appendCopy(*master_, record, keyField, storedKey)) return fail(master_->lastError());
    for (size_t i = 0; i < details_.size(); ++i) {
        Dataset& rows = *details_[i].rows;
        rows.close();
        rows.clearParameters();
        rows.setSql(details_[i].selectSql + kNoRow);
        if (!rows.open()) return fail(rows.lastError());
        for (const Values& values : detailRows[i])
            if (!appendCopy(rows, values, details_[i].linkField, storedKey)) return fail(rows.lastError());
        // Leaves each detail on its first copied row.
        rows.first();
    }
    return true;
}

bool EditBuffer::isChanged() const {
    // Counts both cached changes and an edit not yet posted; a closed Dataset never counts as
    // changed.
    const auto changed = [](const Dataset& rows) {
        return rows.isOpen() && (rows.changeCount() > 0 || rows.isModified());
    };
    if (changed(*master_)) return true;
    for (const Detail& detail : details_)
        if (changed(*detail.rows)) return true;
    return false;
}

void EditBuffer::cancelUpdates() {
    master_->cancelUpdates();
    for (Detail& detail : details_) detail.rows->cancelUpdates();
}

bool EditBuffer::setRecordKey(const QString& keyField, const QVariant& key) {
    Field* field = master_->findField(keyField);
    // The new key becomes a cached change of the current row; a missing field, or a failing edit,
    // setValue or post, reports the master's last error.
    if (!field || !master_->edit() || !field->setValue(key) || !master_->post())
        return fail(master_->lastError());
    return true;
}

// One transaction: the record, then its details pointed at the record's (new) key.
EditBuffer::Outcome EditBuffer::applyOnce(const QString& keyField, const Hooks& hooks) {
    // Counted before beginTransaction(), so a transaction that cannot start still counts as an
    // attempt.
    ++attempts_;
    if (!connection_->beginTransaction()) {
        fail(connection_->lastError());
        return Outcome::OtherFailed;
    }
    // Holds the Datasets whose writeUpdates() succeeded in this transaction; after a rollback each
    // gets restoreUnapplied() before the next try.
    std::vector<Dataset*> written;
    const auto undo = [&](Dataset& failed, Outcome outcome) {
        const QString error = failed.lastError();
        refusedField_ = failed.lastRefusedField();
        // refusedRows_ points at the failing Dataset only when it named a refused field.
        refusedRows_ = refusedField_.isEmpty() ? nullptr : &failed;
        connection_->rollback();
        for (Dataset* rows : written) rows->restoreUnapplied();
        fail(error);
        return outcome;
    };
    // Both hooks run only when the master has cached changes, and writeAlong runs after
    // beforeUpdate, so it sees the values that hook set.
    if (hooks.beforeUpdate && master_->changeCount() > 0) hooks.beforeUpdate(*master_, true);
    if (QString error; hooks.writeAlong && master_->changeCount() > 0 && !hooks.writeAlong(error)) {
        refusedField_.clear();
        refusedRows_ = nullptr;
        connection_->rollback();
        // Nothing has been written yet, so no Dataset needs restoring; the hook's reason is passed
        // through StorageRefusalText.
        fail(StorageRefusalText(error));
        return Outcome::OtherFailed;
    }
    // Only a failure of the master's write gives RecordFailed, the one outcome applyWithRetries()
    // answers with a new key.
    if (!master_->writeUpdates()) return undo(*master_, Outcome::RecordFailed);
    written.push_back(master_);
    // Read after the master's write, so an auto-increment value the database just assigned is the
    // one the links get.
    const QVariant key = master_->isEmpty() ? QVariant() : master_->value(keyField);
    for (Detail& detail : details_) {
        Dataset& rows = *detail.rows;
        // Details without the link column, and any detail when the master has no valid key, are
        // written without touching their links.
        if (key.isValid() && rows.findField(detail.linkField)) {
            // Rows added with the record hold its placeholder until its key is known.
            for (bool more = rows.first(); more; more = rows.next()) {
                const QVariant link = rows.value(detail.linkField);
                // A placeholder link, or one that differs from the key, is rewritten; e.g. copied
                // rows holding -1 get an assigned 42, and rows linked to an old key follow a key
                // change.
                if (isPlaceholder(link) || link != key) {
                    if (!rows.edit() || !rows.findField(detail.linkField)->setValue(key) || !rows.post())
                        return undo(rows, Outcome::OtherFailed);
                }
            }
        }
        if (hooks.beforeUpdate && rows.changeCount() > 0) hooks.beforeUpdate(rows, false);
        if (!rows.writeUpdates()) return undo(rows, Outcome::OtherFailed);
        written.push_back(&rows);
    }
    // A failed commit is handled like a failed write: rolled back, every written Dataset restored,
    // and the driver text passed through StorageRefusalText.
    if (!connection_->commit()) {
        const QString error = StorageRefusalText(connection_->lastError());
        connection_->rollback();
        for (Dataset* rows : written) rows->restoreUnapplied();
        fail(error);
        return Outcome::OtherFailed;
    }
    // Changes are accepted only after the commit succeeds, so every earlier failure leaves them
    // pending for the next try.
    for (Dataset* rows : written) rows->acceptUpdates();
    if (hooks.afterApply) hooks.afterApply();
    return Outcome::Stored;
}

bool EditBuffer::apply(const QString& keyField, int retryLimit, int& retryCount, const Hooks& hooks) {
    attempts_ = 0;
    lastError_.clear();
    refusedField_.clear();
    refusedRows_ = nullptr;
    // A row still being edited or inserted is posted first, so it joins the cached changes; a
    // refusal here points at the master and its field.
    if (master_->state() == Dataset::State::Edit || master_->state() == Dataset::State::Insert)
        if (!master_->post()) {
            refusedField_ = master_->lastRefusedField();
            refusedRows_ = master_;
            return fail(master_->lastError());
        }
    // Checked only for a non-auto-increment key of a changed, non-empty master; whitespace counts
    // as empty, so "  " is refused with the key's label.
    if (const Field* key = master_->findField(keyField);
        key && !key->isAutoIncrement() && !master_->isEmpty() && master_->changeCount() > 0 &&
        master_->value(keyField).toString().trimmed().isEmpty()) {
        refusedField_ = key->name();
        refusedRows_ = master_;
        return fail(RefusalMessage(SaveRefusal::Kind::EmptyValue, key->label()));
    }
    master_->setTypedKeyField(keyField);
    // The key as typed, kept before retries may replace it.
    const QVariant typedKey = master_->isEmpty() ? QVariant() : master_->value(keyField);
    if (applyWithRetries(keyField, retryLimit, retryCount, hooks)) return true;
    // The keys tried after the user's were the program's guesses: the form shows what was typed.
    if (typedKey.isValid() && master_->value(keyField) != typedKey) {
        // setRecordKey() may overwrite the failure state, so the error, field and rows of the real
        // failure are saved and put back around it.
        const QString error = lastError_, field = refusedField_;
        Dataset* rows = refusedRows_;
        setRecordKey(keyField, typedKey);
        lastError_ = error;
        refusedField_ = field;
        refusedRows_ = rows;
    }
    return false;
}

// True only after a failure, and only when the master's last write found its row missing.
bool EditBuffer::recordDeletedMeanwhile() const { return !lastError_.isEmpty() && master_->lastWriteFoundRowGone(); }

bool EditBuffer::applyWithRetries(const QString& keyField, int retryLimit, int& retryCount, const Hooks& hooks) {
    // A stored record keeps its key whatever goes wrong: other rows refer to it by that key.
    const bool newRecord = master_->hasPendingInsert();
    // recoverAfterFailure() is asked at most once per apply(); after it succeeds the same try runs
    // again without using up a retry.
    bool reconnected = false;
    for (;;) {
        const Outcome outcome = applyOnce(keyField, hooks);
        if (outcome == Outcome::Stored) return true;
        // A server that went away took the transaction with it: written again, once, on the
        // new session. Not reached again, the error says so.
        if (!reconnected && connection_->recoverAfterFailure(lastError_)) {
            reconnected = true;
            continue;
        }
        if (outcome != Outcome::RecordFailed || !newRecord) return false;   // no new key mends these
        // Running out of retries, or having no updateError hook, breaks to the reconcile pass
        // instead of returning; retryCount belongs to the caller and is not reset here, so with
        // retryLimit 3 and retryCount 0 three new keys are tried, then reconcile.
        if (!hooks.updateError || retryCount >= retryLimit) break;
        ++retryCount;
        const QVariant next = hooks.updateError(master_->value(keyField), lastError_);
        if (!next.isValid()) return false;
        // Keeps the write's error as lastError_ across the key change.
        const QString error = lastError_;
        if (!setRecordKey(keyField, next)) return false;
        lastError_ = error;
    }
    if (!hooks.reconcile) return false;
    const QString error = lastError_;
    const QVariant last = hooks.reconcile();
    // An invalid last key, or one that cannot be set, reports the write's error rather than the
    // hook's.
    if (!last.isValid() || !setRecordKey(keyField, last)) return fail(error);
    // The final pass is a single applyOnce() with no reconnect and no further retry.
    return applyOnce(keyField, hooks) == Outcome::Stored;
}
