// The contacts a typed text finds: scanned on the lookup's own session, or taken from an
// earlier answer that held every contact of a shorter text, the two always alike.
#include "contacts/ContactLookup.h"
#include "platform/data/Connection.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class Lookup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("c.mdb"), Connection::Create::IfMissing));
        ASSERT_TRUE(db.execute("CREATE TABLE CONTACTOS (ID_CONTACTOS INTEGER PRIMARY KEY, ParentID INTEGER, "
                               "Nombre VARCHAR(100), Email VARCHAR(100))"));
        const char* names[][2] = {{"Ana García", "ana@garcia.es"}, {"Iñigo Muñoz", "inigo@example.com"},
                                  {"Lucía Gómez", "lucia@example.com"}, {"Juan Peña", "juan@pena.es"},
                                  {"Pena Ruiz", "pena@example.com"},  {"50% Rebajas", "tienda@example.com"},
                                  {"Ana_Bel", "anabel@example.com"},  {"Pen\u0303a Alta", "alta@example.com"}};
        for (const auto& [name, email] : names)
            ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (Nombre, Email) VALUES (?, ?)",
                                   {QString::fromUtf8(name), QString::fromUtf8(email)}));
        // A detail contact: never among the main contacts.
        ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (ParentID, Nombre) VALUES (1, 'Ana Hija')"));
    }
    static QStringList Found(ContactLookup& lookup, const QString& text) {
        QStringList names;
        const QMetaObject::Connection listed = QObject::connect(
            &lookup, &ContactLookup::Found, [&names](const QString&, const std::vector<FoundContact>& contacts) {
                names.clear();
                for (const FoundContact& contact : contacts) names << contact.name;
            });
        lookup.LookUp(text);
        const bool answered = QTest::qWaitFor([&] { return !lookup.Waiting(); }, 10000);
        QObject::disconnect(listed);
        return answered ? names : QStringList{"(no answer)"};
    }
    QTemporaryDir dir;
    Connection db;
};

TEST_F(Lookup, ALongerTextFindsWhatItsOwnScanFinds) {
    struct Case { const char* text; const char* names; ContactLookup::Matching matching; };
    using M = ContactLookup::Matching;
    const Case cases[] = {
        {"ana", "Ana García|Ana_Bel", M::Name},
        {"GARCI", "Ana García", M::Name},
        {"muñ", "Iñigo Muñoz", M::Name},
        {"pen", "Pena Ruiz", M::Name},                       // "ñ" is a letter of its own
        {"peñ", "Juan Peña|Pen\u0303a Alta", M::Name},       // however written
        {"pen\u0303", "Juan Peña|Pen\u0303a Alta", M::Name},
        {"50%", "50% Rebajas", M::Name},
        {"a_b", "Ana_Bel", M::Name},                         // "_" is any one character
        {"example.com", "", M::Name},
        {"pena.es", "Juan Peña", M::NameOrEmail},
        {"Hija", "", M::Name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ContactLookup scanned(&db, ContactLookup::Among::MainContacts, c.matching);
        const QStringList byScan = Found(scanned, QString::fromUtf8(c.text));
        EXPECT_EQ(byScan.join(u'|'), QString::fromUtf8(c.names));
        // Every contact is in the answer of the empty text; the text typed after it narrows it.
        ContactLookup narrowed(&db, ContactLookup::Among::MainContacts, c.matching);
        ASSERT_EQ(Found(narrowed, QString()).size(), 8);
        EXPECT_EQ(Found(narrowed, QString::fromUtf8(c.text)), byScan);
    }
}

// More contacts hold the text than the box lists: those listed are the first of the table,
// however the scan cuts it, sorted by name.
TEST_F(Lookup, ListsTheFirstContactsOfTheTableByName) {
    ASSERT_TRUE(db.beginTransaction());
    for (int i = 0; i < 3 * ContactLookup::kListed; ++i)
        ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (Nombre) VALUES (?)", {QString("Zeta %1").arg(999 - i)}));
    ASSERT_TRUE(db.commit());
    QStringList first;
    for (int i = 0; i < ContactLookup::kListed; ++i) first.prepend(QString("Zeta %1").arg(999 - i));
    ContactLookup lookup(&db, ContactLookup::Among::MainContacts, ContactLookup::Matching::Name);
    EXPECT_EQ(Found(lookup, "zeta"), first);
}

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
