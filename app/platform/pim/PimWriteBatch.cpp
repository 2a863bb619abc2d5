/*
 * Queues writes until kPimWriteBatch are waiting, then send reads the held items that composing
 * updates need, lets each update compose, and hands the rest to WriteMany in one call. The count
 * rises once per item through done, except for writes that end the run. The first reason the run
 * ends for is kept in ended_ and is returned by every later send.
 */
#include "PimWriteBatch.h"

PimWriteBatch::PimWriteBatch(CalendarStore& store, std::function<void(int done)> progress)
    : store_(store), progress_(std::move(progress)) {}

void PimWriteBatch::done() {
    ++done_;
    if (progress_) progress_(done_);
}

void PimWriteBatch::pass() { done(); }

bool PimWriteBatch::add(PimWrite write, Compose compose, Settle settle, QString& error) {
    queued_.push_back({std::move(write), std::move(compose), std::move(settle)});
    // True without sending while the queue is still short of a full batch.
    return queued_.size() < size_t(kPimWriteBatch) || send(error);
}

void PimWriteBatch::end(const QString& reason) {
    if (!ended_.isEmpty()) return;
    ended_ = reason;
    store_.Cancel();
}

bool PimWriteBatch::readHeld(QHash<QString, PimHeld>& held, QString& error) {
    QStringList wanted;
    for (const Queued& queued : queued_)
        if (queued.compose && queued.write.item) wanted << queued.write.item->entryId;
    if (wanted.isEmpty()) return true;
    QHash<QString, QByteArray> texts;
    QString reason;
    if (store_.ReadMany(wanted, texts, reason)) {
        for (auto text = texts.begin(); text != texts.end(); ++text) held.insert(text.key(), {true, std::move(*text), {}});
        return true;
    }
    if (store_.failureEndsRun()) {
        error = reason;
        return false;
    }
    // One of them could not be given (deleted there since the listing): each is read alone,
    // and only those that cannot be read are left out.
    for (const QString& id : std::as_const(wanted)) {
        // Indexing with held[id] creates the entry, so a failed read is kept with its reason for
        // compose to see.
        PimHeld& one = held[id];
        one.read = store_.Read(id, one.text, one.reason);
        if (!one.read && store_.failureEndsRun()) {
            error = one.reason;
            return false;
        }
    }
    return true;
}

bool PimWriteBatch::send(QString& error) {
    QHash<QString, PimHeld> held;
    if (!readHeld(held, error)) {
        queued_.clear();
        return false;
    }
    std::vector<Queued> batch;
    batch.swap(queued_);
    std::vector<PimWrite> writes;
    std::vector<const Settle*> settles;
    for (Queued& queued : batch) {
        // An id with no entry yields a default PimHeld whose read is false. An update compose
        // refuses is counted done here, since it is never sent.
        if (queued.compose && queued.write.item && !queued.compose(held.value(queued.write.item->entryId), queued.write)) {
            done();
            continue;
        }
        writes.push_back(std::move(queued.write));
        settles.push_back(&queued.settle);
    }
    store_.WriteMany(writes, [&](const PimWrite& write) {
        (*settles[size_t(&write - writes.data())])(write);
        if (!write.endsRun) done();
    });
    for (const PimWrite& write : writes)
        if (write.endsRun && ended_.isEmpty()) ended_ = write.reason;
    if (ended_.isEmpty()) return true;
    error = ended_;
    return false;
}
