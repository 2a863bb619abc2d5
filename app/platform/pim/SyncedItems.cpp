/*
 * Keeps, for one table and one store, the links between the table's rows and a calendar's or
 * address book's items, as rows of SINCRONIZADOS mirrored in memory sets and hashes. Load must run
 * first: it fills memory from the database and marks links whose row is gone as deleted here, and
 * the header's accessors read only that memory. Keep, KeepMadeHere and Forget change memory and
 * database together, while Copy reads the database on every call. Without a connection, Load
 * leaves memory empty, Copy gives nothing, Keep, KeepMadeHere and Restamped change nothing, and
 * each reports success.
 */
#include "platform/pim/SyncedItems.h"

#include "platform/data/Connection.h"

#include <QSqlQuery>

namespace {

// An invalid time gives an empty text, which TimeOf reads back as an invalid time.
QString TimeText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

// Times read are turned to UTC, as Keep also holds them, so memory compares like with like.
QDateTime TimeOf(const QVariant& value) {
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (time.isValid()) time = time.toUTC();
    return time;
}

}  // namespace

SyncedItems::SyncedItems(Connection* connection, QString table, QString keyColumn, QString entryColumn, QString store)
    : connection_(connection), table_(std::move(table)), keyColumn_(std::move(keyColumn)),
      entryColumn_(std::move(entryColumn)), store_(std::move(store)) {}

// Everything is cleared first, so a repeated Load keeps no link from an earlier one.
bool SyncedItems::Load(QString& error) {
    remembered_.clear();
    elsewhere_.clear();
    deletedHere_.clear();
    entryOfRow_.clear();
    lastRun_.clear();
    madeHere_.clear();
    if (!connection_) return true;
    QSet<QString> held;
    QSet<qint64> rows;
    // The three statements run in order and stop at the first failure: links with an empty store
    // become this store's, then every row key and non-empty entry id is gathered, then this
    // table's links are checked against them.
    const bool read =
        connection_->execute(QStringLiteral("UPDATE SINCRONIZADOS SET Almacen = ? WHERE Tabla = ? AND Almacen = ''"),
                             {store_, table_}) &&
        connection_->forEachRow(QStringLiteral("SELECT %1, %2 FROM %3").arg(keyColumn_, entryColumn_, table_),
                                [&](const QSqlQuery& row) {
                                    // Every row key is collected, with or without an entry id, so
                                    // a link kept by row number can be checked.
                                    rows.insert(row.value(0).toLongLong());
                                    if (const QString id = row.value(1).toString(); !id.isEmpty()) held.insert(id);
                                }) &&
        connection_->forEachRow(QStringLiteral("SELECT EntryID, Fila, Almacen, Modificado, Estampa, CreadoAqui FROM SINCRONIZADOS "
                                               "WHERE Tabla = ?"),
                                {table_}, [&](const QSqlQuery& row) {
                                    const QString id = row.value(0).toString();
                                    // A link of another store only marks its id as elsewhere; it
                                    // gets no row, time, ETag or deleted mark here.
                                    if (row.value(2).toString() != store_) {
                                        elsewhere_.insert(id);
                                        return;
                                    }
                                    remembered_.insert(id);
                                    // A link kept before its row was: gone when no row holds it.
                                    const bool gone = row.value(1).isNull() ? !held.contains(id)
                                                                            : !rows.contains(row.value(1).toLongLong());
                                    // Example: a link with Fila 7 when the table has no row 7 goes
                                    // to deletedHere_ and not to entryOfRow_; a link with no Fila
                                    // whose id some row still holds stays, but with no row entry.
                                    if (gone) deletedHere_.insert(id);
                                    else if (!row.value(1).isNull()) entryOfRow_.insert(row.value(1).toLongLong(), id);
                                    lastRun_.insert(id, {TimeOf(row.value(3)), TimeOf(row.value(4))});
                                    // A non-empty CreadoAqui marks an item this desk created and
                                    // is remembered as its ETag.
                                    if (const QString etag = row.value(5).toString(); !etag.isEmpty())
                                        madeHere_.insert(id, etag);
                                });
    // On failure the caller gets the connection's last error, and memory keeps whatever was read
    // before it.
    if (!read) error = connection_->lastError();
    return read;
}

// Reads the database on each call; the stored text is turned back into UTF-8 bytes, and a missing
// link gives an empty array.
QByteArray SyncedItems::Copy(const QString& entryId) const {
    if (!connection_) return {};
    return connection_
        ->scalar(QStringLiteral("SELECT Copia FROM SINCRONIZADOS WHERE Tabla = ? AND Almacen = ? AND EntryID = ?"),
                 {table_, store_, entryId})
        .toString()
        .toUtf8();
}

bool SyncedItems::Keep(const QString& entryId, qint64 row, const QByteArray& text, const QDateTime& itemTime,
                       const QDateTime& rowTime, QString& error) {
    // Without a connection nothing changes, memory included.
    if (!connection_) return true;
    // A linked item is neither deleted here nor this desk's own any more, so both marks go before
    // the new link is written.
    deletedHere_.remove(entryId);
    remembered_.insert(entryId);
    entryOfRow_.insert(row, entryId);
    lastRun_.insert(entryId, {itemTime.toUTC(), rowTime.toUTC()});
    madeHere_.remove(entryId);
    // Delete then insert keeps one link per item and store; the insert does not set CreadoAqui.
    const bool kept =
        connection_->execute(QStringLiteral("DELETE FROM SINCRONIZADOS WHERE Tabla = ? AND Almacen = ? AND EntryID = ?"),
                             {table_, store_, entryId}) &&
        connection_->execute(
            QStringLiteral("INSERT INTO SINCRONIZADOS (Tabla, Almacen, EntryID, Fila, Copia, Modificado, Estampa) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {table_, store_, entryId, row, QString::fromUtf8(text), TimeText(itemTime), TimeText(rowTime)});
    if (!kept) error = connection_->lastError();
    return kept;
}

bool SyncedItems::KeepMadeHere(const QString& entryId, const QString& etag, QString& error) {
    if (!connection_) return true;
    // Only this store's link for the item is updated.
    madeHere_.insert(entryId, etag);
    const bool kept = connection_->execute(
        QStringLiteral("UPDATE SINCRONIZADOS SET CreadoAqui = ? WHERE Tabla = ? AND Almacen = ? AND EntryID = ?"),
        {etag, table_, store_, entryId});
    if (!kept) error = connection_->lastError();
    return kept;
}

bool SyncedItems::Forget(const QString& entryId, QString& error) {
    // Memory is cleared before the connection is checked, so it happens even without one.
    remembered_.remove(entryId);
    deletedHere_.remove(entryId);
    lastRun_.remove(entryId);
    madeHere_.remove(entryId);
    // The whole hash is walked, since it is keyed by row and the item may be held under any of
    // them.
    for (auto it = entryOfRow_.begin(); it != entryOfRow_.end();)
        it = it.value() == entryId ? entryOfRow_.erase(it) : std::next(it);
    if (!connection_) return true;
    const bool forgotten =
        connection_->execute(QStringLiteral("DELETE FROM SINCRONIZADOS WHERE Tabla = ? AND Almacen = ? AND EntryID = ?"),
                             {table_, store_, entryId});
    if (!forgotten) error = connection_->lastError();
    return forgotten;
}

bool SyncedItems::Restamped(qint64 row, const QDateTime& from, const QDateTime& to, QString& error) {
    // An unknown `from` matches no stored stamp, so there is nothing to update.
    if (!connection_ || !from.isValid()) return true;
    // Only other stores' links to this row stamped exactly `from` move to `to`: with from 10:00
    // and to 10:05, store B's 10:00 becomes 10:05 while store C's 09:00 stays.
    const bool kept = connection_->execute(
        QStringLiteral("UPDATE SINCRONIZADOS SET Estampa = ? WHERE Tabla = ? AND Fila = ? AND Almacen <> ? AND Estampa = ?"),
        {TimeText(to), table_, row, store_, TimeText(from)});
    if (!kept) error = connection_->lastError();
    return kept;
}
