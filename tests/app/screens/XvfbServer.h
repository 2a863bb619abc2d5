#pragma once
// An Xvfb of the test program's own on a free display, for tests that need a real X
// server; it stops when this object goes.
#include <string>
#include <sys/types.h>

// How long a test waits for a window on the program's Xvfb to show or become active: the
// web engine's windows take seconds when other tests load the machine.
constexpr int kWindowTimeoutMs = 30000;

class XvfbServer {
public:
    // A screen of width x height pixels; on success DISPLAY names it and Qt is set to the
    // X11 platform.
    XvfbServer(int width, int height);
    ~XvfbServer();
    bool Started() const { return started_; }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};
