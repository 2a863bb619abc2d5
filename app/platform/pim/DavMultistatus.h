#pragma once
// The multistatus answer of a DAV server to PROPFIND and REPORT: one entry a resource,
// with what the server said of it. Server input: read with bounds, never trusted.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

constexpr qsizetype kMaxMultistatusBytes = 64 * 1024 * 1024;
constexpr size_t kMaxMultistatusResponses = 200000;

struct DavResource {
    QString href;              // as the server wrote it, percent-decoded
    QString etag;              // quotes kept: it goes back in If-Match as it came
    QDateTime lastModified;    // UTC; invalid when the server gave none
    bool collection = false;
    bool found = false;        // a 2xx status for the properties or the resource
    QByteArray data;           // calendar-data or address-data of a multiget
};

// False with a reason when the text is not a multistatus document or passes the bounds.
bool ReadMultistatus(const QByteArray& xml, std::vector<DavResource>& resources, QString& error);

// True when the text stops before its root element closes: what a connection lost while the
// answer came leaves of it, whatever status came before.
bool MultistatusCutShort(const QByteArray& xml);

// An HTTP date (RFC 1123, the form DAV servers use for getlastmodified) in UTC.
QDateTime ParseHttpDate(const QString& text);
