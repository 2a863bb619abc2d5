/*
 * Detects a tracing debugger from the kernel's per-process status text, and writes a diagnostic
 * dump only while one is attached.
 */
#include "shell/DebuggerCheck.h"

#include "platform/data/FileReplacing.h"

#include <QDir>
#include <QFile>

bool TracerPidIsSet(const QByteArray& statusText)
{
    for (const QByteArray& line : statusText.split('\n')) {
        if (!line.startsWith("TracerPid:"))
            continue;
        bool ok = false;
        const int tracer = line.mid(10).trimmed().toInt(&ok);
        // Only the first TracerPid line is read: "TracerPid:\t1234" skips the ten-character label
        // and gives 1234, so true; an unparsable value counts as none.
        return ok && tracer != 0;
    }
    return false;
}

bool DebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // An unreadable status file counts as no debugger.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return TracerPidIsSet(status.readAll());
}

void DebugDump(const QString& text, const QString& dataPath)
{
    if (!DebuggerAttached())
        return;
    QString error;   // a diagnostic aid: nobody to tell
    WriteFileReplacing(QDir(dataPath).filePath(QStringLiteral("debug.txt")), text.toUtf8(), error);
}
