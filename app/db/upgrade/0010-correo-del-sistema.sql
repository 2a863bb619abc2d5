-- Mail goes through the system mail client until the user sets up a server of their own:
-- a database whose own SMTP route names no server has never had it chosen (the
-- configuration window refuses that route without a server), so it takes the system
-- client. A database with a server keeps its route.
UPDATE CONFIGURACION SET SMTPNativo = 1
WHERE (SMTPNativo IS NULL OR SMTPNativo = 0)
  AND (SMTPServidor IS NULL OR TRIM(SMTPServidor) = '');
