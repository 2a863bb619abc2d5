#pragma once
// A failed database or file operation said in the program's words: what failed, why (a
// full disk, a damaged database, a file another program holds, no permission) and what
// the user can do, with the driver's or the system's own text below as detail. Every
// message about such a failure is made here, so each says its cause the same way.
#include <QString>

class QSqlError;

enum class FailureCause { Unknown, DiskFull, DatabaseDamaged, DatabaseReadOnly, FileInUse, NoPermission };

// The cause `driverText` names, in SQLite's, MariaDB's or the system's words.
FailureCause CauseOfFailure(const QString& driverText);

// The driver's own words of `error`: Qt's note of the step that met it ("Unable to fetch
// row") says nothing of the cause and is left out.
QString DriverText(const QSqlError& error);

// The cause `driverText` names and what to do about it, in the current language; empty
// when its cause is none of the known ones.
QString FailureAdvice(const QString& driverText);

// FailureAdvice, then `driverText`;
// `driverText` alone when its cause is none of the known ones.
QString FailureDetail(const QString& driverText);

// `whatFailed` (already translated), then FailureDetail(driverText).
QString FailureMessage(const QString& whatFailed, const QString& driverText);
