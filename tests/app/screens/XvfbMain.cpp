// main() of the screenshot tests: starts its own Xvfb on a free display, runs the tests
// on it through the X11 platform, and stops it. Listing the tests needs no display.
// The screen is 1440 x 900 pixels; with --scale=2 it has twice the pixels each way and
// Qt draws at that scale (QT_SCALE_FACTOR), so the program sees the same 1440 x 900.
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The X server's process and display number, or -1 when it could not start.
pid_t StartXvfb(int scale, std::string& display) {
    const std::string screen = std::to_string(1440 * scale) + "x" + std::to_string(900 * scale) + "x24";
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    char number[16] = {};
    ssize_t got = 0, n;
    while (got < ssize_t(sizeof number) - 1 && (n = read(ready[0], number + got, 1)) == 1 &&
           number[got] != '\n')
        ++got;
    close(ready[0]);
    if (pid < 0 || got == 0) return -1;
    display = ":" + std::string(number, size_t(got));
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    int scale = 1;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--scale=", 8) == 0) scale = std::max(1, std::atoi(argv[i] + 8));
    if (scale > 1) setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);

    std::string display;
    const pid_t xvfb = StartXvfb(scale, display);
    if (xvfb < 0) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return result;
}
