#pragma once

#include <QApplication>

// Installs one event filter of type Filter over the whole application, however often it
// is asked for: windows made before and after share it, and no event is seen twice.
template <class Filter>
void InstallApplicationFilterOnce(QApplication& application) {
    static const bool installed = (application.installEventFilter(new Filter(&application)), true);
    (void)installed;
}
