// The send command and the e-mail dispatcher. Mail goes out through libBrimUtil.so in
// the data folder: without it nothing is sent by any route. With SMTPNativo the library
// hands the message to the desktop's mail client; otherwise the HTML composer and the
// SMTP send routine take it, once the composer window and the library's public mail
// classes are part of the program.
#include "UnitFormMain.h"

#include "SendEmailSMTP.h"

#include "platform/data/Dataset.h"
#include "platform/shell/BusyIndicator.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <dlfcn.h>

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
    const LoadedLibrary library(DataPath + QStringLiteral("/libBrimUtil.so"));
    SetBusy(true);
    if (!library.Loaded()) return;
    const Dataset& settings = *queryConfiguracion_;
    // The composer route waits for the composer window and the library's public mail classes.
    if (!settings.value(QStringLiteral("SMTPNativo")).toBool()) return;

    const auto send = library.Find<BrimMapiSendEmailFn>("BrimMapiSendEmail");
    const auto flush = library.Find<BrimMapiFlushQueuesFn>("BrimMapiFlushQueues");
    if (!send) return;
    const uintptr_t window = uintptr_t(winId());
    const QString cc = settings.value(QStringLiteral("SMTPEmailCC")).toString();
    const QString bcc = settings.value(QStringLiteral("SMTPEmailBCC")).toString();
    const int32_t highPriority = settings.value(QStringLiteral("SMTPPrioridadAlta")).toBool() ? 1 : 0;
    const int32_t receipt = settings.value(QStringLiteral("SMTPConfirmacion")).toBool() ? 1 : 0;
    if (send(window, 1, Wide(to), Wide(cc), Wide(bcc), Wide(subject), Wide(body), Wide(attachments), highPriority,
             receipt, 1) != 0 &&
        flush)
        flush(window, 1);
}
