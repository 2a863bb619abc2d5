/*
 * Implements a CalendarStore over WebDAV, for a CalDAV calendar or a CardDAV address book, making
 * each network call block until it ends. Every request goes through start, which adds credentials,
 * headers and a size guard and keeps the reply in underWay_. waitUntil then runs a local
 * QEventLoop that each reply's finished signal quits. finish turns a reply into status, body and
 * error text and decides whether the failure ends the run. urlOf keeps every href inside the
 * collection, and WriteMany runs several PUTs at once, each followed by a PROPFIND that brings
 * back the written item's etag and time.
 */
#include "DavStore.h"

#include "platform/data/DataText.h"
#include "platform/pim/DavMultistatus.h"
#include "platform/pim/ICalendar.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Asks for each member's etag, modification time and resource type. List sends it with Depth 1,
// and WriteMany with Depth 0 for one item.
const QByteArray kListBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/><D:getlastmodified/><D:resourcetype/></D:prop></D:propfind>";

QString XmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

// Keeps '/' and the unreserved characters and encodes the rest, so a decoded href such as "/c/a
// b.vcf" becomes "/c/a%20b.vcf" again before it is resolved or sent.
QByteArray EncodedPath(const QString& path) { return QUrl::toPercentEncoding(path, "/"); }

// Marks a reply that downloadProgress aborted for size, so finish can tell that abort from a
// timeout or a cancel, which leave the same error code.
const char* const kTooLarge = "plandoraTooLarge";

}  // namespace

// A timeoutSeconds below 1 still gives 1000 ms. Without the trailing slash, "a.vcf" resolved
// against "/dav/c" would give "/dav/a.vcf", which urlOf then refuses.
DavStore::DavStore(Kind kind, const QUrl& collection, QString user, QString password, int timeoutSeconds)
    : kind_(kind), collection_(collection), user_(std::move(user)), password_(std::move(password)),
      timeoutMs_(std::max(1, timeoutSeconds) * 1000) {
    // Items are resolved against the collection: its path must end as a folder's does.
    if (!collection_.path(QUrl::FullyDecoded).endsWith(u'/')) collection_.setPath(collection_.path(QUrl::FullyDecoded) + u'/');
}

// Two collection URLs that differ only in credentials or in "./" segments give the same identity.
QString DavStore::Identity() const {
    return collection_.adjusted(QUrl::RemoveUserInfo | QUrl::NormalizePathSegments).toString();
}

bool DavStore::send(const QByteArray& method, const QUrl& url, const QByteArray& body, const Headers& headers,
                    Reply& reply, QString& error) {
    // Reset on each call, so after send it speaks only of this request.
    failureEndsRun_ = false;
    // When refusedAsCancelled returns true, no request is sent.
    if (refusedAsCancelled(error)) return false;
    QNetworkReply* answer = start(method, url, body, headers);
    waitUntil([answer] { return answer->isFinished(); });
    return finish(answer, reply, error, failureEndsRun_);
}

QNetworkReply* DavStore::start(const QByteArray& method, const QUrl& url, const QByteArray& body,
                               const Headers& headers) {
    QNetworkRequest request(url);
    // A redirect would carry the password elsewhere: it is an answer like any other.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs_);
    // Sent with every request rather than after a 401 challenge. An empty user sends no
    // credentials.
    if (!user_.isEmpty())
        request.setRawHeader("Authorization", "Basic " + (user_ + u':' + password_).toUtf8().toBase64());
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    ++requests_[method];
    QNetworkReply* answer = network_.sendCustomRequest(request, method, body);
    QObject::connect(answer, &QNetworkReply::downloadProgress, answer, [answer](qint64 received, qint64) {
        // The property is set before abort, so the cancel error that abort leaves is read as too
        // large. The check stops later progress signals from aborting again.
        if (received > kMaxMultistatusBytes && !answer->property(kTooLarge).toBool()) {
            answer->setProperty(kTooLarge, true);
            answer->abort();
        }
    });
    // The reply is only signalled here. finish reads it later, from whichever wait sees it
    // finished.
    QObject::connect(answer, &QNetworkReply::finished, answer, [this] {
        ended_ = true;
        if (waiting_) waiting_->quit();
    });
    // Kept until finish removes it, so Cancel can abort whatever is still under way.
    underWay_ << answer;
    return answer;
}

void DavStore::waitUntil(const std::function<bool()>& over) {
    for (;;) {
        // Cleared before over runs. A reply that finishes while over runs calls quit while
        // waiting_ is null, so without this re-check the new loop would wait for a quit that
        // already happened.
        ended_ = false;
        if (over()) return;
        // A request that ended while `over` looked (it may run the window's events) is not waited for.
        if (ended_) continue;
        QEventLoop loop;
        waiting_ = &loop;
        // Unless waitTakesInput_ is set, clicks and keys are held back until the wait ends.
        loop.exec(waitTakesInput_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        waiting_ = nullptr;
    }
}

bool DavStore::finish(QNetworkReply* answer, Reply& reply, QString& error, bool& endsRun) {
    underWay_.removeOne(answer);
    const QUrl url = answer->request().url();
    reply.status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answer->isOpen()) reply.body = answer->readAll();
    const QNetworkReply::NetworkError failure = answer->error();
    // The connection may also end early without Qt noticing: fewer bytes than announced, or,
    // when the server announced no length, a listing that stops before its end.
    const QVariant announced = answer->header(QNetworkRequest::ContentLengthHeader);
    // A Content-Length of 1000 with 600 bytes read counts as ended early. With no length given,
    // only a 207 whose XML stops before its end counts.
    const bool endedEarly = announced.isValid() ? reply.body.size() < announced.toLongLong()
                                                : reply.status == 207 && MultistatusCutShort(reply.body);
    const QString failureText = failure == QNetworkReply::NoError && endedEarly
                                    ? DataText(QStringLiteral("la conexión se cerró antes del final de la respuesta"))
                                    : answer->errorString();
    const bool tooLarge = answer->property(kTooLarge).toBool();
    answer->deleteLater();
    // A too-large answer fails only this request: endsRun stays false and the run goes on with the
    // next one.
    if (tooLarge) {
        endsRun = false;
        error = DataText(QStringLiteral("%1: la respuesta del servidor es demasiado grande.")).arg(url.toDisplayString());
        return false;
    }
    // A connection lost while the answer came leaves only its first part: whatever its status
    // line said, the server went away, as when it cannot be reached at all.
    const bool connectionLost =
        endedEarly || (failure != QNetworkReply::NoError && failure < QNetworkReply::ProxyConnectionRefusedError);
    // Past these every request would fail the same way.
    endsRun = failure == QNetworkReply::OperationCanceledError || reply.status == 401 || reply.status == 403 ||
              reply.status == 0 || connectionLost;
    // A cancel and a transfer timeout both end as OperationCanceledError, and cancelled_ tells
    // them apart. A size abort has already returned above.
    if (cancelled_ && failure == QNetworkReply::OperationCanceledError) {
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
    if (reply.status == 0 || connectionLost) {
        error = DataText(QStringLiteral("%1: no se puede llegar al servidor (%2)."))
                    .arg(url.toDisplayString(), failureText);
        return false;
    }
    // Any other status, 404 or 500 included, succeeds here, so each caller checks reply.status
    // itself.
    return true;
}

void DavStore::Cancel() {
    CalendarStore::Cancel();
    // Each aborted reply then finishes with OperationCanceledError, which finish reports as
    // cancelled when cancelled_ is set.
    for (QNetworkReply* answer : QList<QNetworkReply*>(underWay_)) answer->abort();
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
    // Only a 207 is a listing; any other status fails the list.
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
        // Collections, the listed collection's own entry among them, members without a 2xx status
        // and hrefs outside the collection are all dropped without an error.
        if (resource.collection || !resource.found || !urlOf(resource.href, url, ignored)) continue;
        // The entry id is the href as the server wrote it, percent-decoded. An item without
        // getlastmodified is still listed, with an invalid time.
        items.push_back({resource.href, resource.lastModified, resource.etag});
    }
    return true;
}

bool DavStore::Read(const QString& entryId, QByteArray& data, QString& error) {
    QUrl url;
    Reply reply;
    if (!urlOf(entryId, url, error) || !send("GET", url, {}, {}, reply, error)) return false;
    // Only 200 is accepted, not the other 2xx codes.
    if (reply.status != 200) {
        error = DataText(QStringLiteral("%1: el servidor ha respondido %2.")).arg(entryId).arg(reply.status);
        return false;
    }
    data = reply.body;
    return true;
}

bool DavStore::ReadMany(const QStringList& entryIds, QHash<QString, QByteArray>& data, QString& error) {
    data.clear();
    // An empty list sends no request.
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
        // Every id is checked before anything is sent, so one id outside the collection fails the
        // whole read.
        if (!urlOf(id, url, error)) return false;
        // Each id is percent-encoded for the href and then XML-escaped, so a '&' or '<' in it
        // cannot break the body.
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
    // Matching is by exact string: the server's percent-decoded href must equal the id as asked.
    // Extra responses and responses not found are ignored.
    for (DavResource& resource : resources)
        if (resource.found && entryIds.contains(resource.href)) data.insert(resource.href, std::move(resource.data));
    // Every id asked for must come back, or the whole read fails and data keeps only what was
    // matched.
    for (const QString& id : entryIds) {
        if (!data.contains(id)) {
            error = DataText(QStringLiteral("%1: el servidor no ha enviado el elemento.")).arg(id);
            return false;
        }
    }
    return true;
}

bool DavStore::writeUrlOf(const PimWrite& write, QUrl& url, QString& error) const {
    if (write.item) return urlOf(write.item->entryId, url, error);
    // A new item's name must be a single path segment under the collection. The fallback text is
    // used only when urlOf gave no reason of its own.
    if (write.name.isEmpty() || write.name.contains(u'/') ||
        !urlOf(collection_.path(QUrl::FullyDecoded) + write.name, url, error)) {
        if (error.isEmpty()) error = DataText(QStringLiteral("%1 no es un nombre de elemento.")).arg(write.name);
        return false;
    }
    return true;
}

void DavStore::WriteMany(std::vector<PimWrite>& writes, const std::function<void(const PimWrite&)>& finished) {
    // Each write is its PUT, then a PROPFIND of the item for the time the server keeps, so
    // the next run compares like with like; up to kConnections of them under way at once.
    const QByteArray type = kind_ == Kind::Calendar ? "text/calendar; charset=utf-8" : "text/vcard; charset=utf-8";
    QHash<QNetworkReply*, PimWrite*> writeOf;
    const PimWrite* ended = nullptr;
    size_t next = 0;
    // Keeps the first write whose failure ends the run; after that, startMore sends nothing new.
    const auto over = [&](PimWrite& write) {
        if (write.endsRun && !ended) ended = &write;
        if (finished) finished(write);
    };
    const auto startMore = [&] {
        // At most kConnections replies are in writeOf at a time. A write whose URL is refused is
        // over at once, without a request.
        for (; next < writes.size() && writeOf.size() < kConnections && !ended && !cancelled_; ++next) {
            PimWrite& write = writes[next];
            QUrl url;
            if (!writeUrlOf(write, url, write.reason)) {
                over(write);
                continue;
            }
            // An update sends If-Match with the etag read earlier, so a change on the server since
            // then gives 412. A create sends If-None-Match *, so an existing item of that name
            // gives 412.
            const QPair<QByteArray, QByteArray> condition =
                write.item ? qMakePair(QByteArray("If-Match"), write.item->etag.toUtf8())
                           : qMakePair(QByteArray("If-None-Match"), QByteArray("*"));
            writeOf.insert(start("PUT", url, write.data, {condition, {"Content-Type", type}}), &write);
        }
    };
    // The PUT's answer: the item's PROPFIND follows, or the write is over.
    const auto put = [&](QNetworkReply* answer, PimWrite& write) {
        const QUrl url = answer->request().url();
        Reply reply;
        // When finish fails, write.reason and write.endsRun carry its result and written stays as
        // it was.
        if (!finish(answer, reply, write.reason, write.endsRun)) return over(write);
        write.conflict = reply.status == 412;
        if (reply.status < 200 || reply.status > 299) {
            write.reason = DataText(QStringLiteral("%1: el servidor ha respondido %2 al cambio."))
                               .arg(url.path(QUrl::FullyDecoded))
                               .arg(reply.status);
            return over(write);
        }
        // Cancelled since: the item is there, unknown here until a run finds it by its name.
        if (refusedAsCancelled(write.reason)) {
            write.endsRun = true;
            return over(write);
        }
        // The PROPFIND's reply takes the PUT's place in writeOf, and its verb tells the two apart
        // when it finishes.
        writeOf.insert(start("PROPFIND", url, kListBody, {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}}),
                       &write);
    };
    const auto described = [&](QNetworkReply* answer, PimWrite& write) {
        Reply reply;
        // The write counts as written only when the PROPFIND succeeds and describes the item;
        // result then holds the server's etag and time.
        write.written = finish(answer, reply, write.reason, write.endsRun) &&
                        itemOf(answer->request().url(), reply, write.result, write.reason);
        over(write);
    };
    startMore();
    waitUntil([&] {
        // Finished replies are gathered first, because take would change writeOf while it is being
        // iterated.
        QList<QNetworkReply*> answered;
        for (auto it = writeOf.cbegin(); it != writeOf.cend(); ++it)
            if (it.key()->isFinished()) answered << it.key();
        for (QNetworkReply* answer : answered) {
            PimWrite& write = *writeOf.take(answer);
            // sendCustomRequest records the verb in CustomVerbAttribute, so PUT replies go to put
            // and PROPFIND replies go to described.
            if (answer->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray() == "PUT") put(answer, write);
            else described(answer, write);
        }
        // Each finished write frees a slot, which is filled again here. The wait ends only when no
        // reply is left, so writes already under way finish even after the run has ended.
        startMore();
        return writeOf.isEmpty();
    });
    // What was never sent fails as the run ended.
    for (; next < writes.size(); ++next) {
        PimWrite& write = writes[next];
        write.endsRun = true;
        if (ended) write.reason = ended->reason;
        else refusedAsCancelled(write.reason);
    }
    // This covers the whole batch, unlike send, which sets it for one request.
    failureEndsRun_ = ended || cancelled_;
}

bool DavStore::itemOf(const QUrl& url, const Reply& reply, PimItem& item, QString& error) const {
    std::vector<DavResource> resources;
    // A Depth 0 PROPFIND describes only the item itself, so the first response is taken as that
    // item.
    if (reply.status != 207 || !ReadMultistatus(reply.body, resources, error) || resources.empty() ||
        !resources.front().found) {
        if (error.isEmpty())
            error = DataText(QStringLiteral("%1: el servidor no describe el elemento.")).arg(url.toDisplayString());
        return false;
    }
    // The entry id is the decoded path of the URL written to, not an href returned by the server.
    item = {url.path(QUrl::FullyDecoded), resources.front().lastModified, resources.front().etag};
    return true;
}

bool DavStore::writeOne(const PimItem* item, const QString& name, const QByteArray& data, PimItem& result,
                        bool& conflict, QString& error) {
    std::vector<PimWrite> one(1);
    one.front().item = item;
    one.front().name = name;
    one.front().data = data;
    WriteMany(one);
    result = one.front().result;
    conflict = one.front().conflict;
    error = one.front().reason;
    // Overwrites what WriteMany set, so it speaks only of this one write.
    failureEndsRun_ = one.front().endsRun;
    return one.front().written;
}

bool DavStore::Create(const QString& name, const QByteArray& data, PimItem& created, bool& exists, QString& error) {
    // exists comes from the 412 of If-None-Match *: an item with that name is already there.
    return writeOne(nullptr, name, data, created, exists, error);
}

bool DavStore::Update(const PimItem& item, const QByteArray& data, PimItem& updated, bool& changed, QString& error) {
    // changed comes from the 412 of If-Match: the item changed on the server after its etag was
    // read.
    return writeOne(&item, {}, data, updated, changed, error);
}

bool DavStore::Delete(const PimItem& item, bool& changed, QString& error) {
    changed = false;
    QUrl url;
    Reply reply;
    if (!urlOf(item.entryId, url, error) || !send("DELETE", url, {}, {{"If-Match", item.etag.toUtf8()}}, reply, error))
        return false;
    // The item is deleted only if its etag still matches. A 404 counts as done, since the item is
    // already gone.
    changed = reply.status == 412;
    if ((reply.status >= 200 && reply.status <= 299) || reply.status == 404) return true;
    error = changed ? DataText(QStringLiteral("%1 ha cambiado desde que se leyó la lista.")).arg(item.entryId) : DataText(QStringLiteral("%1: el servidor ha respondido %2 al borrado.")).arg(item.entryId).arg(reply.status);
    return false;
}
