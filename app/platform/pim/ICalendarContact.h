#pragma once
// The contact an event is planned with, as it crosses to another database. Its key there names
// another contact or none, so it travels as what identifies it anywhere: the UID its card
// carries (VCardUID, as the contacts' synchronisation writes it), its name, company and
// e-mail, in one property of the event:
//   X-PLANDORA-CONTACT;X-PLANDORA-UID="…";X-PLANDORA-COMPANY="…";X-PLANDORA-EMAIL="…":name
// Arriving, it links the event to the contact of this database holding that UID, else to the
// only one of that name, company and e-mail; otherwise the event is stored without a contact
// and named. A key of another database (X-PLANDORA-ID_CONTACTOS, as files written before
// carry it) names nobody here: such an event is stored without a contact and named too.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class Connection;
class QSqlQuery;
class EventStorage;
struct ICalendarContent;

struct EventContact {
    QString uid;
    QString name;
    QString company;
    QString email;
    QString foreignKey;   // only a key of the database that wrote it: identifies nobody

    bool identifies() const { return !uid.isEmpty() || !name.isEmpty() || !company.isEmpty(); }
    // As the summary names it.
    QString shown() const;
};

inline const QString kEventContactProperty = QStringLiteral("X-PLANDORA-CONTACT");
inline const QString kEventContactField = QStringLiteral("ID_CONTACTOS");

// The identities of the contacts of `keys`, read in one pass; a key no contact has is absent.
QHash<qint64, EventContact> EventContactsOf(Connection& connection, const QList<qint64>& keys);

// The property's name and parameters as the writer writes them; its value is the contact's name.
QByteArray EventContactProperty(const EventContact& contact);
// A parameter's value of the property, as its reader (libical) gives it back decoded.
void SetEventContactParameter(EventContact& contact, const QString& name, const QString& value);

// Every contact an event is planned with that has neither a UID nor an item in an address
// book gets a UID ("plandora-" and a random UUID), in one transaction, so the next file or
// calendar written carries it. False, with the reason in `error`, when they cannot be kept.
bool KeepEventContactUids(Connection& connection, QString& error);

// This database's contacts as events read from elsewhere name them. Neither VCardUID nor
// Nombre is indexed, so each statement looking for them is a scan of every contact: a text
// read alone (a file) has what its events name read in one statement (up to some hundreds of
// names; one more for each further hundreds); a run of many texts (a synchronisation) reads
// every contact's identity in one scan the first time an event names one and holds it for the
// rest of the run, however many items it reads. Only a fingerprint of each identity is held,
// so a million contacts take a few tens of megabytes; the contacts found are read back by their
// keys, in one statement a text, and linked only where they are the ones named.
class EventContactDirectory {
public:
    enum class Texts { One, Many };
    EventContactDirectory(Connection* connection, Texts texts) : connection_(connection), texts_(texts) {}

    // The events read (content.contactsToLink) linked to this database's contacts; those
    // planned with a contact it does not hold are stored without one and named in
    // content.contactsNotHeld.
    void Link(const EventStorage& storage, ICalendarContent& content);

private:
    struct Alike {
        qint64 key = 0;
        bool several = false;   // two alike: which one is meant cannot be told
    };
    void ReadNamedBy(const ICalendarContent& content);
    void ReadEveryOnce();
    void Hold(const QSqlQuery& row);
    qint64 KeyOf(const EventContact& named) const;

    Connection* connection_;
    Texts texts_;
    bool readEvery_ = false;
    QHash<quint64, qint64> byUid_;
    QHash<quint64, Alike> byDetails_;   // name, company and e-mail
};
