/*
 * Links the contacts named by calendar events to rows of CONTACTOS, and writes a contact out as
 * one property line. For writing, EventContactsOf reads rows by key and EventContactProperty turns
 * them into quoted X-PLANDORA- parameters. For reading, SetEventContactParameter fills a contact
 * from those same parameters. EventContactDirectory then gathers candidate rows through Hold into
 * fingerprint tables, either only the rows named or the whole table once. Link looks each contact
 * up, reads the row back, checks it with SameContact and sets the event's contact column.
 * KeepEventContactUids gives a UID to any contact that events use and that has none.
 */
#include "platform/pim/ICalendarContact.h"

#include "platform/data/Connection.h"
#include "platform/data/DataText.h"
#include "platform/pim/ICalendar.h"
#include "platform/scheduler/EventStorage.h"

#include <QSet>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

namespace {

// ContactOfRow and Hold read by index in this order: 0 key, 1 VCardUID, 2 name, 3 trade name, 4
// email.
const QString kColumns = QStringLiteral("ID_CONTACTOS, VCardUID, Nombre, NombreComercial, Email");
// Bound values a statement takes at most: SQLite's oldest limit is 999.
constexpr qsizetype kBoundAtOnce = 400;

// Shared by writing and reading, so both sides use the same three parameter names for the same
// fields.
struct Parameter {
    const char* name;
    QString EventContact::*field;
};
constexpr Parameter kParameters[] = {{"X-PLANDORA-UID", &EventContact::uid},
                                     {"X-PLANDORA-COMPANY", &EventContact::company},
                                     {"X-PLANDORA-EMAIL", &EventContact::email}};

// Trimmed, as SetEventContactParameter trims the file's values, so stray spaces in the database do
// not break a match.
EventContact ContactOfRow(const QSqlQuery& row) {
    return {row.value(1).toString().trimmed(), row.value(2).toString().trimmed(), row.value(3).toString().trimmed(),
            row.value(4).toString().trimmed(), {}};
}

// A parameter's value quoted, with what a quoted value cannot hold written as RFC 6868 says.
QByteArray QuotedParameter(const QString& value) {
    // Each byte of the UTF-8 is looked at; multibyte characters pass through untouched. For
    // example, a"b^c is written "a^'b^^c", and a CR LF line break becomes a single ^n.
    QByteArray out = "\"";
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '^': out += "^^"; break;
        case '"': out += "^'"; break;
        case '\n': out += "^n"; break;
        case '\r': break;
        default: out += c;
        }
    }
    return out + '"';
}

// One statement a slice of `values`, each row handed to `row`.
void ForEachContactWhere(Connection& connection, const QString& condition, const QStringList& values,
                         const std::function<void(const QSqlQuery&)>& row) {
    // For example, 1000 values take three statements of 400, 400 and 200.
    for (qsizetype from = 0; from < values.size(); from += kBoundAtOnce) {
        const QStringList slice = values.mid(from, kBoundAtOnce);
        QVector<QVariant> bound(slice.cbegin(), slice.cend());
        QStringList marks(slice.size(), QStringLiteral("?"));
        connection.forEachRow(QStringLiteral("SELECT %1 FROM CONTACTOS WHERE %2 IN (%3)").arg(kColumns, condition, marks.join(u',')),
                              bound, row);
    }
}

}  // namespace

// Name and company, joined by a comma, come first. Without either, the UID is shown, and without
// that the key the contact had in the other database.
QString EventContact::shown() const {
    QStringList parts;
    for (const QString& part : {name, company})
        if (!part.isEmpty()) parts << part;
    if (!parts.isEmpty()) return parts.join(QStringLiteral(", "));
    if (!uid.isEmpty()) return uid;
    return DataText(QStringLiteral("contacto n.º %1 de otra base de datos")).arg(foreignKey);
}

QHash<qint64, EventContact> EventContactsOf(Connection& connection, const QList<qint64>& keys) {
    QHash<qint64, EventContact> contacts;
    QStringList values;
    // Duplicate keys are dropped before binding. A key with no row is simply absent from the
    // result.
    for (const qint64 key : QSet<qint64>(keys.cbegin(), keys.cend())) values << QString::number(key);
    ForEachContactWhere(connection, QStringLiteral("ID_CONTACTOS"), values,
                        [&](const QSqlQuery& row) { contacts.insert(row.value(0).toLongLong(), ContactOfRow(row)); });
    return contacts;
}

QByteArray EventContactProperty(const EventContact& contact) {
    // One parameter for each non-empty field. A contact with only a UID "u1" and an email "a@b"
    // gives the property name followed by ;X-PLANDORA-UID="u1";X-PLANDORA-EMAIL="a@b".
    QByteArray line = kEventContactProperty.toLatin1();
    for (const Parameter& parameter : kParameters)
        if (const QString& value = contact.*parameter.field; !value.isEmpty())
            line += ';' + QByteArray(parameter.name) + '=' + QuotedParameter(value);
    return line;
}

void SetEventContactParameter(EventContact& contact, const QString& name, const QString& value) {
    for (const Parameter& parameter : kParameters)
        if (name.compare(QLatin1String(parameter.name), Qt::CaseInsensitive) == 0) contact.*parameter.field = value.trimmed();
}

bool KeepEventContactUids(Connection& connection, QString& error) {
    std::vector<qint64> without;
    // Only contacts that some event refers to, and that have neither a VCardUID nor an EntryID,
    // are given one.
    connection.forEachRow(QStringLiteral("SELECT ID_CONTACTOS FROM CONTACTOS WHERE (VCardUID IS NULL OR VCardUID = '') "
                                         "AND (EntryID IS NULL OR EntryID = '') AND ID_CONTACTOS IN "
                                         "(SELECT ID_CONTACTOS FROM EVENTOS WHERE ID_CONTACTOS IS NOT NULL)"),
                          [&](const QSqlQuery& row) { without.push_back(row.value(0).toLongLong()); });
    // Nothing to give: no transaction is opened.
    if (without.empty()) return true;
    // All the updates go in one transaction, and the first failure's database text ends up in
    // `error`.
    return connection.transact(
        [&](QString& failure) {
            for (const qint64 key : without)
                if (!connection.execute(QStringLiteral("UPDATE CONTACTOS SET VCardUID = ? WHERE ID_CONTACTOS = ?"),
                                        {QStringLiteral("plandora-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)), key})) {
                    failure = connection.lastError();
                    return false;
                }
            return true;
        },
        error);
}

namespace {

// 64 bits: two identities among a million contacts share one about once in ten million runs,
// and a contact found is read back before an event is linked to it.
quint64 Fingerprint(const QString& text) { return quint64(qHash(text, size_t(0x5eed))); }

quint64 DetailsFingerprint(const EventContact& contact) {
    // The name must match exactly, while company and email ignore case: "ACME" and "acme" give one
    // fingerprint.
    return Fingerprint(contact.name + QChar(0x1f) + contact.company.toCaseFolded() + QChar(0x1f) +
                       contact.email.toCaseFolded());
}

}  // namespace

void EventContactDirectory::Hold(const QSqlQuery& row) {
    const qint64 key = row.value(0).toLongLong();
    const EventContact held = ContactOfRow(row);
    // For one UID fingerprint, the last row held wins.
    if (!held.uid.isEmpty()) byUid_.insert(Fingerprint(held.uid), key);
    // A row without a name is found only by its UID.
    if (held.name.isEmpty()) return;
    Alike& alike = byDetails_[DetailsFingerprint(held)];
    // Two different keys with the same details mark the entry ambiguous, and KeyOf then finds
    // neither. For example, rows 5 and 9 with the same name, company and email both give 0. The
    // same row held twice does not count as two.
    alike.several = alike.several || (alike.key != 0 && alike.key != key);
    alike.key = key;
}

void EventContactDirectory::ReadNamedBy(const ICalendarContent& content) {
    // Without a connection, nothing is read and every lookup finds 0.
    if (!connection_) return;
    // By UID, and by name where no UID is held; a slice of them a statement.
    QVector<std::pair<QLatin1String, QString>> named;   // column, value
    QSet<QString> uids, names;
    for (const ICalendarContactToLink& link : content.contactsToLink) {
        if (!link.contact.uid.isEmpty() && !uids.contains(link.contact.uid)) {
            uids.insert(link.contact.uid);
            named.push_back({QLatin1String("VCardUID"), link.contact.uid});
        }
        if (!link.contact.name.isEmpty() && !names.contains(link.contact.name)) {
            names.insert(link.contact.name);
            named.push_back({QLatin1String("Nombre"), link.contact.name});
        }
    }
    // Each slice of at most 400 values is one statement, VCardUID IN (...) OR Nombre IN (...). The
    // values are bound column by column, in the same order as the conditions, so every mark meets
    // its value.
    for (qsizetype from = 0; from < named.size(); from += kBoundAtOnce) {
        QStringList conditions;
        QVector<QVariant> bound;
        for (const QLatin1String column : {QLatin1String("VCardUID"), QLatin1String("Nombre")}) {
            QStringList marks;
            for (qsizetype i = from; i < std::min(named.size(), from + kBoundAtOnce); ++i)
                if (named[i].first == column) {
                    marks << QStringLiteral("?");
                    bound << named[i].second;
                }
            if (!marks.isEmpty()) conditions << QStringLiteral("%1 IN (%2)").arg(column, marks.join(u','));
        }
        connection_->forEachRow(QStringLiteral("SELECT %1 FROM CONTACTOS WHERE %2").arg(kColumns, conditions.join(QStringLiteral(" OR "))),
                                bound, [&](const QSqlQuery& row) { Hold(row); });
    }
}

void EventContactDirectory::ReadEveryOnce() {
    // The whole table is read only once for the directory's life, however many texts link through
    // it.
    if (readEvery_ || !connection_) return;
    readEvery_ = true;
    connection_->forEachRow(QStringLiteral("SELECT %1 FROM CONTACTOS").arg(kColumns), [&](const QSqlQuery& row) { Hold(row); });
}

qint64 EventContactDirectory::KeyOf(const EventContact& named) const {
    // A UID not held falls through to a lookup by name, company and email.
    if (!named.uid.isEmpty())
        if (const qint64 key = byUid_.value(Fingerprint(named.uid))) return key;
    if (named.name.isEmpty()) return 0;
    const Alike alike = byDetails_.value(DetailsFingerprint(named));
    return alike.several ? 0 : alike.key;
}

// Whether the contact held here is the one named: what a fingerprint found is read back, so that
// two identities sharing a fingerprint never link an event to the wrong contact.
bool SameContact(const EventContact& held, const EventContact& named) {
    if (!named.uid.isEmpty() && held.uid == named.uid) return true;
    return !named.name.isEmpty() && held.name == named.name &&
           held.company.toCaseFolded() == named.company.toCaseFolded() &&
           held.email.toCaseFolded() == named.email.toCaseFolded();
}

void EventContactDirectory::Link(const EventStorage& storage, ICalendarContent& content) {
    if (content.contactsToLink.empty()) return;
    // With Texts::One, only the rows the content names are read; otherwise the whole table is read
    // once.
    if (texts_ == Texts::One) ReadNamedBy(content);
    else ReadEveryOnce();
    std::vector<qint64> keys;
    for (const ICalendarContactToLink& link : content.contactsToLink)
        keys.push_back(link.contact.identifies() ? KeyOf(link.contact) : 0);
    const QHash<qint64, EventContact> held =
        connection_ ? EventContactsOf(*connection_, QList<qint64>(keys.cbegin(), keys.cend())) : QHash<qint64, EventContact>();
    for (size_t i = 0; i < content.contactsToLink.size(); ++i) {
        const ICalendarContactToLink& link = content.contactsToLink[i];
        // A link pointing past the events or exceptions read is skipped.
        if (link.event >= content.events.size()) continue;
        ICalendarEvent& read = content.events[link.event];
        if (link.exception >= 0 && size_t(link.exception) >= read.exceptions.size()) continue;
        SchedulerEvent& event = link.exception < 0 ? read.event : read.exceptions[size_t(link.exception)];
        const auto found = held.constFind(keys[i]);
        // A key is kept only if its row exists and truly matches. A fingerprint shared by two
        // identities therefore links nothing rather than the wrong contact.
        const qint64 key = keys[i] && found != held.cend() && SameContact(*found, link.contact) ? keys[i] : 0;
        // A null of the key's type is stored for no contact, not left unset.
        const QVariant linked = key ? QVariant(key) : QVariant(QMetaType::fromType<qlonglong>());
        storage.SetCustomValue(event, kEventContactField, linked);
        // A series' deleted occurrences go with it.
        if (link.exception < 0)
            for (SchedulerEvent& occurrence : read.exceptions)
                if (occurrence.HasOption(EventOption::DeletedOccurrence)) storage.SetCustomValue(occurrence, kEventContactField, linked);
        if (!key) {
            const QString caption = event.Caption().simplified();
            // Reported by subject, or by UID when the subject is blank.
            content.contactsNotHeld << QStringLiteral("%1: %2").arg(caption.isEmpty() ? read.uid : caption, link.contact.shown());
        }
    }
    // Emptied, so that calling Link again returns at once.
    content.contactsToLink.clear();
}
