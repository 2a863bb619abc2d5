/*
 * Turns an inline ATTACH property of a libical event into a named file with its decoded bytes, and
 * stores such files as rows of EVENTOS_ARCHIVOS under an event. InlineAttachmentOf settles the
 * file's name before it checks the encoding, so a file it refuses can still be named.
 * StoreICalendarAttachments compares each file with the rows the event already holds, so an event
 * imported again gains no second copy.
 */
#include "platform/pim/ICalendarAttachments.h"

#include "platform/data/Connection.h"
#include "platform/data/DataText.h"
#include "platform/scheduler/WallTime.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSqlQuery>

#include <libical/ical.h>

namespace {

QString ParameterText(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// The name a parameter gives the file, without a folder another computer had it in.
QString FileNameOf(icalproperty* attach) {
    // Every parameter is walked because X- and IANA parameters carry their own name and value. The
    // first one, in the property's order, that gives a non-empty file name wins.
    for (icalparameter* p = icalproperty_get_first_parameter(attach, ICAL_ANY_PARAMETER); p;
         p = icalproperty_get_next_parameter(attach, ICAL_ANY_PARAMETER)) {
        const icalparameter_kind kind = icalparameter_isa(p);
        const QString name = kind == ICAL_X_PARAMETER      ? ParameterText(icalparameter_get_xname(p))
                             : kind == ICAL_IANA_PARAMETER ? ParameterText(icalparameter_get_iana_name(p))
                                                           : QString();
        const QString value = kind == ICAL_X_PARAMETER ? ParameterText(icalparameter_get_xvalue(p))
                              : kind == ICAL_IANA_PARAMETER ? ParameterText(icalparameter_get_iana_value(p))
                                                            : QString();
        for (const char* known : {"X-FILENAME", "FILENAME", "X-APPLE-FILENAME"})
            if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
                // Backslashes become slashes so that QFileInfo drops a Windows folder too:
                // "C:\Docs\plan.pdf" gives "plan.pdf".
                const QString file = QFileInfo(QString(value).replace(u'\\', u'/')).fileName().trimmed();
                if (!file.isEmpty()) return file;
            }
    }
    // An empty name tells InlineAttachmentOf to make one up.
    return {};
}

}  // namespace

bool InlineAttachmentOf(icalproperty* property, int number, ICalendarAttachment& file, QString& why) {
    icalattach* attach = icalproperty_get_attach(property);
    if (!attach || icalattach_get_is_url(attach)) return false;
    icalparameter* encoding = icalproperty_get_first_parameter(property, ICAL_ENCODING_PARAMETER);
    const char* data = reinterpret_cast<const char*>(icalattach_get_data(attach));
    // Named before the encoding is checked, so a caller reporting a refusal has the file's name.
    file.name = FileNameOf(property);
    icalparameter* type = icalproperty_get_first_parameter(property, ICAL_FMTTYPE_PARAMETER);
    if (file.name.isEmpty()) {
        const QString suffix =
            type ? QMimeDatabase().mimeTypeForName(ParameterText(icalparameter_get_fmttype(type))).preferredSuffix() : QString();
        // The number is added only from the second attachment on. For example, the third with
        // FMTTYPE application/pdf and no file name gives DataText's "adjunto", then "3", then
        // ".pdf".
        file.name = QStringLiteral("%1%2%3").arg(DataText(QStringLiteral("adjunto")), number > 1 ? QString::number(number) : QString(),
                                                       suffix.isEmpty() ? QString() : u'.' + suffix);
    }
    if (!encoding || icalparameter_get_encoding(encoding) != ICAL_ENCODING_BASE64) {
        why = DataText(QStringLiteral("su contenido no está en base64."));
        return false;
    }
    // Base64 folded over several lines leaves whitespace behind. simplified() turns each run of it
    // into one space, and those spaces are then removed.
    const QByteArray text = QByteArray(data ? data : "").simplified().replace(' ', "");
    // With AbortOnBase64DecodingErrors, any stray character fails the whole file instead of being
    // skipped.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        why = DataText(QStringLiteral("su contenido no está en base64."));
        return false;
    }
    file.bytes = std::move(*decoded);
    return true;
}

bool StoreICalendarAttachments(Connection& connection, qint64 eventId, const std::vector<ICalendarAttachment>& files,
                               QString& error) {
    std::vector<std::pair<QString, QByteArray>> held;
    // The files held are read once, as name and bytes, and every comparison below uses them.
    connection.forEachRow(QStringLiteral("SELECT Nombre, Archivo FROM EVENTOS_ARCHIVOS WHERE ID_EVENTOS = ?"), {eventId},
                          [&](const QSqlQuery& row) { held.emplace_back(row.value(0).toString(), row.value(1).toByteArray()); });
    for (const ICalendarAttachment& file : files) {
        // Only the same name with the same bytes is skipped, so a changed file under an old name
        // becomes a new row.
        if (std::find(held.begin(), held.end(), std::pair{file.name, file.bytes}) != held.end()) continue;
        const QDateTime now = QDateTime::currentDateTime();
        if (!connection.execute(QStringLiteral("INSERT INTO EVENTOS_ARCHIVOS (ID_EVENTOS, Nombre, Archivo, Tamano, Fecha) "
                                               "VALUES (?, ?, ?, ?, ?)"),
                                {eventId, file.name, file.bytes, (qint64(file.bytes.size()) + 1023) / 1024,
                                 WallTimeText(WallTime(now.date(), now.time()))})) {
            error = connection.lastError();
            return false;
        }
        // Recorded as held, so a file given twice in `files` is stored once.
        held.emplace_back(file.name, file.bytes);
    }
    return true;
}
