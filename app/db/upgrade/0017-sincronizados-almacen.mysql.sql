-- As 0016 for MySQL. What a synchronisation remembers belongs to the calendar or address book
-- it was made with (Almacen, empty for the links made before, which the next run takes as its
-- own), and names the row it linked (Fila): an item is deleted here when that row is gone, not
-- when the row has since been linked to another calendar's item.
ALTER TABLE SINCRONIZADOS ADD COLUMN Almacen VARCHAR(255) NOT NULL DEFAULT '' AFTER Tabla,
  ADD COLUMN Fila INTEGER AFTER EntryID, DROP PRIMARY KEY, ADD PRIMARY KEY (Tabla, Almacen, EntryID);
