#pragma once
// What a typed text finds in a contact box, on whichever database holds the contacts: the
// same names on a SQLite file and on a MariaDB server, however the scan cuts the table.
#include "contacts/ContactLookup.h"
#include "platform/data/Connection.h"

#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

// The contacts the cases look among, in a CONTACTOS table of at least these columns.
inline void AddLookupContacts(Connection& db) {
    const char* names[][2] = {{"Ana García", "ana@garcia.es"}, {"Iñigo Muñoz", "inigo@example.com"},
                              {"Lucía Gómez", "lucia@example.com"}, {"Juan Peña", "juan@pena.es"},
                              {"Pena Ruiz", "pena@example.com"},  {"50% Rebajas", "tienda@example.com"},
                              {"Ana_Bel", "anabel@example.com"}};
    for (const auto& [name, email] : names)
        ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (Nombre, Email) VALUES (?, ?)",
                               {QString::fromUtf8(name), QString::fromUtf8(email)}));
    // A detail contact: never among the main contacts.
    ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (ParentID, Nombre) VALUES (1, 'Ana Hija')"));
}

inline QStringList FoundBy(ContactLookup& lookup, const QString& text) {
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

// Each text finds the same contacts scanned on its own and typed after the empty text,
// whose answer holds every contact.
struct LookupCase {
    const char* text;
    const char* names;
    ContactLookup::Matching matching;
};

inline void ExpectLookupFindings(Connection& db, std::initializer_list<LookupCase> cases, int mainContacts) {
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.text);
        ContactLookup scanned(&db, ContactLookup::Among::MainContacts, c.matching);
        const QStringList byScan = FoundBy(scanned, QString::fromUtf8(c.text));
        EXPECT_EQ(byScan.join(u'|'), QString::fromUtf8(c.names));
        ContactLookup narrowed(&db, ContactLookup::Among::MainContacts, c.matching);
        ASSERT_EQ(FoundBy(narrowed, QString()).size(), mainContacts);
        EXPECT_EQ(FoundBy(narrowed, QString::fromUtf8(c.text)), byScan);
    }
}

inline void ExpectLookupFindings(Connection& db, int mainContacts) {
    using M = ContactLookup::Matching;
    ExpectLookupFindings(db, {
        {"ana", "Ana García|Ana_Bel", M::Name},
        {"GARCI", "Ana García", M::Name},
        {"muñ", "Iñigo Muñoz", M::Name},
        {"pen", "Pena Ruiz", M::Name},                       // "ñ" is a letter of its own
        {"peñ", "Juan Peña", M::Name},
        {"50%", "50% Rebajas", M::Name},
        {"a_b", "Ana_Bel", M::Name},                         // "_" is any one character
        {"example.com", "", M::Name},
        {"pena.es", "Juan Peña", M::NameOrEmail},
        {"Hija", "", M::Name},
    }, mainContacts);
}

// More contacts hold the text than the box lists: those listed are the first of the table,
// however the scan cuts it, sorted by name.
inline void ExpectTheFirstContactsOfTheTableByName(Connection& db) {
    ASSERT_TRUE(db.beginTransaction());
    for (int i = 0; i < 3 * ContactLookup::kListed; ++i)
        ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (Nombre) VALUES (?)", {QString("Zeta %1").arg(999 - i)}));
    ASSERT_TRUE(db.commit());
    QStringList first;
    for (int i = 0; i < ContactLookup::kListed; ++i) first.prepend(QString("Zeta %1").arg(999 - i));
    ContactLookup lookup(&db, ContactLookup::Among::MainContacts, ContactLookup::Matching::Name);
    EXPECT_EQ(FoundBy(lookup, "zeta"), first);
    // Listed with nothing typed, they are the first by name, from a name or from the first.
    QStringList byName = {"50% Rebajas", "Ana García", "Ana_Bel", "Iñigo Muñoz", "Juan Peña", "Lucía Gómez", "Pena Ruiz"};
    for (int i = 999 - 3 * ContactLookup::kListed + 1; byName.size() < ContactLookup::kListed; ++i)
        byName << QString("Zeta %1").arg(i);
    EXPECT_EQ(FoundBy(lookup, QString()), byName);
    QStringList fromJuan = byName.mid(4);
    for (int i = 999 - 3 * ContactLookup::kListed + 1 + ContactLookup::kListed - 7; fromJuan.size() < ContactLookup::kListed; ++i)
        fromJuan << QString("Zeta %1").arg(i);
    ContactLookup listing(&db, ContactLookup::Among::MainContacts, ContactLookup::Matching::Name);
    const QMetaObject::Connection listed = QObject::connect(
        &listing, &ContactLookup::Found, [&](const QString&, const std::vector<FoundContact>& contacts) {
            QStringList names;
            for (const FoundContact& contact : contacts) names << contact.name;
            EXPECT_EQ(names, fromJuan);
        });
    listing.ListFrom(QString::fromUtf8("juan peña"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listing.Waiting(); }, 10000));
    QObject::disconnect(listed);
}
