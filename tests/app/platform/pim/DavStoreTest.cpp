// A server that goes away while its answer comes: the half it sent is no answer, and the
// run ends as when the server cannot be reached, instead of the item being refused for an
// answer that only looks malformed.
#include "platform/pim/DavStore.h"

#include "app/QtPrinters.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Answers each request as scripted by its method; an answer scripted as cut short sends its
// status line, headers and part of its body, then drops the connection.
class ScriptedDavServer {
public:
    // `status` is the text after "HTTP/1.1 " in the answer's status line; `cutShort` makes serve()
    // send half the body and drop the connection.
    struct Answer {
        QByteArray status;    // "207 Multi-Status"
        QByteArray body;
        bool cutShort = false;
    };
    // Listens on a free localhost port. Each accepted socket is served on every readyRead, with
    // the socket as the connection's context so the handler goes away with it.
    explicit ScriptedDavServer(std::function<Answer(const QByteArray& method)> script) : script_(std::move(script)) {
        listener_.listen(QHostAddress::LocalHost);
        QObject::connect(&listener_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = listener_.nextPendingConnection())
                QObject::connect(client, &QTcpSocket::readyRead, client, [this, client] { serve(*client); });
        });
    }
    // The port is the one the listener was given, so every test server has its own address.
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(listener_.serverPort()).arg(path));
    }

private:
    // Bytes accumulate per socket until the headers and the body their Content-Length announces
    // have all arrived; otherwise it returns and waits for more. "content-length:" is 15
    // characters, so mid(15) is the number: "Content-Length: 42" gives 42.
    void serve(QTcpSocket& client) {
        QByteArray& pending = received_[&client];
        pending += client.readAll();
        const qsizetype headersEnd = pending.indexOf("\r\n\r\n");
        if (headersEnd < 0) return;
        qsizetype length = 0;
        for (const QByteArray& line : pending.left(headersEnd).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (pending.size() < headersEnd + 4 + length) return;
        // The method is the request line's text up to its first space.
        const QByteArray method = pending.left(pending.indexOf(' '));
        // The request just answered is removed, so bytes of a following request on the same socket
        // stay pending.
        pending.remove(0, headersEnd + 4 + length);
        const Answer answer = script_(method);
        // The header announces the whole body's length even when only half is sent: a body of 34
        // bytes is announced as 34 and sent as 17, then abort() drops the connection.
        client.write("HTTP/1.1 " + answer.status + "\r\nContent-Type: application/xml; charset=utf-8\r\nETag: \"1\"\r\n" +
                     "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" +
                     (answer.cutShort ? answer.body.left(answer.body.size() / 2) : answer.body));
        client.flush();
        if (answer.cutShort) client.abort();
    }
    std::function<Answer(const QByteArray&)> script_;
    QTcpServer listener_;
    QHash<QTcpSocket*, QByteArray> received_;
};

// The listing holds one resource with an ETag and a last-modified time.
const QByteArray kListing =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\"><d:response>"
    "<d:href>/cal/a.ics</d:href><d:propstat><d:prop><d:getetag>\"1\"</d:getetag>"
    "<d:getlastmodified>Mon, 01 Apr 2024 09:00:00 GMT</d:getlastmodified></d:prop>"
    "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>\n";

struct CutShortCase {
    const char* request;
    const char* cutMethod;   // the request whose answer is cut short
    std::function<bool(DavStore&, QString&)> run;
};

TEST(DavStore, AnAnswerCutShortEndsTheRunAsAServerGone) {
    // Create is listed twice because a write makes two requests: the PUT, then a PROPFIND for the
    // new item's description; each case cuts a different one.
    const CutShortCase cases[] = {
        {"the listing", "PROPFIND",
         [](DavStore& store, QString& error) {
             std::vector<PimItem> items;
             return store.List(items, error);
         }},
        {"an item read", "GET",
         [](DavStore& store, QString& error) {
             QByteArray data;
             return store.Read(QStringLiteral("/cal/a.ics"), data, error);
         }},
        {"items read together", "REPORT",
         [](DavStore& store, QString& error) {
             QHash<QString, QByteArray> data;
             return store.ReadMany({QStringLiteral("/cal/a.ics")}, data, error);
         }},
        {"the description of an item written", "PROPFIND",
         [](DavStore& store, QString& error) {
             PimItem created;
             bool exists = false;
             return store.Create(QStringLiteral("b"), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", created, exists, error);
         }},
        {"a write", "PUT",
         [](DavStore& store, QString& error) {
             PimItem created;
             bool exists = false;
             return store.Create(QStringLiteral("b"), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", created, exists, error);
         }},
    };
    for (const CutShortCase& c : cases) {
        SCOPED_TRACE(c.request);
        // PUT answers 201, GET answers a calendar, and every other method (PROPFIND, REPORT)
        // answers the listing; only the method named by cutMethod is cut short.
        ScriptedDavServer server([&](const QByteArray& method) {
            ScriptedDavServer::Answer answer;
            if (method == "PUT") answer = {"201 Created", "created, and more to say about it"};
            else if (method == "GET") answer = {"200 OK", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"};
            else answer = {"207 Multi-Status", kListing};
            answer.cutShort = method == c.cutMethod;
            return answer;
        });
        // A fresh server and store per case, so no connection or pending bytes carry over between
        // cases.
        DavStore store(DavStore::Kind::Calendar, server.url(QStringLiteral("/cal/")), {}, {}, 10);
        QString error;
        EXPECT_FALSE(c.run(store, error));
        // The half-sent answer must read as an unreachable server, not as a malformed item.
        EXPECT_TRUE(error.contains(QStringLiteral("no se puede llegar al servidor"))) << error.toStdString();
        EXPECT_TRUE(store.failureEndsRun()) << "every next request would fail the same way";
    }
}

}  // namespace
