// The main window's commands: the actions of its action list with their captions and
// shortcuts, the ribbon that presents them, the tabbed MDI area, the busy state every
// command switches on, the application-wide keyboard and wheel rules, and the handlers of
// the commands whose windows exist so far.
#include "UnitFormMain.h"

#include "FileDialogs.h"
#include "MakerSite.h"
#include "UnitDataModuleMain.h"
#include "UnitFormAcercaDe.h"
#include "UnitFormCalculadora.h"
#include "UnitFormCalendario.h"
#include "DatabaseUpgrade.h"
#include "platform/shell/ApplicationEvents.h"
#include "platform/shell/BusyIndicator.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/IniFile.h"
#include "platform/shell/Ribbon.h"
#include "platform/data/SqlDialect.h"
#include "platform/shell/TabbedMdi.h"
#include "ui_FormMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace {

// The main action list. Commands whose windows belong to later parts of the program are
// listed too, disabled until their windows connect them.
struct ActionEntry {
    // Object name that Action() looks the action up by.
    const char* name;
    // Spanish caption, read as UTF-8 for its accented letters.
    const char* caption;
    // Key sequence text; an empty one gives an action without a shortcut.
    const char* shortcut;
    // Taken from the window's style when the action is made.
    QStyle::StandardPixmap icon;
};
// Each entry becomes a disabled action of the main window; only the names in CreateCommands'
// handler table are enabled, so entries such as ActionCopiar stay disabled.
constexpr ActionEntry kActions[] = {
    {"ActionListClientes", "Contactos", "", QStyle::SP_DirHomeIcon},
    {"ActionListCalendario", "Calendario", "", QStyle::SP_FileDialogDetailedView},
    {"ActionListTareas", "Eventos y tareas", "", QStyle::SP_FileDialogListView},
    {"ActionLlamada", "Llamada telefónica", "", QStyle::SP_DialogYesButton},
    {"ActionReunion", "Concertar reunión", "", QStyle::SP_DialogApplyButton},
    {"ActionTarea", "Tarea a realizar", "", QStyle::SP_DialogOkButton},
    {"ActionOtras", "Otras actividades", "", QStyle::SP_FileDialogContentsView},
    {"ActionPersonal", "Actividad personal", "", QStyle::SP_DirHomeIcon},
    {"ActionEmail", "Enviar un e-mail", "", QStyle::SP_ArrowForward},
    {"ActionEmpresas", "Configuración general...", "", QStyle::SP_ComputerIcon},
    {"ActionListActividades", "Lista de actividades", "", QStyle::SP_FileDialogListView},
    {"ActionListClientesClases", "Clases de contactos", "", QStyle::SP_DirIcon},
    {"ActionListPaises", "Países", "", QStyle::SP_DriveNetIcon},
    {"ActionListProvincias", "Provincias", "", QStyle::SP_DirLinkIcon},
    {"ActionOptimizarBD", "Compactar y reparar la base de datos", "", QStyle::SP_DriveHDIcon},
    {"ActionCrearCopia", "Crear copia de seguridad", "", QStyle::SP_DialogSaveButton},
    {"ActionRestaurarCopia", "Restaurar copia de seguridad", "", QStyle::SP_DialogOpenButton},
    {"ActionCalculadora", "Calculadora", "", QStyle::SP_DesktopIcon},
    {"ActionCalendario", "Calendario", "", QStyle::SP_FileDialogDetailedView},
    {"ActionBrimEplorer", "Explorador de internet", "", QStyle::SP_DriveNetIcon},
    {"ActionNotas", "Bloc de notas", "", QStyle::SP_FileIcon},
    {"ActionAyuda", "Ayuda (F1)", "", QStyle::SP_DialogHelpButton},
    {"ActionBuzon", "Buzón de sugerencias", "", QStyle::SP_MessageBoxInformation},
    {"ActionSoporteRemoto", "Soporte remoto...", "", QStyle::SP_DriveNetIcon},
    {"ActionAcercaDe", "Acerca de...", "", QStyle::SP_MessageBoxQuestion},
    {"ActionCopiar", "Copiar", "Ctrl+C", QStyle::SP_FileIcon},
    {"ActionCerrarVentanas", "Cerrar todas las ventanas", "", QStyle::SP_DialogCloseButton},
    {"ActionSalir", "Salir", "", QStyle::SP_DialogCloseButton},
    {"ActionAnotar", "Agregar una nota", "", QStyle::SP_FileIcon},
    {"ActionAdjuntar", "Adjuntar archivo...", "", QStyle::SP_FileLinkIcon},
    {"ActionSincronizar", "Sincronizar Plandora y Microsoft Outlook", "", QStyle::SP_BrowserReload},
    {"ActionSincronizarBrimconO", "Importar de Microsoft Outlook", "", QStyle::SP_ArrowDown},
    {"ActionSincronizarOconBrim", "Exportar a Microsoft Outlook", "", QStyle::SP_ArrowUp},
    {"ActionSincronizarContactosOutlook", "Sincronizar contactos con Microsoft Outlook", "",
     QStyle::SP_BrowserReload},
    {"ActionImportarICal", "Importar iCalendar", "", QStyle::SP_ArrowDown},
    {"ActionExportarICal", "Exportar iCalendar", "", QStyle::SP_ArrowUp},
};

// The ribbon: tabs in order, each with its groups and their commands.
struct GroupEntry {
    const char* name;
    const char* caption;
    // Each name must be the object name of a kActions entry, since the ribbon gets its actions
    // through Action().
    std::initializer_list<const char*> actions;
};
struct TabEntry {
    const char* name;
    const char* caption;
    std::initializer_list<GroupEntry> groups;
};
// Four tabs; the first is made active at the end of CreateCommands. An action can also sit in a
// menu, as ActionEmpresas does in Sistema and in the application menu.
const TabEntry kRibbon[] = {
    {"dxRibbonMainTabVentas", "Inicio",
     {{"dxRibbonGroupContactos", "Gestión de contactos",
       {"ActionListClientes", "ActionListCalendario", "ActionListTareas"}},
      {"dxRibbonGroupActividades", "Programación de actividades",
       {"ActionLlamada", "ActionReunion", "ActionTarea", "ActionOtras", "ActionPersonal"}},
      {"dxRibbonGroupAcceso", "Acceso directo", {"ActionEmail"}}}},
    {"dxRibbonMainTabSistema", "Sistema",
     {{"dxRibbonGroupAdministracion", "Administración", {"ActionEmpresas"}},
      {"dxRibbonGroupArchivos", "Archivos de sistema",
       {"ActionListActividades", "ActionListClientesClases", "ActionListPaises",
        "ActionListProvincias"}},
      {"dxRibbonGroupBaseDatos", "Administrar la base de datos",
       {"ActionOptimizarBD", "ActionCrearCopia", "ActionRestaurarCopia"}}}},
    {"dxRibbonMainTabExtras", "Extras",
     {{"dxRibbonGroupAplicaciones", "Aplicaciones",
       {"ActionCalculadora", "ActionBrimEplorer", "ActionNotas"}}}},
    {"dxRibbonMainTabAyuda", "Ayuda",
     {{"dxRibbonGroupAyuda", "Ayuda", {"ActionAyuda"}},
      {"dxRibbonGroupSoporte", "Soporte técnico", {"ActionBuzon", "ActionSoporteRemoto"}},
      {"dxRibbonGroupPlandora", "Plandora", {"ActionAcercaDe"}}}},
};

// The synchronisation and iCalendar commands appear only here, not in any ribbon group.
constexpr const char* kApplicationMenu[] = {
    "ActionEmpresas", "ActionSincronizarContactosOutlook", "ActionSincronizarBrimconO",
    "ActionSincronizarOconBrim", "ActionImportarICal", "ActionExportarICal", "ActionSalir",
};
// These share the quick access bar with the window list button added later.
constexpr const char* kQuickAccess[] = {"ActionAyuda", "ActionAcercaDe"};

// Translated before use and then given " (*.mdb)", so the dialogs filter by that extension.
const QString kMdbFilter = QStringLiteral("Archivos MDB (.mdb)");

}  // namespace

// Order matters: the actions must exist before the handler table and the ribbon find them by name,
// and busy_ is only made near the end, so no command may be triggered before CreateCommands
// returns.
void TFormMain::CreateCommands() {
    for (const ActionEntry& entry : kActions) {
        auto* action = new QAction(style()->standardIcon(entry.icon),
                                   QString::fromUtf8(entry.caption), this);
        action->setObjectName(QString::fromLatin1(entry.name));
        // An empty string yields an empty key sequence, so only Copiar has a shortcut.
        action->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
        action->setEnabled(false);
        // The action's parent is this window, which is where Action() searches; adding it to the
        // window lets its shortcut work while the window is active.
        addAction(action);
        // The action list's own handler runs before the command: busy, and the window
        // area stops drawing until the program is idle again (ActionListExecute).
        connect(action, &QAction::triggered, this, [this] { busy_->BeginCommand(); });
    }
    // Each handler is connected after the busy slot made above, and Qt calls slots in connection
    // order, so BeginCommand always runs before the command itself.
    const std::pair<const char*, void (TFormMain::*)()> handlers[] = {
        {"ActionListPaises", &TFormMain::ActionListPaisesExecute},
        {"ActionListActividades", &TFormMain::ActionListActividadesExecute},
        {"ActionListCalendario", &TFormMain::ActionListCalendarioExecute},
        {"ActionOptimizarBD", &TFormMain::ActionOptimizarBDExecute},
        {"ActionCrearCopia", &TFormMain::ActionCrearCopiaExecute},
        {"ActionRestaurarCopia", &TFormMain::ActionRestaurarCopiaExecute},
        {"ActionCalculadora", &TFormMain::ActionCalculadoraExecute},
        {"ActionCalendario", &TFormMain::ActionCalendarioExecute},
        {"ActionAyuda", &TFormMain::ActionAyudaExecute},
        {"ActionBuzon", &TFormMain::ActionBuzonExecute},
        {"ActionSoporteRemoto", &TFormMain::ActionSoporteRemotoExecute},
        {"ActionAcercaDe", &TFormMain::ActionAcercaDeExecute},
        {"ActionCerrarVentanas", &TFormMain::ActionCerrarVentanasExecute},
        {"ActionSalir", &TFormMain::ActionSalirExecute},
        {"ActionExportarICal", &TFormMain::ActionExportarICalExecute},
        {"ActionImportarICal", &TFormMain::ActionImportarICalExecute},
        {"ActionSincronizar", &TFormMain::ActionSincronizarExecute},
        {"ActionSincronizarContactosOutlook", &TFormMain::ActionSincronizarContactosOutlookExecute},
        {"ActionSincronizarBrimconO", &TFormMain::ActionSincronizarBrimconOExecute},
        {"ActionSincronizarOconBrim", &TFormMain::ActionSincronizarOconBrimExecute},
    };
    for (const auto& [name, handler] : handlers) {
        QAction* action = Action(QString::fromLatin1(name));
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, handler);
    }

    // Owned by the window and installed as its menu widget below.
    ribbon_ = new ::Ribbon(this);
    for (const TabEntry& tabEntry : kRibbon) {
        RibbonTab* tab = ribbon_->AddTab(QString::fromLatin1(tabEntry.name),
                                         QString::fromUtf8(tabEntry.caption));
        for (const GroupEntry& groupEntry : tabEntry.groups) {
            RibbonGroup* group = tab->AddGroup(QString::fromLatin1(groupEntry.name),
                                               QString::fromUtf8(groupEntry.caption));
            for (const char* name : groupEntry.actions) group->AddAction(Action(QString::fromLatin1(name)));
        }
    }
    for (const char* name : kApplicationMenu)
        ribbon_->ApplicationMenu()->addAction(Action(QString::fromLatin1(name)));
    for (const char* name : kQuickAccess) ribbon_->QuickAccess()->addAction(Action(QString::fromLatin1(name)));
    // Bound to the MDI area by BindWindowList and opened from a "Ventanas" button on the quick
    // access bar.
    auto* windowList = new QMenu(ribbon_);
    windowList->setObjectName(QStringLiteral("dxBarListWindows"));
    BindWindowList(windowList, MdiArea());
    auto* windowListButton = new QToolButton(ribbon_);
    windowListButton->setObjectName(QStringLiteral("dxBarListWindowsButton"));
    windowListButton->setText(QStringLiteral("Ventanas"));
    windowListButton->setMenu(windowList);
    // InstantPopup opens the menu on any click, since the button has no action of its own.
    windowListButton->setPopupMode(QToolButton::InstantPopup);
    ribbon_->QuickAccess()->addWidget(windowListButton);
    setMenuWidget(ribbon_);
    // Tabs() is not empty here, because kRibbon adds four tabs.
    ribbon_->SetActiveTab(ribbon_->Tabs().front());

    MakeMdiAreaTabbed(MdiArea());
    auto* animation = new BusyAnimation(animationPanel_);
    animation->setObjectName(QStringLiteral("Animate1"));
    // Starting place only; resizeEvent re-centres it on the panel's height.
    animation->move(2, 0);
    // From here the busy slots of every action have a state to call.
    busy_ = std::make_unique<BusyState>(animation, MdiArea()->viewport());
    // The filter is parented to the window, and its callback triggers ActionAyuda, so help reaches
    // the busy slot and the handler exactly as a click would.
    qApp->installEventFilter(
        new ApplicationEvents([this] { Action(QStringLiteral("ActionAyuda"))->trigger(); }, this));

    // Adds the maximised flag to the current state instead of replacing the other flags.
    setWindowState(windowState() | Qt::WindowMaximized);   // FormCreate
}

// Searches direct children only, where CreateCommands parents every action; an unknown name gives
// null.
QAction* TFormMain::Action(const QString& name) const {
    return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

void TFormMain::SetBusy(bool on) { busy_->SetBusy(on); }

bool TFormMain::FindMDIChildByCaption(const QString& caption) const {
    return FindMdiChildByCaption(MdiArea(), caption) != nullptr;
}

void TFormMain::ShowFormModalOrMDI(QWidget* form) { ShowFormModalOrMdi(form); }

// Open list windows are found by their translated caption, since titles are shown translated. An
// open one is maximised and activated and `window` is left untouched; otherwise `create` makes
// one, stored in `window` and added to the area.
void TFormMain::ShowListWindow(const QString& caption, QPointer<QWidget>& window,
                               const std::function<QWidget*()>& create) {
    if (QMdiSubWindow* open = FindMdiChildByCaption(MdiArea(), dataModule_.Translate(caption))) {
        open->showMaximized();
        MdiArea()->setActiveSubWindow(open);
        return;
    }
    window = create();
    AddMdiChild(MdiArea(), window);
}

// Each maintenance command builds a temporary DatabaseMaintenance over this window and the data
// folder for that single call.
void TFormMain::ActionOptimizarBDExecute() { DatabaseMaintenance(*this, DataPath).CompactAndRepair(); }

void TFormMain::ActionCrearCopiaExecute() { DatabaseMaintenance(*this, DataPath).CreateBackup(); }

void TFormMain::ActionRestaurarCopiaExecute() { DatabaseMaintenance(*this, DataPath).RestoreBackup(); }

// The window receives only a translation callback and is shown without going through AddMdiChild.
void TFormMain::ActionCalculadoraExecute() {
    (new TFormCalculadora([this](QWidget* form) { TranslateForm(form); }))->show();
}

void TFormMain::ActionCalendarioExecute() {
    (new TFormCalendario([this](QWidget* form) { TranslateForm(form); }))->show();
}

// The local file is opened with whatever the desktop associates with it.
void TFormMain::ActionAyudaExecute() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(dataFile(QStringLiteral("Ayuda.pdf"))));
}

// Name and e-mail come from the current CONFIGURACION row, so queryConfiguracion_ must be open.
void TFormMain::ActionBuzonExecute() {
    const Dataset& settings = *queryConfiguracion_;
    QDesktopServices::openUrl(SuggestionsPage(settings.value(QStringLiteral("Nombre")).toString(),
                                              settings.value(QStringLiteral("Email")).toString(),
                                              ProductName, ProductVersion));
}

void TFormMain::ActionSoporteRemotoExecute() {
    QDesktopServices::openUrl(MakerPage(QStringLiteral("/soporte-remoto.htm")));
}

void TFormMain::ActionAcercaDeExecute() {
    // Receives the data folder and the version, and is shown modally or as an MDI child by
    // ShowFormModalOrMdi.
    ShowFormModalOrMDI(new TFormAcercaDe(this, {DataPath, ProductVersion},
                                         [this](QWidget* form) { TranslateForm(form); }));
}

void TFormMain::ActionCerrarVentanasExecute() {
    // Walking creation order backwards closes the newest window first; each window may refuse,
    // which closeEvent checks afterwards.
    const auto windows = MdiArea()->subWindowList(QMdiArea::CreationOrder);
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) (*it)->close();
}

void TFormMain::ActionSalirExecute() { close(); }

// A window that refuses to close (its changes are not saved yet) keeps the program open.
void TFormMain::closeEvent(QCloseEvent* event) {
    ActionCerrarVentanasExecute();
    // Any window still listed refused to close, so the close is ignored; otherwise the base
    // handler goes on.
    if (!MdiArea()->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// The first status panel takes the width the others leave; the animation sits in the
// second, centred on its height.
void TFormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Minimum widths of panels 1 to 3. Panel 0 gets the rest less a 50-pixel margin, never below
    // 0: a window 1000 wide with others totalling 300 gives 650.
    const int others = animationPanel_->minimumWidth() + statusPanels_[2]->minimumWidth() +
                       statusPanels_[3]->minimumWidth();
    statusPanels_[0]->setFixedWidth(std::max(0, width() - others - 50));
    // Centred vertically: a panel 20 high with an animation 16 high puts it at y 2, and a taller
    // animation stays at 0.
    if (auto* animation = animationPanel_->findChild<BusyAnimation*>())
        animation->move(2, std::max(0, (animationPanel_->height() - animation->height()) / 2));
}

// The maintenance commands' view of the main window ------------------------------------

bool TFormMain::AnyWindowOpen() { return !MdiArea()->subWindowList().isEmpty(); }

// The settings query closes before the connection; ReopenConnection opens them in the reverse
// order.
void TFormMain::CloseConnection() {
    queryConfiguracion_->close();
    connection_->close();
}

// The connection string is read again from [Server] ConnectionString on every reopen. On failure
// `error` holds that step's message; if only the query fails, the connection stays open.
bool TFormMain::ReopenConnection(QString& error) {
    const QString connectionString =
        settings_->readString(QStringLiteral("Server"), QStringLiteral("ConnectionString"));
    if (!connection_->open(connectionString, dialectFromTypeName(DatabaseType))) {
        error = connection_->lastError();
        return false;
    }
    if (!queryConfiguracion_->open()) {
        error = queryConfiguracion_->lastError();
        return false;
    }
    return true;
}

// The restored file is upgraded through a connection of its own, so that it is the file
// that proves it opens and upgrades, also when the main connection names a server.
// Version.mdb is the start folder's, whatever the current directory has become.
bool TFormMain::UpgradeDatabase(QString& error) {
    ::Connection file;
    // Opens the data folder's DB.mdb as an SQLite file, whatever the main connection points at.
    if (!file.openSqliteFile(dataFile(QStringLiteral("DB.mdb")))) {
        error = file.lastError();
        return false;
    }
    UpgradeOutcome outcome;
    // On failure the message comes from the upgrade's outcome, not from the connection.
    if (!::UpgradeDatabase(file, startFile(QStringLiteral("Version.mdb")), &outcome)) {
        error = outcome.error;
        return false;
    }
    return true;
}

QString TFormMain::AskSaveFileName(const QString& title, const QString& folder,
                                   const QString& proposedName) {
    // The proposed path joins folder and name with "/": folder C:/Datos and name copia.mdb give
    // C:/Datos/copia.mdb.
    return ::AskSaveFileName(this, dataModule_.Translate(title), folder + u'/' + proposedName,
                             dataModule_.Translate(kMdbFilter) + QStringLiteral(" (*.mdb)"));
}

QString TFormMain::AskOpenFileName(const QString& title) {
    return ::AskOpenFileName(this, dataModule_.Translate(title),
                             dataModule_.Translate(kMdbFilter) + QStringLiteral(" (*.mdb)"));
}

// Translates the Spanish text and appends `detail` after a blank line when it is given.
// yesNoCancel chooses the three-button set, otherwise only OK, and the dialog's result is
// returned.
int TFormMain::ShowMessage(const QString& spanishText, const QString& detail, MessageKind kind,
                           bool yesNoCancel) {
    QString text = dataModule_.Translate(spanishText);
    if (!detail.isEmpty()) text += QStringLiteral("\n\n") + detail;
    return ShowMessageDlg(text, MsgKind(kind), yesNoCancel ? MsgButtons::YesNoCancel : MsgButtons::Ok);
}
