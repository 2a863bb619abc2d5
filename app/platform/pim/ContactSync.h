#pragma once
// The contact table kept in step with a contact store, both ways in one run. A row keeps
// its item's entry id in EntryID and the item's time in LastModificationTime (local
// time, compared in UTC at whole seconds); the newer side wins. Each row is written as
// it is done, so rows finished before a failure stay finished. Nothing is deleted.
#include <QString>

#include <functional>

class CalendarStore;
class Connection;
using ContactStore = CalendarStore;   // the same collection of items, holding vCards

using ContactSyncProgress = std::function<void(int done, int total, bool& abort)>;

// `sql` selects the rows taking part (with ID_CONTACTOS and EntryID). `flag` has no effect.
bool brimSyncContactData(Connection& connection, const QString& sql, ContactStore& store, bool flag,
                         const ContactSyncProgress& progress, QString& error);
