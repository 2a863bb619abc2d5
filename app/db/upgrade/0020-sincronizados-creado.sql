-- The ETag an item had when this desk created it, kept until any run links it again: an item
-- this desk made that nobody changed since. Only such an item is ever removed from the other
-- side, when a contact's birthday made on two desks at once is merged into the other desk's.
ALTER TABLE SINCRONIZADOS ADD COLUMN CreadoAqui VARCHAR(255);
