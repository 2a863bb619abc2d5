#pragma once
// The items a table's rows have been linked to by a synchronisation (table SINCRONIZADOS),
// each with its text as the two sides were last made equal. What a run remembers belongs
// to the calendar or address book it was made with (its store): a row's link to another
// store's item is no link here (the row keeps its link to this store's item, if it had
// one), and nothing of another store is called deleted here. An
// item linked once whose row is gone was deleted here: no run takes it in again. The copy
// tells which side changed a field since, when both sides changed the item, and the times
// each side had then tell whether it changed since that store's last run.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

class Connection;

class SyncedItems {
public:
    // `table` holds its key in `keyColumn` and the entry id in `entryColumn` (EVENTOS.SyncID,
    // CONTACTOS.EntryID); `store` names the calendar or address book (CalendarStore::Identity).
    SyncedItems(Connection* connection, QString table, QString keyColumn, QString entryColumn, QString store);

    // Reads what the store's links are, and which of their rows are gone; links remembered
    // before stores were told apart become the store's. False when they cannot be read.
    bool Load(QString& error);
    // A row's link is to an item of this store: one remembered for it, or for no store at all
    // (a link kept before the items were remembered).
    bool LinksHere(const QString& entryId) const {
        return !entryId.isEmpty() && (remembered_.contains(entryId) || !elsewhere_.contains(entryId));
    }
    bool DeletedHere(const QString& entryId) const { return deletedHere_.contains(entryId); }
    // The item of this store linked to row `row`, whatever store the row's own column names
    // now; empty when none.
    QString EntryOfRow(qint64 row) const { return entryOfRow_.value(row); }
    // The times, UTC, the item had there and its row had here when the two were last made
    // equal; invalid when not kept.
    struct LastRun {
        QDateTime item;
        QDateTime row;
    };
    LastRun LastRunOf(const QString& entryId) const { return lastRun_.value(entryId); }
    // The item's text when the two sides were last made equal; empty when not kept.
    QByteArray Copy(const QString& entryId) const;
    // Keeps `text` as the item's copy, linked to row `row` from now on, the two made equal
    // with the item's time `itemTime` there and the row's `rowTime` here.
    bool Keep(const QString& entryId, qint64 row, const QByteArray& text, const QDateTime& itemTime,
              const QDateTime& rowTime, QString& error);
    // The item was just created by this desk, with ETag `etag`: until a run links it again,
    // it is this desk's own, as it made it.
    bool KeepMadeHere(const QString& entryId, const QString& etag, QString& error);
    // The ETag of an item this desk created and no run linked since; empty otherwise.
    QString MadeHereAs(const QString& entryId) const { return madeHere_.value(entryId); }
    // The item is linked to no row here any more, nor called deleted here.
    bool Forget(const QString& entryId, QString& error);
    // Row `row` took the time `to` without a change of its own (linked to this store's item):
    // the other stores whose last run left it at `from` still hold it as it is (none when
    // `from` is unknown).
    bool Restamped(qint64 row, const QDateTime& from, const QDateTime& to, QString& error);

private:
    Connection* connection_;
    QString table_;
    QString keyColumn_;
    QString entryColumn_;
    QString store_;
    QSet<QString> remembered_;
    QSet<QString> elsewhere_;   // remembered for other stores
    QSet<QString> deletedHere_;
    QHash<qint64, QString> entryOfRow_;
    QHash<QString, LastRun> lastRun_;
    QHash<QString, QString> madeHere_;
};
