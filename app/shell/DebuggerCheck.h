#pragma once
// Whether a debugger is attached (the kernel reports its process as TracerPid), and
// the diagnostic dump that is written only then.
#include <QByteArray>
#include <QString>

// True when the text of /proc/<pid>/status names a tracer other than 0.
bool TracerPidIsSet(const QByteArray& statusText);

bool DebuggerAttached();

// Under a debugger, writes `text` to "debug.txt" in `dataPath`, replacing the file.
void DebugDump(const QString& text, const QString& dataPath);
