// The contacts a typed text finds: scanned on the lookup's own session, or taken from an
// earlier answer that held every contact of a shorter text, the two always alike.
#include "app/contacts/ContactLookupCases.h"

#include <QTemporaryDir>

namespace {

class Lookup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("c.mdb"), Connection::Create::IfMissing));
        ASSERT_TRUE(db.execute("CREATE TABLE CONTACTOS (ID_CONTACTOS INTEGER PRIMARY KEY, ParentID INTEGER, "
                               "Nombre VARCHAR(100), Email VARCHAR(100), NombreComercial VARCHAR(100), "
                               "Ciudad VARCHAR(50), Telefono VARCHAR(20))"));
        AddLookupContacts(db);
    }
    QTemporaryDir dir;
    Connection db;
};

TEST_F(Lookup, ALongerTextFindsWhatItsOwnScanFinds) {
    ExpectLookupFindings(db, 7);
    // An "ñ" written as "n" and a combining tilde is the same letter.
    ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (Nombre) VALUES (?)", {QString::fromUtf8("Pen\u0303a Alta")}));
    using M = ContactLookup::Matching;
    ExpectLookupFindings(db, {{"pen", "Pena Ruiz", M::Name}, {"peñ", "Juan Peña|Pen\u0303a Alta", M::Name},
                              {"pen\u0303", "Juan Peña|Pen\u0303a Alta", M::Name}}, 8);
}

TEST_F(Lookup, ListsTheFirstContactsOfTheTableByName) { ExpectTheFirstContactsOfTheTableByName(db); }

// A name typed whole, in any case and with spaces around, is its contact's; part of a name,
// or a detail contact's among the main ones, is none; a name of several gives two of them.
// Asked of its own session or of the window's connection where none opens, alike.
TEST_F(Lookup, KeysOfANameTypedWhole) {
    Connection inMemory;
    ASSERT_TRUE(inMemory.openSqliteFile(":memory:", Connection::Create::IfMissing));
    ASSERT_TRUE(inMemory.execute("CREATE TABLE CONTACTOS (ID_CONTACTOS INTEGER PRIMARY KEY, ParentID INTEGER, "
                                 "Nombre VARCHAR(100), Email VARCHAR(100))"));
    ASSERT_TRUE(inMemory.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, ParentID, Nombre) VALUES (1, NULL, 'Ana García'), "
                                 "(4, NULL, 'Juan Peña'), (9, 1, 'Ana Hija'), (11, NULL, 'Luis Sanz'), "
                                 "(12, NULL, 'Luis Sanz'), (13, NULL, 'luis sanz')"));
    const std::pair<const char*, QList<int>> cases[] = {{"Ana García", {1}}, {"  juan PEÑA ", {4}}, {"Ana", {}},
                                                       {"Ana Hija", {}}, {"", {}}, {"Luis Sanz", {11, 12}}};
    ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (11, 'Luis Sanz'), (12, 'Luis Sanz'), "
                           "(13, 'luis sanz')"));
    for (Connection* db : {&this->db, &inMemory}) {
        ContactLookup lookup(db, ContactLookup::Among::MainContacts, ContactLookup::Matching::Name);
        for (const auto& [name, keys] : cases) {
            SCOPED_TRACE(name);
            QList<int> found;
            for (const QVariant& key : lookup.KeysOfName(QString::fromUtf8(name))) found << key.toInt();
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, keys);
        }
    }
}

}  // namespace
