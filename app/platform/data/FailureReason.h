#pragma once
// A failed database or file operation said in the program's words: what failed, why (a
// full disk, a damaged database, a file another program holds, no permission) and what
// the user can do, with the driver's or the system's own text carried along as the
// message's details. Every message about such a failure is made here, so each says its
// cause the same way.
#include <QString>

class QSqlError;

enum class FailureCause { Unknown, DiskFull, DatabaseDamaged, DatabaseReadOnly, FileInUse, NoPermission, NoFile, ServerAway };

// The cause `driverText` names, in SQLite's, MariaDB's or the system's words.
FailureCause CauseOfFailure(const QString& driverText);

// The driver's own words of `error`: Qt's note of the step that met it ("Unable to fetch
// row") says nothing of the cause and is left out.
QString DriverText(const QSqlError& error);

// The cause `driverText` names and what to do about it, in the current language; empty
// when its cause is none of the known ones.
QString FailureAdvice(const QString& driverText);

// FailureAdvice, or what to do about a cause the program does not know, with `driverText`
// as details; a text that passed through here already (it carries details) is kept as it is.
QString FailureDetail(const QString& driverText);

// `whatFailed` (already translated), then FailureDetail(driverText).
QString FailureMessage(const QString& whatFailed, const QString& driverText);

// The driver's or the system's own words ride along a message, in whatever layers it
// passes, between marks of their own: the message box shows them behind its details
// button and writes them to the log, never in its text.
QString WithDetails(const QString& message, const QString& details);
// `message` without its details, as the user reads it.
QString MessageText(const QString& message);
// The details `message` carries, one after another; empty when it carries none.
QString MessageDetails(const QString& message);
