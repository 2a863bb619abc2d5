#pragma once
// A CalDAV calendar or CardDAV address book as a store of items. The entry id of an item
// is its href (the path on the server); every request has its own time-out; the user
// name and password go as Basic authentication. Requests run to their end before the
// call returns; the user's input waits meanwhile, unless the caller lets the wait take it
// and offers a way to cancel.
#include "platform/pim/CalendarStore.h"

#include <QNetworkAccessManager>
#include <QUrl>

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

    // The wait for an answer takes the user's input (the window stays usable), for a caller
    // that keeps its window from starting anything else meanwhile.
    void SetWaitTakesInput(bool takes) { waitTakesInput_ = takes; }
    // Called from within such a wait: ends the request under way, and every call from now
    // on fails as cancelled.
    void Cancel();

    // Requests sent so far, by method: what a run costs the server.
    int requestCount(const QByteArray& method) const { return requests_.value(method); }

private:
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    bool send(const QByteArray& method, const QUrl& url, const QByteArray& body,
              const QList<QPair<QByteArray, QByteArray>>& headers, Reply& reply, QString& error);
    bool urlOf(const QString& href, QUrl& url, QString& error) const;
    bool itemAt(const QUrl& url, PimItem& item, QString& error);
    bool put(const QUrl& url, const QByteArray& data, const QPair<QByteArray, QByteArray>& condition, PimItem& written,
             bool& refused, QString& error);

    Kind kind_;
    QUrl collection_;
    QString user_;
    QString password_;
    int timeoutMs_;
    QNetworkAccessManager network_;
    QHash<QByteArray, int> requests_;
    bool waitTakesInput_ = false;
    bool cancelled_ = false;
    QNetworkReply* waiting_ = nullptr;
};
