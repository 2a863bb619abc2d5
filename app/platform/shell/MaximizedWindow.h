#pragma once
// A window shown maximised fills the screen's available area even where nobody acts on
// the request: on an X server without a window manager (Xvfb) the window would keep its
// design size. Where a window manager runs, it keeps doing the job.
class QWidget;

// True unless the display is an X server without a (standards-following) window manager.
bool WindowManagerRunning();

// From now on, each time `window` is shown or maximised without a window manager, it
// takes its screen's available geometry and stays marked maximised.
void FillScreenWhenMaximized(QWidget* window);
