// The contact table kept in step with a folder of vCards: the newer side wins both
// ways, additional contacts stay out, birthdays are never cleared, a deleted item is
// not visited again, a lost reply is found by its name, and a second run writes nothing.
#include "app/platform/scheduler/EventsDatabase.h"
#include "platform/pim/CalendarStore.h"
#include "platform/pim/ContactSync.h"
#include "platform/pim/VCard.h"

#include "app/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kDefaultSql = QStringLiteral("SELECT * FROM CONTACTOS WHERE ParentID Is NULL");

struct Contacts {
    // The members are built in declaration order (db, dir, store), so dir already exists when its
    // path is handed to the folder store, which takes .vcf items from that directory.
    Contacts() : store(dir.path(), QStringLiteral(".vcf")) {
        // Row 1 fills every column the card maps, with a comma, a semicolon and a CRLF inside text
        // fields so escaping is exercised, plus a leap-day birthday; its LastModificationTime is
        // the row's side of the newer-side comparison.
        EXPECT_TRUE(db.connection.execute(
            "INSERT INTO CONTACTOS (ID_CONTACTOS, NombreComercial, Nombre, Direccion, Ciudad, Provincia, CodigoPostal, "
            "Pais, Telefono, Movil, Fax, Email, Web, NIF, Conyuge, Cargo, Observaciones, Nacimiento, LastModificationTime) "
            "VALUES (1, 'Talleres Ruiz, S.L.', 'Ana Ruiz', 'C/ Mayor; 5', 'Madrid', 'Madrid', '28013', 'España', "
            "'910000001', '600000001', '910000002', 'ana@ruiz.es', 'https://ruiz.es', 'B12345678', 'Luis', 'Gerente', "
            "'Primera línea\r\nSegunda', '1980-02-29 00:00:00', '2024-03-01 10:00:00')"));
        // Row 2 has no Nacimiento, so its card can be checked for the absence of a birthday.
        EXPECT_TRUE(db.connection.execute(
            "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Email) VALUES (2, 'Sin cumpleaños', 'sin@example.com')"));
        // Row 3 is an additional contact of row 1 through ParentID; kDefaultSql leaves it out of
        // every run.
        EXPECT_TRUE(db.connection.execute(
            "INSERT INTO CONTACTOS (ID_CONTACTOS, ParentID, Nombre) VALUES (3, 1, 'Adicional de Ruiz')"));
    }
    // Runs one sync over the main contacts; when `progress` is given, each step is recorded as
    // "done/total", so a run over two rows yields "1/2", "2/2". The callback's third argument is
    // left untouched, and a failure is reported with its error text while `ok` is still returned
    // so callers can ASSERT on it.
    bool sync(QStringList* progress = nullptr) {
        QString error;
        const bool ok = brimSyncContactData(db.connection, kDefaultSql, store, false,
                                            [&](int done, int total, bool&) {
                                                if (progress) *progress << QStringLiteral("%1/%2").arg(done).arg(total);
                                            },
                                            error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }
    // The column name is spliced into the SQL text because a name cannot be bound; only the id is
    // bound. A NULL value comes back as an empty string through toString().
    QString value(const char* column, int id) {
        return db.connection.scalar(QStringLiteral("SELECT %1 FROM CONTACTOS WHERE ID_CONTACTOS = ?").arg(column), {id})
            .toString();
    }
    // The item of row `id`: named by the UID its row keeps.
    QString name(int id) { return value("VCardUID", id) + QStringLiteral(".vcf"); }
    QString file(int id) { return dir.filePath(name(id)); }
    // EXPECT rather than ASSERT because a gtest ASSERT cannot be used in a function that returns a
    // value; a file that cannot be opened reads as an empty array.
    QByteArray read(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // Flushing before setting the time keeps the buffered write from landing after it and
    // replacing the chosen modification time, which is the item's side of the newer-side
    // comparison. An ASSERT here only leaves this helper, not the calling test.
    void write(const QString& path, const QByteArray& text, const QDateTime& time) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    EventsDatabase db;
    QTemporaryDir dir;
    FolderCalendarStore store;
};

TEST(ContactSync, FirstRunExportsMainContactsAndASecondRunWritesNothing) {
    Contacts c;
    QStringList progress;
    ASSERT_TRUE(c.sync(&progress));
    // The directory listing comes back sorted by name, so the expected names are sorted too; rows
    // 1 and 2 each get an item named after their VCardUID.
    QStringList names = {c.name(1), c.name(2)};
    names.sort();
    EXPECT_EQ(QDir(c.dir.path()).entryList(QDir::Files), names) << "the additional contact stays out";
    EXPECT_EQ(progress, QStringList({"1/2", "2/2"}));
    // A row's EntryID holds its item's file name, which is how later runs find the item again.
    EXPECT_EQ(c.value("EntryID", 1), c.name(1));
    EXPECT_TRUE(c.value("EntryID", 3).isEmpty());
    EXPECT_TRUE(c.value("VCardUID", 3).isEmpty());

    ContactCard card;
    QString error;
    ASSERT_TRUE(ReadVCard(c.read(c.file(1)), card, error)) << error.toStdString();
    EXPECT_EQ(card.uid, c.value("VCardUID", 1));
    // Every mapped column round-trips unchanged, including the escaped comma, semicolon and line
    // break of row 1.
    for (const QString& column : ContactCardColumns())
        EXPECT_EQ(card.values.value(column), c.value(column.toLatin1().constData(), 1)) << column.toStdString();
    EXPECT_EQ(card.birthday, QDate(1980, 2, 29));
    ASSERT_TRUE(ReadVCard(c.read(c.file(2)), card, error));
    EXPECT_FALSE(card.birthday.isValid()) << "no birthday is no BDAY";

    // A second run with nothing changed on either side must leave the item's file time and the
    // row's stamp as they were, so neither side was written.
    const QDateTime written = QFileInfo(c.file(1)).lastModified();
    const QString stamp = c.value("LastModificationTime", 1);
    progress.clear();
    ASSERT_TRUE(c.sync(&progress));
    EXPECT_EQ(QFileInfo(c.file(1)).lastModified(), written);
    EXPECT_EQ(c.value("LastModificationTime", 1), stamp);
    EXPECT_EQ(progress, QStringList({"1/2", "2/2"})) << "the rows that have their item are done with the items";
    // Still three rows: the run's own items are not taken back as new contacts.
    EXPECT_EQ(c.db.count("SELECT COUNT(*) FROM CONTACTOS"), 3);

    // Row 4 has no item yet, so the third run counts two linked items plus one new row under a
    // single total of 3.
    ASSERT_TRUE(c.db.connection.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (4, 'Nueva')"));
    progress.clear();
    ASSERT_TRUE(c.sync(&progress));
    EXPECT_EQ(progress, QStringList({"1/3", "2/3", "3/3"})) << "the items, then the new rows, under one total";
}

TEST(ContactSync, TheNewerSideWinsAndBirthdaysAreNeverCleared) {
    Contacts c;
    ASSERT_TRUE(c.sync());
    // Saved in the program later: the item follows, keeping the birthday it has.
    ASSERT_TRUE(c.db.connection.execute("UPDATE CONTACTOS SET Movil = '699999999', Nacimiento = NULL, "
                                        "LastModificationTime = '2099-01-01 00:00:00' WHERE ID_CONTACTOS = 1"));
    ASSERT_TRUE(c.sync());
    ContactCard card;
    QString error;
    ASSERT_TRUE(ReadVCard(c.read(c.file(1)), card, error));
    EXPECT_EQ(card.values.value("Movil"), "699999999");
    EXPECT_EQ(card.birthday, QDate(1980, 2, 29));

    // Changed on the other side later still, without a birthday: the row follows, keeping its own.
    ASSERT_TRUE(c.db.connection.execute("UPDATE CONTACTOS SET Nacimiento = '1975-05-05 00:00:00' WHERE ID_CONTACTOS = 1"));
    QByteArray text = c.read(c.file(1));
    text.replace("699999999", "677777777").replace("BDAY:1980-02-29\r\n", "");
    c.write(c.file(1), text, QDateTime(QDate(2099, 6, 1), QTime(0, 0), Qt::UTC));
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(c.value("Movil", 1), "677777777");
    EXPECT_TRUE(c.value("Nacimiento", 1).startsWith("1975-05-05"));
    EXPECT_EQ(c.db.count("SELECT COUNT(*) FROM CONTACTOS"), 3);
}

TEST(ContactSync, NewItemsBecomeMainContactsAndDeletedItemsStayLinked) {
    Contacts c;
    ASSERT_TRUE(c.sync());
    // An item with no UID appears in the folder; the run must take it in as a new main contact
    // whose EntryID is the file name.
    c.write(c.dir.filePath("telefono.vcf"),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Pepe\r\nN:Pérez;Pepe;;;\r\nTEL;TYPE=CELL:611\r\nEND:VCARD\r\n",
            QDateTime::currentDateTimeUtc());
    // The deleted item's name is taken first, so the check below can confirm that row 2 still
    // points at it.
    const QString deleted = c.name(2);
    ASSERT_TRUE(QFile::remove(c.file(2)));
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(c.db.count("SELECT COUNT(*) FROM CONTACTOS WHERE EntryID = 'telefono.vcf' AND ParentID IS NULL "
                         "AND Nombre = 'Pepe' AND Movil = '611' AND Nacimiento IS NULL"), 1);
    EXPECT_EQ(c.value("EntryID", 2), deleted) << "its row keeps the link and is not exported again";
    EXPECT_FALSE(QFileInfo::exists(c.file(2)));
}

TEST(ContactSync, ALostReplyIsFoundByItsNameInsteadOfMadeTwice) {
    Contacts c;
    ASSERT_TRUE(c.sync());
    // Clearing EntryID stands for an item that was written while its link never reached the row;
    // the run must find the file through the name made from VCardUID instead of writing a second
    // one.
    ASSERT_TRUE(c.db.connection.execute("UPDATE CONTACTOS SET EntryID = NULL WHERE ID_CONTACTOS = 1"));
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(QDir(c.dir.path()).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(c.value("EntryID", 1), c.name(1));
    EXPECT_EQ(c.db.count("SELECT COUNT(*) FROM CONTACTOS"), 3);
}

// Two databases, each with its contacts 1 and 2, synchronising into one folder: every
// contact gets an item of its own, and each database takes in the other's.
TEST(ContactSync, TwoDatabasesIntoOneFolderNeverShareAnItem) {
    Contacts first;
    // The second database reuses keys 1 and 2, so items must not be named from row keys alone.
    EventsDatabase second;
    ASSERT_TRUE(second.connection.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Email) VALUES "
                                          "(1, 'Berta Sanz', 'berta@example.com'), (2, 'Carlos Gil', 'carlos@example.com')"));
    // Both stores point at the same folder.
    FolderCalendarStore shared(first.dir.path(), QStringLiteral(".vcf"));
    QString error;
    // First exports its two; the second run exports the second database's two and takes in the
    // first's; the last run takes in the second's two.
    ASSERT_TRUE(first.sync());
    ASSERT_TRUE(brimSyncContactData(second.connection, kDefaultSql, shared, false, {}, error)) << error.toStdString();
    ASSERT_TRUE(first.sync());
    EXPECT_EQ(QDir(first.dir.path()).entryList(QDir::Files).size(), 4);
    for (EventsDatabase* db : {&first.db, &second}) {
        EXPECT_EQ(db->count("SELECT COUNT(*) FROM CONTACTOS WHERE ParentID IS NULL"), 4);
        // Four distinct EntryIDs per database: no two main rows share one item.
        EXPECT_EQ(db->count("SELECT COUNT(DISTINCT EntryID) FROM CONTACTOS WHERE ParentID IS NULL"), 4);
        EXPECT_EQ(db->count("SELECT COUNT(*) FROM CONTACTOS WHERE Nombre IN ('Ana Ruiz', 'Sin cumpleaños', "
                            "'Berta Sanz', 'Carlos Gil')"), 4);
    }
    EXPECT_EQ(first.value("VCardUID", 1), second.connection.scalar(
        "SELECT VCardUID FROM CONTACTOS WHERE EntryID = ?", {first.value("EntryID", 1)}).toString())
        << "the UID travels with the card";
}

// A row synchronised before contacts kept a card UID of their own stays linked to its item,
// which keeps its name.
TEST(ContactSync, AnItemLinkedBeforeItsUidWasKeptStaysItsRows) {
    Contacts c;
    // The old card's UID equals its file name, unlike the names later runs make from VCardUID.
    const QByteArray old = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:plandora-contact-2.vcf\r\nFN:Sin cumpleaños\r\n"
                           "N:;Sin cumpleaños;;;\r\nEMAIL:sin@example.com\r\nEND:VCARD\r\n";
    // The file time is older than the row's stamp, so the row wins and the item is rewritten in
    // place.
    c.write(c.dir.filePath("plandora-contact-2.vcf"), old, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    ASSERT_TRUE(c.db.connection.execute("UPDATE CONTACTOS SET EntryID = 'plandora-contact-2.vcf', Email = 'nuevo@example.com', "
                                        "LastModificationTime = '2024-01-01 00:00:00' WHERE ID_CONTACTOS = 2"));
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(c.value("EntryID", 2), "plandora-contact-2.vcf");
    ContactCard card;
    QString error;
    ASSERT_TRUE(ReadVCard(c.read(c.dir.filePath("plandora-contact-2.vcf")), card, error)) << error.toStdString();
    EXPECT_EQ(card.values.value("Email"), "nuevo@example.com");
    EXPECT_EQ(card.uid, "plandora-contact-2.vcf") << "the item keeps the UID it was made with";
    // Two files: row 1's item and the old one, now rewritten.
    EXPECT_EQ(QDir(c.dir.path()).entryList(QDir::Files).size(), 2) << "and no second item is made";
}

TEST(VCard, RefusesWhatIsNotACardAndReadsFoldedEscapedLines) {
    ContactCard card;
    QString error;
    // Three refusals: a calendar instead of a card, a card with no END, and empty input.
    for (const QByteArray& bad : {QByteArray("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"), QByteArray("BEGIN:VCARD\r\nFN:x\r\n"),
                                  QByteArray("")})
        EXPECT_FALSE(ReadVCard(bad, card, error)) << bad.toStdString();
    // The ORG line carries a group prefix, an escaped comma and a fold (CRLF then a space) that
    // splits it; the ADR has an escaped semicolon and puts the street third and the postal code
    // sixth; NOTE has an escaped line break; X-OTRO is not mapped.
    ASSERT_TRUE(ReadVCard("BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.ORG:Comercial\\, S.\r\n A.;Ventas\r\n"
                          "ADR;TYPE=work:;;Calle 1\\; bajo;Sevilla;;41001;España\r\nNOTE:uno\\ndos\r\nX-OTRO:y\r\nEND:VCARD\r\n",
                          card, error))
        << error.toStdString();
    EXPECT_EQ(card.values.value("NombreComercial"), "Comercial, S.A.");
    EXPECT_EQ(card.values.value("Direccion"), "Calle 1; bajo");
    EXPECT_EQ(card.values.value("CodigoPostal"), "41001");
    // An escaped \n is read back as CRLF, matching how the database stores line breaks.
    EXPECT_EQ(card.values.value("Observaciones"), "uno\r\ndos");
    // Unmapped lines are kept as they came, so they can be written back.
    EXPECT_EQ(card.otherLines, QStringList({"X-OTRO:y"}));
}

struct StructuredNameCase {
    const char* before;   // the card's N
    const char* name;     // Nombre now
    const char* after;    // the N written
};
// Each case writes a card carrying `before` as its N together with `name` as Nombre, reads it
// back, and expects `after` as the N.
constexpr StructuredNameCase kStructuredName[] = {
    {"Soler i Pons;Marta;;Dra.;", "Marta Soler i Pons", "Soler i Pons;Marta;;Dra.;"},        // the name without its title
    {"Soler i Pons;Marta;;Dra.;", "Dra. Marta Soler i Pons", "Soler i Pons;Marta;;Dra.;"},   // and with it
    {"Soler i Pons;Marta;;Dra.;", "Marta Soler i Vidal", "Soler i Vidal;Marta;;Dra.;"},      // the given name stays
    {"Soler i Pons;Marta;;Dra.;", "Anna Maria Soler i Pons", "Soler i Pons;Anna Maria;;Dra.;"},   // the family name stays
    {"Soler i Pons;Marta;;Dra.;", "Dr. Joan Vidal", ";Dr. Joan Vidal;;;"},   // another name: no part of the old one
    {"", "Höfliche Bäckerei Weißgerber", ";Höfliche Bäckerei Weißgerber;;;"},   // a plain name is never split
    {"García;Ana;;;", "", ";;;;"},
};

TEST(VCard, TheStructuredNameStaysWhileTheNameIsItsAndKeepsWhatItStillSays) {
    for (const StructuredNameCase& c : kStructuredName) {
        ContactCard card;
        card.structuredName = QString::fromUtf8(c.before);
        card.values.insert("Nombre", QString::fromUtf8(c.name));
        ContactCard read;
        QString error;
        ASSERT_TRUE(ReadVCard(WriteVCard(card, "x"), read, error)) << error.toStdString();
        EXPECT_EQ(read.structuredName, QString::fromUtf8(c.after)) << c.before << " / " << c.name;
    }
}

// The database of this computer cannot grow (a full disk, as SQLite meets it): the run stops
// at the first card it cannot keep and says so as this computer's failure.
TEST(ContactSync, ADatabaseThatCannotGrowIsSaidAsThisComputersFailure) {
    Contacts c;
    // Three cards with 40000-byte notes need more pages than the database has free.
    const QByteArray notes(40000, 'x');
    for (int i = 0; i < 3; ++i)
        c.write(c.dir.filePath(QStringLiteral("tarjeta-%1.vcf").arg(i)),
                "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:tarjeta-" + QByteArray::number(i) + "\r\nFN:Tarjeta\r\nNOTE:" + notes +
                    "\r\nEND:VCARD\r\n",
                QDateTime::currentDateTime());
    // Capping max_page_count at the current page_count makes any write that needs a new page fail,
    // as SQLite does on a full disk.
    ASSERT_TRUE(c.db.connection.execute(QStringLiteral("PRAGMA max_page_count = %1").arg(c.db.count("PRAGMA page_count"))));
    QString error;
    ContactSyncOutcome outcome;
    EXPECT_FALSE(brimSyncContactData(c.db.connection, kDefaultSql, c.store, false, {}, error, &outcome));
    EXPECT_TRUE(error.startsWith("No se han podido guardar los contactos en este equipo.\n")) << error.toStdString();
    // Nothing received and still three rows: the failing run keeps no card half-stored.
    EXPECT_EQ(outcome.received, 0);
    EXPECT_EQ(c.db.count("SELECT COUNT(*) FROM CONTACTOS"), 3);
}

}  // namespace

namespace {

// A card's field far longer than its column arrives as the column holds it, so the contact
// form can store the contact again.
TEST(ContactSync, ACardsFieldIsHeldToWhatItsColumnHolds) {
    Contacts c;
    ASSERT_TRUE(c.sync());
    // A name of 100003 characters is far past what Nombre holds; the row keeps 50 of them, and the
    // rest of the card still arrives.
    const QString name = QString(100003, u'N');
    c.write(c.dir.filePath("largo.vcf"),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name.toUtf8() + "\r\nTEL;TYPE=CELL:611\r\nEND:VCARD\r\n",
            QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(c.db.count("SELECT COUNT(*) FROM CONTACTOS WHERE EntryID = 'largo.vcf' AND length(Nombre) = 50 "
                         "AND Movil = '611'"), 1);
}

}  // namespace
