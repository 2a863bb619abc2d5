// The plandora program: starts up in the current directory (cfg.ini, Version.mdb)
// and runs until the main window closes.
#include "mail/SendEmailSMTP.h"
#include "mail/SmtpSendRoutine.h"
#include "shell/StartUp.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "mail/ComposerEmbedding.h"
#include "web/BrowserWindows.h"
#include "platform/shell/ProgramHeap.h"
#include "platform/shell/SessionBus.h"
#include "platform/web/WebEngineSetup.h"
#include "email/api/TvMail.h"

#include <QApplication>

int main(int argc, char** argv)
{
    UseProgramHeap();
    LeaveOutSessionBusThatCannotStart();
    PrepareWebEngine();
    QApplication application(argc, argv);
    BrowserWindows browsers;
    // The opener captures browsers by reference, so it stays valid only while main's frame lives,
    // and that covers the whole event loop.
    RegisterBrowserOpener([&browsers](TFormMain& owner) { browsers.OpenFor(owner); });
    ComposerEnvironment composer;
    // Until DataModuleMain exists, text passes through untranslated, just as forms go untranslated
    // while FormMain is null.
    composer.translate = [](const QString& text) { return DataModuleMain ? DataModuleMain->Translate(text) : text; };
    composer.translateForm = [](QWidget* form) {
        if (FormMain) FormMain->TranslateForm(form);
    };
    RegisterComposerCreator(std::make_unique<WebComposerCreator>(std::move(composer)));
    RegisterSmtpSendRoutine(&SendEmailSMTP<TvMailManW, TvEmailW, TvString, TvMailManProgressW>);
    StartUp startUp;
    // The event loop runs only when start-up succeeds, but EndWithTheProcess runs on both paths.
    if (startUp.Run())
        application.exec();
    startUp.EndWithTheProcess();
    // The exit code is 0 whatever exec returned.
    return 0;
}
