-- Every item a synchronisation has linked to an event or a contact, by its table and entry
-- id, with the item's text as the two sides were last made equal. An item whose row is gone
-- was deleted here and is never taken in again, and a change made on both sides since is
-- told field by field against that copy. The links made before are kept as they stand.
CREATE TABLE SINCRONIZADOS (
  Tabla VARCHAR(20) NOT NULL,
  EntryID VARCHAR(255) NOT NULL,
  Copia TEXT,
  PRIMARY KEY (Tabla, EntryID)
);
INSERT INTO SINCRONIZADOS (Tabla, EntryID) SELECT DISTINCT 'EVENTOS', SyncID FROM EVENTOS WHERE SyncID IS NOT NULL AND SyncID <> '';
INSERT INTO SINCRONIZADOS (Tabla, EntryID) SELECT DISTINCT 'CONTACTOS', EntryID FROM CONTACTOS WHERE EntryID IS NOT NULL AND EntryID <> '';
