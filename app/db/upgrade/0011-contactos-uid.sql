-- The UID a contact's card was made with (here or in another address book), kept apart
-- from its place there (EntryID): a new item is named by it, so two databases sharing a
-- folder never give two contacts one file, and an update carries it.
ALTER TABLE CONTACTOS ADD COLUMN VCardUID VARCHAR(255);
