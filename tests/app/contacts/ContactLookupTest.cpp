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
                               "Nombre VARCHAR(100), Email VARCHAR(100))"));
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
// or a detail contact's among the main ones, is none. Asked of its own session or of the
// window's connection where none opens, alike.
TEST_F(Lookup, KeyOfANameTypedWhole) {
    Connection inMemory;
    ASSERT_TRUE(inMemory.openSqliteFile(":memory:", Connection::Create::IfMissing));
    ASSERT_TRUE(inMemory.execute("CREATE TABLE CONTACTOS (ID_CONTACTOS INTEGER PRIMARY KEY, ParentID INTEGER, "
                                 "Nombre VARCHAR(100), Email VARCHAR(100))"));
    ASSERT_TRUE(inMemory.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, ParentID, Nombre) VALUES (1, NULL, 'Ana García'), "
                                 "(4, NULL, 'Juan Peña'), (9, 1, 'Ana Hija')"));
    const std::pair<const char*, int> cases[] = {{"Ana García", 1}, {"  juan PEÑA ", 4}, {"Ana", 0}, {"Ana Hija", 0}, {"", 0}};
    for (Connection* db : {&this->db, &inMemory}) {
        ContactLookup lookup(db, ContactLookup::Among::MainContacts, ContactLookup::Matching::Name);
        for (const auto& [name, key] : cases) {
            SCOPED_TRACE(name);
            const QVariant found = lookup.KeyOfName(QString::fromUtf8(name));
            EXPECT_EQ(found.isValid() ? found.toInt() : 0, key);
        }
    }
}

}  // namespace
