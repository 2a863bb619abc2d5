// main() of the browser tests: the web engine's set-up, an Xvfb of their own, an engine
// that resolves no name but 127.0.0.1, so nothing is ever fetched from outside, and the
// rule the program keeps over all its windows from its start, so that every case sees the
// browser as the program shows it, whichever cases ran before it.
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
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--host-resolver-rules=\"MAP * ~NOTFOUND, EXCLUDE 127.0.0.1\" "
            "--disable-background-networking");
    PrepareWebEngine();
    QApplication app(argc, argv);
    KeepWindowsOnScreen(app);
    return RUN_ALL_TESTS();
}
