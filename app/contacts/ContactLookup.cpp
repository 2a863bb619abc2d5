#include "contacts/ContactLookup.h"

#include "platform/data/BackgroundSession.h"
#include "platform/data/KeyRangeScan.h"
#include "platform/data/Connection.h"
#include "platform/data/SearchFolding.h"
#include "platform/data/SqliteFunctions.h"

#include <QCollator>
#include <QEventLoop>
#include <QPointer>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Main contacts are most of the table: they are read in the table's own order ("+" keeps the
// index on ParentID out), not sought one by one through that index.
QString Scope(ContactLookup::Among among) {
    return among == ContactLookup::Among::MainContacts ? QStringLiteral(" AND +ParentID IS NULL") : QString();
}

const QString kSelectContacts =
    QStringLiteral("SELECT ID_CONTACTOS, Nombre, Email, NombreComercial, Ciudad, Telefono FROM CONTACTOS WHERE ");

FoundContact ContactOfRow(const QSqlQuery& row) {
    return {row.value(0), row.value(1).toString(), row.value(2).toString(), row.value(3).toString(),
            row.value(4).toString(), row.value(5).toString()};
}

// The query of the contacts asked for among those meeting `range` (all for an empty one),
// with the values it binds.
struct HoldingQuery {
    QString sql;
    QVector<QVariant> values;
};

HoldingQuery Holding(SqlDialect dialect, ContactLookup::Among among, ContactLookup::Matching matching,
                     const ContactLookup::Asking& asking, const QString& range = QString()) {
    const QString pattern = u'%' + asking.text + u'%';
    QVector<QVariant> values{pattern};
    QString where = searchedText(dialect, QStringLiteral("Nombre")) + QStringLiteral(" LIKE ?");
    if (matching == ContactLookup::Matching::NameOrEmail) {
        where = QLatin1Char('(') + where + QStringLiteral(" OR ") + searchedText(dialect, QStringLiteral("Email")) +
                QStringLiteral(" LIKE ?)");
        values << pattern;
    }
    if (!range.isEmpty()) where += QStringLiteral(" AND ") + range;
    where += Scope(among);
    const QString name = orderByText(dialect, QStringLiteral("Nombre"));
    if (asking.byName && !asking.from.isEmpty()) {
        where += QStringLiteral(" AND ") + name + QStringLiteral(" >= ?");
        values << asking.from;
    }
    if (asking.byName) where += QStringLiteral(" ORDER BY ") + name;
    return {firstRowsOf(dialect, kSelectContacts + where, ContactLookup::kListed), values};
}

// The contacts the query finds, in its order; false when the database could not be asked.
bool Find(Connection& db, const HoldingQuery& query, std::vector<FoundContact>& found) {
    found.clear();
    return db.forEachRow(query.sql, query.values, [&found](const QSqlQuery& row) { found.push_back(ContactOfRow(row)); });
}

void SortByName(std::vector<FoundContact>& found) {
    QCollator byName(collationLocale());
    std::sort(found.begin(), found.end(),
              [&byName](const FoundContact& a, const FoundContact& b) { return byName.compare(a.name, b.name) < 0; });
}

// Whether every contact holding `text` holds `within` too, as LIKE compares them: the
// folded text holds the folded `within`, and neither has a wildcard.
bool Narrows(const QString& text, const QString& within) {
    const auto wild = [](const QString& t) { return t.contains(u'%') || t.contains(u'_'); };
    return !wild(text) && !wild(within) &&
           searchFoldedCodePoints(text).find(searchFoldedCodePoints(within)) != std::u32string::npos;
}

}  // namespace

ContactLookup::ContactLookup(Connection* connection, Among among, Matching matching, QObject* parent)
    : QObject(parent), connection_(connection), among_(among), matching_(matching),
      dialect_(connection ? connection->dialect() : SqlDialect::Sqlite), scan_(std::make_unique<KeyRangeScan>(connection)) {}

// A scan still running is interrupted and its contacts go nowhere.
ContactLookup::~ContactLookup() = default;

void ContactLookup::LookUp(const QString& text) { Ask({text, text.isEmpty(), QString()}); }

void ContactLookup::ListFrom(const QString& from) { Ask({QString(), true, from}); }

void ContactLookup::Ask(const Asking& asking) {
    constexpr qint64 kTypingPauseMs = 2000;
    if (sinceAsked_.isValid() && sinceAsked_.elapsed() > kTypingPauseMs) whole_.reset();
    sinceAsked_.start();
    asked_ = asking;
    waiting_ = true;
    if (AnswerFromWhole()) return;
    // Its contacts will hold these.
    if (scanning_ && !asking.byName && !scanned_.byName && Narrows(asking.text, scanned_.text)) return;
    if (scanning_ && asking == scanned_) return;
    Scan(asking);
}

void ContactLookup::Scan(const Asking& asking) {
    scanned_ = asking;
    scanning_ = true;
    const auto part = [dialect = dialect_, among = among_, matching = matching_, asking](Connection* session,
                                                                                          const QString& range) -> std::any {
        std::vector<FoundContact> found;
        if (session && Find(*session, Holding(dialect, among, matching, asking, range), found)) return found;
        return {};
    };
    // The first contacts of the table's order (or by name), as one scan would find them, whichever
    // range they are in.
    scan_->Run(QStringLiteral("ID_CONTACTOS"), QStringLiteral("ID_CONTACTOS"), QStringLiteral("SELECT ID_CONTACTOS FROM CONTACTOS"),
               part, [this, asking](const std::vector<std::any>& parts) {
                   std::vector<FoundContact> found;
                   for (const std::any& range : parts) {
                       if (!range.has_value()) return Deliver(asking, {}, false);
                       for (const FoundContact& contact : std::any_cast<const std::vector<FoundContact>&>(range))
                           if (asking.byName || found.size() < size_t(kListed)) found.push_back(contact);
                   }
                   if (asking.byName) {
                       SortByName(found);
                       if (found.size() > size_t(kListed)) found.resize(size_t(kListed));
                   }
                   Deliver(asking, found, true);
               });
}

void ContactLookup::Deliver(const Asking& asking, const std::vector<FoundContact>& contacts, bool looked) {
    if (!scanning_ || !(asking == scanned_)) return;   // a later scan replaced it
    scanning_ = false;
    std::vector<FoundContact> found;
    if (looked) found = contacts;
    else if (connection_ && connection_->isOpen()) looked = Find(*connection_, Holding(dialect_, among_, matching_, asking), found);
    SortByName(found);
    // Every contact holding the text, or every contact listed from the first by name.
    if (looked && found.size() < size_t(kListed) && asking.from.isEmpty()) whole_ = Whole{asking.text, found};
    if (!waiting_) return;
    if (asking == asked_) {
        waiting_ = false;
        return emit Found(asking.text, found);
    }
    if (!AnswerFromWhole()) Scan(asked_);   // a longer text was typed meanwhile
}

// The contacts of the text asked for, handed over from the event loop as a scan's are.
bool ContactLookup::AnswerFromWhole() {
    if (!whole_ || !Narrows(asked_.text, whole_->text)) return false;
    const std::u32string folded = searchFoldedCodePoints(asked_.text);
    const auto holds = [&folded](const QString& value) {
        return searchFoldedCodePoints(value).find(folded) != std::u32string::npos;
    };
    std::vector<FoundContact> found;
    for (const FoundContact& contact : whole_->contacts)
        if (holds(contact.name) || (matching_ == Matching::NameOrEmail && holds(contact.email))) found.push_back(contact);
    if (asked_.byName && !asked_.from.isEmpty()) {
        QCollator byName(collationLocale());
        std::erase_if(found, [&](const FoundContact& contact) { return byName.compare(contact.name, asked_.from) < 0; });
    }
    QMetaObject::invokeMethod(this, [this, asking = asked_, found] {
        if (!(asking == asked_) || !waiting_) return;
        waiting_ = false;
        emit Found(asking.text, found);
    }, Qt::QueuedConnection);
    return true;
}

QString ContactLookup::NameOf(const QVariant& key) const {
    if (!connection_ || key.isNull() || !key.isValid() || key.toString().isEmpty()) return QString();
    return connection_
        ->scalar(QStringLiteral("SELECT Nombre FROM CONTACTOS WHERE ID_CONTACTOS = ?") + Scope(among_), {key})
        .toString();
}

FoundContact ContactLookup::ContactOf(const QVariant& key) const {
    FoundContact contact;
    if (!connection_ || key.isNull() || !key.isValid()) return contact;
    connection_->forEachRow(kSelectContacts + QStringLiteral("ID_CONTACTOS = ?") + Scope(among_), {key},
                            [&contact](const QSqlQuery& row) { contact = ContactOfRow(row); });
    return contact;
}

// The table is read on a session of its own while the window waits painting, the user's keys
// and clicks held back until the answer: a window closing on a typed name stores its contact.
std::vector<QVariant> ContactLookup::KeysOfName(const QString& name) const {
    const QString wanted = name.trimmed();
    if (!connection_ || wanted.isEmpty()) return {};
    const QString sql = QStringLiteral("SELECT ID_CONTACTOS, Nombre FROM CONTACTOS WHERE ") +
                        searchedText(dialect_, QStringLiteral("Nombre")) + QStringLiteral(" LIKE ?") + Scope(among_);
    const auto keyIn = [sql, wanted](Connection& db) {
        std::vector<QVariant> keys;
        db.forEachRow(sql, {QString(u'%' + wanted + u'%')}, [&](const QSqlQuery& row) {
            if (keys.size() < 2 && row.value(1).toString().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
                keys.push_back(row.value(0));
        });
        return keys;
    };
    if (!namedBy_) namedBy_ = std::make_unique<BackgroundSession>(connection_);
    // Shared with the answer, which may come after this returns (the program quitting ends the wait).
    struct Answer {
        bool given = false;
        std::optional<std::vector<QVariant>> keys;   // none when no session of its own opens
    };
    const auto answer = std::make_shared<Answer>();
    QEventLoop waiting;
    namedBy_->Run([answer, loop = QPointer<QEventLoop>(&waiting), keyIn](Connection* session) -> std::function<void()> {
        std::optional<std::vector<QVariant>> keys;
        if (session) keys = keyIn(*session);
        return [answer, loop, keys] {
            *answer = {true, keys};
            if (loop) loop->quit();
        };
    });
    if (!answer->given) waiting.exec(QEventLoop::ExcludeUserInputEvents);
    if (answer->keys) return *answer->keys;
    return keyIn(*connection_);   // no session of its own opens (a database in memory)
}
