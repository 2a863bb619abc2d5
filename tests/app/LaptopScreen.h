#pragma once
// Window tests run on a laptop's screen, 1440 x 900, as the program's users have it: the
// offscreen platform's own 800 x 800 square folds ribbons and squeezes forms, and hides
// what a user of a real screen meets.
#include <QDir>
#include <QTemporaryFile>
#include <QtGlobal>

inline void UseLaptopScreen()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    // Kept for the life of the process: programs it starts inherit the setting.
    static QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/plandora-screen-XXXXXX.json"));
    if (screens.open()) {
        screens.write(R"({"screens":[{"name":"laptop","x":0,"y":0,"width":1440,"height":900,)"
                      R"("logicalDpiX":96,"logicalDpiY":96}]})");
        screens.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}
