#pragma once
// The items a table's rows have been linked to by a synchronisation (table SINCRONIZADOS),
// each with its text as the two sides were last made equal. An item linked once whose row
// is gone was deleted here: no run takes it in again. The copy tells which side changed a
// field since, when both sides changed the item.
#include <QByteArray>
#include <QSet>
#include <QString>

class Connection;

class SyncedItems {
public:
    // `table` holds the entry id in `entryColumn` (EVENTOS.SyncID, CONTACTOS.EntryID).
    SyncedItems(Connection* connection, QString table, QString entryColumn);

    // Reads which linked items no row holds any more. False when they cannot be read.
    bool Load(QString& error);
    bool DeletedHere(const QString& entryId) const { return deletedHere_.contains(entryId); }
    // The item's text when the two sides were last made equal; empty when not kept.
    QByteArray Copy(const QString& entryId) const;
    // Keeps `text` as the item's copy, linked to a row from now on.
    bool Keep(const QString& entryId, const QByteArray& text, QString& error);

private:
    Connection* connection_;
    QString table_;
    QString entryColumn_;
    QSet<QString> deletedHere_;
};
