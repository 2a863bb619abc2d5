// The send command and the e-mail dispatcher. Mail goes out through libBrimUtil.so in
// the data folder: without it nothing is sent by any route. With SMTPNativo the library
// hands the message to the desktop's mail client; otherwise the user finishes it in the
// HTML composer and the registered SMTP send routine sends what "Enviar" returns, in
// front of a window that shows its progress and can stop it; a message that did not go
// comes back to the composer, and the user is told why. A message the desktop's mail
// client did not take is reported too: no route leaves the user believing it went.
#include "shell/UnitFormMain.h"

#include "mail/ComposerCreator.h"
#include "mail/SendEmailSMTP.h"
#include "mail/SendFailure.h"
#include "mail/SendProgressWindow.h"
#include "mail/SmtpSendRoutine.h"
#include "platform/web/RegExpr.h"

#include "platform/data/Dataset.h"
#include "platform/shell/BusyIndicator.h"
#include "platform/shell/OutsideProgram.h"
#include "shell/UnitDataModuleMain.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <dlfcn.h>
#include <memory>

namespace {

using BrimMapiSendEmailFn = int32_t (*)(uintptr_t, int32_t, const char16_t*, const char16_t*, const char16_t*,
                                        const char16_t*, const char16_t*, const char16_t*, int32_t, int32_t,
                                        int32_t);
using BrimMapiFlushQueuesFn = int32_t (*)(uintptr_t, int32_t);

// The loaded library, unloaded when the dispatcher leaves, however it leaves.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const QString& path) : handle_(dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary() {
        if (handle_) dlclose(handle_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    bool Loaded() const { return handle_ != nullptr; }
    template <class Fn>
    Fn Find(const char* name) const {
        return reinterpret_cast<Fn>(dlsym(handle_, name));
    }

private:
    void* handle_;
};

using mailtext::Wide;

}  // namespace

void TFormMain::ActionEmailExecute() {
    QString to;
    if (const QMdiSubWindow* active = MdiArea()->activeSubWindow())
        if (const auto* contacts = dynamic_cast<const CurrentContactProvider*>(active->widget()))
            to = contacts->CurrentContactEmail();
    const Dataset& settings = *queryConfiguracion_;
    SendEmail(to, QString(), settings.value(QStringLiteral("EmailAsunto")).toString(),
              settings.value(QStringLiteral("EmailCuerpo")).toString());
}

void TFormMain::SendEmail(const QString& to, const QString& attachments, const QString& subject,
                          const QString& body) {
    auto library = std::make_shared<const LoadedLibrary>(DataPath + QStringLiteral("/libBrimUtil.so"));
    SetBusy(true);
    if (!library->Loaded()) return;
    const Dataset& settings = *queryConfiguracion_;
    if (!settings.value(QStringLiteral("SMTPNativo")).toBool()) {
        SendThroughComposer(to, attachments, subject, body);
        return;
    }

    const auto send = library->Find<BrimMapiSendEmailFn>("BrimMapiSendEmail");
    const auto flush = library->Find<BrimMapiFlushQueuesFn>("BrimMapiFlushQueues");
    if (!send) return;
    const uintptr_t window = uintptr_t(winId());
    const QString cc = settings.value(QStringLiteral("SMTPEmailCC")).toString();
    const QString bcc = settings.value(QStringLiteral("SMTPEmailBCC")).toString();
    const int32_t highPriority = settings.value(QStringLiteral("SMTPPrioridadAlta")).toBool() ? 1 : 0;
    const int32_t receipt = settings.value(QStringLiteral("SMTPConfirmacion")).toBool() ? 1 : 0;
    // The mail client may stay open until the user sends: the window goes on meanwhile, and
    // the library stays loaded until the call returns.
    RunOutside(
        [library, send, flush, window, to, cc, bcc, subject, body, attachments, highPriority, receipt] {
            const bool taken = send(window, 1, Wide(to), Wide(cc), Wide(bcc), Wide(subject), Wide(body),
                                    Wide(attachments), highPriority, receipt, 1) != 0;
            if (taken && flush) flush(window, 1);
            return OutsideResult{taken, {}};
        },
        this, [this](const OutsideResult& taken) {
            if (!taken.done)
                ShowMessage(QStringLiteral("No se ha podido pasar el mensaje al programa de correo del sistema: no hay "
                                           "ningún programa de correo configurado en el escritorio."),
                            QString(), Error);
        });
}

void TFormMain::SendThroughComposer(const QString& to, const QString& attachments, const QString& subject,
                                    const QString& body) {
    ComposerCreator* composer = RegisteredComposerCreator();
    const SmtpSendRoutine sendSmtp = RegisteredSmtpSendRoutine();
    if (!composer || !sendSmtp) return;
    const Dataset& settings = *queryConfiguracion_;
    const auto text = [&settings](const char* column) { return settings.value(QString::fromLatin1(column)).toString(); };
    MailDraft draft;
    draft.to = to;
    draft.cc = text("SMTPEmailCC");
    draft.bcc = text("SMTPEmailBCC");
    draft.subject = subject;
    draft.attachments = attachments;
    draft.body = body;
    draft.priority = settings.value(QStringLiteral("SMTPPrioridadAlta")).toBool() ? 1 : 0;
    draft.receipt = settings.value(QStringLiteral("SMTPConfirmacion")).toBool();
    // The lists offer "address (name)": the server gets the bare addresses.
    const auto bare = [](const QString& list) { return ReplaceRegExMatches(list, QStringLiteral(" \\((.*?)\\)"), QString()); };
    // A message the server did not take is the user's work: they are told, and it goes back
    // to the composer as written, to be mended and sent again or given up.
    const QString server = text("SMTPServidor");
    const auto translate = [this](const QString& spanish) { return dataModule_.Translate(spanish); };
    for (std::optional<MailDraft> sent = composer->Compose(draft, connection_.get()); sent;
         sent = composer->Compose(*sent, connection_.get())) {
        const QString recipients = QStringList{bare(sent->to), bare(sent->cc), bare(sent->bcc)}.join(u';');
        // A message to nobody is the user's to complete, not the server's to refuse.
        if (SplitMailList(recipients).isEmpty()) {
            ShowMessage(QStringLiteral("El mensaje no tiene ningún destinatario: escriba al menos una dirección en "
                                       "\"Para\" o en \"CC / CCO\"."),
                        QString(), Error);
            sent->unsent = true;
            continue;
        }
        SendFailure failure;
        {
            SendProgressWindow progress(this, server, translate);
            if (sendSmtp(bare(sent->to), bare(sent->cc), bare(sent->bcc), sent->subject, sent->body,
                         sent->attachments, text("SMTPEmail"), text("SMTPNombre"), server, text("SMTPUsuario"),
                         text("SMTPPassword"), text("SMTPTLS"), settings.value(QStringLiteral("SMTPPuerto")).toInt(),
                         sent->priority, sent->receipt ? 1 : 0, &progress)) {
                ShowMessage(QStringLiteral("El mensaje se ha enviado a:"), SplitMailList(recipients).join(u'\n'),
                            Information);
                return;
            }
            failure.kind = progress.Cancelled() ? SendFailure::Cancelled : SendFailure::Unknown;
        }
        const QString log = QDir::current().absoluteFilePath(QStringLiteral("error.txt"));
        if (failure.kind != SendFailure::Cancelled) {
            QFile saved(log);
            if (saved.open(QIODevice::ReadOnly)) failure = ClassifySendFailure(saved.readAll());
        }
        const QString reason = SendFailureReason(failure, server, translate);
        ShowMessage(QStringLiteral("No se ha podido enviar el mensaje. El motivo consta en este archivo."),
                    reason.isEmpty() ? log : log + QStringLiteral("\n\n") + reason, Error);
        sent->unsent = true;
    }
}
