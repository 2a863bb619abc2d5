#pragma once
// The one message box of the program. Callers pass text already translated; the
// caption and the button texts follow the current language. The driver's or the
// system's own words a text carries (WithDetails) are shown behind the box's details
// button and written to the log, never in its text. Tests install a
// responder that answers instead of a person, so no test ever blocks on a dialog.
#include <QString>
#include <QList>
#include <functional>

enum class MsgKind { Error = 1, Information = 2, Confirmation = 3, Warning = 4 };
enum class MsgButtons { Ok, YesNoCancel, YesNo };
enum MsgResult { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// `text` with each "%d" replaced by the next of `numbers`, for translated texts.
QString WithNumbers(QString text, const QList<long long>& numbers);

int ShowMessageDlg(const QString& text, MsgKind kind, MsgButtons buttons, int helpContext = 0);

// The question every window that edits a record or text asks before it closes on a change:
// mrYes stores it as the window's OK does, mrNo drops it, mrCancel keeps the window open.
int AskSaveChangesBeforeClosing();

struct MessageDlgRequest {
    QString caption;
    QString text;      // as the user reads it
    QString details;   // behind the details button
    MsgKind kind;
    MsgButtons buttons;
};
using MessageDlgResponder = std::function<int(const MessageDlgRequest&)>;

// Replaces the dialog by `responder` (empty: the real dialog again); returns the previous one.
MessageDlgResponder SetMessageDlgResponder(MessageDlgResponder responder);
