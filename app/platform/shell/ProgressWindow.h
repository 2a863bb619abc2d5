#pragma once
// The window a long run shows while it goes on on the program's own thread: what it is
// doing, how far it is, and a Cancelar (also Escape and the close box) that asks the run
// to stop. The program repaints and answers while it is up; the rest of the program takes
// no input meanwhile.
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

// Shown at once, with nothing to measure yet (a busy bar) until a range is set.
std::unique_ptr<QProgressDialog> ShowProgressWindow(QWidget* owner, const QString& objectName, const QString& title,
                                                    const QString& text, const QString& cancelCaption);
