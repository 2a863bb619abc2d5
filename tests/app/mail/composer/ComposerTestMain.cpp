// main() of the composer tests: the web engine's set-up and an Xvfb of their own.
#include "platform/web/WebEngineSetup.h"
#include "app/screens/XvfbServer.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    XvfbServer xvfb(1280, 800);
    if (!xvfb.Started()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking");
    PrepareWebEngine();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
