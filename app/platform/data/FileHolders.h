#pragma once
// The other programs of this computer that have a file open, as the system lists each
// process's open files: a SQLite database is held open by every program connected to it,
// even one that sits idle. Processes of other users, and programs on other computers that
// reach the file through a shared folder, cannot be seen.
#include <QString>
#include <QStringList>

// Each other process that has `path` open (this process left out), as "name (proceso N)"
// with the program's file name; empty when there is none or the file is not there.
QStringList OtherProgramsHolding(const QString& path);
