// The plandora program: starts up in the current directory (cfg.ini, Version.mdb)
// and runs until the main window closes.
#include "StartUp.h"
#include "platform/web/BrowserWindows.h"
#include "platform/web/WebEngineSetup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    PrepareWebEngine();
    QApplication application(argc, argv);
    BrowserWindows browsers;
    RegisterBrowserOpener([&browsers](TFormMain& owner) { browsers.OpenFor(owner); });
    StartUp startUp;
    if (startUp.Run())
        application.exec();
    return 0;
}
