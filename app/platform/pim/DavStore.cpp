#include "DavStore.h"

#include "platform/data/DataText.h"
#include "platform/pim/DavMultistatus.h"
#include "platform/pim/ICalendar.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

const QByteArray kListBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/><D:getlastmodified/><D:resourcetype/></D:prop></D:propfind>";

QString XmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

QByteArray EncodedPath(const QString& path) { return QUrl::toPercentEncoding(path, "/"); }

}  // namespace

DavStore::DavStore(Kind kind, const QUrl& collection, QString user, QString password, int timeoutSeconds)
    : kind_(kind), collection_(collection), user_(std::move(user)), password_(std::move(password)),
      timeoutMs_(std::max(1, timeoutSeconds) * 1000) {
    // Items are resolved against the collection: its path must end as a folder's does.
    if (!collection_.path(QUrl::FullyDecoded).endsWith(u'/')) collection_.setPath(collection_.path(QUrl::FullyDecoded) + u'/');
}

QString DavStore::Identity() const {
    return collection_.adjusted(QUrl::RemoveUserInfo | QUrl::NormalizePathSegments).toString();
}

bool DavStore::send(const QByteArray& method, const QUrl& url, const QByteArray& body,
                    const QList<QPair<QByteArray, QByteArray>>& headers, Reply& reply, QString& error) {
    failureEndsRun_ = cancelled_;
    if (cancelled_) {
        error = DataText(QStringLiteral("Cancelado."));
        return false;
    }
    QNetworkRequest request(url);
    // A redirect would carry the password elsewhere: it is an answer like any other.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs_);
    if (!user_.isEmpty())
        request.setRawHeader("Authorization", "Basic " + (user_ + u':' + password_).toUtf8().toBase64());
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    ++requests_[method];
    QNetworkReply* answer = network_.sendCustomRequest(request, method, body);
    bool tooLarge = false;
    QObject::connect(answer, &QNetworkReply::downloadProgress, answer, [&tooLarge, answer](qint64 received, qint64) {
        if (received > kMaxMultistatusBytes && !tooLarge) {
            tooLarge = true;
            answer->abort();
        }
    });
    QEventLoop loop;
    QObject::connect(answer, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    waiting_ = answer;
    if (!answer->isFinished())
        loop.exec(waitTakesInput_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    waiting_ = nullptr;
    reply.status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answer->isOpen()) reply.body = answer->readAll();
    const QNetworkReply::NetworkError failure = answer->error();
    const QString failureText = answer->errorString();
    answer->deleteLater();
    if (tooLarge) {
        error = DataText(QStringLiteral("%1: la respuesta del servidor es demasiado grande.")).arg(url.toDisplayString());
        return false;
    }
    // Past these every request would fail the same way.
    failureEndsRun_ = failure == QNetworkReply::OperationCanceledError || reply.status == 401 || reply.status == 403 ||
                      reply.status == 0;
    if (cancelled_) {
        error = DataText(QStringLiteral("Cancelado."));
        return false;
    }
    if (failure == QNetworkReply::OperationCanceledError) {
        error = DataText(QStringLiteral("%1: el servidor no ha respondido en %2 s."))
                    .arg(url.toDisplayString())
                    .arg(timeoutMs_ / 1000);
        return false;
    }
    if (reply.status == 401 || reply.status == 403) {
        error = DataText(QStringLiteral("%1: el servidor no acepta el usuario o la contraseña (%2)."))
                    .arg(url.toDisplayString())
                    .arg(reply.status);
        return false;
    }
    if (reply.status == 0) {
        error = DataText(QStringLiteral("%1: no se puede llegar al servidor (%2)."))
                    .arg(url.toDisplayString(), failureText);
        return false;
    }
    return true;
}

void DavStore::Cancel() {
    cancelled_ = true;
    if (waiting_) waiting_->abort();
}

bool DavStore::urlOf(const QString& href, QUrl& url, QString& error) const {
    url = collection_.resolved(QUrl::fromEncoded(EncodedPath(href)));
    // An href naming another server would take the password there.
    if (url.scheme() != collection_.scheme() || url.host() != collection_.host() || url.port() != collection_.port() ||
        !url.path(QUrl::FullyDecoded).startsWith(collection_.path(QUrl::FullyDecoded))) {
        error = DataText(QStringLiteral("%1 está fuera de la colección %2.")).arg(href, collection_.toDisplayString());
        return false;
    }
    return true;
}

bool DavStore::List(std::vector<PimItem>& items, QString& error) {
    Reply reply;
    if (!send("PROPFIND", collection_, kListBody, {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}},
              reply, error))
        return false;
    if (reply.status != 207) {
        error = DataText(QStringLiteral("%1: el servidor ha respondido %2 a la lista de elementos."))
                    .arg(collection_.toDisplayString())
                    .arg(reply.status);
        return false;
    }
    std::vector<DavResource> resources;
    if (!ReadMultistatus(reply.body, resources, error)) return false;
    items.clear();
    QString ignored;
    for (const DavResource& resource : resources) {
        QUrl url;
        if (resource.collection || !resource.found || !urlOf(resource.href, url, ignored)) continue;
        items.push_back({resource.href, resource.lastModified, resource.etag});
    }
    return true;
}

bool DavStore::Read(const QString& entryId, QByteArray& data, QString& error) {
    QUrl url;
    Reply reply;
    if (!urlOf(entryId, url, error) || !send("GET", url, {}, {}, reply, error)) return false;
    if (reply.status != 200) {
        error = DataText(QStringLiteral("%1: el servidor ha respondido %2.")).arg(entryId).arg(reply.status);
        return false;
    }
    data = reply.body;
    return true;
}

bool DavStore::ReadMany(const QStringList& entryIds, QHash<QString, QByteArray>& data, QString& error) {
    data.clear();
    if (entryIds.isEmpty()) return true;
    const bool calendar = kind_ == Kind::Calendar;
    QString body = calendar ? QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                             "<C:calendar-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                                             "<D:prop><D:getetag/><C:calendar-data/></D:prop>")
                            : QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                             "<C:addressbook-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
                                             "<D:prop><D:getetag/><C:address-data/></D:prop>");
    for (const QString& id : entryIds) {
        QUrl url;
        if (!urlOf(id, url, error)) return false;
        body += QStringLiteral("<D:href>%1</D:href>").arg(XmlEscaped(QString::fromLatin1(EncodedPath(id))));
    }
    body += calendar ? QStringLiteral("</C:calendar-multiget>") : QStringLiteral("</C:addressbook-multiget>");
    Reply reply;
    if (!send("REPORT", collection_, body.toUtf8(), {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}},
              reply, error))
        return false;
    std::vector<DavResource> resources;
    if (reply.status != 207) {
        error = DataText(QStringLiteral("%1: el servidor ha respondido %2 a la lectura de elementos."))
                    .arg(collection_.toDisplayString())
                    .arg(reply.status);
        return false;
    }
    if (!ReadMultistatus(reply.body, resources, error)) return false;
    for (DavResource& resource : resources)
        if (resource.found && entryIds.contains(resource.href)) data.insert(resource.href, std::move(resource.data));
    for (const QString& id : entryIds) {
        if (!data.contains(id)) {
            error = DataText(QStringLiteral("%1: el servidor no ha enviado el elemento.")).arg(id);
            return false;
        }
    }
    return true;
}

bool DavStore::itemAt(const QUrl& url, PimItem& item, QString& error) {
    Reply reply;
    if (!send("PROPFIND", url, kListBody, {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}}, reply,
              error))
        return false;
    std::vector<DavResource> resources;
    if (reply.status != 207 || !ReadMultistatus(reply.body, resources, error) || resources.empty() ||
        !resources.front().found) {
        if (error.isEmpty())
            error = DataText(QStringLiteral("%1: el servidor no describe el elemento.")).arg(url.toDisplayString());
        return false;
    }
    item = {url.path(QUrl::FullyDecoded), resources.front().lastModified, resources.front().etag};
    return true;
}

bool DavStore::put(const QUrl& url, const QByteArray& data, const QPair<QByteArray, QByteArray>& condition,
                   PimItem& written, bool& refused, QString& error) {
    const QByteArray type = kind_ == Kind::Calendar ? "text/calendar; charset=utf-8" : "text/vcard; charset=utf-8";
    Reply reply;
    if (!send("PUT", url, data, {condition, {"Content-Type", type}}, reply, error)) return false;
    refused = reply.status == 412;
    if (reply.status < 200 || reply.status > 299) {
        error = DataText(QStringLiteral("%1: el servidor ha respondido %2 al cambio."))
                    .arg(url.path(QUrl::FullyDecoded))
                    .arg(reply.status);
        return false;
    }
    // The server keeps its own time: read it again, so the next run compares like with like.
    return itemAt(url, written, error);
}

bool DavStore::Create(const QString& name, const QByteArray& data, PimItem& created, bool& exists, QString& error) {
    exists = false;
    QUrl url;
    if (name.isEmpty() || name.contains(u'/') || !urlOf(collection_.path(QUrl::FullyDecoded) + name, url, error)) {
        if (error.isEmpty()) error = DataText(QStringLiteral("%1 no es un nombre de elemento.")).arg(name);
        return false;
    }
    return put(url, data, {"If-None-Match", "*"}, created, exists, error);
}

bool DavStore::Update(const PimItem& item, const QByteArray& data, PimItem& updated, bool& changed, QString& error) {
    changed = false;
    QUrl url;
    if (!urlOf(item.entryId, url, error)) return false;
    return put(url, data, {"If-Match", item.etag.toUtf8()}, updated, changed, error);
}
