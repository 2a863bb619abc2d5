#include "platform/pim/SyncedItems.h"

#include "platform/data/Connection.h"

#include <QSqlQuery>

SyncedItems::SyncedItems(Connection* connection, QString table, QString keyColumn, QString entryColumn, QString store)
    : connection_(connection), table_(std::move(table)), keyColumn_(std::move(keyColumn)),
      entryColumn_(std::move(entryColumn)), store_(std::move(store)) {}

bool SyncedItems::Load(QString& error) {
    remembered_.clear();
    elsewhere_.clear();
    deletedHere_.clear();
    if (!connection_) return true;
    QSet<QString> held;
    QSet<qint64> rows;
    const bool read =
        connection_->execute(QStringLiteral("UPDATE SINCRONIZADOS SET Almacen = ? WHERE Tabla = ? AND Almacen = ''"),
                             {store_, table_}) &&
        connection_->forEachRow(QStringLiteral("SELECT %1, %2 FROM %3").arg(keyColumn_, entryColumn_, table_),
                                [&](const QSqlQuery& row) {
                                    rows.insert(row.value(0).toLongLong());
                                    if (const QString id = row.value(1).toString(); !id.isEmpty()) held.insert(id);
                                }) &&
        connection_->forEachRow(QStringLiteral("SELECT EntryID, Fila, Almacen FROM SINCRONIZADOS WHERE Tabla = ?"),
                                {table_}, [&](const QSqlQuery& row) {
                                    const QString id = row.value(0).toString();
                                    if (row.value(2).toString() != store_) {
                                        elsewhere_.insert(id);
                                        return;
                                    }
                                    remembered_.insert(id);
                                    // A link kept before its row was: gone when no row holds it.
                                    const bool gone = row.value(1).isNull() ? !held.contains(id)
                                                                            : !rows.contains(row.value(1).toLongLong());
                                    if (gone) deletedHere_.insert(id);
                                });
    if (!read) error = connection_->lastError();
    return read;
}

QByteArray SyncedItems::Copy(const QString& entryId) const {
    if (!connection_) return {};
    return connection_
        ->scalar(QStringLiteral("SELECT Copia FROM SINCRONIZADOS WHERE Tabla = ? AND Almacen = ? AND EntryID = ?"),
                 {table_, store_, entryId})
        .toString()
        .toUtf8();
}

bool SyncedItems::Keep(const QString& entryId, qint64 row, const QByteArray& text, QString& error) {
    if (!connection_) return true;
    deletedHere_.remove(entryId);
    remembered_.insert(entryId);
    const bool kept =
        connection_->execute(QStringLiteral("DELETE FROM SINCRONIZADOS WHERE Tabla = ? AND Almacen = ? AND EntryID = ?"),
                             {table_, store_, entryId}) &&
        connection_->execute(
            QStringLiteral("INSERT INTO SINCRONIZADOS (Tabla, Almacen, EntryID, Fila, Copia) VALUES (?, ?, ?, ?, ?)"),
            {table_, store_, entryId, row, QString::fromUtf8(text)});
    if (!kept) error = connection_->lastError();
    return kept;
}
