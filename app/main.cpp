// The plandora program: starts up in the current directory (cfg.ini, Version.mdb)
// and runs until the main window closes.
#include "StartUp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    StartUp startUp;
    if (startUp.Run())
        application.exec();
    return 0;
}
