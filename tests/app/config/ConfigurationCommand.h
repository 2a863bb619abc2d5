#pragma once
// The main window's configuration command as a person runs it, and the stored row as the
// sqlite3 tool reads it back.
#include "app/shell/BuiltInstallation.h"
#include "config/UnitFormEmpresas.h"

#include <functional>

// Runs the configuration command; `steps` act in the window as a person would. A window
// the steps leave open is cancelled.
void RunConfiguration(TFormMain& main, const std::function<void(TFormConfiguracion&)>& steps);

// CONFIGURACION.`column` in the installation's database.
QString StoredConfiguration(const BuiltInstallation& installation, const QString& column);
