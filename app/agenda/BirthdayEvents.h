#pragma once
// A contact's birthday event: one yearly all-day series per contact on its day of birth,
// captioned "Cumpleaños de %s" with its name in the program's language and linked to it by
// ID_CONTACTOS. Made when a contact is saved; recognised in an item that comes from another
// agenda through a calendar, so that wherever it was made, a contact has one.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

class Connection;
class EventStorage;
class EventStorageView;
class SchedulerEvent;

extern const QString kBirthdayCaption;   // "Cumpleaños de %s", in Spanish

// The caption's text, "%s" standing for the name: in the program's language, and in every
// language, since a birthday event may have been made in any.
struct BirthdayCaptions {
    QString current;
    QStringList all;
};

// The contact as it was saved.
struct SavedContact {
    QString name;
    QDate birth;   // invalid: none
};

// Keeps the birthday event of contact `contactId`, found under the name it had stored before
// (`storedName`) or its name now: left alone while its day is the contact's, renamed with the
// contact, and replaced when the day changed; none when `contact` is null (deleted) or has no
// birth date. Reminders of past years count as dismissed at `now`. False, with the storage's
// words in `error`, when the agenda cannot be written.
bool KeepBirthdayEvent(EventStorageView& view, const BirthdayCaptions& captions, qint64 contactId,
                       const QString& storedName, const SavedContact* contact, const QDateTime& now, QString& error);

// For an item about to be taken into `storage`, read as `read`: when it is the birthday series
// of a contact here (its caption names the contact and it falls on the contact's day of birth;
// of contacts alike, the one `read` links to), it is linked to that contact, and that
// contact's birthday event here, if any, is returned: the item is that event. 0 otherwise.
qint64 BirthdayEventOfItem(const EventStorage& storage, Connection& connection, const BirthdayCaptions& captions,
                           SchedulerEvent& read);
