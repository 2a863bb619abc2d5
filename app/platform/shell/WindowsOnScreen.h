#pragma once
// No window opens larger than its screen's free area (the desktop less its panels) or
// reaching past it: as a window is shown it shrinks as far as its layout lets it, and one
// placed by the program moves inside. A small screen and a long translation of a window's
// captions would otherwise put its close button or its commands out of reach. A window
// with a ribbon opens wide enough for every group of it, as far as the screen allows. A
// dialog the program does not place opens centred over its owner, the same at each opening.
class QApplication;

void KeepWindowsOnScreen(QApplication& application);
