#include "platform/pim/SyncedItems.h"

#include "platform/data/Connection.h"

#include <QSqlQuery>

SyncedItems::SyncedItems(Connection* connection, QString table, QString entryColumn)
    : connection_(connection), table_(std::move(table)), entryColumn_(std::move(entryColumn)) {}

bool SyncedItems::Load(QString& error) {
    deletedHere_.clear();
    if (!connection_) return true;
    QSet<QString> held;
    const bool read =
        connection_->forEachRow(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL AND %1 <> ''").arg(entryColumn_, table_),
                                [&](const QSqlQuery& row) { held.insert(row.value(0).toString()); }) &&
        connection_->forEachRow(QStringLiteral("SELECT EntryID FROM SINCRONIZADOS WHERE Tabla = ?"), {table_},
                                [&](const QSqlQuery& row) {
                                    if (const QString id = row.value(0).toString(); !held.contains(id)) deletedHere_.insert(id);
                                });
    if (!read) error = connection_->lastError();
    return read;
}

QByteArray SyncedItems::Copy(const QString& entryId) const {
    if (!connection_) return {};
    return connection_->scalar(QStringLiteral("SELECT Copia FROM SINCRONIZADOS WHERE Tabla = ? AND EntryID = ?"),
                               {table_, entryId})
        .toString()
        .toUtf8();
}

bool SyncedItems::Keep(const QString& entryId, const QByteArray& text, QString& error) {
    if (!connection_) return true;
    deletedHere_.remove(entryId);
    const bool kept =
        connection_->execute(QStringLiteral("DELETE FROM SINCRONIZADOS WHERE Tabla = ? AND EntryID = ?"), {table_, entryId}) &&
        connection_->execute(QStringLiteral("INSERT INTO SINCRONIZADOS (Tabla, EntryID, Copia) VALUES (?, ?, ?)"),
                             {table_, entryId, QString::fromUtf8(text)});
    if (!kept) error = connection_->lastError();
    return kept;
}
