// The sqlite3 tool and the mariadb client are the judges here: what they show of a
// table is what any other program reading the same database sees.
#include "peers/PeerDatabase.h"

#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"
#include "platform/data/FailureReason.h"
#include "platform/data/PackedRow.h"
#include "platform/data/ResultRows.h"
#include "platform/data/SqlDialect.h"
#include "platform/shell/ProgramHeap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include "app/QtPrinters.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

constexpr qint64 kBeyondDouble = 9007199254740993LL;   // 2^53 + 1

class DatasetPeer : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        peer = PeerDatabase::make(GetParam());
        QString error;
        ASSERT_TRUE(peer->start(error)) << error.toStdString();
        ASSERT_TRUE(peer->run("CREATE TABLE KINDS (ID " + peer->autoIncrementKey() +
                              ", Texto VARCHAR(50) NOT NULL, Memo " + peer->longText() +
                              ", Fecha DATE, Momento DATETIME, Activo BOOLEAN, Numero INTEGER,"
                              " Grande BIGINT, Importe DOUBLE, Datos " + peer->blob() + ")"));
        ASSERT_TRUE(peer->run("CREATE TABLE ACT (ID_ACTIVIDADES INTEGER NOT NULL, ID_IDIOMAS VARCHAR(2) NOT NULL,"
                              " Nombre VARCHAR(255), ParentID INTEGER, PRIMARY KEY (ID_ACTIVIDADES, ID_IDIOMAS))"));
        ASSERT_TRUE(peer->run("INSERT INTO ACT VALUES (1, 'ES', 'Llamada', NULL), (1, 'EN', 'Call', NULL),"
                              " (2, 'ES', 'Reunión', 1), (2, 'EN', 'Meeting', NULL)"));
        ASSERT_TRUE(db.open(peer->connectionString())) << db.lastError().toStdString();
    }
    bool onServer() const { return std::string(GetParam()) == "mariadb"; }
    // MUCHOS: 12,000 rows, their keys 1 to 12000 and each named by its key.
    void StoreManyRows() {
        ASSERT_TRUE(peer->run("CREATE TABLE MUCHOS (ID INTEGER PRIMARY KEY, Nombre VARCHAR(50))"));
        ASSERT_TRUE(peer->run("INSERT INTO MUCHOS WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 120),"
                              " t(i) AS (SELECT a.n + 120 * (b.n - 1) FROM s a, s b WHERE b.n <= 100)"
                              " SELECT i, CAST(i AS CHAR) FROM t"));
    }
    // Where a server's log of changes stands, which its own housekeeping moves now and then too;
    // empty on a file. "Nothing written" between two reads is what it says of the time between.
    QString LogPosition() { return onServer() ? peer->view("SHOW GLOBAL STATUS LIKE 'Innodb_lsn_current'") : QString(); }
    QString row(const QString& where) {
        return peer->view("SELECT Texto, Memo, Fecha, Momento, Activo, Numero, Grande, " +
                          peer->doubleText("Importe") +
                          ", CASE WHEN Datos IS NULL THEN NULL ELSE HEX(Datos) END FROM KINDS WHERE " + where);
    }
    std::unique_ptr<PeerDatabase> peer;
    Connection db;
};

const QString kText = QString::fromUtf8("Ñandú € 中文");
const QString kMemo = QString::fromUtf8("línea 1\r\nlínea 2: 'citada'");
const QByteArray kBytes("\x00\xFF\x10\x80", 4);

} // namespace

TEST_P(DatasetPeer, ReadsEveryKindThePeerWrote) {
    ASSERT_TRUE(peer->run("INSERT INTO KINDS (Texto, Memo, Fecha, Momento, Activo, Numero, Grande, Importe, Datos)"
                          " VALUES ('" + kText + "', 'línea 1', '2024-02-29', '2024-02-29 13:45:07', 1,"
                          " -2147483648, 9007199254740993, 0.1, X'00FF1080'),"
                          " ('nulos', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
    Dataset ds(&db);
    ds.setSql("SELECT * FROM KINDS ORDER BY ID");
    ASSERT_TRUE(ds.open()) << ds.lastError().toStdString();
    ASSERT_EQ(ds.recordCount(), 2);

    EXPECT_TRUE(ds.findField("ID")->isAutoIncrement());
    EXPECT_TRUE(ds.findField("ID")->isKey());
    EXPECT_TRUE(ds.findField("Texto")->isRequired());
    EXPECT_EQ(ds.findField("Texto")->size(), 50);
    EXPECT_EQ(ds.value("Texto").toString(), kText);
    EXPECT_EQ(ds.findField("Fecha")->kind(), FieldKind::Date);
    EXPECT_EQ(ds.value("Fecha").toDate(), QDate(2024, 2, 29));
    EXPECT_EQ(ds.findField("Momento")->kind(), FieldKind::DateTime);
    EXPECT_EQ(ds.value("Momento").toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 7)));
    EXPECT_EQ(ds.findField("Activo")->kind(), FieldKind::Bool);
    EXPECT_EQ(ds.value("Activo"), QVariant(true));
    EXPECT_EQ(ds.findField("Numero")->kind(), FieldKind::Int);
    EXPECT_EQ(ds.value("Numero"), QVariant(int(-2147483647 - 1)));
    EXPECT_EQ(ds.findField("Grande")->kind(), FieldKind::LargeInt);
    EXPECT_EQ(ds.value("Grande"), QVariant(kBeyondDouble));
    EXPECT_EQ(ds.findField("Importe")->kind(), FieldKind::Float);
    EXPECT_EQ(ds.value("Importe").toDouble(), 0.1);
    EXPECT_EQ(ds.findField("Datos")->kind(), FieldKind::Blob);
    EXPECT_EQ(ds.value("Datos").toByteArray(), kBytes);
    EXPECT_EQ(ds.findField("Memo")->kind(), FieldKind::Memo);

    ds.next();
    for (const char* name : {"Memo", "Fecha", "Momento", "Activo", "Numero", "Grande", "Importe", "Datos"})
        EXPECT_TRUE(ds.findField(name)->isNull()) << name;
}

// The columns are read once per connection on a server: a column a statement of the
// program adds or widens is known at the next open all the same.
TEST_P(DatasetPeer, AnOpenAfterAColumnChangeSeesTheNewColumns) {
    Dataset before(&db);
    before.setSql("SELECT * FROM KINDS");
    ASSERT_TRUE(before.open()) << before.lastError().toStdString();
    ASSERT_EQ(before.findField("Texto")->size(), 50);
    ASSERT_TRUE(db.execute("ALTER TABLE KINDS ADD Nota VARCHAR(30) NOT NULL DEFAULT ''")) << db.lastError().toStdString();

    Dataset after(&db);
    after.setSql("SELECT * FROM KINDS");
    ASSERT_TRUE(after.open()) << after.lastError().toStdString();
    ASSERT_NE(after.findField("Nota"), nullptr);
    EXPECT_EQ(after.findField("Nota")->size(), 30);
}

TEST_P(DatasetPeer, ThePeerSeesAppliedChangesAndNothingBefore) {
    Dataset ds(&db);
    ds.setSql("SELECT * FROM KINDS");
    ASSERT_TRUE(ds.open()) << ds.lastError().toStdString();
    ASSERT_TRUE(ds.append());
    ds.setValue("Texto", kText);
    ds.setValue("Memo", kMemo);
    ds.setValue("Fecha", QDate(2024, 2, 29));
    ds.setValue("Momento", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)));
    ds.setValue("Activo", true);
    ds.setValue("Numero", 2147483647);
    ds.setValue("Grande", kBeyondDouble);
    ds.setValue("Importe", 0.1);
    ds.setValue("Datos", kBytes);
    ASSERT_TRUE(ds.post());
    ASSERT_TRUE(ds.append());
    ds.setValue("Texto", "nulos");
    ASSERT_TRUE(ds.post());
    EXPECT_EQ(peer->view("SELECT COUNT(*) FROM KINDS"), "0");

    ASSERT_TRUE(ds.applyUpdates()) << ds.lastError().toStdString();
    const QStringList first = row("Texto <> 'nulos'").split('|');
    ASSERT_EQ(first.size(), 9) << first.join('|').toStdString();
    EXPECT_EQ(first[0], kText);
    EXPECT_EQ(first[2], "2024-02-29");
    EXPECT_EQ(first[3], "1999-12-31 23:59:59");
    EXPECT_EQ(first[4], "1");
    EXPECT_EQ(first[5], "2147483647");
    EXPECT_EQ(first[6], "9007199254740993");
    EXPECT_EQ(first[7].toDouble(), 0.1);
    EXPECT_EQ(first[8], "00FF1080");
    EXPECT_EQ(peer->view("SELECT HEX(Memo) FROM KINDS WHERE Texto <> 'nulos'"), QString(kMemo.toUtf8().toHex().toUpper()));
    EXPECT_EQ(row("Texto = 'nulos'"), "nulos|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL");
    ds.first();
    EXPECT_EQ(ds.findField("ID")->asString(), peer->view("SELECT ID FROM KINDS WHERE Texto <> 'nulos'"));

    ds.edit();
    ds.setValue("Activo", false);
    ds.setValue("Grande", -kBeyondDouble);
    ds.post();
    EXPECT_EQ(peer->view("SELECT Activo FROM KINDS WHERE Texto <> 'nulos'"), "1");
    ASSERT_TRUE(ds.applyUpdates()) << ds.lastError().toStdString();
    EXPECT_EQ(peer->view("SELECT Activo, Grande FROM KINDS WHERE Texto <> 'nulos'"), "0|-9007199254740993");

    // Another user stored the same value meanwhile: the row is found, nothing changes, no error.
    ds.edit();
    ds.setValue("Numero", 7);
    ds.post();
    ASSERT_TRUE(peer->run("UPDATE KINDS SET Numero = 7 WHERE Texto <> 'nulos'"));
    EXPECT_TRUE(ds.applyUpdates()) << ds.lastError().toStdString();
    // Another user deleted the row: the write says so instead of passing silently.
    ds.edit();
    ds.setValue("Numero", 8);
    ds.post();
    ASSERT_TRUE(peer->run("DELETE FROM KINDS WHERE Texto <> 'nulos'"));
    EXPECT_FALSE(ds.applyUpdates());
    EXPECT_EQ(ds.changeCount(), 1);
}

// Each kind of column, as read and as written back, compares alike with what the server
// holds: a change no one else made is written at once; over another user's change of the
// same column it is refused until applied again.
struct OverwriteCase {
    const char* column;
    QVariant first;       // written with no one else changing the column
    const char* theirs;   // another user's value meanwhile, as SQL
    QVariant second;      // written over it
    const char* shown;    // how the peer shows the second value
};

TEST_P(DatasetPeer, AChangeOverAnotherUsersChangeOfTheSameColumnIsRefusedUntilAppliedAgain) {
    const OverwriteCase cases[] = {
        {"Texto", "uno", "'suyo'", "dos", "dos"},
        {"Memo", "memo uno", "'suyo'", "memo dos", "memo dos"},
        {"Fecha", QDate(2024, 3, 1), "'2024-05-05'", QDate(2024, 3, 2), "2024-03-02"},
        {"Momento", QDateTime(QDate(2024, 3, 1), QTime(8, 0)), "'2024-05-05 10:00:00'",
         QDateTime(QDate(2024, 3, 2), QTime(8, 30)), "2024-03-02 08:30:00"},
        {"Activo", false, "NULL", true, "1"},
        {"Numero", 5, "6", 7, "7"},
        {"Grande", kBeyondDouble, "1", -kBeyondDouble, "-9007199254740993"},
        {"Importe", 0.1, "2.5", 0.375, "0.375"},
        {"Datos", QByteArray("\x01\x02", 2), "X'03'", kBytes, "00FF1080"},
    };
    ASSERT_TRUE(peer->run("INSERT INTO KINDS (Texto, Memo, Fecha, Momento, Activo, Numero, Grande, Importe, Datos)"
                          " VALUES ('" + kText + "', 'línea 1', '2024-02-29', '2024-02-29 13:45:07', 1,"
                          " -2147483648, 9007199254740993, 0.1, X'00FF1080')"));
    Dataset ds(&db);
    ds.setSql("SELECT * FROM KINDS");
    ASSERT_TRUE(ds.open()) << ds.lastError().toStdString();
    for (const OverwriteCase& c : cases) {
        SCOPED_TRACE(c.column);
        const QString shown = QString(c.column) == "Datos" ? QStringLiteral("HEX(Datos)") : QString(c.column);
        ASSERT_TRUE(ds.edit());
        ds.setValue(c.column, c.first);
        ASSERT_TRUE(ds.post());
        EXPECT_TRUE(ds.applyUpdates()) << ds.lastError().toStdString();

        ASSERT_TRUE(ds.edit());
        ds.setValue(c.column, c.second);
        ASSERT_TRUE(ds.post());
        ASSERT_TRUE(peer->run(QString("UPDATE KINDS SET %1 = %2").arg(c.column, c.theirs)));
        const QString theirs = peer->view("SELECT " + shown + " FROM KINDS");
        EXPECT_FALSE(ds.applyUpdates());
        EXPECT_TRUE(ds.lastError().startsWith(QStringLiteral("Otro usuario ha modificado el registro mientras usted lo "
                                                             "editaba. Ahora contiene:\n\n") + c.column + ": "))
            << ds.lastError().toStdString();
        EXPECT_EQ(ds.value(c.column), c.second) << "the change stays to be applied again";
        EXPECT_EQ(peer->view("SELECT " + shown + " FROM KINDS"), theirs);

        EXPECT_TRUE(ds.applyUpdates()) << ds.lastError().toStdString();
        const QString now = peer->view("SELECT " + shown + " FROM KINDS");
        EXPECT_EQ(now, c.shown);
    }
}

TEST_P(DatasetPeer, CompositeKeysAndTheFilterWork) {
    Dataset ds(&db);
    ds.setSql("SELECT * FROM ACT");
    ASSERT_TRUE(ds.open()) << ds.lastError().toStdString();
    EXPECT_TRUE(ds.findField("ID_ACTIVIDADES")->isKey());
    EXPECT_TRUE(ds.findField("ID_IDIOMAS")->isKey());
    EXPECT_FALSE(ds.findField("Nombre")->isKey());
    ds.setFilter("ID_IDIOMAS = 'EN'");
    ds.setFiltered(true);
    EXPECT_EQ(ds.recordCount(), 2);
    ASSERT_TRUE(ds.locate("ID_ACTIVIDADES", 1));
    ds.edit();
    ds.setValue("Nombre", "Phone call");
    ds.post();
    ds.setFilter("ParentID = NULL AND ID_IDIOMAS = 'ES'");
    ASSERT_EQ(ds.recordCount(), 1);
    ds.remove();
    ASSERT_TRUE(ds.applyUpdates()) << ds.lastError().toStdString();
    EXPECT_EQ(peer->view("SELECT ID_ACTIVIDADES, ID_IDIOMAS, Nombre FROM ACT ORDER BY ID_ACTIVIDADES, ID_IDIOMAS"),
              QString::fromUtf8("1|EN|Phone call\n2|EN|Meeting\n2|ES|Reunión"));
}

// A write the database refuses is said in the program's words about the field the user
// types (the language of a two-column key is the form's), with the driver's text below;
// the buffer keeps what was typed and the peer sees nothing new. A text wider than its
// column is refused alike on both, before anything is written.
TEST_P(DatasetPeer, ARefusedWriteNamesTheTypedFieldAndStoresNothing) {
    const QString before = peer->view("SELECT * FROM ACT ORDER BY ID_ACTIVIDADES, ID_IDIOMAS");
    struct Case { int key; QString name; const char* message; const char* field; bool driverText; };
    const Case cases[] = {
        {2, "Otra", "Ya existe otro registro con el mismo valor en 'ID_ACTIVIDADES'.", "ID_ACTIVIDADES", true},
        {7, QString(256, u'x'), "El valor de 'Nombre' es demasiado largo: admite como máximo 255 caracteres.", "Nombre", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EditBuffer buffer(&db);
        ASSERT_TRUE(buffer.open("SELECT * FROM ACT")) << buffer.lastError().toStdString();
        ASSERT_TRUE(buffer.master()->append());
        buffer.master()->setValue("ID_ACTIVIDADES", c.key);
        buffer.master()->setValue("ID_IDIOMAS", "ES");
        buffer.master()->setValue("Nombre", c.name);
        int retries = 0;
        EXPECT_FALSE(buffer.apply("ID_ACTIVIDADES", 3, retries));
        EXPECT_EQ(MessageText(buffer.lastError()), c.message);
        EXPECT_EQ(!MessageDetails(buffer.lastError()).isEmpty(), c.driverText) << buffer.lastError().toStdString();
        EXPECT_EQ(buffer.lastRefusedField(), c.field);
        EXPECT_EQ(buffer.master()->value("ID_ACTIVIDADES").toInt(), c.key);
        EXPECT_EQ(buffer.master()->value("Nombre").toString(), c.name);
        EXPECT_EQ(peer->view("SELECT * FROM ACT ORDER BY ID_ACTIVIDADES, ID_IDIOMAS"), before);
    }
}

// A database that takes no writes (a SQLite file opened for reading only, a MariaDB
// session in read-only transactions) refuses the change in the program's words, naming
// what to check, with the driver's text below; the record stays as typed and the peer
// sees nothing new.
TEST_P(DatasetPeer, ADatabaseThatTakesNoChangesIsSaidInTheProgramsWords) {
    const QString before = peer->view("SELECT * FROM ACT ORDER BY ID_ACTIVIDADES, ID_IDIOMAS");
    const bool sqlite = db.dialect() == SqlDialect::Sqlite;
    ASSERT_TRUE(QSqlQuery(db.database())
                    .exec(sqlite ? "PRAGMA query_only = 1" : "SET SESSION TRANSACTION READ ONLY"));
    EditBuffer buffer(&db);
    ASSERT_TRUE(buffer.open("SELECT * FROM ACT", {"ID_ACTIVIDADES", "ID_IDIOMAS"}, {1, "ES"}));
    ASSERT_TRUE(buffer.master()->edit());
    buffer.master()->setValue("Nombre", "Llamada urgente");
    int retries = 0;
    EXPECT_FALSE(buffer.apply("ID_ACTIVIDADES", 3, retries));
    EXPECT_EQ(buffer.lastError().section(u'\n', 0, 0), "No se han podido guardar los cambios.");
    EXPECT_TRUE(buffer.lastError().contains(
        "La base de datos no admite cambios. Compruebe que puede escribir en el archivo de la base de datos y "
        "en su carpeta, o que el servidor de base de datos acepta cambios."))
        << buffer.lastError().toStdString();
    EXPECT_TRUE(buffer.lastError().contains(u'\n')) << "the driver's text below";
    EXPECT_TRUE(buffer.lastRefusedField().isEmpty()) << "no field of the user's is at fault";
    EXPECT_EQ(buffer.master()->value("Nombre").toString(), "Llamada urgente");
    EXPECT_EQ(peer->view("SELECT * FROM ACT ORDER BY ID_ACTIVIDADES, ID_IDIOMAS"), before);
}

// Writes that go along with a record's change stand or fall with it: a refusal from the
// writer undoes what it wrote, the record is not written, and the reason is the buffer's;
// once it accepts, the peer sees both.
TEST_P(DatasetPeer, WritesAlongARecordStandOrFallWithIt) {
    const QString before = peer->view("SELECT * FROM ACT ORDER BY ID_ACTIVIDADES, ID_IDIOMAS");
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        EditBuffer buffer(&db);
        ASSERT_TRUE(buffer.open("SELECT * FROM ACT", {"ID_ACTIVIDADES", "ID_IDIOMAS"}, {1, "ES"}));
        ASSERT_TRUE(buffer.master()->edit());
        buffer.master()->setValue("Nombre", "Llamada urgente");
        EditBuffer::Hooks hooks;
        hooks.writeAlong = [&](QString& error) {
            if (!db.execute("UPDATE ACT SET Nombre = 'Urgent call' WHERE ID_ACTIVIDADES = 1 AND ID_IDIOMAS = 'EN'"))
                return (error = db.lastError(), false);
            return accept || (error = "rechazado", false);
        };
        int retries = 0;
        EXPECT_EQ(buffer.apply("ID_ACTIVIDADES", 3, retries, hooks), accept);
        if (accept) {
            EXPECT_EQ(peer->view("SELECT Nombre FROM ACT WHERE ID_ACTIVIDADES = 1 ORDER BY ID_IDIOMAS"),
                      "Urgent call\nLlamada urgente");
        } else {
            EXPECT_EQ(buffer.lastError(), "rechazado");
            EXPECT_EQ(buffer.master()->value("Nombre").toString(), "Llamada urgente");
            EXPECT_EQ(peer->view("SELECT * FROM ACT ORDER BY ID_ACTIVIDADES, ID_IDIOMAS"), before);
        }
    }
}

// Names sort as a reader of the program's language expects on either database: accents and
// case do not move a name, and Spanish puts Ñ after N where English does not. A search in
// capitals or without accents finds the name written in small letters, accent and all.
TEST_P(DatasetPeer, TextSortsAndIsFoundInTheProgramsLanguage) {
    ASSERT_TRUE(peer->run("CREATE TABLE LUGARES (Nombre VARCHAR(40))"));
    ASSERT_TRUE(peer->run("INSERT INTO LUGARES VALUES ('Zamora'), ('Cuenca'), ('cáceres'), ('Murcia'), ('Málaga'),"
                          " ('Oviedo'), ('Ñandú'), ('Nube'), ('Bután'), ('Bélgica')"));
    struct Case { QLocale locale; const char* order; };
    const Case cases[] = {
        {QLocale(QLocale::Spanish, QLocale::Spain), "Bélgica|Bután|cáceres|Cuenca|Málaga|Murcia|Nube|Ñandú|Oviedo|Zamora"},
        {QLocale(QLocale::English, QLocale::UnitedStates),
         "Bélgica|Bután|cáceres|Cuenca|Málaga|Murcia|Ñandú|Nube|Oviedo|Zamora"},
    };
    const QLocale previous;
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        Dataset ds(&db);
        ds.setSql("SELECT Nombre FROM LUGARES ORDER BY " + orderByText(db.dialect(), "Nombre"));
        ASSERT_TRUE(ds.open()) << ds.lastError().toStdString();
        QStringList names;
        for (bool more = ds.first(); more; more = ds.next()) names << ds.value("Nombre").toString();
        EXPECT_EQ(names.join(u'|'), QString::fromUtf8(c.order)) << c.locale.name().toStdString();
    }
    QLocale::setDefault(previous);
    // Past case and accents, never past the ñ.
    const std::pair<const char*, const char*> searches[] = {
        {"%CÁCER%", "cáceres"}, {"%belgica%", "Bélgica"}, {"%ÑAND%", "Ñandú"}, {"%nand%", ""}};
    for (const auto& [typed, names] : searches) {
        Dataset found(&db);
        found.setSql("SELECT Nombre FROM LUGARES WHERE " + searchedText(db.dialect(), "Nombre") + " LIKE :BUSCAR");
        found.setParameter("BUSCAR", QString::fromUtf8(typed));
        ASSERT_TRUE(found.open()) << found.lastError().toStdString();
        QStringList shown;
        for (bool more = found.first(); more; more = found.next()) shown << found.value("Nombre").toString();
        EXPECT_EQ(shown.join(u'|'), QString::fromUtf8(names)) << typed;
    }
}

// A long list is read as a few ranges of its key at once, each on a session of its own: what
// it holds, in the order it holds it, is what the database gives for its statement, whatever
// the order, the conditions and the values bound; and the program's own write while the
// ranges are read is stored.
TEST_P(DatasetPeer, AListReadInSlicesHoldsTheRowsOfItsStatementInItsOrder) {
    ASSERT_TRUE(peer->run("CREATE TABLE N (ID INTEGER PRIMARY KEY, Grupo INTEGER, Orden INTEGER, Nota INTEGER)"));
    ASSERT_TRUE(peer->run("INSERT INTO N WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 100),"
                          " t(n) AS (SELECT a.n + 100 * (b.n - 1) FROM s a, s b WHERE b.n <= 60)"
                          " SELECT 3 * n + (n % 5), n % 7, (n * 7919) % 6007, 0 FROM t"));
    struct Case { const char* sql; const char* same; };
    const Case cases[] = {
        {"SELECT * FROM N", "SELECT ID FROM N ORDER BY ID"},
        {"SELECT * FROM N ORDER BY ID DESC", "SELECT ID FROM N ORDER BY ID DESC"},
        {"SELECT * FROM N ORDER BY id", "SELECT ID FROM N ORDER BY ID"},
        {"SELECT * FROM N WHERE Grupo = :GRUPO OR Orden < 100 ORDER BY ID DESC",
         "SELECT ID FROM N WHERE Grupo = 3 OR Orden < 100 ORDER BY ID DESC"},
        {"SELECT ID, Orden FROM N WHERE ID > :DESDE", "SELECT ID FROM N WHERE ID > 9000 ORDER BY ID"},
        {"SELECT * FROM N ORDER BY Orden", "SELECT ID FROM N ORDER BY Orden"},
        {"SELECT N.ID FROM N JOIN N AS M ON M.ID = N.ID + 3 ORDER BY N.ID DESC",
         "SELECT N.ID FROM N JOIN N AS M ON M.ID = N.ID + 3 ORDER BY N.ID DESC"},
    };
    int written = 0;
    for (const Case& c : cases) {
        Dataset ds(&db);
        ds.setSql(QString::fromUtf8(c.sql));
        ds.setParameter("GRUPO", 3);
        ds.setParameter("DESDE", 9000);
        ASSERT_TRUE(ds.openInSlices(10, 10)) << c.sql << ": " << ds.lastError().toStdString();
        QSqlQuery write(db.database());
        ASSERT_TRUE(write.exec(QStringLiteral("UPDATE N SET Nota = %1 WHERE ID = 4").arg(++written)))
            << c.sql << ": " << write.lastError().text().toStdString();
        ds.fetchAll();
        QStringList keys;
        for (bool more = ds.first(); more; more = ds.next()) keys << ds.value("ID").toString();
        EXPECT_EQ(keys.join(u'\n'), peer->view(QString::fromUtf8(c.same))) << c.sql;
        EXPECT_EQ(peer->view("SELECT Nota FROM N WHERE ID = 4"), QString::number(written)) << c.sql;
    }
}

// A list opened beside another of the same statement, read whole with nothing written to the
// database since, holds the same rows once for both (a picker over the open contacts list);
// after any write in between, by this program or another, or a column added, it reads them
// afresh. What either list then changes in a row stays its own.
TEST_P(DatasetPeer, AListBesideAnotherOfTheSameRowsSharesThemUntilTheDatabaseChanges) {
    ASSERT_NO_FATAL_FAILURE(StoreManyRows());
    const QString sql = "SELECT * FROM MUCHOS ORDER BY ID DESC";
    const auto waitForAll = [](const Dataset& ds) {
        QElapsedTimer waited;
        waited.start();
        while (!ds.isFullyLoaded() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return ds.isFullyLoaded();
    };
    const auto rowsOf = [](const Dataset& ds) {
        QStringList rows;
        for (int r = 0; r < ds.loadedRecordCount(); ++r) {
            QStringList row;
            for (int f = 0; f < ds.fieldCount(); ++f) row << ds.valueAt(r, f).toString();
            rows << row.join(u'|');
        }
        return rows;
    };
    const auto filtered = [](Dataset& ds, const char* filter) {
        ds.setFilter(QString::fromUtf8(filter));
        ds.setFiltered(*filter != 0);
    };
    struct Case {
        const char* name;
        std::function<void()> between;
        bool shared;
        const char* firstFilter = "";
        const char* secondFilter = "";   // the rows the second list shows, shared or not
    };
    const Case cases[] = {
        {"nothing written", [] {}, true},
        {"nothing written, both lists filtered alike", [] {}, true, "Nombre LIKE '1%'", "Nombre LIKE '1%'"},
        {"nothing written, the lists filtered otherwise", [] {}, true, "Nombre LIKE '1%'", "Nombre LIKE '%9'"},
        {"nothing written, the first list filtered", [] {}, true, "Nombre LIKE '1%'", ""},
        {"nothing written, the second list filtered", [] {}, true, "", "Nombre LIKE '%9'"},
        {"a row written by the program", [&] { ASSERT_TRUE(db.execute("UPDATE MUCHOS SET Nombre = 'Uno' WHERE ID = 12000")); }, false},
        {"a row written by another program", [&] { ASSERT_TRUE(peer->run("UPDATE MUCHOS SET Nombre = 'Otro' WHERE ID = 12000")); }, false},
        {"a row written by another program and back", [&] {
             ASSERT_TRUE(peer->run("UPDATE MUCHOS SET Nombre = 'Otro' WHERE ID = 11000"));
             ASSERT_TRUE(peer->run("UPDATE MUCHOS SET Nombre = '11000' WHERE ID = 11000"));
         }, false},
        {"a column added", [&] { ASSERT_TRUE(peer->run("ALTER TABLE MUCHOS ADD COLUMN Extra VARCHAR(5) DEFAULT 'x'")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool judged = false;
        for (int attempt = 0; attempt < 10 && !judged; ++attempt) {
            const QString before = LogPosition();
            Dataset first(&db);
            first.setSql(sql);
            filtered(first, c.firstFilter);
            ASSERT_TRUE(first.openInSlices(500, 5000)) << first.lastError().toStdString();
            ASSERT_TRUE(waitForAll(first));
            c.between();
            Dataset second(&db);
            second.setSql(sql);
            filtered(second, c.secondFilter);
            ASSERT_TRUE(second.openInSlices(500, 5000)) << second.lastError().toStdString();
            ASSERT_TRUE(waitForAll(second));
            if (c.shared && LogPosition() != before)
                continue;
            judged = true;
            Dataset fresh(&db);
            fresh.setSql(sql);
            filtered(fresh, c.secondFilter);
            ASSERT_TRUE(fresh.open());
            EXPECT_EQ(rowsOf(second), rowsOf(fresh)) << "the rows the database holds";
            EXPECT_EQ(second.recNo(), 0);
            ASSERT_TRUE(first.locate("ID", second.valueAt(0, 0)));
            EXPECT_EQ(&second.packedRowAt(0) == &first.packedRowAt(first.recNo()), c.shared) << "one copy of the rows";
            if (!c.shared || *c.firstFilter || *c.secondFilter)
                continue;
            // A change to a shared row, made and undone in either list, leaves the other's row alone.
            for (Dataset* changing : {&second, &first}) {
                Dataset& other = changing == &second ? first : second;
                ASSERT_TRUE(changing->moveTo(1));
                ASSERT_TRUE(changing->edit());
                ASSERT_TRUE(changing->setValue("Nombre", "Cambiado"));
                ASSERT_TRUE(changing->post());
                ASSERT_TRUE(changing->moveTo(2));
                ASSERT_TRUE(changing->remove());
                EXPECT_EQ(changing->valueAt(1, 1).toString(), "Cambiado");
                EXPECT_EQ(other.valueAt(1, 1).toString(), "11999");
                EXPECT_EQ(other.valueAt(2, 1).toString(), "11998");
                EXPECT_EQ(other.loadedRecordCount(), 12000);
                changing->cancelUpdates();
                EXPECT_EQ(changing->valueAt(1, 1).toString(), "11999");
                EXPECT_EQ(changing->valueAt(2, 1).toString(), "11998");
            }
            EXPECT_EQ(peer->view("SELECT Nombre FROM MUCHOS WHERE ID = 11999"), "11999") << "nothing written";
        }
        EXPECT_TRUE(judged) << "the server's log never stood still between two reads";
    }
}

// A search's rows, found by their keys among those a list has read whole, are taken from the
// list while nothing was written to the database since it read them: the rows the database
// gives for the search's statement. Otherwise, or while the list still reads or holds a change
// of its own, they are read.
TEST_P(DatasetPeer, ASearchsRowsComeFromTheListOnlyWhileTheDatabaseHoldsThem) {
    ASSERT_NO_FATAL_FAILURE(StoreManyRows());
    const QString listSql = "SELECT * FROM MUCHOS";
    // Keys close together, and with one far from the others, as a table's keys may be.
    const std::vector<qint64> near = {7, 70, 700, 7000, 7007, 11970};
    const std::vector<qint64> far = {7, 70, 700, 7000, 7007, 11970, kBeyondDouble};
    const auto foundAmong = [](const std::vector<qint64>& keys) {
        QStringList listed;
        for (const qint64 key : keys) listed << QString::number(key);
        return "SELECT * FROM MUCHOS WHERE Nombre LIKE :BUSCAR AND ID IN (" + listed.join(", ") + ")";
    };
    const std::vector<std::pair<QString, QVariant>> values = {{"BUSCAR", "%7%"}};
    const auto byKey = [](const Dataset& ds) {
        QStringList rows;
        for (int r = 0; r < ds.loadedRecordCount(); ++r) rows << ds.valueAt(r, 0).toString() + u'|' + ds.valueAt(r, 1).toString();
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    struct Case {
        const char* name;
        std::function<void(Dataset& list)> between;
        bool taken;
        const std::vector<qint64>& keys;
    };
    const Case cases[] = {
        {"nothing written", [](Dataset&) {}, true, near},
        {"nothing written, a key far from the others", [](Dataset&) {}, true, far},
        {"a row found renamed by another program", [&](Dataset&) {
             ASSERT_TRUE(peer->run("UPDATE MUCHOS SET Nombre = '7 de otro' WHERE ID = 7000"));
         }, false, near},
        {"another row written by the program", [&](Dataset&) {
             ASSERT_TRUE(db.execute("UPDATE MUCHOS SET Nombre = '1 propio' WHERE ID = 1"));
         }, false, near},
        {"a change of the list's own not yet written", [](Dataset& list) {
             ASSERT_TRUE(list.locate("ID", 7007));
             ASSERT_TRUE(list.edit());
             ASSERT_TRUE(list.setValue("Nombre", "7 sin guardar"));
             ASSERT_TRUE(list.post());
         }, false, near},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool judged = false;
        for (int attempt = 0; attempt < 10 && !judged; ++attempt) {
            ASSERT_TRUE(peer->run("UPDATE MUCHOS SET Nombre = CAST(ID AS CHAR)"));
            const QString before = LogPosition();
            Dataset list(&db);
            list.setSql(listSql);
            ASSERT_TRUE(list.openInSlices(500, 5000)) << list.lastError().toStdString();
            list.fetchAll();
            c.between(list);
            const QString found = foundAmong(c.keys);
            const bool taken = list.openOnRowsHeld(found, values, c.keys);
            if (c.taken && LogPosition() != before)
                continue;
            judged = true;
            EXPECT_EQ(taken, c.taken);
            if (!taken) {
                EXPECT_EQ(list.sql(), listSql) << "nothing done";
                continue;
            }
            Dataset fresh(&db);
            fresh.setSql(found);
            fresh.setParameter("BUSCAR", "%7%");
            ASSERT_TRUE(fresh.open()) << fresh.lastError().toStdString();
            EXPECT_EQ(byKey(list), byKey(fresh));
            EXPECT_EQ(list.sql(), found);
            EXPECT_EQ(list.parameter("BUSCAR").toString(), "%7%");
            EXPECT_EQ(list.recNo(), 0);
            // A row found is the list's own to change, as one read.
            ASSERT_TRUE(list.locate("ID", 7000));
            ASSERT_TRUE(list.edit());
            ASSERT_TRUE(list.setValue("Nombre", "7 cambiado"));
            ASSERT_TRUE(list.post());
            ASSERT_TRUE(list.applyUpdates()) << list.lastError().toStdString();
            EXPECT_EQ(peer->view("SELECT Nombre FROM MUCHOS WHERE ID = 7000"), "7 cambiado");
        }
        EXPECT_TRUE(judged) << "the server's log never stood still between the read and the search";
    }
    // While the list still reads, its rows are not all there to be taken.
    Dataset reading(&db);
    reading.setSql(listSql);
    ASSERT_TRUE(reading.openInSlices(10, 10));
    ASSERT_FALSE(reading.isFullyLoaded());
    EXPECT_FALSE(reading.openOnRowsHeld(foundAmong(near), values, near));
}

INSTANTIATE_TEST_SUITE_P(Peers, DatasetPeer, ::testing::Values("sqlite", "mariadb"),
                         [](const auto& info) { return std::string(info.param); });

namespace {

// The values of every row of `sql` as the Qt driver gives them, packed as the dataset packs them.
std::vector<QVector<QVariant>> DriverRows(Connection& db, const QString& sql) {
    std::vector<QVector<QVariant>> rows;
    QSqlQuery query(db.database());
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    while (query.next()) {
        PackedRow::Builder builder;
        builder.start(query.record().count());
        for (int i = 0; i < query.record().count(); ++i) builder.append(query.value(i));
        rows.push_back(builder.finish().values());
    }
    return rows;
}

}  // namespace

// A list reads a MariaDB result set past the Qt driver, for speed: every kind of column
// must come out as the driver would have given it.
TEST(DatasetOnMariaDb, ReadsEveryColumnKindAsTheDriverDoes) {
    auto peer = PeerDatabase::make("mariadb");
    QString error;
    ASSERT_TRUE(peer->start(error)) << error.toStdString();
    ASSERT_TRUE(peer->run("CREATE TABLE T (ID INTEGER PRIMARY KEY, Pequeno TINYINT, SinSigno SMALLINT UNSIGNED,"
                          " Medio MEDIUMINT, Grande BIGINT, Enorme BIGINT UNSIGNED, Real4 FLOAT, Real8 DOUBLE,"
                          " Exacto DECIMAL(12,3), Texto VARCHAR(40), Largo TEXT, Bytes VARBINARY(8), Blob1 BLOB,"
                          " Dia DATE, Hora TIME, Momento DATETIME, Sello TIMESTAMP NULL, Anio YEAR,"
                          " Lista ENUM('uno','dos'), Activo BOOLEAN)"));
    ASSERT_TRUE(peer->run(QString::fromUtf8(
        "INSERT INTO T VALUES"
        " (1, -128, 65535, -8388608, -9223372036854775808, 18446744073709551615, 1.5, 0.1, -1234.567,"
        "  'Ñandú € 中文', 'línea 1\\nlínea 2', X'00FF', X'80', '2024-02-29', '23:59:58', '2024-02-29 13:45:07',"
        "  '2001-09-09 01:46:40', 2024, 'dos', 1),"
        " (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
        "  NULL, NULL, NULL),"
        " (3, 0, 0, 0, 0, 0, -0, 1e300, 0, '', '', X'', X'', '1000-01-01', '-12:30:00', '9999-12-31 23:59:59',"
        "  NULL, 1901, 'uno', 0)")));
    Connection db;
    ASSERT_TRUE(db.open(peer->connectionString())) << db.lastError().toStdString();
    // Every kind; and all but TIME, which a list's fast reader leaves to the driver.
    for (const QString& sql : {u"SELECT * FROM T ORDER BY ID"_qs,
                              u"SELECT ID, Pequeno, SinSigno, Medio, Grande, Enorme, Real4, Real8, Exacto, Texto, Largo,"
                              " Bytes, Blob1, Dia, Momento, Sello, Anio, Lista, Activo FROM T ORDER BY ID"_qs}) {
        SCOPED_TRACE(sql.toStdString());
        const std::vector<QVector<QVariant>> expected = DriverRows(db, sql);
        ASSERT_EQ(expected.size(), 3u);
        QSqlQuery query(db.database());
        ASSERT_TRUE(query.exec(sql));
        const QSqlRecord record = query.record();
        ResultReader reader(ResultReader::Pace::Slices);
        ASSERT_TRUE(reader.start(db.database(), sql, {}, {}, error)) << error.toStdString();
        ASSERT_EQ(int(reader.columns().size()), record.count());
        for (int column = 0; column < record.count(); ++column) {
            EXPECT_EQ(reader.columns()[size_t(column)].metaType, record.field(column).metaType().id())
                << record.fieldName(column).toStdString();
            EXPECT_EQ(reader.columns()[size_t(column)].table, record.field(column).tableName());
        }
        Dataset ds(&db);
        ds.setSql(sql);
        ASSERT_TRUE(ds.openInSlices(1, 1)) << ds.lastError().toStdString();   // a slice at a time, too
        ds.fetchAll();
        ASSERT_EQ(ds.recordCount(), 3);
        int row = 0;
        for (bool more = ds.first(); more; more = ds.next(), ++row)
            for (int column = 0; column < ds.fieldCount(); ++column)
                EXPECT_EQ(ds.field(column)->value(), expected[size_t(row)][column])
                    << "row " << row << ", " << ds.field(column)->name().toStdString();
    }
}

// A long list still arriving leaves the program's session free: statements and the list's
// own writes run meanwhile, and the list comes whole, each row once. Inside a transaction a
// list sees the transaction's own writes.
TEST(DatasetOnMariaDb, StatementsAndWritesRunWhileAListArrives) {
    auto peer = PeerDatabase::make("mariadb");
    QString error;
    ASSERT_TRUE(peer->start(error)) << error.toStdString();
    ASSERT_TRUE(peer->run("CREATE TABLE N (ID INTEGER PRIMARY KEY, Nombre VARCHAR(40))"));
    ASSERT_TRUE(peer->run("INSERT INTO N WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 1000)"
                          " SELECT a.n + 1000 * (b.n - 1), CONCAT('Nombre ', a.n + 1000 * (b.n - 1)) FROM s a, s b WHERE b.n <= 5"));
    Connection db;
    ASSERT_TRUE(db.open(peer->connectionString())) << db.lastError().toStdString();
    Dataset ds(&db);
    ds.setSql(u"SELECT * FROM N ORDER BY ID"_qs);
    ASSERT_TRUE(ds.openInSlices(10, 10)) << ds.lastError().toStdString();
    QSqlQuery query(db.database());
    ASSERT_TRUE(query.exec(u"UPDATE N SET Nombre = 'Otra' WHERE ID = 4000"_qs)) << query.lastError().text().toStdString();
    ASSERT_TRUE(query.exec(u"SELECT COUNT(*) FROM N"_qs) && query.next());
    EXPECT_EQ(query.value(0).toInt(), 5000);
    ASSERT_TRUE(ds.first());
    ASSERT_TRUE(ds.edit());
    ds.setValue(u"Nombre"_qs, u"Primera"_qs);
    ASSERT_TRUE(ds.post()) << ds.lastError().toStdString();
    ASSERT_TRUE(ds.applyUpdates()) << ds.lastError().toStdString();
    ds.fetchAll();
    ASSERT_EQ(ds.recordCount(), 5000);
    int expectedId = 1;
    for (bool more = ds.first(); more; more = ds.next(), ++expectedId)
        ASSERT_EQ(ds.value(u"ID"_qs).toInt(), expectedId);
    ASSERT_TRUE(ds.first());
    EXPECT_EQ(ds.value(u"Nombre"_qs).toString(), u"Primera"_qs);
    EXPECT_EQ(peer->view("SELECT GROUP_CONCAT(Nombre ORDER BY ID SEPARATOR '|') FROM N WHERE ID IN (1, 4000)"),
              "Primera|Otra");

    ASSERT_TRUE(db.beginTransaction());
    ASSERT_TRUE(query.exec(u"INSERT INTO N VALUES (5001, 'Nueva')"_qs));
    Dataset inTransaction(&db);
    inTransaction.setSql(u"SELECT * FROM N WHERE ID > 4999 ORDER BY ID"_qs);
    ASSERT_TRUE(inTransaction.openInSlices(1, 1)) << inTransaction.lastError().toStdString();
    EXPECT_EQ(inTransaction.recordCount(), 2);
    ASSERT_TRUE(db.rollback());
}

// A list the server is still sorting opens without waiting for it, whatever values its
// statement binds: the window has it back with no row yet, and the first rows to come put
// the cursor on the first of them.
TEST(DatasetOnMariaDb, AListStillSortedOnTheServerOpensWithoutWaitingForIt) {
    auto peer = PeerDatabase::make("mariadb");
    QString error;
    ASSERT_TRUE(peer->start(error)) << error.toStdString();
    ASSERT_TRUE(peer->run("CREATE TABLE N (ID INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(peer->run("INSERT INTO N WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 22)"
                          " SELECT n FROM s"));
    Connection db;
    ASSERT_TRUE(db.open(peer->connectionString())) << db.lastError().toStdString();
    Dataset ds(&db);
    ds.setSql(u"SELECT ID FROM N WHERE SLEEP(0.05) = 0 AND ID <= :LAST ORDER BY ID DESC"_qs);   // over a second to sort
    ds.setParameter(u"LAST"_qs, 22);
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(ds.openInSlices(500, 5000)) << ds.lastError().toStdString();
    EXPECT_LT(waited.elapsed(), 400);
    EXPECT_EQ(ds.loadedRecordCount(), 0);
    EXPECT_EQ(ds.recNo(), -1);
    ds.fetchAll();
    EXPECT_EQ(ds.recNo(), 0);
    EXPECT_EQ(ds.value(u"ID"_qs).toInt(), 22);
    EXPECT_EQ(ds.recordCount(), 22);
}

// A long list streamed from the server, closed, leaves nothing of its rows free in the heaps:
// the reading thread packed each row in an allocation of its own there, among what the window
// made meanwhile, and the heap kept them resident once the list closed.
TEST(DatasetOnMariaDb, AClosedListStreamedFromTheServerLeavesNoneOfItsRowsFreeInTheHeap) {
    UseProgramHeap();
    constexpr int kRows = 300000;
    auto peer = PeerDatabase::make("mariadb");
    QString error;
    ASSERT_TRUE(peer->start(error)) << error.toStdString();
    ASSERT_TRUE(peer->run("CREATE TABLE N (ID INTEGER PRIMARY KEY, Nombre VARCHAR(40))"));
    ASSERT_TRUE(peer->run(QStringLiteral("SET STATEMENT max_recursive_iterations = %1 FOR"
                                         " INSERT INTO N WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s"
                                         " WHERE n < %1) SELECT n, CONCAT('Nombre ', n) FROM s")
                              .arg(kRows)));
    Connection db;
    ASSERT_TRUE(db.open(peer->connectionString())) << db.lastError().toStdString();
    const size_t freeBefore = mallinfo2().fordblks;
    {
        Dataset ds(&db);
        ds.setSql(u"SELECT ID, Nombre FROM N"_qs);
        ASSERT_TRUE(ds.openInSlices(500, 5000)) << ds.lastError().toStdString();
        ds.fetchAll();
        ASSERT_EQ(ds.recordCount(), kRows);
        ds.close();
        for (int turn = 0; turn < 1000; ++turn) QCoreApplication::processEvents();
    }
    EXPECT_LT(mallinfo2().fordblks, freeBefore + size_t(kRows) * 16);
}

// A server gone while a list's rows still come: the list closes and says so once, in the
// program's words, and the next read finds the server once it is back.
TEST(DatasetOnMariaDb, AServerGoneWhileAListArrivesIsSaidInTheProgramsWords) {
    MariaDbServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.createDatabase(u"lista"_qs));
    ASSERT_EQ(server.client(u"lista"_qs, u"CREATE TABLE N (ID INTEGER PRIMARY KEY); INSERT INTO N VALUES (1), (2), (3)"_qs).exitCode, 0);
    Connection db;
    ASSERT_TRUE(db.open(server.connectionString(u"lista"_qs))) << db.lastError().toStdString();
    Dataset ds(&db);
    ds.setSql(u"SELECT ID FROM N WHERE SLEEP(0.5) = 0 ORDER BY ID DESC"_qs);
    ASSERT_TRUE(ds.openInSlices(500, 5000)) << ds.lastError().toStdString();
    ASSERT_FALSE(ds.isFullyLoaded());
    int failures = 0;
    QObject::connect(&ds, &Dataset::loadFailed, [&failures] { ++failures; });
    server.halt();
    ds.fetchAll();
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(ds.isOpen());
    EXPECT_TRUE(ds.lastError().startsWith(u"No se puede conectar con el servidor de base de datos."_qs)) << ds.lastError().toStdString();

    ASSERT_TRUE(server.resume()) << server.error().toStdString();
    ds.setSql(u"SELECT ID FROM N ORDER BY ID"_qs);
    ASSERT_TRUE(ds.openInSlices(500, 5000)) << ds.lastError().toStdString();
    EXPECT_EQ(ds.recordCount(), 3);
}

// A list read in slices on MariaDB comes from a session of its own, its bound values written
// into the statement: each kind of value must find the rows the driver's binding finds, and
// a text must stay a text whatever quotes and backslashes it holds.
TEST(DatasetOnMariaDb, AListInSlicesFindsTheRowsOfEveryKindOfBoundValue) {
    auto peer = PeerDatabase::make("mariadb");
    QString error;
    ASSERT_TRUE(peer->start(error)) << error.toStdString();
    ASSERT_TRUE(peer->run("CREATE TABLE P (ID INTEGER PRIMARY KEY, Texto VARCHAR(40), Momento DATETIME, Dia DATE,"
                          " Activo BOOLEAN, Cantidad DOUBLE, Bytes VARBINARY(8), Sello VARCHAR(19))"));
    ASSERT_TRUE(peer->run(QString::fromUtf8(
        "INSERT INTO P VALUES (1, 'O''Brien \\\\'' --', '2024-02-29 13:45:07', '2024-02-29', 1, 2.5, X'00FF27',"
        " '2024-02-29 13:45:07'), (2, 'Ñandú', '2024-03-01 00:00:00', '2024-03-01', 0, -1e-300, X'5C', NULL),"
        " (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")));
    Connection db;
    ASSERT_TRUE(db.open(peer->connectionString())) << db.lastError().toStdString();
    const QDateTime moment(QDate(2024, 2, 29), QTime(13, 45, 7));
    const struct {
        const char* condition;
        QVariant value;
        const char* ids;
    } cases[] = {
        {"Texto = :V", QString::fromUtf8("O'Brien \\' --"), "1"},
        {"Texto = :V OR ID = 2", u"x' OR '1'='1"_qs, "2"},
        {"Texto LIKE :V", QString::fromUtf8("ñand%"), "2"},
        {"Momento = :V", moment, "1"},
        {"Sello = :V", moment, "1"},
        {"Dia > :V", QDate(2024, 2, 29), "2"},
        {"Activo = :V", false, "2"},
        {"Cantidad < :V", -0.5e-300, "2"},
        {"Cantidad = :V", 5 / 2.0, "1"},
        {"ID >= :V", qint64(2), "2,3"},
        {"Bytes = :V", QByteArray("\\", 1), "2"},
        {"Bytes = :V", QByteArray("\x00\xFF'", 3), "1"},
        {"(:V IS NULL AND Texto IS NULL)", QVariant(), "3"},
        {"ID IN (SELECT k FROM JSON_TABLE(:V, '$[*]' COLUMNS (k BIGINT PATH '$')) AS claves)", u"[3,1]"_qs, "1,3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        Dataset ds(&db);
        ds.setSql(u"SELECT ID FROM P WHERE "_qs + QLatin1String(c.condition) + u" ORDER BY ID"_qs);
        ds.setParameter(u"V"_qs, c.value);
        ASSERT_TRUE(ds.openInSlices(1, 1)) << ds.lastError().toStdString();
        ds.fetchAll();
        QStringList ids;
        for (bool more = ds.first(); more; more = ds.next()) ids << ds.value(u"ID"_qs).toString();
        EXPECT_EQ(ids.join(u','), QLatin1String(c.ids));
    }
}

// A slice of a list waits for rows the server has not sent yet no longer than its time: the
// window takes what has come and the rest arrives in later slices, each row once.
TEST(DatasetOnMariaDb, AReadWaitsForRowsNotYetSentNoLongerThanItsTime) {
    auto peer = PeerDatabase::make("mariadb");
    QString error;
    ASSERT_TRUE(peer->start(error)) << error.toStdString();
    ASSERT_TRUE(peer->run("CREATE TABLE N (ID INTEGER PRIMARY KEY, Texto TEXT)"));
    ASSERT_TRUE(peer->run("INSERT INTO N WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 22)"
                          " SELECT n, REPEAT('x', 4000) FROM s"));
    Connection db;
    ASSERT_TRUE(db.open(peer->connectionString())) << db.lastError().toStdString();
    // The first rows fill the server's buffer and are sent at once; each of the last two takes half a second.
    ResultReader reader(ResultReader::Pace::Slices);
    ASSERT_TRUE(reader.start(db.database(), u"SELECT ID, Texto FROM N WHERE ID <= :FAST OR SLEEP(0.5) = 0 ORDER BY ID"_qs,
                             {u"FAST"_qs}, [](const QString&) { return QVariant(20); }, error))
        << error.toStdString();
    QStringList ids;
    const RowSink sink = [&ids](PackedRow&& row) { ids << row.values().value(0).toString(); };
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(reader.read(100, sink, error, QDeadlineTimer(50))) << error.toStdString();
    EXPECT_LT(waited.elapsed(), 400);
    EXPECT_FALSE(reader.atEnd());
    EXPECT_LT(ids.size(), 22);
    while (!reader.atEnd()) ASSERT_TRUE(reader.read(100, sink, error)) << error.toStdString();
    QStringList expected;
    for (int id = 1; id <= 22; ++id) expected << QString::number(id);
    EXPECT_EQ(ids, expected);

    // A result the server sorts is described only with its first rows: the start waits for neither.
    ids.clear();
    ResultReader sorted(ResultReader::Pace::Slices);
    waited.restart();
    ASSERT_TRUE(sorted.start(db.database(), u"SELECT Texto, ID FROM N WHERE SLEEP(0.05) = 0 ORDER BY Texto, ID DESC"_qs,
                             {}, {}, error))
        << error.toStdString();
    EXPECT_LT(waited.elapsed(), 400);
    ASSERT_EQ(sorted.columns().size(), 2u);
    EXPECT_EQ(sorted.columns()[1].name, u"ID"_qs);
    EXPECT_EQ(sorted.columns()[1].table, u"N"_qs);
    EXPECT_EQ(sorted.columns()[1].metaType, QMetaType::Int);
    while (!sorted.atEnd())
        ASSERT_TRUE(sorted.read(100, [&ids](PackedRow&& row) { ids << row.values().value(1).toString(); }, error))
            << error.toStdString();
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
}
