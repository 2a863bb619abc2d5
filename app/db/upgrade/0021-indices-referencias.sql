-- What names a class, a country, a province or an activity, indexed by what it names it by:
-- whether a row about to be deleted is in use, how many records use it, and the highest
-- class number contacts hold are then read from the index instead of every contact and
-- event. Each statement can run again: a server commits each index as it is made, and a
-- start after a kill between two makes the rest.
CREATE INDEX IF NOT EXISTS IX_CONTACTOS_Clase ON CONTACTOS (ID_CONTACTOS_TIPOS);
CREATE INDEX IF NOT EXISTS IX_CONTACTOS_Lugar ON CONTACTOS (Pais, Provincia);
CREATE INDEX IF NOT EXISTS IX_EVENTOS_Color ON EVENTOS (Color);
