#pragma once
// An Xvfb of the test program's own on a free display, for tests that need a real X
// server; it stops when this object goes.
#include <string>
#include <sys/types.h>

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
