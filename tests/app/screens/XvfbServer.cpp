/*
 * Runs Xvfb as a child process that reports the display it picked through a pipe, then points
 * DISPLAY and Qt's platform at it. The destructor sends SIGTERM to any child that was forked and
 * waits for it.
 */
#include "app/screens/XvfbServer.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer(int width, int height) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    int ready[2];
    if (pipe(ready) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its write end here so that read sees EOF when the child exits without
    // writing. This happens when exec fails and the child leaves with code 127.
    close(ready[1]);
    char number[16] = {};
    ssize_t got = 0, n;
    // Reads byte by byte up to the newline, EOF or 15 bytes, so `got` stays 0 when no display
    // number arrives.
    while (got < ssize_t(sizeof number) - 1 && (n = read(ready[0], number + got, 1)) == 1 &&
           number[got] != '\n')
        ++got;
    close(ready[0]);
    if (pid < 0) return;
    pid_ = pid;
    if (got == 0) return;   // the server is stopped by the destructor; Started() stays false
    setenv("DISPLAY", (":" + std::string(number, size_t(got))).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    started_ = true;
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}
