-- The UID an event was created with in another calendar (or given when it was first
-- written out), kept apart from its place there (SyncID): an update must carry it.
ALTER TABLE EVENTOS ADD COLUMN ICalendarUID VARCHAR(255);
