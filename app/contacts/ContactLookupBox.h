#pragma once
// An editable box in which the user picks a contact by typing part of it: each key looks the
// contacts up (ContactLookup) and, once they are found, the list becomes them, each written
// by `item`, its key the item's data, while the typed text, the caret and the selection stay.
// An emptied box keeps the list it had. Opened, the box lists the first contacts by name,
// or from the contact it holds on (ListFrom). While the
// user types, the contacts found drop down under the text, the keyboard staying in it.
#include "contacts/ContactLookup.h"

#include <QObject>

#include <functional>

class QComboBox;
class QCompleter;

class ContactLookupBox : public QObject {
    Q_OBJECT
public:
    using ItemText = std::function<QString(const FoundContact&)>;
    ContactLookupBox(QComboBox* box, Connection* connection, ContactLookup::Among among,
                     ContactLookup::Matching matching = ContactLookup::Matching::Name, ItemText item = {});

    ContactLookup& Lookup() const { return *lookup_; }
    // The box holds the contact `key`: its list is the contacts by name from that one on.
    void ListFrom(const QVariant& key);
    // The contact the box's text names: a listed one, else the one of that name in the
    // database; invalid when none is, or when several are and the user has not chosen.
    QVariant KeyOfShownText() const;
    // Why the box's text is no contact, for the user: none has that name, or several have.
    QString NoContactMessage() const;
    // The contact a window keeps for the box's text as it closes: `kept` while the box shows
    // its name, none for an emptied box, else the contact of the name typed. False, the user
    // told so, when the text names no contact or several.
    bool TypedContact(const QVariant& kept, QVariant& key) const;
    // The box's text as a ";"-separated list of addresses: an entry that is no address but the
    // name of one contact becomes that contact's line. False, with the reason in `error` and
    // the contacts of that name offered, when a name is held by several contacts or by none.
    bool NamesAsAddresses(QString& error);

private:
    // The contacts found for the text `asked`.
    void Fill(const QString& asked, const std::vector<FoundContact>& contacts);
    // The key of the listed item the box shows; invalid when the text is no listed item's.
    QVariant ListedKeyOfShownText() const;

    QComboBox* box_;
    ContactLookup* lookup_;
    QCompleter* offer_;
    ItemText item_;
    // The line the user last chose from the list, and its contact: a later look-up of that
    // line (which holds more than a name) finds nothing, yet the line still names it.
    QString chosenText_;
    QVariant chosenKey_;
};
