#include "shell/MessageDlg.h"

#include "shell/Language.h"
#include "shell/UnitFormSplash.h"
#include "platform/data/FailureReason.h"
#include "platform/editors/RepositoryText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollArea>

Q_LOGGING_CATEGORY(lcMessages, "plandora.messages")

namespace {
MessageDlgResponder& responder()
{
    static MessageDlgResponder installed;
    return installed;
}

QString captionOf(MsgKind kind)
{
    const DialogTexts& texts = CurrentDialogTexts();
    switch (kind) {
    case MsgKind::Error: return texts.error;
    case MsgKind::Information: return texts.information;
    case MsgKind::Confirmation: return texts.confirm;
    case MsgKind::Warning: break;
    }
    return texts.warning;
}

QMessageBox::Icon iconOf(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Error: return QMessageBox::Critical;
    case MsgKind::Information: return QMessageBox::Information;
    case MsgKind::Confirmation: return QMessageBox::Question;
    case MsgKind::Warning: break;
    }
    return QMessageBox::Warning;
}

// A text taller than half the screen scrolls inside the box, so the box and its buttons
// stay on the screen however long the text (a list of hundreds of items).
void ScrollLongText(QMessageBox& box)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const QScreen* screen = box.screen();
    const int index = grid && label ? grid->indexOf(label) : -1;
    if (index < 0 || !screen)
        return;
    const QRect room = screen->availableGeometry();
    const int width = std::min(room.width() * 2 / 3, 640);
    const int height = room.height() / 2;
    label->setWordWrap(true);
    if (label->heightForWidth(width) <= height)
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    grid->removeWidget(label);
    auto* scroll = new QScrollArea(&box);
    scroll->setObjectName(QStringLiteral("ScrollTexto"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(label);
    scroll->setFixedSize(width, height);
    grid->addWidget(scroll, row, column, rows, columns);
}

// Each press of a key or a mouse button anywhere starts a new action of the user's. What one
// action brings about (a window activated again as a box closes, the next slice of a list, a
// second window reading the same lost server) says a lost server once: the same message
// again before the user acts again is the one already read.
class UserActions : public QObject {
public:
    static UserActions& instance() {
        static auto* actions = [] {
            auto* installed = new UserActions(qApp);
            qApp->installEventFilter(installed);
            return installed;
        }();
        return *actions;
    }
    // False when `text` was the last message said and the user has not acted since.
    bool firstSaying(const QString& text) const { return !(serial_ == saidAt_ && text == said_); }
    void noteSaid(const QString& text) {
        said_ = text;
        saidAt_ = serial_;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride:   // a key a shortcut takes reaches no widget as a press
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: ++serial_; break;
        default: break;
        }
        return false;
    }

private:
    using QObject::QObject;
    quint64 serial_ = 0;
    quint64 saidAt_ = 0;
    QString said_;
};

int resultOf(QMessageBox::StandardButton pressed)
{
    switch (pressed) {
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Ok: return mrOk;
    default: return mrCancel;   // closing the box counts as Cancel
    }
}
}  // namespace

QString WithNumbers(QString text, const QList<long long>& numbers)
{
    qsizetype from = 0;
    for (long long number : numbers) {
        const qsizetype at = text.indexOf(QStringLiteral("%d"), from);
        if (at < 0)
            break;
        const QString digits = QString::number(number);
        text.replace(at, 2, digits);
        from = at + digits.size();
    }
    return text;
}

MessageDlgResponder SetMessageDlgResponder(MessageDlgResponder replacement)
{
    // Another reader: nothing has been said to it yet.
    UserActions::instance().noteSaid(QString());
    MessageDlgResponder previous = std::move(responder());
    responder() = std::move(replacement);
    return previous;
}

int ShowMessageDlg(const QString& text, MsgKind kind, MsgButtons buttons, int /*helpContext*/)
{
    // The splash stays on top of everything: a message shown during start-up would
    // hide behind it and wait for an answer nobody can give.
    if (FormSplash)
        FormSplash->hide();
    MessageDlgRequest request{captionOf(kind), MessageText(text), MessageDetails(text), kind, buttons};
    if (!request.details.isEmpty())
        qCWarning(lcMessages).noquote() << request.text << "--" << request.details;
    // A server away is said once for each action of the user's, however many windows and
    // steps of it meet the server away; a question is always asked.
    UserActions& actions = UserActions::instance();
    if (buttons == MsgButtons::Ok && CauseOfFailure(request.details) == FailureCause::ServerAway &&
        !actions.firstSaying(text))
        return mrOk;
    // Said from the moment the box opens: what the same action still has queued may meet the
    // server away while the box waits for its answer (on a busy machine most of all), and
    // from the moment it closes, since the press that answered it is no new action.
    actions.noteSaid(text);
    const auto said = qScopeGuard([&] { actions.noteSaid(text); });
    if (responder())
        return responder()(request);

    QMessageBox box(iconOf(kind), request.caption, request.text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setDetailedText(request.details);
    // What the text holds (names and values from other programs among them) is shown as it is.
    box.setTextFormat(Qt::PlainText);
    if (buttons == MsgButtons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
    } else if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    }
    // Named here, not by Qt's translation: a message before the language is loaded (a
    // database that does not open) has the same buttons as every other.
    const DialogTexts& texts = CurrentDialogTexts();
    for (const auto& [button, caption] : {std::pair{QMessageBox::Ok, &texts.ok}, std::pair{QMessageBox::Yes, &texts.yes},
                                          std::pair{QMessageBox::No, &texts.no}, std::pair{QMessageBox::Cancel, &texts.cancel}})
        if (QAbstractButton* shown = box.button(button)) shown->setText(*caption);
    ScrollLongText(box);
    box.exec();
    return resultOf(box.standardButton(box.clickedButton()));
}

int AskSaveChangesBeforeClosing()
{
    return ShowMessageDlg(RepositoryText(QStringLiteral("¿Desea guardar los cambios?")), MsgKind::Confirmation,
                          MsgButtons::YesNoCancel);
}
