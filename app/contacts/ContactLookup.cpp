#include "contacts/ContactLookup.h"

#include "platform/data/Connection.h"
#include "platform/data/SqliteFunctions.h"

#include <QCollator>
#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QSqlQuery>
#include <QThreadPool>

#include <algorithm>

namespace {

QString Scope(ContactLookup::Among among) {
    return among == ContactLookup::Among::MainContacts ? QStringLiteral(" AND ParentID IS NULL") : QString();
}

// The query of the first contacts holding a text, its one value bound once per "?".
struct HoldingQuery {
    QString sql;
    int values = 1;
};

HoldingQuery Holding(SqlDialect dialect, ContactLookup::Among among, ContactLookup::Matching matching) {
    QString where = searchedText(dialect, QStringLiteral("Nombre")) + QStringLiteral(" LIKE ?");
    if (matching == ContactLookup::Matching::NameOrEmail)
        where = QLatin1Char('(') + where + QStringLiteral(" OR ") + searchedText(dialect, QStringLiteral("Email")) +
                QStringLiteral(" LIKE ?)");
    return {firstRowsOf(dialect, QStringLiteral("SELECT ID_CONTACTOS, Nombre, Email FROM CONTACTOS WHERE ") + where +
                                     Scope(among),
                        ContactLookup::kListed),
            matching == ContactLookup::Matching::NameOrEmail ? 2 : 1};
}

// False when the database could not be asked.
bool Find(Connection& db, const HoldingQuery& query, const QString& text, std::vector<FoundContact>& found) {
    found.clear();
    const QVector<QVariant> values(query.values, QString(u'%' + text + u'%'));
    if (!db.forEachRow(query.sql, values, [&found](const QSqlQuery& row) {
            found.push_back({row.value(0), row.value(1).toString(), row.value(2).toString()});
        }))
        return false;
    QCollator byName(collationLocale());
    std::sort(found.begin(), found.end(),
              [&byName](const FoundContact& a, const FoundContact& b) { return byName.compare(a.name, b.name) < 0; });
    return true;
}

}  // namespace

// What the worker and the window share: the text to look up next, taken under the lock.
struct ContactLookup::Shared {
    ConnectionParams params;
    SqlDialect dialect = SqlDialect::Unknown;
    HoldingQuery query;
    QMutex mutex;
    QString pending;
    bool hasPending = false;
    bool running = false;
    QPointer<ContactLookup> owner;   // read in the owner's thread only
};

ContactLookup::ContactLookup(Connection* connection, Among among, Matching matching, QObject* parent)
    : QObject(parent), connection_(connection), among_(among), shared_(std::make_shared<Shared>()) {
    const SqlDialect dialect = connection ? connection->dialect() : SqlDialect::Sqlite;
    if (connection) shared_->params = connection->params();
    shared_->dialect = dialect;
    shared_->query = Holding(dialect, among, matching);
    shared_->owner = this;
}

// A scan still running finishes on its own and its contacts go nowhere.
ContactLookup::~ContactLookup() = default;

void ContactLookup::LookUp(const QString& text) {
    asked_ = text;
    waiting_ = true;
    const std::shared_ptr<Shared> shared = shared_;
    QMutexLocker lock(&shared->mutex);
    shared->pending = text;
    shared->hasPending = true;
    if (shared->running) return;
    shared->running = true;
    QThreadPool::globalInstance()->start([shared] {
        // The session lives and dies on this thread, as the driver asks.
        Connection session;
        const bool opened = !shared->params.driver.isEmpty() && session.open(shared->params, shared->dialect);
        for (;;) {
            QString text;
            {
                QMutexLocker lock(&shared->mutex);
                if (!shared->hasPending) {
                    shared->running = false;
                    return;
                }
                text = shared->pending;
                shared->hasPending = false;
            }
            std::vector<FoundContact> found;
            const bool looked = opened && Find(session, shared->query, text, found);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [shared, text, found, looked] {
                if (ContactLookup* owner = shared->owner) owner->Deliver(text, found, looked);
            });
        }
    });
}

void ContactLookup::Deliver(const QString& text, const std::vector<FoundContact>& contacts, bool looked) {
    if (text != asked_) return;   // a later text is on its way
    waiting_ = false;
    if (looked) return emit Found(text, contacts);
    std::vector<FoundContact> found;
    if (connection_ && connection_->isOpen()) Find(*connection_, shared_->query, text, found);
    emit Found(text, found);
}

QString ContactLookup::NameOf(const QVariant& key) const {
    if (!connection_ || key.isNull() || !key.isValid() || key.toString().isEmpty()) return QString();
    return connection_
        ->scalar(QStringLiteral("SELECT Nombre FROM CONTACTOS WHERE ID_CONTACTOS = ?") + Scope(among_), {key})
        .toString();
}

QVariant ContactLookup::KeyOfName(const QString& name) const {
    if (!connection_ || name.trimmed().isEmpty()) return QVariant();
    QVariant key;
    connection_->forEachRow(QStringLiteral("SELECT ID_CONTACTOS, Nombre FROM CONTACTOS WHERE ") +
                                searchedText(connection_->dialect(), QStringLiteral("Nombre")) +
                                QStringLiteral(" LIKE ?") + Scope(among_),
                            {QString(u'%' + name.trimmed() + u'%')}, [&](const QSqlQuery& row) {
                                if (!key.isValid() &&
                                    row.value(1).toString().trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
                                    key = row.value(0);
                            });
    return key;
}
