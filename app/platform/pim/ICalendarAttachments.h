#pragma once
// The files an event of a calendar file carries inline (ATTACH;ENCODING=BASE64;VALUE=BINARY),
// kept as the agenda keeps its attachments: a row of EVENTOS_ARCHIVOS under the file's name
// (X-FILENAME, FILENAME or X-APPLE-FILENAME; "adjunto" and the suffix of its type when it has
// none), the event marked as having attachments. One the agenda cannot keep is named.
#include <QByteArray>
#include <QString>

#include <vector>

class Connection;
typedef struct icalproperty_impl icalproperty;

struct ICalendarAttachment {
    QString name;
    QByteArray bytes;
};

// The file an inline ATTACH holds; false, with why in the program's language, when it
// holds none the agenda can keep. `number`: its place among the event's, for a name.
bool InlineAttachmentOf(icalproperty* attach, int number, ICalendarAttachment& file, QString& why);

// Stores into event `eventId` the files it does not hold yet (by name and content), inside the
// caller's transaction; false with the database's words in `error`.
bool StoreICalendarAttachments(Connection& connection, qint64 eventId, const std::vector<ICalendarAttachment>& files,
                               QString& error);
