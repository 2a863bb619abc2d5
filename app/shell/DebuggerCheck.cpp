#include "shell/DebuggerCheck.h"

#include <QDir>
#include <QFile>

bool TracerPidIsSet(const QByteArray& statusText)
{
    for (const QByteArray& line : statusText.split('\n')) {
        if (!line.startsWith("TracerPid:"))
            continue;
        bool ok = false;
        const int tracer = line.mid(10).trimmed().toInt(&ok);
        return ok && tracer != 0;
    }
    return false;
}

bool DebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return TracerPidIsSet(status.readAll());
}

void DebugDump(const QString& text, const QString& dataPath)
{
    if (!DebuggerAttached())
        return;
    QFile dump(QDir(dataPath).filePath(QStringLiteral("debug.txt")));
    if (dump.open(QIODevice::WriteOnly | QIODevice::Truncate))
        dump.write(text.toUtf8());
}
