#pragma once
// The contact table kept in step with a contact store, both ways in one run. A row keeps
// its item's entry id in EntryID and the item's time in LastModificationTime (local
// time, compared in UTC at whole seconds), also in SyncedModificationTime, which a change
// here leaves behind; the newer side wins. Rows go to the store several at once
// (PimWriteBatch), and each is written here as soon as the store has its item, so rows
// finished before a failure or a cancel stay finished. Nothing is deleted.
#include "platform/pim/ReplacedItem.h"

#include <QString>
#include <QStringList>

#include <functional>

class CalendarStore;
class Connection;
using ContactStore = CalendarStore;   // the same collection of items, holding vCards

using ContactSyncProgress = std::function<void(int done, int total, bool& abort)>;

// What a run did, filled as it goes, so a run that stops part-way still tells what went
// across before it stopped.
struct ContactSyncOutcome {
    int sent = 0;        // rows written to the store
    int received = 0;    // items written to rows
    // Items the store refused, and items that are not vCards, each with its reason: the run
    // goes on with the next one.
    QStringList refused;
    QStringList unreadable;
    // Contacts changed on both sides since the last run; the newer change won and replaced
    // the other whole. Here: the row's copy gave way to the item's (also when the item
    // changed again while the run was writing it); there: the item's to the row's.
    QList<ReplacedItem> replacedHere;
    QList<ReplacedItem> replacedThere;
    // Items taken without some of their values, each "name: value: reason".
    QStringList partlyTaken;
    // Items whose contact was deleted here, still in the store: never taken in again; by the
    // name they had when the two sides were last made equal.
    QStringList deletedHere;
    // Contacts whose item is gone from the store, kept here, by their names.
    QStringList deletedThere;
};

// `sql` selects the rows taking part (with ID_CONTACTOS and EntryID). `flag` has no effect.
// Progress counts, under one total, the store's items, then the rows that had no item. False
// when the rows or the store cannot be read, the store can take nothing more
// (CalendarStore::failureEndsRun), or a row cannot be written. An item whose contact was
// deleted here is left where it is.
bool brimSyncContactData(Connection& connection, const QString& sql, ContactStore& store, bool flag,
                         const ContactSyncProgress& progress, QString& error, ContactSyncOutcome* outcome = nullptr);
