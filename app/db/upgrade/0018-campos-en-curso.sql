-- A user field being added on a server, named before its column is made and removed with the
-- writing of its definition: a column a kill left without its definition is told from another
-- program's column by the row naming it, and the next start takes it away again.
CREATE TABLE CAMPOS_EN_CURSO (
  Tabla VARCHAR(50) NOT NULL,
  Campo VARCHAR(64) NOT NULL,
  PRIMARY KEY (Tabla, Campo)
);
