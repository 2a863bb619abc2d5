/*
 * Sorts database and system error text into a FailureCause by searching it for known phrases, and
 * turns that cause into advice for the user. FailureDetail() and FailureMessage() combine the
 * advice with the raw driver text through WithDetails(). WithDetails() encloses the details
 * between two control characters. MessageText() and MessageDetails() later split a message at
 * those marks into the text to show and the details.
 */
#include "platform/data/FailureReason.h"

#include "platform/data/DataText.h"

#include <QSqlError>
#include <QStringList>

namespace {

// One phrase that, found anywhere in an error text, names its cause; several rows share a cause.
struct CauseWords {
    FailureCause cause;
    const char* words;   // as the driver or the system writes them, compared case-insensitively
};

// SQLite's messages (sqlite3_errstr), MariaDB's, and strerror's for the same causes.
constexpr CauseWords kWords[] = {
    {FailureCause::DiskFull, "database or disk is full"},
    {FailureCause::DiskFull, "No space left on device"},
    {FailureCause::DiskFull, "Disk quota exceeded"},
    {FailureCause::DiskFull, "File too large"},
    {FailureCause::DiskFull, "Errcode: 28"},
    {FailureCause::DiskFull, "is full"},   // MariaDB: "The table 'X' is full"
    {FailureCause::DatabaseDamaged, "database disk image is malformed"},
    {FailureCause::DatabaseDamaged, "file is not a database"},
    {FailureCause::DatabaseDamaged, "malformed database schema"},
    // PRAGMA integrity_check's report
    {FailureCause::DatabaseDamaged, "*** in database"},
    {FailureCause::DatabaseDamaged, "missing from index"},
    {FailureCause::DatabaseDamaged, "wrong # of entries in index"},
    {FailureCause::DatabaseReadOnly, "attempt to write a readonly database"},
    {FailureCause::DatabaseReadOnly, "--read-only option"},
    {FailureCause::DatabaseReadOnly, "is read only"},   // MariaDB: "Table 'X' is read only"
    {FailureCause::DatabaseReadOnly, "in a READ ONLY transaction"},
    {FailureCause::FileInUse, "database is locked"},
    {FailureCause::FileInUse, "database table is locked"},
    {FailureCause::FileInUse, "Text file busy"},
    {FailureCause::FileInUse, "Device or resource busy"},
    {FailureCause::NoPermission, "Permission denied"},
    {FailureCause::NoPermission, "Read-only file system"},
    {FailureCause::NoFile, "No such file or directory"},
    // The MariaDB client's words for a server it cannot reach or that went away.
    {FailureCause::ServerAway, "Can't connect to server"},
    {FailureCause::ServerAway, "Can't connect to MySQL server"},
    {FailureCause::ServerAway, "Can't connect to local server"},
    {FailureCause::ServerAway, "server has gone away"},
    {FailureCause::ServerAway, "Lost connection to server"},
    {FailureCause::ServerAway, "Lost connection to MySQL server"},
};

// Control characters no driver, system or translation writes: they cannot be mistaken for text.
constexpr char16_t kDetailsStart = 0x1E;
// Closes the section kDetailsStart opens; one message can hold several such sections.
constexpr char16_t kDetailsEnd = 0x1F;

// Unknown gives an empty string, which FailureDetail() replaces with generic retry advice.
QString AdviceFor(FailureCause cause) {
    switch (cause) {
    case FailureCause::DiskFull:
        return DataText(QStringLiteral("El disco está lleno. Libere espacio en él (o elija otra carpeta) y vuelva "
                                       "a intentarlo."));
    case FailureCause::DatabaseDamaged:
        return DataText(QStringLiteral("La base de datos está dañada. La copia diaria (last.mdb, en la carpeta de "
                                       "datos) y las copias de seguridad guardan versiones anteriores: restaure "
                                       "una con \"Restaurar copia de seguridad\", o cierre el programa y copie "
                                       "last.mdb sobre DB.mdb."));
    case FailureCause::DatabaseReadOnly:
        return DataText(QStringLiteral("La base de datos no admite cambios. Compruebe que puede escribir en el "
                                       "archivo de la base de datos y en su carpeta, o que el servidor de base de "
                                       "datos acepta cambios."));
    case FailureCause::FileInUse:
        return DataText(QStringLiteral("Otro programa está usando el archivo. Ciérrelo y vuelva a intentarlo."));
    case FailureCause::NoPermission:
        return DataText(QStringLiteral("No tiene permiso para escribir ahí. Elija otra carpeta o pida ese permiso."));
    case FailureCause::NoFile:
        return DataText(QStringLiteral("El archivo no está ahí: se ha movido o borrado. Compruebe su nombre y su carpeta."));
    case FailureCause::ServerAway:
        return DataText(QStringLiteral("No se puede conectar con el servidor de base de datos. Compruebe que el "
                                       "servidor está en marcha y se puede llegar a él desde este equipo, y las "
                                       "líneas de la sección [Server] de cfg.ini."));
    case FailureCause::Unknown: break;
    }
    return {};
}

}  // namespace

// The first phrase found in table order wins, so a text with both "disk is full" and "database is
// locked" is DiskFull; short phrases such as "is full" match any text containing them.
FailureCause CauseOfFailure(const QString& driverText) {
    for (const CauseWords& known : kWords)
        if (driverText.contains(QLatin1String(known.words), Qt::CaseInsensitive)) return known.cause;
    // Our own word for a database another program keeps open.
    if (driverText.contains(QStringLiteral("en uso por otro programa"))) return FailureCause::FileInUse;
    // Any text no phrase matches, including an empty one, is Unknown.
    return FailureCause::Unknown;
}

// Prefers the driver's own text, then Qt's combined text, and only when both are blank a fixed
// message, so the result is never empty.
QString DriverText(const QSqlError& error) {
    const QString own = error.databaseText().trimmed();
    if (!own.isEmpty()) return own;
    const QString text = error.text().trimmed();
    return text.isEmpty() ? DataText(QStringLiteral("Error desconocido de la base de datos.")) : text;
}

QString FailureAdvice(const QString& driverText) {
    return AdviceFor(CauseOfFailure(driverText));
}

QString FailureDetail(const QString& driverText) {
    // Text already carrying details is returned as it is, so it is never wrapped twice.
    if (driverText.contains(kDetailsStart)) return driverText;
    // Blank text gives no detail, and FailureMessage() then shows whatFailed alone.
    if (driverText.trimmed().isEmpty()) return {};
    QString advice = FailureAdvice(driverText);
    if (advice.isEmpty())
        advice = DataText(QStringLiteral("Vuelva a intentarlo. Si el error se repite, los detalles de este mensaje "
                                         "dicen lo que ha respondido el sistema."));
    return WithDetails(advice, driverText);
}

// E.g. whatFailed "X" with a driver text containing "database is locked" gives "X", a blank line,
// the in-use advice, then the driver text between the marks.
QString FailureMessage(const QString& whatFailed, const QString& driverText) {
    const QString detail = FailureDetail(driverText);
    return detail.isEmpty() ? whatFailed : whatFailed + QStringLiteral("\n\n") + detail;
}

QString WithDetails(const QString& message, const QString& details) {
    // Details that carry details of their own are laid flat: marks never nest.
    const QString flat = details.contains(kDetailsStart)
                             ? (MessageText(details) + QStringLiteral("\n") + MessageDetails(details)).trimmed()
                             : details.trimmed();
    // Blank details leave the message without marks.
    if (flat.isEmpty()) return message;
    return message + kDetailsStart + flat + kDetailsEnd;
}

// Keeps only the text outside the marked sections, trimmed; e.g. "A", a section, then " C" gives
// "A C". An opening mark with no closing one drops everything after it.
QString MessageText(const QString& message) {
    QString text;
    qsizetype from = 0;
    for (qsizetype start; (start = message.indexOf(kDetailsStart, from)) >= 0;) {
        text += message.mid(from, start - from);
        const qsizetype end = message.indexOf(kDetailsEnd, start);
        if (end < 0) return text.trimmed();
        from = end + 1;
    }
    return (text + message.mid(from)).trimmed();
}

// Returns each section's inner text, joined by blank lines; a section without its closing mark
// runs to the end of the message.
QString MessageDetails(const QString& message) {
    QStringList details;
    qsizetype from = 0;
    for (qsizetype start; (start = message.indexOf(kDetailsStart, from)) >= 0;) {
        qsizetype end = message.indexOf(kDetailsEnd, start);
        if (end < 0) end = message.size();
        details << message.mid(start + 1, end - start - 1);
        from = end + 1;
    }
    return details.join(QStringLiteral("\n\n"));
}
