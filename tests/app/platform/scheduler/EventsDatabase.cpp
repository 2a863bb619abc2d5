/*
 * Builds the scheduler tests' SQLite database. The constructor creates the file in its own
 * temporary folder, runs the listed upgrade scripts in order, and points the dataset at EVENTOS.
 * count reads one scalar. A failed step is reported as a test failure rather than thrown.
 */
#include "EventsDatabase.h"

#include <QFile>
#include <QVariant>
#include <gtest/gtest.h>

EventsDatabase::EventsDatabase() {
    EXPECT_TRUE(connection.openSqliteFile(file(), Connection::Create::IfMissing)) << connection.lastError().toStdString();
    for (const char* script : {"0001-esquema.sqlite.sql", "0009-eventos-uid.sql", "0011-contactos-uid.sql",
                               "0012-sincronizacion-base.sql", "0013-eventos-modificacion.sql",
                               "0014-sincronizados.sqlite.sql", "0016-sincronizados-almacen.sqlite.sql",
                               "0019-sincronizados-tiempos.sql", "0020-sincronizados-creado.sql"}) {
        QFile schema(QStringLiteral(PLANDORA_SOURCE_DIR "/app/db/upgrade/") + QLatin1String(script));
        EXPECT_TRUE(schema.open(QIODevice::ReadOnly));
        // Splitting on every ';' means no script may hold a semicolon inside a string or body.
        // Lines starting with '--' are dropped, so comment-only pieces are skipped instead of
        // executed.
        for (const QString& statement : QString::fromUtf8(schema.readAll()).split(u';')) {
            QString sql;
            for (const QString& line : statement.split(u'\n'))
                if (!line.trimmed().startsWith(QStringLiteral("--"))) sql += line + u'\n';
            if (!sql.trimmed().isEmpty()) {
                EXPECT_TRUE(connection.execute(sql)) << connection.lastError().toStdString();
            }
        }
    }
    queryCalendario.setSql(QStringLiteral("SELECT * FROM EVENTOS"));
}

int EventsDatabase::count(const QString& sql) { return connection.scalar(sql).toInt(); }
