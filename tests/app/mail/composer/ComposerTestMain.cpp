// main() of the composer tests: the web engine's set-up, an Xvfb of their own, and the
// rule the program keeps over all its windows from its start, so that every case sees the
// composer as the program shows it, whichever cases ran before it.
#include "platform/shell/WindowsOnScreen.h"
#include "platform/web/WebEngineSetup.h"
#include "app/screens/XvfbServer.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    XvfbServer xvfb(1440, 900);
    if (!xvfb.Started()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking");
    PrepareWebEngine();
    QApplication app(argc, argv);
    KeepWindowsOnScreen(app);
    return RUN_ALL_TESTS();
}
