#pragma once
// The programs the desktop runs for the user (the opener of a file or a link, the mail
// client) are judged by how they end, not by whether they started: an opener that finds no
// program for a PDF starts well and ends in failure. None of them holds a window: each runs
// beside the event loop, and what it made of its work comes back to `done` there, unless
// `context` is gone by then.
#include <QString>

#include <functional>

class QObject;
class QUrl;

struct OutsideResult {
    bool done = false;
    QString words;   // what the program said when it failed: its error output and its exit status
};
using OutsideDone = std::function<void(const OutsideResult&)>;

// Hands a local file or a link to the desktop's opener, "xdg-open" found on PATH.
void OpenWithDesktop(const QUrl& target, QObject* context, OutsideDone done);

// OpenWithDesktop for a link or a file the user asked for: a page, a mail address or a file
// nothing opened is said in the user's language, with the opener's words below.
void OpenLinkSaid(const QUrl& link, QObject* context);

// How many of the programs above have not yet ended and been answered, for tests to wait on.
int OutsideProgramsRunning();

// Runs `work`, which starts an outside program and waits for its end, on a thread of its
// own. The thread is left running when the program ends first: the process ending stops it.
void RunOutside(std::function<OutsideResult()> work, QObject* context, OutsideDone done);
