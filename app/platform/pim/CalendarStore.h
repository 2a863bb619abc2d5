#pragma once
// A collection of calendar items the agenda synchronises with: each item holds one
// event (a pattern with its changed occurrences) as iCalendar text. An item is known
// by its entry id, which the event keeps in SyncID, and carries the time it was last
// modified (UTC, whole seconds) and an ETag that an update must match.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct PimItem {
    QString entryId;
    QDateTime lastModified;   // UTC, whole seconds
    QString etag;
};

// One write of CalendarStore::WriteMany: an update of `item` when given, else the
// creation of `name`; then what came of it, as Create and Update say it (`conflict` is
// their `exists` or `changed`; `endsRun` their failureEndsRun).
struct PimWrite {
    const PimItem* item = nullptr;
    QString name;
    QByteArray data;
    bool written = false;
    bool conflict = false;
    bool endsRun = false;
    PimItem result;
    QString reason;
};

class CalendarStore {
public:
    virtual ~CalendarStore() = default;
    // Which calendar or address book this is, the same for every run that reaches it: what
    // a run remembers belongs to it (SyncedItems).
    virtual QString Identity() const = 0;
    virtual bool List(std::vector<PimItem>& items, QString& error) = 0;
    virtual bool Read(const QString& entryId, QByteArray& data, QString& error) = 0;
    // All of them or nothing; one by one unless the store can do better.
    virtual bool ReadMany(const QStringList& entryIds, QHash<QString, QByteArray>& data, QString& error);
    // Creates the item `name`; false with `exists` set when an item of that name is there.
    virtual bool Create(const QString& name, const QByteArray& data, PimItem& created, bool& exists,
                        QString& error) = 0;
    // False with `changed` set when the item is no longer the one `item` describes (its ETag).
    virtual bool Update(const PimItem& item, const QByteArray& data, PimItem& updated, bool& changed,
                        QString& error) = 0;
    // Removes the item; false with `changed` set when it is no longer the one `item`
    // describes (its ETag), and then it stays. An item already gone counts as removed.
    virtual bool Delete(const PimItem& item, bool& changed, QString& error) = 0;
    // Every write as Create or Update makes it, as many at once as the store takes;
    // `finished` is called as each one ends. A write is not tried after one that ends the run,
    // or after a Cancel, and fails with its reason.
    virtual void WriteMany(std::vector<PimWrite>& writes, const std::function<void(const PimWrite&)>& finished = {});
    // Ends the call under way, and every call from now on fails as cancelled, ending the run.
    virtual void Cancel() { cancelled_ = true; }
    // True, with the reason said, once cancelled: a run stops at the next item.
    bool refusedAsCancelled(QString& error);
    // After a call that failed: true when every next call would fail the same way (a
    // folder this computer cannot write, a server that cannot be reached or refuses the
    // login), so a run stops there instead of saying it once for every item.
    bool failureEndsRun() const { return failureEndsRun_; }

protected:
    bool failureEndsRun_ = false;
    bool cancelled_ = false;
};

// The name the item was created with: the last part of its entry id.
QString PimItemName(const QString& entryId);
// The name of a new item holding `uid`, with `suffix`: the UID itself when it makes a plain
// file and address name (letters, digits, "@._+-"), else one made from it, the same every
// time, so a run whose reply was lost finds its item again by it.
QString PimItemNameFor(const QString& uid, const QString& suffix);

// Items are read in groups of this many, so a large collection never sits whole in memory.
constexpr int kPimReadBatch = 100;
// Items are written in groups of this many: enough to keep a server's connections busy,
// few enough that each group's outcome is kept soon.
constexpr int kPimWriteBatch = 60;

// A folder of files, one item per file: entry id = the file name, last modified = the
// file's time, ETag = that time and the file's size. A file it cannot write is this
// computer's failure (a full disk, a folder without leave to write), said as such.
class FolderCalendarStore : public CalendarStore {
public:
    FolderCalendarStore(QString folder, QString suffix = QStringLiteral(".ics"));
    QString Identity() const override;   // the folder's address and the files' suffix
    bool List(std::vector<PimItem>& items, QString& error) override;
    bool Read(const QString& entryId, QByteArray& data, QString& error) override;
    bool Create(const QString& name, const QByteArray& data, PimItem& created, bool& exists, QString& error) override;
    bool Update(const PimItem& item, const QByteArray& data, PimItem& updated, bool& changed, QString& error) override;
    bool Delete(const PimItem& item, bool& changed, QString& error) override;

private:
    bool itemOf(const QString& name, PimItem& item) const;
    bool write(const QString& name, const QByteArray& data, QString& error);
    QString folder_;
    QString suffix_;
};
