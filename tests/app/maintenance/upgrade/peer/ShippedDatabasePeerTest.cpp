// The database files the build makes, as other programs see them: the sqlite3 tool
// reads DB.mdb's schema and checks its integrity, and a MariaDB server set up from
// the same bootstrap and scripts ends with the same tables and rows.
#include "peers/PeerDatabase.h"

#include "maintenance/DatabaseUpgrade.h"
#include "masterdata/MasterDataReferences.h"
#include "platform/data/Connection.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/QtPrinters.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

const char* const kTables[] = {"CONFIGURACION", "CONTACTOS", "CONTACTOS_NOTAS", "CONTACTOS_DOCUMENTOS",
                               "ACTIVIDADES", "CONTACTOS_TIPOS", "PAISES", "PROVINCIAS", "CAMPOS",
                               "TEMAS", "EVENTOS", "EVENTOS_ARCHIVOS"};

// Each table's key columns, in key order, as "TABLE:col,col".
const char* const kKeys[] = {
    "ACTIVIDADES:ID_ACTIVIDADES,ID_IDIOMAS", "CAMPOS:ID_CAMPOS", "CONFIGURACION:Codigo",
    "CONTACTOS:ID_CONTACTOS", "CONTACTOS_DOCUMENTOS:ID_CONTACTOS_DOCUMENTOS",
    "CONTACTOS_NOTAS:ID_CONTACTOS_NOTAS", "CONTACTOS_TIPOS:ID_IDIOMAS,ID_CONTACTOS_TIPOS",
    "EVENTOS:ID_EVENTOS", "EVENTOS_ARCHIVOS:ID_EVENTOS_ARCHIVOS", "PAISES:ID_IDIOMAS,ID_PAISES",
    "PROVINCIAS:ID_IDIOMAS,ID_PAISES,ID_PROVINCIAS", "TEMAS:ID_TEMAS,ID_IDIOMAS"};

const char* const kEventColumns[] = {"MensajeTXT", "ConAdjunto", "Prioridad", "ID_CONTACTOS", "Finalizado",
                                     "Realizado", "SyncID", "LastModificationTime"};

// Row counts of every table: the fingerprint two set-ups must share.
QString counts(const PeerDatabase& peer) {
    QStringList parts;
    for (const char* t : kTables)
        parts.append(QString(t) + "=" + peer.view(QString("SELECT COUNT(*) FROM ") + t));
    return parts.join(' ');
}

QString sqlite(const QString& file, const QString& command) {
    const ProgramResult r = runProgram("sqlite3", {"-batch", file, command});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out.trimmed();
}

} // namespace

TEST(ShippedDatabasePeer, Sqlite3ReadsTheSchemaWithItsKeys) {
    QTemporaryDir dir;
    const QString file = dir.filePath("DB.mdb");
    ASSERT_TRUE(QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file));
    const QString schema = sqlite(file, ".schema");
    for (const char* t : kTables)
        EXPECT_NE(schema.indexOf(QString("CREATE TABLE ") + t + " ("), -1) << t;
    EXPECT_EQ(schema.indexOf("COLLATE"), -1);                 // any program can sort the file
    EXPECT_EQ(schema.indexOf("MEMO", 0, Qt::CaseInsensitive), -1);
    for (const char* k : kKeys) {
        const QStringList parts = QString(k).split(':');
        const QString keys = sqlite(file, "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info('" +
                                              parts[0] + "') WHERE pk > 0 ORDER BY pk)");
        EXPECT_EQ(keys, parts[1]) << k;
    }
    for (const char* c : kEventColumns)
        EXPECT_EQ(sqlite(file, QString("SELECT COUNT(*) FROM pragma_table_info('EVENTOS') WHERE name = '%1'").arg(c)), "1") << c;
    EXPECT_NE(schema.indexOf("ID_EVENTOS_ARCHIVOS INTEGER PRIMARY KEY AUTOINCREMENT"), -1);
    EXPECT_EQ(sqlite(file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(sqlite(file, "SELECT Nombre FROM PROVINCIAS ORDER BY Nombre LIMIT 1"), "A Coruña");
}

TEST(ShippedDatabasePeer, ASecondUpgradeChangesNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath("DB.mdb");
    ASSERT_TRUE(QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file));
    const QString before = sqlite(file, ".dump");
    {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(file));
        UpgradeOutcome outcome;
        ASSERT_TRUE(UpgradeDatabase(db, PLANDORA_DB_DIR "/Version.mdb", &outcome)) << outcome.error.toStdString();
        EXPECT_EQ(outcome.scriptsRun, 0);
    }
    EXPECT_EQ(sqlite(file, ".dump"), before);
}

TEST(ShippedDatabasePeer, AMariaDbDatabaseIsSetUpTheSameWay) {
    auto server = PeerDatabase::make("mariadb");
    QString error;
    ASSERT_TRUE(server->start(error)) << error.toStdString();
    // The same tool and bootstrap that make DB.mdb set up the server database.
    ASSERT_TRUE(server->setUpWithTool(PLANDORA_DBFILES, PLANDORA_SOURCE_DIR "/app/db/bootstrap.sql",
                                      PLANDORA_DB_DIR "/Version.mdb", error)) << error.toStdString();
    Connection shipped;
    ASSERT_TRUE(shipped.openSqliteFile(PLANDORA_DB_DIR "/DB.mdb"));
    EXPECT_EQ(server->view("SELECT DBVersion FROM CONFIGURACION"),
              shipped.scalar("SELECT DBVersion FROM CONFIGURACION").toString());

    for (const char* k : kKeys) {
        const QStringList parts = QString(k).split(':');
        EXPECT_EQ(server->view("SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM "
                               "information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = DATABASE() AND "
                               "CONSTRAINT_NAME = 'PRIMARY' AND TABLE_NAME = '" + parts[0] + "'"),
                  parts[1]) << k;
    }
    QStringList sqliteCounts, serverCounts;
    for (const char* t : kTables) {
        sqliteCounts.append(QString::number(shipped.scalar(QString("SELECT COUNT(*) FROM ") + t).toInt()));
        serverCounts.append(server->view(QString("SELECT COUNT(*) FROM ") + t));
    }
    EXPECT_EQ(serverCounts, sqliteCounts);
    EXPECT_EQ(server->view("SELECT Nombre FROM PROVINCIAS WHERE ID_PROVINCIAS = '01'"), QString::fromUtf8("Álava"));

    const QString before = counts(*server);
    Connection db;
    ASSERT_TRUE(db.open(server->connectionString(), SqlDialect::MySql)) << db.lastError().toStdString();
    UpgradeOutcome outcome;
    ASSERT_TRUE(UpgradeDatabase(db, PLANDORA_DB_DIR "/Version.mdb", &outcome)) << outcome.error.toStdString();
    EXPECT_EQ(outcome.scriptsRun, 0);
    EXPECT_EQ(counts(*server), before);
}

// A database the last step left at its previous version, on SQLite and on a server where a
// kill came after the first index was made: the next start makes every index, and each
// question the master-data windows ask about what names a row (how many records use it, the
// highest class number contacts hold) reads an index, as the database's own plan says.
TEST(ShippedDatabasePeer, TheReferencesAreIndexedThroughAnUpgradeAKillInterrupted) {
    struct Kind { const char* name; const char* dropIndex; const char* indexes; const char* plan; };
    const Kind kinds[] = {
        {"sqlite", "DROP INDEX %1", "SELECT name FROM sqlite_master WHERE type = 'index' AND name IN (%1) ORDER BY name",
         "EXPLAIN QUERY PLAN %1"},
        {"mariadb", "DROP INDEX %1 ON %2",
         "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND INDEX_NAME IN (%1) "
         "ORDER BY INDEX_NAME", "EXPLAIN %1"}};
    const std::pair<const char*, const char*> indexes[] = {
        {"IX_CONTACTOS_Clase", "CONTACTOS"}, {"IX_CONTACTOS_Lugar", "CONTACTOS"}, {"IX_EVENTOS_Color", "EVENTOS"}};
    QStringList names;
    for (const auto& [index, table] : indexes) names << QStringLiteral("'%1'").arg(index);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto peer = PeerDatabase::make(kind.name);
        QString error;
        ASSERT_TRUE(peer->start(error)) << error.toStdString();
        ASSERT_TRUE(peer->setUpWithTool(PLANDORA_DBFILES, PLANDORA_SOURCE_DIR "/app/db/bootstrap.sql",
                                        PLANDORA_DB_DIR "/Version.mdb", error)) << error.toStdString();
        const QString version = peer->view("SELECT DBVersion FROM CONFIGURACION");
        // A first index made (the server commits it on its own), the rest and the version not.
        for (const auto& [index, table] : indexes) {
            if (QString(index) == "IX_CONTACTOS_Clase" && QString(kind.name) != "sqlite") continue;
            ASSERT_TRUE(peer->run(QString(kind.dropIndex).replace("%1", index).replace("%2", table)));
        }
        // The step that makes the indexes is the last: going back one version runs it alone.
        ASSERT_EQ(QDir(PLANDORA_SOURCE_DIR "/app/db/upgrade").entryList({"*.sql"}, QDir::Files, QDir::Name).last(),
                  "0021-indices-referencias.sql");
        ASSERT_TRUE(peer->run(QStringLiteral("UPDATE CONFIGURACION SET DBVersion = %1").arg(version.toInt() - 1)));
        // Contacts enough that a plan weighs a scan against the index as it would at a million.
        for (int rows = 0; rows < 3000; rows += 500) {
            QStringList contacts;
            for (int i = rows; i < rows + 500; ++i)
                contacts << QStringLiteral("('Contacto %1', %2, 'País %3', 'Provincia %4')").arg(i).arg(i % 7).arg(i % 40).arg(i % 13);
            ASSERT_TRUE(peer->run("INSERT INTO CONTACTOS (Nombre, ID_CONTACTOS_TIPOS, Pais, Provincia) VALUES " + contacts.join(',')));
        }

        Connection db;
        ASSERT_TRUE(db.open(peer->connectionString())) << db.lastError().toStdString();
        UpgradeOutcome outcome;
        ASSERT_TRUE(UpgradeDatabase(db, PLANDORA_DB_DIR "/Version.mdb", &outcome)) << outcome.error.toStdString();
        EXPECT_EQ(outcome.scriptsRun, 1);
        EXPECT_EQ(peer->view("SELECT DBVersion FROM CONFIGURACION"), version);
        EXPECT_EQ(peer->view(QString(kind.indexes).arg(names.join(','))), "IX_CONTACTOS_Clase\nIX_CONTACTOS_Lugar\nIX_EVENTOS_Color");

        for (const MasterDataTable* table : {&kContactClassesTable, &kCountriesTable, &kProvincesTable, &kActivitiesTable})
            for (const MasterDataReference& reference : table->references) {
                if (!QString(reference.countSql).contains("FROM CONTACTOS") && !QString(reference.countSql).contains("FROM EVENTOS"))
                    continue;   // the provinces of a country are a few hundred rows
                const QString plan = peer->view(QString(kind.plan).arg(QString(reference.countSql).replace('?', "'1'")));
                SCOPED_TRACE(plan.toStdString());
                EXPECT_FALSE(plan.contains("SCAN CONTACTOS") || plan.contains("SCAN EVENTOS") || plan.contains("CONTACTOS|ALL|") ||
                             plan.contains("CONTACTOS|index|") || plan.contains("EVENTOS|ALL|") || plan.contains("EVENTOS|index|"));
                EXPECT_TRUE(plan.contains("IX_")) << reference.countSql;
            }
        EXPECT_TRUE(peer->view(QString(kind.plan).arg("SELECT COALESCE(MAX(ID_CONTACTOS_TIPOS), 0) FROM CONTACTOS"))
                        .contains(QString(kind.name) == "sqlite" ? "IX_CONTACTOS_Clase" : "optimized away"));
    }
}
