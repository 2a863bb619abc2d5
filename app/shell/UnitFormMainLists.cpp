// The main window's commands that open the list windows by their translated caption.
#include "masterdata/UnitBrimDBFormListActividades.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "masterdata/UnitBrimDBFormListClientesClases.h"
#include "masterdata/UnitBrimDBFormListPaises.h"
#include "masterdata/UnitBrimDBFormListProvincias.h"
#include "agenda/UnitBrimScheduler.h"
#include "shell/UnitFormMain.h"
#include "platform/shell/TabbedMdi.h"

// The caption is passed in Spanish, untranslated. The global form pointer and a factory go
// together, so a new list window, owned by the main window, is built only if ShowListWindow calls
// the lambda.
void TFormMain::ActionListPaisesExecute() {
    ShowListWindow(QStringLiteral("Paises"), BrimDBFormListPaises,
                   [this] { return new TBrimDBFormListPaises(this); });
}

// Contactos is the caption for the clients list, so its window is matched under that name, not
// under the class's name.
void TFormMain::ActionListClientesExecute() {
    ShowListWindow(QStringLiteral("Contactos"), BrimDBFormListClientes,
                   [this] { return new TBrimDBFormListClientes(this); });
}

void TFormMain::ActionListActividadesExecute() {
    ShowListWindow(QStringLiteral("Actividades"), BrimDBFormListActividades,
                   [this] { return new TBrimDBFormListActividades(this); });
}

void TFormMain::ActionListClientesClasesExecute() {
    ShowListWindow(QStringLiteral("Clases de contactos"), BrimDBFormListClientesClases,
                   [this] { return new TBrimDBFormListClientesClases(this); });
}

void TFormMain::ActionListProvinciasExecute() {
    ShowListWindow(QStringLiteral("Provincias"), BrimDBFormListProvincias,
                   [this] { return new TBrimDBFormListProvincias(this); });
}

// Agenda windows are never looked up: each command opens one more.
void TFormMain::ActionListCalendarioExecute() { AddMdiChild(MdiArea(), new TFormScheduler(this)); }

// Tasks open in a scheduler window of the same class as the calendar's, also one more on each
// call.
void TFormMain::ActionListTareasExecute() {
    auto* tasks = new TFormScheduler(this);
    // The view mode is set before the window is added, so it first shows in that mode.
    tasks->SetViewMode(1);
    AddMdiChild(MdiArea(), tasks);
}
