// main() of the screenshot tests: starts its own Xvfb on a free display, runs the tests
// on it through the X11 platform, and stops it. Listing the tests needs no display.
#include "XvfbServer.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    XvfbServer xvfb;
    if (!xvfb.Started()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
