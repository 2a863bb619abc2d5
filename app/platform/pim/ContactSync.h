#pragma once
// The contact table kept in step with a contact store, both ways in one run. A row keeps
// its item's entry id in EntryID and the item's time in LastModificationTime (local
// time, compared in UTC at whole seconds), also in SyncedModificationTime, which a change
// here leaves behind; the newer side wins. Each row is written as
// it is done, so rows finished before a failure stay finished. Nothing is deleted.
#include <QString>
#include <QStringList>

#include <functional>

class CalendarStore;
class Connection;
using ContactStore = CalendarStore;   // the same collection of items, holding vCards

using ContactSyncProgress = std::function<void(int done, int total, bool& abort)>;

struct ContactSyncOutcome {
    int sent = 0;        // rows written to the store
    int received = 0;    // items written to rows
    // Items the store refused (a conflict, a server error, a dropped connection) or that
    // are not vCards, each with its reason: the run goes on with the next one.
    QStringList refused;
    // Items changed in the store since they were listed while their row changed too: the
    // store's copy is taken, never overwritten.
    QStringList taken;
    // Contacts changed on both sides since the last run, by name: the newer change wins.
    // Here: the row's change gave way to the item's; there: the item's to the row's.
    QStringList replacedHere;
    QStringList replacedThere;
    // Items taken without some of their values, each "name: value: reason".
    QStringList partlyTaken;
};

// `sql` selects the rows taking part (with ID_CONTACTOS and EntryID). `flag` has no effect.
// False only when the rows or the store cannot be read, or a row cannot be written.
bool brimSyncContactData(Connection& connection, const QString& sql, ContactStore& store, bool flag,
                         const ContactSyncProgress& progress, QString& error, ContactSyncOutcome* outcome = nullptr);
