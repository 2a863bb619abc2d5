#include "platform/data/FailureReason.h"

#include "platform/data/DataText.h"

#include <QSqlError>

namespace {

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
};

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
    case FailureCause::Unknown: break;
    }
    return {};
}

}  // namespace

FailureCause CauseOfFailure(const QString& driverText) {
    for (const CauseWords& known : kWords)
        if (driverText.contains(QLatin1String(known.words), Qt::CaseInsensitive)) return known.cause;
    // Our own word for a database another program keeps open.
    if (driverText.contains(QStringLiteral("en uso por otro programa"))) return FailureCause::FileInUse;
    return FailureCause::Unknown;
}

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
    const QString advice = FailureAdvice(driverText);
    // A text that passed through here on its way up already says it.
    if (advice.isEmpty() || driverText.contains(advice)) return driverText;
    return driverText.isEmpty() ? advice : advice + QStringLiteral("\n\n") + driverText;
}

QString FailureMessage(const QString& whatFailed, const QString& driverText) {
    const QString detail = FailureDetail(driverText);
    return detail.isEmpty() ? whatFailed : whatFailed + QStringLiteral("\n\n") + detail;
}
