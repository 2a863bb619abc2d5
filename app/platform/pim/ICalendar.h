#pragma once
// The agenda's events as iCalendar 2.0 text (RFC 5545), both ways, through libical.
//
// Writing: every single event and pattern of the given list becomes a VEVENT with a
// stable UID (the one it came with, kept in ICalendarUID, else one made of its key), times in `zone` with a VTIMEZONE
// written from the zone's current rules, or as UTC ("Z", no TZID) when `zone` is UTC under
// any of its names (a pattern of a zone of its own starts in that
// zone, so others repeat it there), the pattern's rule, EXDATE for deleted
// occurrences and one VEVENT with RECURRENCE-ID per changed occurrence. What iCalendar
// has no property for (label, state, the record's own text, the custom fields) goes
// into X-PLANDORA- properties, so a file written here reads back whole.
//
// Reading: the text is checked and parsed whole before anything is returned (a text of a
// single-byte page, as older programs write, read in Windows-1252: TextEncoding.h); times in
// UTC, floating, with a TZID (the file's VTIMEZONE, else a zone of that name) or dates
// become wall times of `zone`. A pattern starting in UTC or in another known zone than
// `zone` keeps that zone (RecurrenceInfo::TimeZone) and repeats on its clock; a zone
// name nobody here knows repeats on the local clock. Components other than VEVENT are
// skipped and named; an event that cannot be read whole is left out with its reason,
// never stored half-read, and so is a component the parser cannot be given
// (ICalendarLines.h). A series' extra dates (RDATE) become occurrences it carries.
// The first alarm ringing before the start becomes the reminder (ReminderLead.h): a series
// keeps a lead before its start as written, any other alarm rings at the instant the file
// gives it; the others, and alarms ringing after the start, are counted and named.
#include "platform/pim/ICalendarAttachments.h"
#include "platform/pim/ICalendarContact.h"
#include "platform/scheduler/SchedulerEvent.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QTimeZone>

#include <vector>

class EventStorage;
class EventStorageView;

// Input larger than this is refused before it is parsed.
constexpr qsizetype kMaxICalendarBytes = 64 * 1024 * 1024;

// An event read from a file: a single event or a pattern, with the pattern's changed
// and deleted occurrences (EventType::Exception, RecurrenceIndex set, ParentID not yet).
struct ICalendarEvent {
    QString uid;
    SchedulerEvent event;
    std::vector<SchedulerEvent> exceptions;
    // When the file's copy was last changed (LAST-MODIFIED, else DTSTAMP), in UTC;
    // invalid when the file does not say.
    QDateTime lastModified;
    // The files it carries inline, which an import of a file keeps as its attachments.
    std::vector<ICalendarAttachment> attachments;
};

// An event read that names the contact it is planned with, to be found in this database.
struct ICalendarContactToLink {
    size_t event = 0;     // in ICalendarContent::events
    int exception = -1;   // in its exceptions; -1: the event itself
    EventContact contact;
};

struct ICalendarContent {
    std::vector<ICalendarEvent> events;
    // The file was not UTF-8, and was read whole in Windows-1252 (TextEncoding.h).
    bool readAsWindows1252 = false;
    // Components that are not events (VTODO, VJOURNAL...), each by its kind and name, and
    // second copies of one event, each by its name and UID.
    QStringList notEvents;
    // Events left out, each as "name: reason" in the program's language: a start, end or
    // zone that cannot be read, a rule the agenda cannot repeat, or a series left out.
    QStringList leftOut;
    // Alarms the agenda cannot hold (one ringing after the start, or another after the first),
    // each as "event: reason" in the program's language.
    QStringList alarmsNotHeld;
    // Texts longer than their column or than any note holds (kLongestText), cut to it.
    int cutTexts = 0;
    // The same, each as "event: field (characters kept)" in the program's language.
    QStringList textsCut;
    // Attachments given by address, which the agenda does not hold, each as "event: address".
    QStringList attachmentsByAddress;
    // Inline attachments the agenda cannot keep, each as "event: file: reason".
    QStringList attachmentsNotKept;
    // The contacts the events name, until they are linked (EventContactDirectory, ICalendarContact.h).
    std::vector<ICalendarContactToLink> contactsToLink;
    // Events planned with a contact this database does not hold, stored without one, each as
    // "event: contact".
    QStringList contactsNotHeld;
};

// The column keeping the UID an event came with (or was first written with).
inline const QString kICalendarUidField = QStringLiteral("ICalendarUID");

// The UID an event is written with.
QString ICalendarUid(const EventStorage& storage, const SchedulerEvent& event);

// Gives every single event and pattern of `storage` without a UID one of its own
// ("plandora-" and a random UUID) and keeps it, in one transaction: a file written next
// carries UIDs that a later import of it finds, and no other database holds. False, with
// the reason in `error` and the store read again, when they cannot be kept.
bool KeepICalendarUids(EventStorage& storage, QString& error);

// `events`: singles and patterns of `storage` (exceptions are found in the storage).
QByteArray WriteICalendar(const EventStorage& storage, const std::vector<const SchedulerEvent*>& events,
                          const QTimeZone& zone, const QDateTime& stampUtc);
// An event read from elsewhere, with its changed occurrences as read.
QByteArray WriteICalendar(const EventStorage& storage, const ICalendarEvent& read, const QTimeZone& zone,
                          const QDateTime& stampUtc);
// Every single event and pattern of the storage: what an export of the whole agenda writes.
std::vector<const SchedulerEvent*> AgendaEventsToExport(const EventStorage& storage);
QByteArray WriteICalendar(const EventStorage& storage, const QTimeZone& zone, const QDateTime& stampUtc);

// False, with the reason in `error` and `content` untouched, when `text` is not iCalendar. The
// events' contacts are linked to this database's through `contacts`, which a run reading many
// texts shares among them (ICalendarContact.h).
bool ReadICalendar(const QByteArray& text, const EventStorage& storage, const QTimeZone& zone,
                   EventContactDirectory& contacts, ICalendarContent& content, QString& error);
// The same for a text read on its own.
bool ReadICalendar(const QByteArray& text, const EventStorage& storage, const QTimeZone& zone,
                   ICalendarContent& content, QString& error);

// What the agenda's text columns hold (0: any length), read from its database: the
// subjects and places read are cut to it.
struct EventTextWidths {
    qsizetype caption = 0;
    qsizetype location = 0;
};
EventTextWidths EventTextWidthsOf(const EventStorage& storage);
// The same on any thread, the widths read beforehand: nothing is asked of the database, and
// `storage` is only read (its custom fields), so it must not change meanwhile. The events'
// contacts are left to link (content.contactsToLink): EventContactDirectory, back on the
// database's thread.
bool ReadICalendar(const QByteArray& text, const EventStorage& storage, const EventTextWidths& widths,
                   const QTimeZone& zone, ICalendarContent& content, QString& error);

// What an import did to the agenda, by the events' subjects.
struct ICalendarStored {
    int added = 0;
    int unchanged = 0;       // stored events the file holds as they are: left alone
    QStringList replaced;    // stored events the file's copy replaced
    QStringList keptNewer;   // stored events changed after the file's copy: kept as they are
};

// Stores the events through `view` in one transaction: all of them, or none (false, with
// the reason in `error`, and the store read again). An event whose UID the agenda holds
// already replaces that one, its changed occurrences with it, unless the stored one was
// changed after the file's copy: then it stays as it is; one the file holds as the agenda
// does (its changed occurrences too) is left alone and counted unchanged. Each keeps the files it
// carries inline (ICalendarAttachments.h) beside those it has. A replaced
// event keeps its key, its changed occurrences' keys and a pending reminder that still rings
// at the same time, and takes the file's time of change; the others are new.
bool StoreICalendarEvents(EventStorageView& view, std::vector<ICalendarEvent>& events, QString& error,
                          ICalendarStored* stored = nullptr);

// The same a slice at a time, so that the window answers between slices while a large file
// is stored: one transaction from Begin() to the last slice, the agenda told of the change
// once, at the end. Cancel(), a failure, or the storing dropped before it is done keep
// nothing of the file, and the store reads its rows again once it took some.
class ICalendarStoring {
public:
    ICalendarStoring(EventStorageView& view, std::vector<ICalendarEvent>& events);
    ~ICalendarStoring();
    ICalendarStoring(const ICalendarStoring&) = delete;
    ICalendarStoring& operator=(const ICalendarStoring&) = delete;

    bool Begin(QString& error);
    enum class Step { More, Done, Failed };
    // Stores events for about `ms` milliseconds; once all are, the next call commits. All and the
    // commit at once when `ms` is negative.
    Step StoreFor(qint64 ms, QString& error);
    void Cancel();
    size_t StoredSoFar() const { return next_; }
    const ICalendarStored& Stored() const { return stored_; }

private:
    bool storeOne(ICalendarEvent& imported);
    bool keepAttachments(const ICalendarEvent& imported);
    bool commit(QString& error);
    void undo(bool written);

    EventStorageView& view_;
    std::vector<ICalendarEvent>& events_;
    size_t next_ = 0;
    bool open_ = false;
    ICalendarStored stored_;
    QHash<QString, qint64> byUid_;
    QHash<qint64, QHash<int, qint64>> exceptionsOf_;
    QString failure_;   // why an attachment could not be kept
};
