-- What a synchronisation remembers belongs to the calendar or address book it was made with
-- (Almacen, empty for the links made before, which the next run takes as its own), and names
-- the row it linked (Fila): an item is deleted here when that row is gone, not when the row
-- has since been linked to another calendar's item.
CREATE TABLE SINCRONIZADOS_ALMACEN (
  Tabla VARCHAR(20) NOT NULL,
  Almacen VARCHAR(255) NOT NULL DEFAULT '',
  EntryID VARCHAR(255) NOT NULL,
  Fila INTEGER,
  Copia TEXT,
  PRIMARY KEY (Tabla, Almacen, EntryID)
);
INSERT INTO SINCRONIZADOS_ALMACEN (Tabla, EntryID, Copia) SELECT Tabla, EntryID, Copia FROM SINCRONIZADOS;
DROP TABLE SINCRONIZADOS;
ALTER TABLE SINCRONIZADOS_ALMACEN RENAME TO SINCRONIZADOS;
