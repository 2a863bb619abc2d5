#include "platform/shell/SessionBus.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace {

// The bus library looks for the launcher where it was installed, then along the PATH.
bool LauncherFound() {
    const QString launcher = QStringLiteral("dbus-launch");
    return !QStandardPaths::findExecutable(launcher).isEmpty() ||
           !QStandardPaths::findExecutable(launcher, {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")}).isEmpty();
}

}  // namespace

QByteArray SessionBusAddressWanted(const QByteArray& address, const QString& runtimeFolder, bool launcherFound) {
    if (!address.isEmpty() || launcherFound) return {};
    if (!runtimeFolder.isEmpty() && QFileInfo::exists(QDir(runtimeFolder).filePath(QStringLiteral("bus")))) return {};
    return QByteArrayLiteral("disabled:");   // an address of no known kind: the library fails at once
}

void LeaveOutSessionBusThatCannotStart() {
    const QByteArray wanted = SessionBusAddressWanted(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                                                      qEnvironmentVariable("XDG_RUNTIME_DIR"), LauncherFound());
    if (!wanted.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", wanted);
}
