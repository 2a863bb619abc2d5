#pragma once
// The writes of a run, gathered and sent kPimWriteBatch at a time through WriteMany, as many
// at once as the store takes. An update is first given the item as the store holds it, read
// with the other updates of its batch in one request, so it can keep what the agenda does not
// hold of it. Each write is settled as it ends, while the others are still on their way, and
// the run's count goes up once per item, however its item went.
#include "platform/pim/CalendarStore.h"

#include <functional>
#include <vector>

// An update's item as the store holds it, or the reason it could not be read.
struct PimHeld {
    bool read = false;
    QByteArray text;
    QString reason;
};

class PimWriteBatch {
public:
    // Fills the update's data from the item held; false leaves the write out (the caller says why).
    using Compose = std::function<bool(const PimHeld& held, PimWrite& write)>;
    using Settle = std::function<void(const PimWrite& write)>;

    // `progress` hears the count of items done, each count once.
    PimWriteBatch(CalendarStore& store, std::function<void(int done)> progress);

    // An item that needs no write is done.
    void pass();
    // Queues a write (an update with `compose`, when it is to keep the held item's text), and
    // sends the batch once it is full. False, with the reason in `error`, when the run ended.
    bool add(PimWrite write, Compose compose, Settle settle, QString& error);
    // Sends what is queued; false, with the reason in `error`, when the run ended.
    bool send(QString& error);
    // From a settle: nothing more is sent, and the run ends with `reason`.
    void end(const QString& reason);

private:
    struct Queued {
        PimWrite write;
        Compose compose;
        Settle settle;
    };
    void done();
    // The held texts of the queued updates that compose: one request for all, or one each
    // when the store could not give them all; false when no request would be answered.
    bool readHeld(QHash<QString, PimHeld>& held, QString& error);

    CalendarStore& store_;
    std::function<void(int)> progress_;
    std::vector<Queued> queued_;
    int done_ = 0;
    QString ended_;
};
