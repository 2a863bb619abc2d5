/*
 * Sets process-wide web engine options before the application object exists.
 */
#include "platform/web/WebEngineSetup.h"

#include <QCoreApplication>

#include <unistd.h>

void PrepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
