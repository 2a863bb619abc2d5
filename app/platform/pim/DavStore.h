#pragma once
// A CalDAV calendar or CardDAV address book as a store of items. The entry id of an item
// is its href (the path on the server); every request has its own time-out; the user
// name and password go as Basic authentication. Requests run to their end before the
// call returns; the user's input waits meanwhile, unless the caller lets the wait take it
// and offers a way to cancel. Writes go on several connections at once.
#include "platform/pim/CalendarStore.h"
#include "platform/pim/DavMultistatus.h"

#include <QNetworkAccessManager>
#include <QUrl>

class QEventLoop;
class QNetworkReply;

class DavStore : public CalendarStore {
public:
    enum class Kind { Calendar, Contacts };

    DavStore(Kind kind, const QUrl& collection, QString user, QString password, int timeoutSeconds);

    QString Identity() const override;   // the collection's address, without user or password
    bool List(std::vector<PimItem>& items, QString& error) override;
    bool Read(const QString& entryId, QByteArray& data, QString& error) override;
    // One multiget report for all of them.
    bool ReadMany(const QStringList& entryIds, QHash<QString, QByteArray>& data, QString& error) override;
    bool Create(const QString& name, const QByteArray& data, PimItem& created, bool& exists, QString& error) override;
    bool Update(const PimItem& item, const QByteArray& data, PimItem& updated, bool& changed, QString& error) override;
    // DELETE on the condition that the item's ETag is still `item`'s.
    bool Delete(const PimItem& item, bool& changed, QString& error) override;
    // Up to kConnections writes under way at once.
    void WriteMany(std::vector<PimWrite>& writes, const std::function<void(const PimWrite&)>& finished = {}) override;

    static constexpr int kConnections = 6;

    const QUrl& Collection() const { return collection_; }

    // The wait for an answer takes the user's input (the window stays usable), for a caller
    // that keeps its window from starting anything else meanwhile.
    void SetWaitTakesInput(bool takes) { waitTakesInput_ = takes; }
    // Called from within such a wait: ends the requests under way, and every call from now
    // on fails as cancelled.
    void Cancel() override;

    // Requests sent so far, by method: what a run costs the server.
    int requestCount(const QByteArray& method) const { return requests_.value(method); }

private:
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    bool send(const QByteArray& method, const QUrl& url, const QByteArray& body, const Headers& headers, Reply& reply,
              QString& error);
    QNetworkReply* start(const QByteArray& method, const QUrl& url, const QByteArray& body, const Headers& headers);
    // Runs the window's events (or all but the user's input) until `over` holds; it is asked
    // again whenever a request ends.
    void waitUntil(const std::function<bool()>& over);
    // What the server answered, or the reason it did not; `endsRun` when every next request
    // would fail the same way.
    bool finish(QNetworkReply* answer, Reply& reply, QString& error, bool& endsRun);
    bool urlOf(const QString& href, QUrl& url, QString& error) const;
    bool writeUrlOf(const PimWrite& write, QUrl& url, QString& error) const;
    // The item a PROPFIND of `url` describes.
    bool itemOf(const QUrl& url, const Reply& reply, PimItem& item, QString& error) const;
    bool writeOne(const PimItem* item, const QString& name, const QByteArray& data, PimItem& result, bool& conflict,
                  QString& error);

    Kind kind_;
    QUrl collection_;
    QString user_;
    QString password_;
    int timeoutMs_;
    QNetworkAccessManager network_;
    QHash<QByteArray, int> requests_;
    bool waitTakesInput_ = false;
    QList<QNetworkReply*> underWay_;
    QEventLoop* waiting_ = nullptr;
    bool ended_ = false;   // a request ended since the wait last looked
};
