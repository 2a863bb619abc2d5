-- The other side's modification time of an event's or contact's item when the two were
-- last made equal: a later time there, and a change here since (LastModificationTime
-- moved on from it), tell that both sides changed the same item.
ALTER TABLE EVENTOS ADD COLUMN SyncedModificationTime DATETIME;
ALTER TABLE CONTACTOS ADD COLUMN SyncedModificationTime DATETIME;
