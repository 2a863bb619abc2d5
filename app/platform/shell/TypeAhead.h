#pragma once
// Keys typed ahead of the program go where the user meant them, in the order typed. While
// the keyboard changes hands (a form closes by its OK, a command opens its form), a key
// would reach the window that is going, or one the window system has not yet handed the
// keyboard back to, where a command's key does nothing and a letter moves the list. Such
// keys are kept, and go one at a time, in order, to whatever has the keyboard once the next
// window has it, each as if typed there: a key that opens a modal window has that window take
// the keys after it. A button's shortcut (Alt+A on "&Aceptar") presses it for a moment before
// it clicks: what is typed meanwhile is kept for after the click. No key waits long for a
// window that never takes the keyboard, but a modal one, which no other may take keys from.
//
// Installed after every other application filter that acts on keys, so that it sees them
// first; installing it again moves it in front of filters installed since.
class QApplication;

void KeepKeysTypedAhead(QApplication& application);
// Whether keys typed ahead still wait for the window they go to.
bool KeysTypedAheadWaiting();
