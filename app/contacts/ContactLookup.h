#pragma once
// The contacts whose name (or e-mail address) holds a typed text, for the boxes where a user
// picks a contact by typing part of it. At most kListed of them are found, sorted by name,
// and they are looked up away from the window, in a few ranges at once (KeyRangeScan): a
// scan of a million contacts never holds the window. Each text asked for replaces the one
// before, and only the contacts of the latest reach Found. Where no second session opens (a
// database in memory) the window's own connection is asked instead, in the window's thread.
// A text that holds the text of an earlier answer that had every contact holding it (fewer
// than kListed) is answered from those contacts at once while the user goes on typing
// (contacts added meanwhile elsewhere are found once typing pauses); while the scan of such
// a text runs, each longer text typed waits for it rather than starting the scan again.
#include "platform/data/SqlDialect.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class BackgroundSession;
class KeyRangeScan;
class Connection;

struct FoundContact {
    QVariant id;
    QString name;
    QString email;
    // What tells contacts of one name apart.
    QString company;
    QString town;
    QString telephone;
};

class ContactLookup : public QObject {
    Q_OBJECT
public:
    enum class Among { MainContacts, AllContacts };
    enum class Matching { Name, NameOrEmail };
    static constexpr int kListed = 200;

    ContactLookup(Connection* connection, Among among, Matching matching, QObject* parent = nullptr);
    ~ContactLookup() override;

    // What is asked of the contacts: those holding `text`, the first of the table; or, with
    // `byName`, the first by name from the name `from` on (from the first when it is empty).
    struct Asking {
        QString text;
        bool byName = false;
        QString from;
        bool operator==(const Asking&) const = default;
    };

    void LookUp(const QString& text);             // an empty text lists the first contacts by name
    // The first contacts by name from the name `from` on: the list of a box holding that contact.
    void ListFrom(const QString& from);
    QString Asked() const { return asked_.text; }   // the latest text looked up
    bool Waiting() const { return waiting_; }     // its contacts are still to come

    // A contact's name by its key; empty for none, or one outside the contacts looked among.
    QString NameOf(const QVariant& key) const;
    // A contact by its key, as the look-up finds it; an empty one for none.
    FoundContact ContactOf(const QVariant& key) const;
    // The keys of the contacts named `name` (any case), two at most, answered before
    // returning, the window painting meanwhile but taking no keys or clicks.
    std::vector<QVariant> KeysOfName(const QString& name) const;

signals:
    void Found(const QString& text, const std::vector<FoundContact>& contacts);

private:
    void Ask(const Asking& asking);
    void Scan(const Asking& asking);
    void Deliver(const Asking& asking, const std::vector<FoundContact>& contacts, bool looked);
    bool AnswerFromWhole();

    Connection* connection_;
    Among among_;
    Matching matching_;
    SqlDialect dialect_;
    std::unique_ptr<KeyRangeScan> scan_;
    mutable std::unique_ptr<BackgroundSession> namedBy_;   // opened at the first name asked for
    Asking asked_;
    bool waiting_ = false;
    Asking scanned_;         // what the scan under way asks
    bool scanning_ = false;
    struct Whole {           // every contact holding a text, as found
        QString text;
        std::vector<FoundContact> contacts;
    };
    std::optional<Whole> whole_;
    QElapsedTimer sinceAsked_;
};
