-- Each calendar or address book's last run, item by item: the time the item had there
-- (Modificado) and the time its row had here (Estampa) once the two were made equal, in UTC.
-- Going back to a store compares against that store's own last run, so a change made here
-- since is never taken for one made there, and what changed on neither side is left alone.
ALTER TABLE SINCRONIZADOS ADD COLUMN Modificado VARCHAR(25);
ALTER TABLE SINCRONIZADOS ADD COLUMN Estampa VARCHAR(25);
