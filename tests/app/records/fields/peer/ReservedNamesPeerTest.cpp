// User fields named with words the database reserves, on SQLite and on a MariaDB server: each
// path that builds a statement from a column's name (a new event, a changed one, a new
// contact, a search, a sorted read of a list, a filter) stores and finds the field's value.
// The sqlite3 tool and the mariadb client judge what was stored.
#include "app/records/fields/peer/ProgramDatabase.h"

#include "records/CustomFieldColumns.h"
#include "records/GenericSearch.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"
#include "platform/data/SqlDialect.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/WallTime.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Eight words SQL reserves; SetUp adds each one as a text field to both CONTACTOS and EVENTOS, so
// any statement that names these columns unquoted fails to parse.
const char* const kReserved[] = {"select", "key", "order", "group", "from", "where", "desc", "index"};

// Parameterised by the database kind, so each test gets its own freshly started database with the
// program's schema and the sixteen reserved-name fields.
class ReservedNames : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        QString error;
        // The ASSERT below returns from SetUp on a failed start, and gtest then skips the test
        // body.
        server = StartProgramDatabase(GetParam(), error);
        ASSERT_TRUE(server) << error.toStdString();
        ASSERT_TRUE(db.open(server->connectionString())) << db.lastError().toStdString();
        for (const char* table : {"CONTACTOS", "EVENTOS"})
            for (const char* name : kReserved) AddField(table, name);
    }
    // The define callback writes the CAMPOS row that describes the field, with the name doubling
    // as its label, and hands AddFieldColumn the insert's error through `failure` when it fails.
    void AddField(const QString& table, const QString& column) {
        QString error;
        const auto define = [&](QString& failure) {
            // The names travel as bound values here, so this insert needs no quoting.
            return db.execute(QStringLiteral("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES (?, ?, 'Texto', ?)"),
                              {table, column, column}) ||
                   (failure = db.lastError(), false);
        };
        ASSERT_TRUE(AddFieldColumn(db, table, column, QStringLiteral("Texto"), define, error)) << error.toStdString();
    }
    SqlDialect dialect() const { return db.dialect(); }
    // The column's values as the client reads them, in key order.
    std::string Stored(const QString& table, const QString& column, const QString& key) const {
        // The column is quoted with the connection's dialect, since a bare reserved word would
        // break the client's query; ordering by the key lists values in insertion order, one per
        // line.
        return server->view("SELECT " + quoteIdentifier(dialect(), column) + " FROM " + table + " ORDER BY " + key)
            .toStdString();
    }

    std::unique_ptr<PeerDatabase> server;
    Connection db;
};

// Covers the insert of a new event and then one update per reserved column.
TEST_P(ReservedNames, NewAndChangedEventsStoreTheField) {
    Dataset calendario(&db);
    calendario.setSql(QStringLiteral("SELECT * FROM EVENTOS"));
    EventStorage& storage = EventStorage::Of(calendario);
    // Each name is registered as a custom field before Refresh reloads the storage, so the new
    // event can carry all eight values.
    for (const char* name : kReserved) ASSERT_TRUE(storage.AddCustomField(QString::fromLatin1(name))) << name;
    ASSERT_TRUE(storage.Refresh());
    SchedulerEvent event = storage.CreateEvent();
    event.SetCaption(QStringLiteral("Visita"));
    event.setValue(SchedulerField::Start, WallTime(QDate(2024, 3, 6), QTime(9, 0)));
    event.setValue(SchedulerField::Finish, WallTime(QDate(2024, 3, 6), QTime(10, 0)));
    for (const char* name : kReserved) storage.SetCustomValue(event, QString::fromLatin1(name), QStringLiteral("nuevo ") + name);
    ASSERT_TRUE(storage.Post(event)) << storage.lastError().toStdString();
    // With only one event in EVENTOS, the client's output is that event's single value.
    for (const char* name : kReserved)
        EXPECT_EQ(Stored("EVENTOS", name, "ID_EVENTOS"), std::string("nuevo ") + name) << name;

    // Each column is changed in its own Post, from a fresh copy of the stored event, so each
    // update statement sets one reserved column.
    for (const char* name : kReserved) {
        SchedulerEvent changed = *storage.GetEventByID(event.ID);
        storage.SetCustomValue(changed, QString::fromLatin1(name), QStringLiteral("cambiado ") + name);
        ASSERT_TRUE(storage.Post(changed)) << name << ": " << storage.lastError().toStdString();
        EXPECT_EQ(Stored("EVENTOS", name, "ID_EVENTOS"), std::string("cambiado ") + name) << name;
    }
}

TEST_P(ReservedNames, NewContactsAreStoredFoundSortedAndFiltered) {
    // A new contact through the record form's buffer, the field holding the contact's place.
    EditBuffer buffer(&db);
    // Contact i stores "name 2-i": contact 0 holds "select 2" and contact 2 holds "select 0", so
    // sorting by the field reverses the key order.
    for (int i = 0; i < 3; ++i) {
        // The buffer is reopened each round, so each contact is appended to a fresh master
        // dataset.
        ASSERT_TRUE(buffer.open(QStringLiteral("SELECT * FROM CONTACTOS"))) << buffer.lastError().toStdString();
        Dataset& record = *buffer.master();
        record.append();
        record.setValue(QStringLiteral("Nombre"), QStringLiteral("Contacto %1").arg(i));
        for (const char* name : kReserved) record.setValue(QString::fromLatin1(name), QStringLiteral("%1 %2").arg(name).arg(2 - i));
        int retries = 0;
        ASSERT_TRUE(buffer.apply(QStringLiteral("ID_CONTACTOS"), 0, retries, {})) << buffer.lastError().toStdString();
    }
    // In key order the values read "name 2", "name 1", "name 0".
    for (const char* name : kReserved)
        EXPECT_EQ(Stored("CONTACTOS", name, "ID_CONTACTOS"),
                  std::string(name) + " 2\n" + name + " 1\n" + name + " 0")
            << name;

    Dataset list(&db);
    for (const char* name : kReserved) {
        const QString column = QString::fromLatin1(name);
        // The search window's statement, over the column as the list's rows name it.
        list.setSql(QStringLiteral("SELECT * FROM CONTACTOS"));
        ASSERT_TRUE(list.open()) << list.lastError().toStdString();
        const SearchStatement search =
            BuildSearchStatement(dialect(), list.sql(), {{quoteOrigin(dialect(), list.findField(column)->origin()), FieldKind::Text}},
                                 column + QStringLiteral(" 1"), QLocale().dateFormat(QLocale::ShortFormat), QString());
        list.close();
        list.setSql(search.sql);
        // The statement's values are bound as parameters before the list reopens.
        for (const auto& [parameter, value] : search.values) list.setParameter(parameter, value);
        ASSERT_TRUE(list.open()) << name << ": " << list.lastError().toStdString();
        EXPECT_EQ(list.recordCount(), 1) << name;
        EXPECT_EQ(list.value(QStringLiteral("Nombre")).toString(), QStringLiteral("Contacto 1")) << name;
        list.close();

        // Sorted by the column, the first rows read in its order.
        list.setSql(QStringLiteral("SELECT * FROM CONTACTOS"));
        list.setLeadingOrder({column});
        // Ascending by the field, "name 0" sorts first, so the first slice's row is Contacto 2.
        ASSERT_TRUE(list.openInSlices(1, 1)) << name << ": " << list.lastError().toStdString();
        list.first();
        EXPECT_EQ(list.value(QStringLiteral("Nombre")).toString(), QStringLiteral("Contacto 2")) << name;
        list.setLeadingOrder({});
        list.close();

        // Filtered by the column's value.
        list.setSql(QStringLiteral("SELECT * FROM CONTACTOS"));
        ASSERT_TRUE(list.open());
        // The filter names the column bare, e.g. select = 'select 0', which only Contacto 2 holds.
        ASSERT_TRUE(list.setFilter(column + QStringLiteral(" = '") + column + QStringLiteral(" 0'"))) << name;
        list.setFiltered(true);
        EXPECT_EQ(list.recordCount(), 1) << name;
        EXPECT_EQ(list.value(QStringLiteral("Nombre")).toString(), QStringLiteral("Contacto 2")) << name;
        list.setFiltered(false);
        list.close();
    }
}

// Each test runs twice, once per kind; GetParam hands the kind to StartProgramDatabase.
INSTANTIATE_TEST_SUITE_P(Databases, ReservedNames, ::testing::Values("sqlite", "mariadb"));

}  // namespace
