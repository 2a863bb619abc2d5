#pragma once
// A contact as vCard 3.0 text (RFC 2426), read and written by the program itself:
// folded lines, escaped values, UTF-8. Only the properties the contact table carries
// are mapped; the other lines of a card read from elsewhere are kept and written back,
// so updating a card loses nothing the program does not show.
#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

// Input larger than this is refused before it is read.
constexpr qsizetype kMaxVCardBytes = 1024 * 1024;

struct ContactCard {
    // CONTACTOS columns: NombreComercial, Nombre, Direccion, CodigoPostal, Ciudad, Provincia,
    // NIF, Telefono, Movil, Fax, Web, Email, Pais, Observaciones, Cargo, Conyuge.
    QHash<QString, QString> values;
    QDate birthday;            // invalid: the card has no BDAY
    QString uid;               // the card's UID; empty when it has none
    // N as read (escaped: family;given;additional;prefix;suffix): written back while the
    // name it spells is still Nombre, so parts a plain name cannot tell stay as they were.
    QString structuredName;
    QStringList otherLines;    // unfolded lines of properties not mapped here
    QStringList notTaken;      // mapped values that could not be read, each with its reason
};

const QStringList& ContactCardColumns();

// FN is Nombre (or NombreComercial); N holds Nombre whole as the given name, unless the
// card's own N still spells it. NombreComercial is ORG.
QByteArray WriteVCard(const ContactCard& card, const QString& uid);
// False, with the reason in `error` and `card` untouched, when `text` is not a vCard.
// UTF-16 with a byte-order mark is read as well as UTF-8.
bool ReadVCard(const QByteArray& text, ContactCard& card, QString& error);
