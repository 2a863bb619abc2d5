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

const QString kColumns = QStringLiteral("ID_CONTACTOS, VCardUID, Nombre, NombreComercial, Email");
// Bound values a statement takes at most: SQLite's oldest limit is 999.
constexpr qsizetype kBoundAtOnce = 400;

struct Parameter {
    const char* name;
    QString EventContact::*field;
};
constexpr Parameter kParameters[] = {{"X-PLANDORA-UID", &EventContact::uid},
                                     {"X-PLANDORA-COMPANY", &EventContact::company},
                                     {"X-PLANDORA-EMAIL", &EventContact::email}};

EventContact ContactOfRow(const QSqlQuery& row) {
    return {row.value(1).toString().trimmed(), row.value(2).toString().trimmed(), row.value(3).toString().trimmed(),
            row.value(4).toString().trimmed(), {}};
}

// A parameter's value quoted, with what a quoted value cannot hold written as RFC 6868 says.
QByteArray QuotedParameter(const QString& value) {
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

bool SameDetail(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// One statement a slice of `values`, each row handed to `row`.
void ForEachContactWhere(Connection& connection, const QString& condition, const QStringList& values,
                         const std::function<void(const QSqlQuery&)>& row) {
    for (qsizetype from = 0; from < values.size(); from += kBoundAtOnce) {
        const QStringList slice = values.mid(from, kBoundAtOnce);
        QVector<QVariant> bound(slice.cbegin(), slice.cend());
        QStringList marks(slice.size(), QStringLiteral("?"));
        connection.forEachRow(QStringLiteral("SELECT %1 FROM CONTACTOS WHERE %2 IN (%3)").arg(kColumns, condition, marks.join(u',')),
                              bound, row);
    }
}

}  // namespace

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
    for (const qint64 key : QSet<qint64>(keys.cbegin(), keys.cend())) values << QString::number(key);
    ForEachContactWhere(connection, QStringLiteral("ID_CONTACTOS"), values,
                        [&](const QSqlQuery& row) { contacts.insert(row.value(0).toLongLong(), ContactOfRow(row)); });
    return contacts;
}

QByteArray EventContactProperty(const EventContact& contact) {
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
    connection.forEachRow(QStringLiteral("SELECT ID_CONTACTOS FROM CONTACTOS WHERE (VCardUID IS NULL OR VCardUID = '') "
                                         "AND (EntryID IS NULL OR EntryID = '') AND ID_CONTACTOS IN "
                                         "(SELECT ID_CONTACTOS FROM EVENTOS WHERE ID_CONTACTOS IS NOT NULL)"),
                          [&](const QSqlQuery& row) { without.push_back(row.value(0).toLongLong()); });
    if (without.empty()) return true;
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

void LinkEventContacts(const EventStorage& storage, ICalendarContent& content) {
    if (content.contactsToLink.empty()) return;
    // The contacts any of them may name, in one pass: by UID, and by name where no UID is held.
    QStringList uids, names;
    for (const ICalendarContactToLink& link : content.contactsToLink) {
        if (!link.contact.uid.isEmpty()) uids << link.contact.uid;
        if (!link.contact.name.isEmpty()) names << link.contact.name;
    }
    uids.removeDuplicates();
    names.removeDuplicates();
    QHash<QString, qint64> byUid;
    QMultiHash<QString, std::pair<qint64, EventContact>> byName;
    if (Connection* connection = storage.connection()) {
        ForEachContactWhere(*connection, QStringLiteral("VCardUID"), uids,
                            [&](const QSqlQuery& row) { byUid.insert(row.value(1).toString().trimmed(), row.value(0).toLongLong()); });
        ForEachContactWhere(*connection, QStringLiteral("Nombre"), names, [&](const QSqlQuery& row) {
            const EventContact held = ContactOfRow(row);
            byName.insert(held.name, {row.value(0).toLongLong(), held});
        });
    }
    const auto keyOf = [&](const EventContact& named) -> qint64 {
        if (const qint64 key = byUid.value(named.uid); key && !named.uid.isEmpty()) return key;
        if (named.name.isEmpty()) return 0;
        qint64 found = 0;
        int alike = 0;
        for (auto it = byName.constFind(named.name); it != byName.cend() && it.key() == named.name; ++it)
            if (SameDetail(it->second.company, named.company) && SameDetail(it->second.email, named.email)) {
                found = it->first;
                ++alike;
            }
        return alike == 1 ? found : 0;   // two alike: which one is meant cannot be told
    };
    for (const ICalendarContactToLink& link : content.contactsToLink) {
        if (link.event >= content.events.size()) continue;
        ICalendarEvent& read = content.events[link.event];
        if (link.exception >= 0 && size_t(link.exception) >= read.exceptions.size()) continue;
        SchedulerEvent& event = link.exception < 0 ? read.event : read.exceptions[size_t(link.exception)];
        const qint64 key = link.contact.identifies() ? keyOf(link.contact) : 0;
        const QVariant linked = key ? QVariant(key) : QVariant(QMetaType::fromType<qlonglong>());
        storage.SetCustomValue(event, kEventContactField, linked);
        // A series' deleted occurrences go with it.
        if (link.exception < 0)
            for (SchedulerEvent& occurrence : read.exceptions)
                if (occurrence.HasOption(EventOption::DeletedOccurrence)) storage.SetCustomValue(occurrence, kEventContactField, linked);
        if (!key) {
            const QString caption = event.Caption().simplified();
            content.contactsNotHeld << QStringLiteral("%1: %2").arg(caption.isEmpty() ? read.uid : caption, link.contact.shown());
        }
    }
    content.contactsToLink.clear();
}
