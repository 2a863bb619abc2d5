// main() of the screenshot tests: starts its own Xvfb on a free display, runs the tests
// on it through the X11 platform, and stops it. Listing the tests needs no display.
// The screen is 1440 x 900 pixels, or as --screen=WIDTHxHEIGHT gives it; with --scale=2
// it has twice the pixels each way and Qt draws at that scale (QT_SCALE_FACTOR), so the
// program sees the same screen.
#include "app/screens/XvfbServer.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    int scale = 1, width = 1440, height = 900;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scale=", 8) == 0) scale = std::max(1, std::atoi(argv[i] + 8));
        int w = 0, h = 0;
        if (std::sscanf(argv[i], "--screen=%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            width = w;
            height = h;
        }
    }
    if (scale > 1) setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);

    XvfbServer xvfb(width * scale, height * scale);
    if (!xvfb.Started()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
