#!/usr/bin/python3
"""Writes the first upgrade scripts, the schema of a new database, for both dialects
from one table list, so the two cannot drift apart:
  app/db/upgrade/0001-esquema.sqlite.sql   (one transaction: a failure leaves no table)
  app/db/upgrade/0002-esquema.mysql.sql    (MariaDB commits each CREATE at once, so each
                                            statement can run again: IF NOT EXISTS)
Released scripts never change: later schema changes go into new numbered scripts.
Run: /usr/bin/python3 tools/make_schema.py"""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'app', 'db', 'upgrade')

# (table, primary key, columns); AUTO is an auto-increment INTEGER key, LONG a long
# text, BLOB binary data. Date-times are DATETIME holding 'yyyy-MM-dd HH:mm:ss',
# booleans BOOLEAN holding 0/1.
TABLES = [
    ("CONTACTOS", "ID_CONTACTOS", [
        ("ID_CONTACTOS", "AUTO"), ("ParentID", "INTEGER"), ("ID_CONTACTOS_TIPOS", "INTEGER"),
        ("ID_EXT", "VARCHAR(10)"), ("NombreComercial", "VARCHAR(50)"), ("Nombre", "VARCHAR(50)"),
        ("Contacto", "VARCHAR(50)"), ("Direccion", "VARCHAR(100)"), ("CodigoPostal", "VARCHAR(10)"),
        ("Ciudad", "VARCHAR(100)"), ("Provincia", "VARCHAR(60)"),
        # The edit buffer lets these be typed wider than the list shows them.
        ("NIF", "VARCHAR(50)"), ("Telefono", "VARCHAR(50)"), ("Movil", "VARCHAR(50)"), ("Fax", "VARCHAR(50)"),
        ("Email", "VARCHAR(100)"), ("Web", "VARCHAR(100)"),
        ("Pais", "VARCHAR(40)"), ("NumeroCuenta", "VARCHAR(50)"), ("Nacimiento", "DATETIME"),
        ("Cargo", "VARCHAR(100)"), ("Conyuge", "VARCHAR(50)"), ("Valoracion", "VARCHAR(10)"),
        ("Recomendado", "VARCHAR(50)"), ("Libre1", "VARCHAR(255)"), ("Libre2", "VARCHAR(255)"),
        ("Libre3", "VARCHAR(255)"), ("EntryID", "VARCHAR(255)"), ("LastModificationTime", "DATETIME"),
        ("Observaciones", "LONG")]),
    ("CONTACTOS_NOTAS", "ID_CONTACTOS_NOTAS", [
        ("ID_CONTACTOS_NOTAS", "AUTO"), ("ID_CONTACTOS", "INTEGER"), ("Fecha", "DATETIME"),
        ("RTF", "LONG"), ("TXT", "LONG")]),
    ("CONTACTOS_DOCUMENTOS", "ID_CONTACTOS_DOCUMENTOS", [
        ("ID_CONTACTOS_DOCUMENTOS", "AUTO"), ("ID_CONTACTOS", "INTEGER"), ("Nombre", "VARCHAR(255)"),
        ("Archivo", "BLOB"), ("Tamano", "INTEGER"), ("Fecha", "DATETIME")]),
    ("ACTIVIDADES", "ID_ACTIVIDADES, ID_IDIOMAS", [
        ("ID_ACTIVIDADES", "INTEGER NOT NULL"), ("ID_IDIOMAS", "VARCHAR(2) NOT NULL"),
        ("Nombre", "VARCHAR(255) NOT NULL"), ("Color", "INTEGER NOT NULL")]),
    ("CONTACTOS_TIPOS", "ID_IDIOMAS, ID_CONTACTOS_TIPOS", [
        ("ID_IDIOMAS", "VARCHAR(2) NOT NULL"), ("ID_CONTACTOS_TIPOS", "INTEGER NOT NULL"), ("Nombre", "VARCHAR(50)")]),
    ("PAISES", "ID_IDIOMAS, ID_PAISES", [
        ("ID_IDIOMAS", "VARCHAR(2) NOT NULL"), ("ID_PAISES", "VARCHAR(2) NOT NULL"), ("Nombre", "VARCHAR(40)"),
        ("Nacionalidad", "VARCHAR(40)")]),
    ("PROVINCIAS", "ID_IDIOMAS, ID_PAISES, ID_PROVINCIAS", [
        ("ID_IDIOMAS", "VARCHAR(2) NOT NULL"), ("ID_PAISES", "VARCHAR(2) NOT NULL"),
        ("ID_PROVINCIAS", "VARCHAR(4) NOT NULL"), ("Nombre", "VARCHAR(40)")]),
    ("CAMPOS", "ID_CAMPOS", [
        ("ID_CAMPOS", "AUTO"), ("Tabla", "VARCHAR(50)"), ("Campo", "VARCHAR(64)"), ("Tipo", "VARCHAR(20)"),
        ("Etiqueta", "VARCHAR(100)"), ("Valores", "LONG"), ("Clase", "VARCHAR(50)"), ("Componente", "VARCHAR(50)")]),
    ("TEMAS", "ID_TEMAS, ID_IDIOMAS", [
        ("ID_TEMAS", "VARCHAR(50) NOT NULL"), ("ID_IDIOMAS", "VARCHAR(2) NOT NULL"), ("Nombre", "VARCHAR(100)")]),
    ("EVENTOS", "ID_EVENTOS", [
        ("ID_EVENTOS", "AUTO"), ("Asunto", "VARCHAR(255)"), ("Comienzo", "DATETIME"), ("Fin", "DATETIME"),
        ("ActualComienzo", "DATETIME"), ("ActualFin", "DATETIME"), ("Tipo", "INTEGER"), ("Color", "INTEGER"),
        ("Ubicacion", "VARCHAR(255)"), ("Mensaje", "LONG"), ("Opciones", "INTEGER"), ("ParentID", "INTEGER"),
        ("RecurrenciaIndex", "INTEGER"), ("RecurrenciaInfo", "LONG"), ("AvisoFecha", "DATETIME"),
        ("AvisoMinutos", "INTEGER"), ("AvisosRecursos", "LONG"), ("ID_RECURSOS", "VARCHAR(255)"),
        ("Estado", "INTEGER"), ("TareaCompletadaCampo", "INTEGER"), ("TareaIndiceCampo", "INTEGER"),
        ("TareaEnlacesCampo", "LONG"), ("TareaEstadoCampo", "INTEGER"),
        # The agenda's own fields.
        ("MensajeTXT", "LONG"), ("ConAdjunto", "BOOLEAN"), ("Prioridad", "INTEGER"), ("ID_CONTACTOS", "INTEGER"),
        ("Finalizado", "BOOLEAN"), ("Realizado", "BOOLEAN"), ("SyncID", "VARCHAR(255)"),
        ("LastModificationTime", "DATETIME")]),
    ("EVENTOS_ARCHIVOS", "ID_EVENTOS_ARCHIVOS", [
        ("ID_EVENTOS_ARCHIVOS", "AUTO"), ("ID_EVENTOS", "INTEGER"), ("Nombre", "VARCHAR(255)"), ("Archivo", "BLOB"),
        ("Tamano", "INTEGER"), ("Fecha", "DATETIME")]),
]

INDEXES = [
    ("IX_CONTACTOS_ParentID", "CONTACTOS", "ParentID"),
    ("IX_CONTACTOS_NOTAS_Contacto", "CONTACTOS_NOTAS", "ID_CONTACTOS"),
    ("IX_CONTACTOS_DOCUMENTOS_Contacto", "CONTACTOS_DOCUMENTOS", "ID_CONTACTOS"),
    ("IX_EVENTOS_Comienzo", "EVENTOS", "Comienzo"),
    ("IX_EVENTOS_Contacto", "EVENTOS", "ID_CONTACTOS"),
    ("IX_EVENTOS_ARCHIVOS_Evento", "EVENTOS_ARCHIVOS", "ID_EVENTOS"),
]

DIALECTS = [
    ("0001-esquema.sqlite.sql", "", {"AUTO": "INTEGER PRIMARY KEY AUTOINCREMENT", "LONG": "TEXT", "BLOB": "BLOB"}),
    ("0002-esquema.mysql.sql", " IF NOT EXISTS",
     {"AUTO": "INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY", "LONG": "LONGTEXT", "BLOB": "LONGBLOB"}),
]


def script(if_not_exists, types):
    out = ["-- Generated by tools/make_schema.py from one table list for both dialects: do not edit by hand."]
    for table, key, columns in TABLES:
        lines = [f"  {name} {types.get(kind, kind)}" for name, kind in columns]
        if not any(kind == "AUTO" for _, kind in columns):
            lines.append(f"  PRIMARY KEY ({key})")
        out += [f"CREATE TABLE{if_not_exists} {table} (", ",\n".join(lines), ");"]
    out += [f"CREATE INDEX{if_not_exists} {name} ON {table} ({column});" for name, table, column in INDEXES]
    return "\n".join(out) + "\n"


for file_name, if_not_exists, types in DIALECTS:
    with open(os.path.join(ROOT, file_name), "w", encoding="utf-8") as f:
        f.write(script(if_not_exists, types))
