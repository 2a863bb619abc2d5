#pragma once

#include <QByteArray>
#include <QString>

// What the desktop's session bus needs before the QApplication exists. The screen-reader
// bridge asks for the session bus as the first window is built; with no bus to reach, the
// bus library forks the whole program to run dbus-launch, and where that is not installed
// the child finds nothing and ends. The fork has still marked every page of the program's
// memory copy-on-write: each page written afterwards faults once (about 13 µs on a virtual
// machine), which made the first opening of a window 30-60 ms slower than the next ones.
// Where no bus can be reached or launched, the bus address says so and the library gives up
// without forking; a session with a bus, or with dbus-launch, is left as it is.
void LeaveOutSessionBusThatCannotStart();

// The session bus address to set, or none: `runtimeFolder` is XDG_RUNTIME_DIR, where a
// user's bus listens; `launcherFound` whether dbus-launch is there to run.
QByteArray SessionBusAddressWanted(const QByteArray& address, const QString& runtimeFolder, bool launcherFound);
