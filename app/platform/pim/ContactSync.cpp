#include "ContactSync.h"

#include "platform/data/SqlDialect.h"
#include "platform/data/ColumnText.h"
#include "platform/data/Connection.h"
#include "platform/data/DataText.h"
#include "platform/data/TableSchema.h"
#include "platform/pim/CalendarStore.h"
#include "platform/pim/PimWriteBatch.h"
#include "platform/pim/SyncedItems.h"
#include "platform/pim/VCard.h"
#include "platform/pim/WrittenBack.h"
#include "platform/scheduler/WallTime.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>
#include <QUuid>

#include <memory>
#include <optional>

namespace {

const QString kUidColumn = QStringLiteral("VCardUID");
const QString kSyncedColumn = QStringLiteral("SyncedModificationTime");

struct ContactRow {
    qint64 id = 0;
    QString entryId;
    QString uid;          // VCardUID: the card's UID, which names a new item; empty until given
    QDateTime modified;   // UTC, invalid when never stamped
    QDateTime synced;     // UTC: the item's time when the two were last made equal; invalid when unknown
    ContactCard card;
};

QDateTime RowTime(const QVariant& value) {
    const QDateTime wall = WallTimeFromValue(value);
    return wall.isValid() ? WallTimeToInstant(wall, QTimeZone::systemTimeZone()) : QDateTime();
}

QString LocalText(const QDateTime& utc) {
    const QDateTime local = utc.toTimeZone(QTimeZone::systemTimeZone());
    return WallTimeText(WallTime(local.date(), local.time()));
}

bool Fail(QString& error, const QString& reason) {
    error = reason;
    return false;
}

// The contacts could not be written: said as this computer's failure, the database's
// words below.
QString HereFailure(const QString& reason) {
    return DataText(QStringLiteral("No se han podido guardar los contactos en este equipo.")) + u'\n' + reason;
}

bool FailHere(QString& error, const QString& reason) { return Fail(error, HereFailure(reason)); }

// The name of a row's new item: its card's UID, unique to it in any database.
QString ItemName(const QString& uid) { return PimItemNameFor(uid, QStringLiteral(".vcf")); }

// What changed since this address book's last run of the item: the row here, the item
// there. Unknown for items whose last run kept no times.
struct Since {
    bool here;
    bool there;
};
std::optional<Since> SinceLastRun(const SyncedItems& synced, const ContactRow& row, const PimItem& item) {
    const SyncedItems::LastRun last = synced.LastRunOf(item.entryId);
    if (!last.item.isValid() || !last.row.isValid() || !row.modified.isValid()) return std::nullopt;
    return Since{row.modified.toSecsSinceEpoch() != last.row.toSecsSinceEpoch(),
                 item.lastModified.toSecsSinceEpoch() != last.item.toSecsSinceEpoch()};
}

// The row and its item both changed since they were last made equal.
bool ChangedOnBothSides(const SyncedItems& synced, const ContactRow& row, const PimItem& item) {
    if (const std::optional<Since> since = SinceLastRun(synced, row, item)) return since->here && since->there;
    if (!row.synced.isValid() || !row.modified.isValid()) return false;
    const qint64 base = row.synced.toSecsSinceEpoch();
    return row.modified.toSecsSinceEpoch() != base && item.lastModified.toSecsSinceEpoch() != base;
}

// The item is to replace the row: it changed there since this address book's last run, and
// the row did not, or less recently. Without that run's times, the newer one wins.
bool ItemWins(const SyncedItems& synced, const ContactRow& row, const PimItem& item) {
    if (const std::optional<Since> since = SinceLastRun(synced, row, item))
        return since->there && (!since->here || item.lastModified > row.modified);
    return item.lastModified > row.modified;
}

// The row is to replace the item: the other way round.
bool RowWins(const SyncedItems& synced, const ContactRow& row, const PimItem& item) {
    if (const std::optional<Since> since = SinceLastRun(synced, row, item))
        return since->here && (!since->there || row.modified > item.lastModified);
    return row.modified > item.lastModified;
}

// How the summary names a contact.
QString NameOf(const ContactCard& card) {
    const QString name = card.values.value(QStringLiteral("Nombre")).trimmed();
    return !name.isEmpty() ? name : card.values.value(QStringLiteral("NombreComercial")).trimmed();
}

// Each column as the contact windows name it.
QString CaptionOf(const QString& column) {
    static const QHash<QString, QString> captions = {
        {QStringLiteral("NombreComercial"), QStringLiteral("Nombre comercial")},
        {QStringLiteral("Direccion"), QStringLiteral("Dirección")},
        {QStringLiteral("CodigoPostal"), QStringLiteral("CP")},
        {QStringLiteral("Telefono"), QStringLiteral("Teléfono")},
        {QStringLiteral("Movil"), QStringLiteral("Móvil")},
        {QStringLiteral("Pais"), QStringLiteral("País")},
        {QStringLiteral("Conyuge"), QStringLiteral("Cónyuge")},
    };
    return captions.value(column, column);
}

// The name of an item deleted here, as the two sides last held it; its entry id when that
// copy is not kept.
QString NameDeletedHere(const SyncedItems& synced, const QString& entryId) {
    ContactCard copy;
    QString ignored;
    const QByteArray text = synced.Copy(entryId);
    const QString name = !text.isEmpty() && ReadVCard(text, copy, ignored) ? NameOf(copy).simplified() : QString();
    return name.isEmpty() ? entryId : name;
}

// `lost` gave way to `kept`: the fields in which they differ, with the values of `lost`; of
// those, when the card both sides last held is kept, only the ones `lost` had changed since.
// A card without a birthday leaves the other's.
ReplacedItem Replaced(const ContactCard& lost, const ContactCard& kept, const SyncedItems& synced, const QString& entryId) {
    ContactCard copy;
    QString ignored;
    const QByteArray text = synced.Copy(entryId);
    const bool known = !text.isEmpty() && ReadVCard(text, copy, ignored);
    ReplacedItem replaced{NameOf(kept), {}};
    const auto compare = [&](const QString& field, const QString& lostValue, const QString& keptValue, const QString& was) {
        AddWhenReplaced(replaced.values, field, lostValue, keptValue, known ? &was : nullptr);
    };
    for (const QString& column : ContactCardColumns())
        compare(CaptionOf(column), lost.values.value(column), kept.values.value(column), copy.values.value(column));
    if (kept.birthday.isValid()) {
        const auto text = [](const QDate& date) { return date.toString(QStringLiteral("dd/MM/yyyy")); };
        compare(QStringLiteral("F. Nacimiento"), text(lost.birthday), text(kept.birthday), text(copy.birthday));
    }
    return replaced;
}

// ImportContactFromOutlook: the item into a new row (id 0) or into row `id`. A card
// without a birthday leaves Nacimiento as it is, one without a UID the row's.
bool ImportContact(Connection& db, SyncedItems& synced, qint64& id, const PimItem& item, const QByteArray& text,
                   const ContactCard& card, QString& error) {
    QStringList columns = {QStringLiteral("EntryID"), QStringLiteral("LastModificationTime"), kSyncedColumn};
    QVector<QVariant> values = {item.entryId, LocalText(item.lastModified), LocalText(item.lastModified)};
    if (!card.uid.isEmpty()) {
        columns << kUidColumn;
        values << card.uid;
    }
    // A card's field is held to what its column holds, as a typed one is.
    TableSchemaCache schema(db);
    for (const QString& column : ContactCardColumns()) {
        const int width = ColumnWidth(schema, QStringLiteral("CONTACTOS"), column);
        const QString value = card.values.value(column);
        columns << column;
        values << (width > 0 && !value.isNull() ? QVariant(CutToCharacters(value, width)) : QVariant(value));
    }
    if (card.birthday.isValid()) {
        columns << QStringLiteral("Nacimiento");
        values << WallTimeText(WallTime(card.birthday));
    }
    for (QString& column : columns) column = quoteIdentifier(db.dialect(), column);
    if (id == 0) {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
        if (!db.execute(QStringLiteral("INSERT INTO CONTACTOS (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u',')),
                        values))
            return FailHere(error, db.lastError());
        id = db.lastInsertId();
    } else {
        QStringList sets;
        for (const QString& column : columns) sets << column + QStringLiteral(" = ?");
        values << id;
        if (!db.execute(QStringLiteral("UPDATE CONTACTOS SET %1 WHERE ID_CONTACTOS = ?").arg(sets.join(u',')), values))
            return FailHere(error, db.lastError());
    }
    return synced.Keep(item.entryId, id, text, item.lastModified, item.lastModified, error) || FailHere(error, error);
}

// Rows of [first, end) without an item or a UID get the UID their item is named after, all
// in one commit, before any of them is written, so a lost reply finds the same name next time.
bool GiveUids(Connection& db, std::vector<ContactRow>& rows, size_t first, size_t end, QString& error) {
    QString reason;
    const bool given = db.transact(
        [&](QString& failure) {
            for (size_t i = first; i < end; ++i) {
                ContactRow& row = rows[i];
                if (!row.entryId.isEmpty() || !row.uid.isEmpty()) continue;
                const QString uid = QStringLiteral("plandora-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
                if (!db.execute(QStringLiteral("UPDATE CONTACTOS SET %1 = ? WHERE ID_CONTACTOS = ?").arg(kUidColumn), {uid, row.id})) {
                    failure = db.lastError();
                    return false;
                }
                row.uid = uid;
            }
            return true;
        },
        reason);
    return given || FailHere(error, reason);
}

// ExportContactToOutlook: the row queued for its item (or a new one); the item's identity
// goes into the row as its write ends. An empty Nacimiento leaves the item's birthday; the
// item keeps its UID and what the row has no column for; when the item changed there since
// the two were last made equal (`theirsChanged`), what it held that the row replaced is named.
// False when the row cannot be written or the store can take nothing more; what the store
// refuses of this row is added to the outcome, and an item changed there since it was listed
// to `changedThere`.
bool ExportContact(Connection& db, SyncedItems& synced, PimWriteBatch& batch, ContactRow& row, const PimItem* item,
                   bool theirsChanged, ContactSyncOutcome& outcome, QStringList& changedThere, QString& error) {
    const QString name = item ? PimItemName(item->entryId) : ItemName(row.uid);
    // An item keeps the UID it was made with; one linked before its UID was kept here
    // has its name for one, as it was written.
    const QString uid = !row.uid.isEmpty() ? row.uid : name;
    PimWrite write;
    write.item = item;
    write.name = name;
    write.data = WriteVCard(row.card, uid);
    const auto replaced = std::make_shared<std::optional<ReplacedItem>>();
    // What the row does not hold of the item stays as it is there.
    const auto compose = [&outcome, &synced, &row, uid, theirsChanged, replaced](const PimHeld& held, PimWrite& out) {
        ContactCard stored;
        QString reason;
        if (!held.read) {
            outcome.refused << held.reason;
            return false;
        }
        if (!ReadVCard(held.text, stored, reason)) {
            outcome.unreadable << QStringLiteral("%1: %2").arg(out.item->entryId, reason);
            return false;
        }
        ContactCard card = row.card;
        card.uid = uid;
        card.otherLines = stored.otherLines;
        card.structuredName = stored.structuredName;
        if (!stored.uid.isEmpty()) card.uid = stored.uid;
        if (!card.birthday.isValid()) card.birthday = stored.birthday;
        if (theirsChanged) *replaced = Replaced(stored, card, synced, out.item->entryId);
        out.data = CardWrittenBack(held.text, WriteVCard(stored, card.uid), WriteVCard(card, card.uid),
                                   QDateTime::currentDateTimeUtc());
        return true;
    };
    const auto settle = [&db, &synced, &batch, &row, &outcome, &changedThere, replaced](const PimWrite& done) {
        if (!done.written) {
            if (done.item && done.conflict) changedThere << done.item->entryId;
            else if (!done.endsRun) outcome.refused << done.reason;
            return;
        }
        ++outcome.sent;
        if (*replaced) outcome.replacedThere << **replaced;
        row.entryId = done.result.entryId;
        const QDateTime before = row.modified;
        row.modified = row.synced = done.result.lastModified;
        // One commit for the row and its copy: a run links thousands of items, each as its answer comes.
        // The row is to the other address books what it was: only its time moved.
        QString reason;
        const bool kept = db.transact(
            [&](QString& failure) {
                if (!synced.Restamped(row.id, before, done.result.lastModified, failure)) return false;
                return (db.execute(QStringLiteral("UPDATE CONTACTOS SET EntryID = ?, LastModificationTime = ?, %1 = ? "
                                                  "WHERE ID_CONTACTOS = ?")
                                       .arg(kSyncedColumn),
                                   {done.result.entryId, LocalText(done.result.lastModified),
                                    LocalText(done.result.lastModified), row.id}) ||
                        (failure = db.lastError(), false)) &&
                       synced.Keep(done.result.entryId, row.id, done.data, done.result.lastModified,
                                   done.result.lastModified, failure);
            },
            reason);
        // The contacts take nothing more: nothing more is sent.
        if (!kept) batch.end(HereFailure(reason));
    };
    return batch.add(std::move(write), compose, settle, error);
}

}  // namespace

bool brimSyncContactData(Connection& connection, const QString& sql, ContactStore& store, bool /*flag*/,
                         const ContactSyncProgress& progress, QString& error, ContactSyncOutcome* outcomeWanted) {
    ContactSyncOutcome unwanted;
    ContactSyncOutcome& outcome = outcomeWanted ? *outcomeWanted : unwanted;
    QStringList changedThere;
    QSqlQuery query;
    if (QString failure; !connection.run(query, sql, {}, failure)) return Fail(error, failure);
    std::vector<ContactRow> rows;
    const QSqlRecord record = query.record();
    const int idColumn = record.indexOf(QStringLiteral("ID_CONTACTOS"));
    if (idColumn < 0) return Fail(error, QStringLiteral("the contacts' query has no ID_CONTACTOS"));
    while (query.next()) {
        ContactRow row;
        row.id = query.value(idColumn).toLongLong();
        row.entryId = query.value(QStringLiteral("EntryID")).toString();
        row.modified = RowTime(query.value(QStringLiteral("LastModificationTime")));
        for (const QString& column : ContactCardColumns())
            if (record.indexOf(column) >= 0) row.card.values.insert(column, query.value(column).toString());
        row.card.birthday = WallTimeFromValue(query.value(QStringLiteral("Nacimiento"))).date();
        rows.push_back(std::move(row));
    }
    // The UIDs and synchronised times in one query: the rows' own query may not select them.
    QHash<qint64, size_t> rowOfId;
    for (size_t i = 0; i < rows.size(); ++i) rowOfId.insert(rows[i].id, i);
    if (!query.exec(QStringLiteral("SELECT ID_CONTACTOS, %1, %2 FROM CONTACTOS WHERE %1 IS NOT NULL OR %2 IS NOT NULL")
                        .arg(kUidColumn, kSyncedColumn)))
        return Fail(error, query.lastError().text());
    while (query.next())
        if (const auto row = rowOfId.constFind(query.value(0).toLongLong()); row != rowOfId.cend()) {
            rows[*row].uid = query.value(1).toString();
            rows[*row].synced = RowTime(query.value(2));
        }
    std::vector<PimItem> items;
    if (!store.List(items, error)) return false;
    SyncedItems synced(&connection, QStringLiteral("CONTACTOS"), QStringLiteral("ID_CONTACTOS"), QStringLiteral("EntryID"),
                       store.Identity());
    if (!synced.Load(error)) return FailHere(error, error);
    QHash<QString, size_t> byEntry;
    QHash<QString, size_t> unlinkedByName;   // rows without an item, by the name their new item gets
    for (size_t i = 0; i < rows.size(); ++i) {
        // A link to another address book's item is none here: the row is this one's item's, if
        // it was linked to one before, and otherwise new to it.
        if (!rows[i].entryId.isEmpty() && !synced.LinksHere(rows[i].entryId)) {
            rows[i].entryId = synced.EntryOfRow(rows[i].id);
            rows[i].synced = QDateTime();
        }
        if (!rows[i].entryId.isEmpty()) byEntry.insert(rows[i].entryId, i);
        else if (!rows[i].uid.isEmpty()) unlinkedByName.insert(ItemName(rows[i].uid), i);
    }

    bool abort = false;
    {
        QSet<QString> listed;
        for (const PimItem& item : items) listed.insert(item.entryId);
        for (const ContactRow& row : rows)
            if (!row.entryId.isEmpty() && !listed.contains(row.entryId)) outcome.deletedThere << NameOf(row.card);
    }
    // An item bearing the name we give a row's new item, unknown to every row: written by
    // a run whose reply was lost. It is that row's, if the row has no item yet.
    const auto claim = [&](const PimItem& item, QHash<QString, size_t>::const_iterator& found, QString& reason) {
        const auto row = unlinkedByName.constFind(PimItemName(item.entryId));
        if (row == unlinkedByName.cend() || !rows[*row].entryId.isEmpty()) return true;
        rows[*row].entryId = item.entryId;
        found = byEntry.insert(item.entryId, *row);
        return connection.execute(QStringLiteral("UPDATE CONTACTOS SET EntryID = ? WHERE ID_CONTACTOS = ?"),
                                  {item.entryId, rows[*row].id}) ||
               FailHere(reason, connection.lastError());
    };
    // One count for the run: the store's items, then the rows that had no item as it began.
    std::vector<bool> newRow(rows.size());
    int newRows = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if ((newRow[i] = rows[i].entryId.isEmpty())) ++newRows;
    const int total = int(items.size()) + newRows;
    // Phase 1: the store's items.
    PimWriteBatch fromItems(store, [&](int done) {
        if (progress) progress(done, total, abort);
    });
    for (size_t first = 0; first < items.size(); first += kPimReadBatch) {
        const size_t end = std::min(items.size(), first + kPimReadBatch);
        // Row indexes, not iterators: a claim adds to byEntry.
        constexpr size_t kNoRow = size_t(-1);
        std::vector<size_t> rowOf;
        QStringList wanted;
        for (size_t i = first; i < end; ++i) {
            auto found = byEntry.constFind(items[i].entryId);
            if (found == byEntry.cend() && synced.DeletedHere(items[i].entryId)) {
                outcome.deletedHere << NameDeletedHere(synced, items[i].entryId);
                rowOf.push_back(kNoRow);
                continue;
            }
            if (found == byEntry.cend() && !claim(items[i], found, error)) return false;
            rowOf.push_back(found == byEntry.cend() ? kNoRow : *found);
            if (rowOf.back() == kNoRow || ItemWins(synced, rows[rowOf.back()], items[i])) wanted << items[i].entryId;
        }
        QHash<QString, QByteArray> texts;
        if (!store.ReadMany(wanted, texts, error)) return false;
        for (size_t i = first; i < end; ++i) {
            const PimItem& item = items[i];
            const size_t row = rowOf[i - first];
            if (texts.contains(item.entryId)) {
                ContactCard card;
                QString reason;
                if (!ReadVCard(texts.value(item.entryId), card, reason)) {
                    outcome.unreadable << QStringLiteral("%1: %2").arg(item.entryId, reason);
                } else {
                    qint64 id = row == kNoRow ? 0 : rows[row].id;
                    ReplacedItem replaced;
                    const bool both = row != kNoRow && ChangedOnBothSides(synced, rows[row], item);
                    if (both) replaced = Replaced(rows[row].card, card, synced, item.entryId);
                    if (!ImportContact(connection, synced, id, item, texts.value(item.entryId), card, error)) return false;
                    ++outcome.received;
                    for (const QString& value : card.notTaken) outcome.partlyTaken << NameOf(card) + QStringLiteral(": ") + value;
                    if (both) outcome.replacedHere << replaced;
                }
            } else if (row != kNoRow && RowWins(synced, rows[row], item)) {
                // Counted as its write ends.
                if (!ExportContact(connection, synced, fromItems, rows[row], &item, ChangedOnBothSides(synced, rows[row], item),
                                   outcome, changedThere, error))
                    return false;
                continue;
            }
            fromItems.pass();
            if (store.refusedAsCancelled(error)) return false;
        }
    }
    if (!fromItems.send(error)) return false;
    // Phase 2: rows never synchronised.
    PimWriteBatch fromRows(store, [&](int done) {
        if (progress) progress(int(items.size()) + done, total, abort);
    });
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i % kPimWriteBatch == 0 && !GiveUids(connection, rows, i, std::min(rows.size(), i + kPimWriteBatch), error))
            return false;
        if (!newRow[i]) continue;
        // Claimed by an item a lost reply left: done with the items.
        if (!rows[i].entryId.isEmpty()) fromRows.pass();
        else if (!ExportContact(connection, synced, fromRows, rows[i], nullptr, false, outcome, changedThere, error))
            return false;
    }
    if (!fromRows.send(error)) return false;
    if (changedThere.isEmpty()) return true;
    // Phase 3: the store's copies of items changed on both sides, listed again for their times.
    if (!store.List(items, error)) return false;
    QHash<QString, QByteArray> texts;
    if (!store.ReadMany(changedThere, texts, error)) return false;
    for (const PimItem& item : items) {
        const auto row = byEntry.constFind(item.entryId);
        if (row == byEntry.cend() || !texts.contains(item.entryId)) continue;
        ContactCard card;
        QString reason;
        if (!ReadVCard(texts.value(item.entryId), card, reason)) {
            outcome.unreadable << QStringLiteral("%1: %2").arg(item.entryId, reason);
            continue;
        }
        qint64 id = rows[*row].id;
        const ReplacedItem replaced = Replaced(rows[*row].card, card, synced, item.entryId);
        if (!ImportContact(connection, synced, id, item, texts.value(item.entryId), card, error)) return false;
        ++outcome.received;
        outcome.replacedHere << replaced;
        for (const QString& value : card.notTaken) outcome.partlyTaken << NameOf(card) + QStringLiteral(": ") + value;
    }
    return true;
}
