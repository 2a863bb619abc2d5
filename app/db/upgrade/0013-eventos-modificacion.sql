-- Each event's modification stamp beside its key, in key order: what another installation
-- wrote is told by listing the stamps, which then reads neither the events' rows nor sorts.
CREATE INDEX IX_EVENTOS_Modificacion ON EVENTOS (ID_EVENTOS, LastModificationTime);
