/*
 * Reads a DAV multistatus body with QXmlStreamReader into one DavResource for each DAV:response
 * that carries an href. ReadMultistatus checks the size and the root element and hands each
 * response to ReadResponse, which reads each propstat through ReadProp into a PropStat and merges
 * it only when that propstat's status is 2xx. ParseHttpDate turns getlastmodified into UTC, and
 * MultistatusCutShort tells a body that stopped part-way from one that is merely malformed.
 */
#include "DavMultistatus.h"

#include "platform/data/DataText.h"

#include <QLocale>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

const QString kDav = QStringLiteral("DAV:");

// Only the code word counts: "HTTP/1.1 404 Not Found" gives "404", so false; an empty or one-word
// status also gives false, so a propstat without a status is never used.
bool IsStatusOk(const QString& status) {
    // "HTTP/1.1 200 OK": the code is the second word.
    const QStringList words = status.simplified().split(u' ');
    return words.size() >= 2 && words[1].size() == 3 && words[1].startsWith(u'2');
}

// One <propstat> or the <response>'s own <status>: properties count only when their
// status says they were found.
struct PropStat {
    QString etag;
    QDateTime lastModified;
    bool collection = false;
    QByteArray data;
    bool hasData = false;
    QString status;
};

// calendar-data and address-data are taken in any namespace, while every other property must be in
// DAV:. Inside resourcetype only DAV:collection counts, and every child is skipped.
void ReadProp(QXmlStreamReader& xml, PropStat& stat) {
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (xml.namespaceUri() == kDav && name == u"getetag") {
            stat.etag = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (xml.namespaceUri() == kDav && name == u"getlastmodified") {
            stat.lastModified = ParseHttpDate(xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
        } else if (xml.namespaceUri() == kDav && name == u"resourcetype") {
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == kDav && xml.name() == u"collection") stat.collection = true;
                xml.skipCurrentElement();
            }
        } else if (name == u"calendar-data" || name == u"address-data") {
            stat.data = xml.readElementText(QXmlStreamReader::IncludeChildElements).toUtf8();
            stat.hasData = true;
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Each accepted propstat overwrites etag, lastModified and data when it has them, and collection
// is ORed, so a later propstat wins for the values but a collection flag from any of them stays.
void ReadResponse(QXmlStreamReader& xml, DavResource& resource) {
    QString ownStatus;
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() != kDav) {
            xml.skipCurrentElement();
        } else if (xml.name() == u"href") {
            resource.href = QUrl::fromPercentEncoding(xml.readElementText().trimmed().toUtf8());
        } else if (xml.name() == u"status") {
            ownStatus = xml.readElementText();
        } else if (xml.name() == u"propstat") {
            PropStat stat;
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == kDav && xml.name() == u"prop")
                    ReadProp(xml, stat);
                else if (xml.namespaceUri() == kDav && xml.name() == u"status")
                    stat.status = xml.readElementText();
                else
                    xml.skipCurrentElement();
            }
            if (!IsStatusOk(stat.status)) continue;
            resource.found = true;
            if (!stat.etag.isEmpty()) resource.etag = stat.etag;
            if (stat.lastModified.isValid()) resource.lastModified = stat.lastModified;
            resource.collection = resource.collection || stat.collection;
            if (stat.hasData) resource.data = stat.data;
        } else {
            xml.skipCurrentElement();
        }
    }
    // The response's own status, when given, decides found over its propstats: a 404 there clears
    // found even after a 200 propstat.
    if (!ownStatus.isEmpty()) resource.found = IsStatusOk(ownStatus);
}

}  // namespace

QDateTime ParseHttpDate(const QString& text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": English names whatever the locale.
    static const QLocale c = QLocale::c();
    // Fields are read as written and then marked UTC, so "Sun, 06 Nov 1994 08:49:37 GMT" gives
    // 08:49:37 UTC. Any other form gives an invalid QDateTime.
    QDateTime time = c.toDateTime(text.simplified(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!time.isValid()) return {};
    time.setTimeSpec(Qt::UTC);
    return time;
}

bool MultistatusCutShort(const QByteArray& bytes) {
    // A blank body counts as cut short. Otherwise only a premature end counts: a body with a
    // syntax error, or a complete one, gives false.
    if (bytes.trimmed().isEmpty()) return true;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) xml.readNext();
    return xml.error() == QXmlStreamReader::PrematureEndOfDocumentError;
}

bool ReadMultistatus(const QByteArray& bytes, std::vector<DavResource>& resources, QString& error) {
    resources.clear();
    if (bytes.size() > kMaxMultistatusBytes) {
        error = DataText(QStringLiteral("La respuesta del servidor es demasiado grande."));
        return false;
    }
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.namespaceUri() != kDav || xml.name() != u"multistatus") {
        error = DataText(QStringLiteral("La respuesta del servidor no es una lista DAV (multistatus)."));
        return false;
    }
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() != kDav || xml.name() != u"response") {
            xml.skipCurrentElement();
            continue;
        }
        // This counts only the responses kept. The error comes only when one more DAV:response
        // arrives after the limit is reached.
        if (resources.size() == kMaxMultistatusResponses) {
            error = DataText(QStringLiteral("La respuesta del servidor enumera demasiados elementos."));
            return false;
        }
        DavResource resource;
        ReadResponse(xml, resource);
        // A response without an href is dropped, so it is neither returned nor counted against the
        // limit.
        if (!resource.href.isEmpty()) resources.push_back(std::move(resource));
    }
    // The loop stops at the first XML error, a premature end included, and everything read before
    // it is discarded.
    if (xml.hasError()) {
        error = DataText(QStringLiteral("La respuesta del servidor no es XML bien formado: %1")).arg(xml.errorString());
        resources.clear();
        return false;
    }
    return true;
}
