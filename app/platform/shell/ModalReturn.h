#pragma once
// Where no window manager hands the keyboard back when a modal window closes (a bare X
// server, the offscreen platform), the window it was opened from takes it back itself:
// its commands come alive again and its editors hear the user leave them, as on a desktop.
class QApplication;

void ReturnKeyboardAfterModalWindows(QApplication& application);
