#pragma once
// The messages of the data layer and of the stores beneath it (events, calendars and
// address books), which reach the user through the windows' message boxes,
// pass through the program's translation, which the data module installs. They are
// written in Spanish, as every text of the program is.
#include <QString>

#include <functional>

void SetDataTranslation(std::function<QString(const QString&)> translate);
QString DataText(const QString& spanish);
