#pragma once
// On an X server, keys typed while windows change hands reach the program addressed to
// windows that no longer take them: the keys are kept and brought to the window that has
// the keyboard next, in the order typed (see KeysOnX11.cpp). Nothing elsewhere.
class QApplication;

// How long a window that was shown may take to be given the keyboard: long enough for any
// window manager, short enough that keys never seem lost.
constexpr int kLongestKeyboardHandOverMs = 2000;

void KeepKeysOnX11(QApplication& application);
