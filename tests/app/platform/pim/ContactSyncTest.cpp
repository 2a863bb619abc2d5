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
    Contacts() : store(dir.path(), QStringLiteral(".vcf")) {
        EXPECT_TRUE(db.connection.execute(
            "INSERT INTO CONTACTOS (ID_CONTACTOS, NombreComercial, Nombre, Direccion, Ciudad, Provincia, CodigoPostal, "
            "Pais, Telefono, Movil, Fax, Email, Web, NIF, Conyuge, Cargo, Observaciones, Nacimiento, LastModificationTime) "
            "VALUES (1, 'Talleres Ruiz, S.L.', 'Ana Ruiz', 'C/ Mayor; 5', 'Madrid', 'Madrid', '28013', 'España', "
            "'910000001', '600000001', '910000002', 'ana@ruiz.es', 'https://ruiz.es', 'B12345678', 'Luis', 'Gerente', "
            "'Primera línea\r\nSegunda', '1980-02-29 00:00:00', '2024-03-01 10:00:00')"));
        EXPECT_TRUE(db.connection.execute(
            "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Email) VALUES (2, 'Sin cumpleaños', 'sin@example.com')"));
        EXPECT_TRUE(db.connection.execute(
            "INSERT INTO CONTACTOS (ID_CONTACTOS, ParentID, Nombre) VALUES (3, 1, 'Adicional de Ruiz')"));
    }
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
    QString value(const char* column, int id) {
        return db.connection.scalar(QStringLiteral("SELECT %1 FROM CONTACTOS WHERE ID_CONTACTOS = ?").arg(column), {id})
            .toString();
    }
    QString file(int id) { return dir.filePath(QStringLiteral("plandora-contact-%1.vcf").arg(id)); }
    QByteArray read(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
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
    EXPECT_EQ(QDir(c.dir.path()).entryList(QDir::Files), QStringList({"plandora-contact-1.vcf", "plandora-contact-2.vcf"}))
        << "the additional contact stays out";
    EXPECT_EQ(progress, QStringList({"1/2", "2/2"}));
    EXPECT_EQ(c.value("EntryID", 1), "plandora-contact-1.vcf");
    EXPECT_TRUE(c.value("EntryID", 3).isEmpty());

    ContactCard card;
    QString error;
    ASSERT_TRUE(ReadVCard(c.read(c.file(1)), card, error)) << error.toStdString();
    for (const QString& column : ContactCardColumns())
        EXPECT_EQ(card.values.value(column), c.value(column.toLatin1().constData(), 1)) << column.toStdString();
    EXPECT_EQ(card.birthday, QDate(1980, 2, 29));
    ASSERT_TRUE(ReadVCard(c.read(c.file(2)), card, error));
    EXPECT_FALSE(card.birthday.isValid()) << "no birthday is no BDAY";

    const QDateTime written = QFileInfo(c.file(1)).lastModified();
    const QString stamp = c.value("LastModificationTime", 1);
    progress.clear();
    ASSERT_TRUE(c.sync(&progress));
    EXPECT_EQ(QFileInfo(c.file(1)).lastModified(), written);
    EXPECT_EQ(c.value("LastModificationTime", 1), stamp);
    EXPECT_EQ(progress, QStringList({"1/2", "2/2", "1/2", "2/2"})) << "items, then rows";
    EXPECT_EQ(c.db.count("SELECT COUNT(*) FROM CONTACTOS"), 3);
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
    c.write(c.dir.filePath("telefono.vcf"),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Pepe\r\nN:Pérez;Pepe;;;\r\nTEL;TYPE=CELL:611\r\nEND:VCARD\r\n",
            QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(QFile::remove(c.file(2)));
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(c.db.count("SELECT COUNT(*) FROM CONTACTOS WHERE EntryID = 'telefono.vcf' AND ParentID IS NULL "
                         "AND Nombre = 'Pepe' AND Movil = '611' AND Nacimiento IS NULL"), 1);
    EXPECT_EQ(c.value("EntryID", 2), "plandora-contact-2.vcf") << "its row keeps the link and is not exported again";
    EXPECT_FALSE(QFileInfo::exists(c.file(2)));
}

TEST(ContactSync, ALostReplyIsFoundByItsNameInsteadOfMadeTwice) {
    Contacts c;
    ASSERT_TRUE(c.sync());
    ASSERT_TRUE(c.db.connection.execute("UPDATE CONTACTOS SET EntryID = NULL WHERE ID_CONTACTOS = 1"));
    ASSERT_TRUE(c.sync());
    EXPECT_EQ(QDir(c.dir.path()).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(c.value("EntryID", 1), "plandora-contact-1.vcf");
    EXPECT_EQ(c.db.count("SELECT COUNT(*) FROM CONTACTOS"), 3);
}

TEST(VCard, RefusesWhatIsNotACardAndReadsFoldedEscapedLines) {
    ContactCard card;
    QString error;
    for (const QByteArray& bad : {QByteArray("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"), QByteArray("BEGIN:VCARD\r\nFN:x\r\n"),
                                  QByteArray("")})
        EXPECT_FALSE(ReadVCard(bad, card, error)) << bad.toStdString();
    ASSERT_TRUE(ReadVCard("BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.ORG:Comercial\\, S.\r\n A.;Ventas\r\n"
                          "ADR;TYPE=work:;;Calle 1\\; bajo;Sevilla;;41001;España\r\nNOTE:uno\\ndos\r\nX-OTRO:y\r\nEND:VCARD\r\n",
                          card, error))
        << error.toStdString();
    EXPECT_EQ(card.values.value("NombreComercial"), "Comercial, S.A.");
    EXPECT_EQ(card.values.value("Direccion"), "Calle 1; bajo");
    EXPECT_EQ(card.values.value("CodigoPostal"), "41001");
    EXPECT_EQ(card.values.value("Observaciones"), "uno\r\ndos");
    EXPECT_EQ(card.otherLines, QStringList({"X-OTRO:y"}));
}

}  // namespace
