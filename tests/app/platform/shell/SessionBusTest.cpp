#include "platform/shell/SessionBus.h"

#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

namespace {

std::atomic<int> forks = 0;

}  // namespace

// With no bus to reach and no launcher to start one, the first question for the bus (the
// screen-reader bridge's, in the program) finds none without forking the program, whose
// every page would then fault once when next written.
TEST(SessionBus, NoBusToReachOrStartIsAskedForWithoutForkingTheProgram) {
    if (!QStandardPaths::findExecutable(QStringLiteral("dbus-launch"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")}).isEmpty())
        GTEST_SKIP() << "dbus-launch is installed: the bus library would start a bus";
    QTemporaryDir nowhere;
    qputenv("PATH", QFile::encodeName(nowhere.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(nowhere.path()));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DISPLAY", ":99");   // the library launches a bus for an X display
    pthread_atfork([] { ++forks; }, nullptr, nullptr);
    LeaveOutSessionBusThatCannotStart();
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
    EXPECT_EQ(forks, 0);
}

// A bus named, a user's bus listening, or a launcher to run: the library is left to it.
TEST(SessionBus, ABusThatCanBeReachedOrStartedIsLeftAsItIs) {
    QTemporaryDir withBus, withoutBus;
    QFile socket(withBus.filePath(QStringLiteral("bus")));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
    const struct {
        QByteArray address;
        QString runtimeFolder;
        bool launcherFound;
        QByteArray wanted;
    } cases[] = {
        {"unix:path=/run/user/1000/bus", withoutBus.path(), false, {}},
        {{}, withBus.path(), false, {}},
        {{}, withoutBus.path(), true, {}},
        {{}, withoutBus.path(), false, "disabled:"},
        {{}, QString(), false, "disabled:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionBusAddressWanted(c.address, c.runtimeFolder, c.launcherFound), c.wanted)
            << c.address.constData() << " " << c.runtimeFolder.toStdString() << " " << c.launcherFound;
}
