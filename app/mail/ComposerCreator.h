#pragma once
// The HTML composer lives in the library of the windows that show web pages. The windows
// of the program reach it only through the creator the program registers at start, so a
// program without the web engine (the tests of other windows) does not load it: there no
// creator is registered and whatever needs the composer stays disabled.
#include <QString>

#include <memory>
#include <optional>

class Connection;
class QWidget;

// One e-mail as it goes into the composer and as the user sends it. Lists of addresses
// and of files are ";"-separated.
struct MailDraft {
    QString to, cc, bcc, subject, attachments, body;
    int priority = 0;        // 1 high, -1 low, 0 normal
    bool receipt = false;    // a read receipt is asked for
    bool unsent = false;     // back from a send that failed: closing the composer loses it
};

// A composer placed inside another window to edit one HTML document: the body only, with
// its formatting and table tools; no address fields, options, exit or source tab.
class ComposerPane {
public:
    virtual ~ComposerPane() = default;
    virtual QWidget* Widget() = 0;
    // Shows `html` in the editor, in edit mode.
    virtual void Load(const QString& html) = 0;
    // The editor's document as it stands; nothing when the editor did not answer in time.
    virtual std::optional<QString> Document() = 0;
};

class ComposerCreator {
public:
    virtual ~ComposerCreator() = default;
    virtual std::unique_ptr<ComposerPane> Embed(QWidget* parent) = 0;
    // The composer as a window of its own, shown modally and filled with `draft`: a body
    // holding "<html" (any case) opens in the editor, any other in source mode. The address
    // lists look up the contacts of `contacts` as the user types. The message as the user sent
    // it with "Enviar", or nothing when the window closed otherwise.
    virtual std::optional<MailDraft> Compose(const MailDraft& draft, Connection* contacts) = 0;
};

void RegisterComposerCreator(std::unique_ptr<ComposerCreator> creator);
ComposerCreator* RegisteredComposerCreator();   // null when the program has none
