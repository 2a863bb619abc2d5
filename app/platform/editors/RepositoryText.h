#pragma once
// The editors' own texts ("Doble clic...", "Seleccionar color", menu items) pass through
// the program's translation, which the data module installs.
#include <QString>

#include <functional>

void SetRepositoryTranslation(std::function<QString(const QString&)> translate);
QString RepositoryText(const QString& spanish);
