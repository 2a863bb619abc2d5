// The main window's commands: the actions of its action list with their captions and
// shortcuts, the ribbon that presents them, the tabbed MDI area, the busy state every
// command switches on, the application-wide keyboard and wheel rules, and the handlers of
// the commands whose windows exist so far.
#include "shell/UnitFormMain.h"

#include "agenda/UnitBrimScheduler.h"
#include "records/UnitTBrimDBFormList.h"

#include "shell/FileDialogs.h"
#include "shell/MakerSite.h"
#include "notes/RichTextCommands.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/scheduler/EventStorage.h"
#include "shell/UnitFormAcercaDe.h"
#include "shell/UnitFormCalculadora.h"
#include "shell/UnitFormCalendario.h"
#include "notes/UnitBrimNotesMain.h"
#include "notes/UnitFormArticulos.h"
#include "platform/data/TDataSource.h"
#include "platform/shell/OutsideProgram.h"
#include <QTextEdit>
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "maintenance/DatabaseUpgrade.h"
#include "platform/shell/ApplicationEvents.h"
#include "platform/shell/WindowsOnScreen.h"
#include "platform/shell/ModalReturn.h"
#include "platform/shell/TypeAhead.h"
#include "platform/shell/BusyIndicator.h"
#include "platform/shell/CommandIcons.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/IniFile.h"
#include "platform/shell/Ribbon.h"
#include "platform/data/SqlDialect.h"
#include "platform/shell/TabbedMdi.h"
#include "ui_FormMain.h"
#include "platform/data/FailureReason.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace {

// The main action list. Commands whose windows belong to later parts of the program are
// listed too, disabled until their windows connect them.
struct ActionEntry {
    // The object name: Action() finds the action by it, and the handler, ribbon and menu tables
    // refer to it.
    const char* name;
    const char* caption;
    const char* shortcut;
};
// Every entry becomes a disabled action. Only an action connected below, in ConnectAgendaCommands
// or by a later window becomes usable. Captions are Spanish UTF-8 text.
constexpr ActionEntry kActions[] = {
    {"ActionListClientes", "Contactos", ""},
    {"ActionListCalendario", "Calendario", ""},
    {"ActionListTareas", "Eventos y tareas", ""},
    {"ActionLlamada", "Llamada telefónica", ""},
    {"ActionReunion", "Concertar reunión", ""},
    {"ActionTarea", "Tarea a realizar", ""},
    {"ActionOtras", "Otras actividades", ""},
    {"ActionPersonal", "Actividad personal", ""},
    {"ActionEmail", "Enviar un e-mail", ""},
    {"ActionEmpresas", "Configuración general...", ""},
    {"ActionListActividades", "Lista de actividades", ""},
    {"ActionListClientesClases", "Clases de contactos", ""},
    {"ActionListPaises", "Países", ""},
    {"ActionListProvincias", "Provincias", ""},
    {"ActionOptimizarBD", "Compactar y reparar la base de datos", ""},
    {"ActionCrearCopia", "Crear copia de seguridad", ""},
    {"ActionRestaurarCopia", "Restaurar copia de seguridad", ""},
    {"ActionCalculadora", "Calculadora", ""},
    {"ActionCalendario", "Calendario", ""},
    {"ActionBrimEplorer", "Explorador de internet", ""},
    {"ActionNotas", "Bloc de notas", ""},
    {"ActionAyuda", "Ayuda (F1)", ""},
    {"ActionBuzon", "Buzón de sugerencias", ""},
    {"ActionSoporteRemoto", "Soporte remoto...", ""},
    {"ActionAcercaDe", "Acerca de...", ""},
    {"ActionCopiar", "Copiar", "Ctrl+C"},
    {"ActionCascade", "Cascada", ""},
    {"ActionHorizontal", "Mosaico horizontal", ""},
    {"ActionVertical", "Mosaico vertical", ""},
    {"ActionCerrarVentanas", "Cerrar todas las ventanas", ""},
    {"ActionSalir", "Salir", ""},
    {"ActionAnotar", "Agregar una nota", ""},
    {"ActionAdjuntar", "Adjuntar archivo...", ""},
    {"ActionSincronizar", "Sincronizar Plandora y Microsoft Outlook", ""},
    {"ActionSincronizarBrimconO", "Importar de Microsoft Outlook", ""},
    {"ActionSincronizarOconBrim", "Exportar a Microsoft Outlook", ""},
    {"ActionSincronizarContactosOutlook", "Sincronizar contactos con Microsoft Outlook", ""},
    {"ActionImportarICal", "Importar iCalendar", ""},
    {"ActionExportarICal", "Exportar iCalendar", ""},
};

// The ribbon: tabs in order, each with its groups and their commands.
struct GroupEntry {
    // Object name of the ribbon group; the caption beside it is the Spanish text shown.
    const char* name;
    const char* caption;
    std::initializer_list<const char*> actions;
};
// A ribbon tab with its groups, listed in the order they are added.
struct TabEntry {
    const char* name;
    const char* caption;
    std::initializer_list<GroupEntry> groups;
};
// Every action named here must exist in kActions, since Action's result is passed on without a
// null check.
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

// Commands of the ribbon's application menu, added in this order.
constexpr const char* kApplicationMenu[] = {
    "ActionEmpresas", "ActionSincronizarContactosOutlook", "ActionSincronizarBrimconO",
    "ActionSincronizarOconBrim", "ActionImportarICal", "ActionExportarICal", "ActionSalir",
};
// Quick-access commands; the "Ventanas" window-list button is added after them.
constexpr const char* kQuickAccess[] = {"ActionAyuda", "ActionAcercaDe"};

// Only the description is translated; the " (*.mdb)" pattern is appended untranslated by the file
// dialogs below.
const QString kMdbFilter = QStringLiteral("Archivos MDB (.mdb)");

// A function-local static is built on first use, so a registration made from main() does not
// depend on the order of static initialisation. It stays empty until RegisterBrowserOpener is
// called.
BrowserOpener& RegisteredBrowserOpener() {
    static BrowserOpener opener;
    return opener;
}

}  // namespace

// Must happen before the main window is built: CreateCommands checks for an opener only once, so
// one registered later leaves "Explorador de internet" disabled.
void RegisterBrowserOpener(BrowserOpener opener) { RegisteredBrowserOpener() = std::move(opener); }

// Builds the window's command machinery in an order the steps rely on: the actions exist before
// anything looks them up by name, handlers enable and connect them, then the ribbon and window
// list are filled from them, then the tabbed MDI area and busy state are set up, then the
// application-wide filters are installed. busy_ is created only near the end, which works because
// the lambda at each action reads it only when triggered.
void TFormMain::CreateCommands() {
    for (const ActionEntry& entry : kActions) {
        // Parented to the window and looked up later as a direct child. The icon is chosen by the
        // action's name, and the caption is read as UTF-8 because of its accented letters.
        auto* action = new QAction(CommandIcon(QString::fromLatin1(entry.name)), QString::fromUtf8(entry.caption), this);
        action->setObjectName(QString::fromLatin1(entry.name));
        // An empty shortcut string gives an empty key sequence, so only ActionCopiar gets a
        // shortcut (Ctrl+C).
        action->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
        action->setEnabled(false);
        addAction(action);
        // The action list's own handler runs before the command: busy, and the window
        // area stops drawing until the program is idle again (ActionListExecute).
        connect(action, &QAction::triggered, this, [this] { busy_->BeginCommand(); });
    }
    // Pointers to members, one per command the main window handles itself. Each name must exist in
    // kActions, because the result of Action() is used without a check.
    const std::pair<const char*, void (TFormMain::*)()> handlers[] = {
        {"ActionListClientes", &TFormMain::ActionListClientesExecute},
        {"ActionAdjuntar", &TFormMain::ActionAdjuntarExecute},
        {"ActionCopiar", &TFormMain::ActionCopiarExecute},
        {"ActionListPaises", &TFormMain::ActionListPaisesExecute},
        {"ActionListActividades", &TFormMain::ActionListActividadesExecute},
        {"ActionListClientesClases", &TFormMain::ActionListClientesClasesExecute},
        {"ActionListProvincias", &TFormMain::ActionListProvinciasExecute},
        {"ActionListCalendario", &TFormMain::ActionListCalendarioExecute},
        {"ActionListTareas", &TFormMain::ActionListTareasExecute},
        {"ActionOptimizarBD", &TFormMain::ActionOptimizarBDExecute},
        {"ActionCrearCopia", &TFormMain::ActionCrearCopiaExecute},
        {"ActionRestaurarCopia", &TFormMain::ActionRestaurarCopiaExecute},
        {"ActionCalculadora", &TFormMain::ActionCalculadoraExecute},
        {"ActionNotas", &TFormMain::ActionNotasExecute},
        {"ActionAnotar", &TFormMain::ActionAnotarExecute},
        {"ActionCalendario", &TFormMain::ActionCalendarioExecute},
        {"ActionBrimEplorer", &TFormMain::ActionBrimEplorerExecute},
        {"ActionAyuda", &TFormMain::ActionAyudaExecute},
        {"ActionBuzon", &TFormMain::ActionBuzonExecute},
        {"ActionSoporteRemoto", &TFormMain::ActionSoporteRemotoExecute},
        {"ActionAcercaDe", &TFormMain::ActionAcercaDeExecute},
        {"ActionEmpresas", &TFormMain::ActionEmpresasExecute},
        {"ActionCascade", &TFormMain::ActionCascadeExecute},
        {"ActionHorizontal", &TFormMain::ActionHorizontalExecute},
        {"ActionVertical", &TFormMain::ActionVerticalExecute},
        {"ActionCerrarVentanas", &TFormMain::ActionCerrarVentanasExecute},
        {"ActionEmail", &TFormMain::ActionEmailExecute},
        {"ActionSalir", &TFormMain::ActionSalirExecute},
        {"ActionExportarICal", &TFormMain::ActionExportarICalExecute},
        {"ActionImportarICal", &TFormMain::ActionImportarICalExecute},
        {"ActionSincronizar", &TFormMain::ActionSincronizarExecute},
        {"ActionSincronizarContactosOutlook", &TFormMain::ActionSincronizarContactosOutlookExecute},
        {"ActionSincronizarBrimconO", &TFormMain::ActionSincronizarBrimconOExecute},
        {"ActionSincronizarOconBrim", &TFormMain::ActionSincronizarOconBrimExecute},
    };
    for (const auto& [name, handler] : handlers) {
        // Without a registered opener the browser command is skipped, so it stays disabled instead
        // of calling an empty std::function.
        if (handler == &TFormMain::ActionBrimEplorerExecute && !RegisteredBrowserOpener()) continue;
        QAction* action = Action(QString::fromLatin1(name));
        action->setEnabled(true);
        // Qt calls slots in the order they were connected, so BeginCommand, connected at creation,
        // runs before this handler.
        connect(action, &QAction::triggered, this, handler);
    }

    // Runs after the generic handlers and before the ribbon is built, so the activity commands are
    // already wired when the ribbon shows them.
    ConnectAgendaCommands();

    // Owned by the window through its parent.
    ribbon_ = new ::Ribbon(this);
    for (const TabEntry& tabEntry : kRibbon) {
        RibbonTab* tab = ribbon_->AddTab(QString::fromLatin1(tabEntry.name),
                                         QString::fromUtf8(tabEntry.caption));
        for (const GroupEntry& groupEntry : tabEntry.groups) {
            RibbonGroup* group = tab->AddGroup(QString::fromLatin1(groupEntry.name),
                                               QString::fromUtf8(groupEntry.caption));
            // A group lists its actions in table order; the same QAction may also appear in a menu
            // or in quick access.
            for (const char* name : groupEntry.actions) group->AddAction(Action(QString::fromLatin1(name)));
        }
    }
    for (const char* name : kApplicationMenu)
        ribbon_->ApplicationMenu()->addAction(Action(QString::fromLatin1(name)));
    for (const char* name : kQuickAccess) ribbon_->QuickAccess()->addAction(Action(QString::fromLatin1(name)));
    // A menu of the open MDI windows, kept in step with the area by BindWindowList, shown by an
    // instant-popup button in quick access.
    auto* windowList = new QMenu(ribbon_);
    windowList->setObjectName(QStringLiteral("dxBarListWindows"));
    BindWindowList(windowList, MdiArea());
    auto* windowListButton = new QToolButton(ribbon_);
    windowListButton->setObjectName(QStringLiteral("dxBarListWindowsButton"));
    windowListButton->setText(QStringLiteral("Ventanas"));
    windowListButton->setMenu(windowList);
    windowListButton->setPopupMode(QToolButton::InstantPopup);
    ribbon_->QuickAccess()->addWidget(windowListButton);
    // The ribbon takes the place of the menu bar.
    setMenuWidget(ribbon_);
    // Opens on the first tab, "Inicio". front() relies on kRibbon not being empty.
    ribbon_->SetActiveTab(ribbon_->Tabs().front());

    MakeMdiAreaTabbed(MdiArea());
    // Parented to the animation panel. resizeEvent finds it there with findChild and re-centres it
    // vertically, so (2, 0) is only its starting place.
    auto* animation = new BusyAnimation(animationPanel_);
    animation->setObjectName(QStringLiteral("Animate1"));
    animation->move(2, 0);
    // BusyState gets the MDI viewport, which it stops from drawing while a command runs.
    busy_ = std::make_unique<BusyState>(animation, MdiArea()->viewport());
    // The program counts as working while any open list window, or the agenda, reports work under
    // way. For example, with two list windows where one is still loading, this returns true.
    busy_->WorkUnderWay = [this] {
        for (QMdiSubWindow* window : MdiArea()->subWindowList())
            if (const auto* list = qobject_cast<TBrimDBFormList*>(window->widget()); list && list->WorkUnderWay()) return true;
        // FormScheduler may be null when no agenda exists, and then only the list windows count.
        return FormScheduler && FormScheduler->WorkUnderWay();   // the agenda reads its events at the start, hidden
    };
    // The filter's callback triggers the help action instead of calling the handler directly, so
    // the busy state and the action's enabled state apply as they do for a click.
    qApp->installEventFilter(
        new ApplicationEvents([this] { Action(QStringLiteral("ActionAyuda"))->trigger(); }, this));
    ReturnKeyboardAfterModalWindows(*qApp);
    KeepWindowsOnScreen(*qApp);
    KeepKeysTypedAhead(*qApp);   // last: it sees keys before the filters above

    // Adds the maximized flag while keeping any other window-state flags.
    setWindowState(windowState() | Qt::WindowMaximized);   // FormCreate
}

// Only direct children are searched, so an action of the same name in a child window is never
// returned. Returns null for an unknown name.
QAction* TFormMain::Action(const QString& name) const {
    return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

void TFormMain::SetBusy(bool on) { busy_->SetBusy(on); }

// The caption is compared exactly as passed; unlike ShowListWindow, no translation is applied
// here.
bool TFormMain::FindMDIChildByCaption(const QString& caption) const {
    return FindMdiChildByCaption(MdiArea(), caption) != nullptr;
}

void TFormMain::ShowFormModalOrMDI(QWidget* form) { ShowFormModalOrMdi(form); }

// The caption is translated before it is searched. For example, "Países" is looked up under its
// English text while the language is English, which matches a window whose title was translated.
// `window` is written only when a new window is created; as a QPointer it becomes null once that
// window is destroyed.
void TFormMain::ShowListWindow(const QString& caption, QPointer<QWidget>& window,
                               const std::function<QWidget*()>& create) {
    if (QMdiSubWindow* open = FindMdiChildByCaption(MdiArea(), dataModule_.Translate(caption))) {
        BringMdiChildToFront(MdiArea(), open);
        return;
    }
    window = create();
    AddMdiChild(MdiArea(), window);
}

// Each maintenance command goes ahead only on DB.mdb of the data folder, through
// DatabaseMaintenance with this window as its host.
void TFormMain::ActionOptimizarBDExecute() {
    if (maintainsTheDatabaseShown()) DatabaseMaintenance(*this, DataPath).CompactAndRepair();
}

void TFormMain::ActionCrearCopiaExecute() {
    if (maintainsTheDatabaseShown()) DatabaseMaintenance(*this, DataPath).CreateBackup();
}

void TFormMain::ActionRestaurarCopiaExecute() {
    if (maintainsTheDatabaseShown()) DatabaseMaintenance(*this, DataPath).RestoreBackup();
}

// A backup of a file the program does not show, or a restore over it, would say success
// and leave the user's data as it was.
bool TFormMain::maintainsTheDatabaseShown() {
    // For example, with DataPath C:\Datos the file checked is C:\Datos\DB.mdb. A main connection
    // on exactly that file lets the command go ahead.
    const QString database = dataFile(QStringLiteral("DB.mdb"));
    if (opensFile(database)) return true;
    // What is open, as shown to the user: the file name for SQLite, otherwise host/database, such
    // as "srv/agenda".
    const QString shown = connection_->dialect() == SqlDialect::Sqlite ? connection_->database().databaseName()
                                                                       : connection_->database().hostName() + u'/' +
                                                                             connection_->database().databaseName();
    ShowMessageDlg(dataModule_
                       .Translate(QStringLiteral("Las copias de seguridad, su restauración y la compactación trabajan "
                                                 "con %1, y la base de datos abierta es otra: %2. Compruebe las líneas "
                                                 "ConnectionString de la sección [Server] y Path de la sección "
                                                 "[Directory] de cfg.ini."))
                       .arg(QDir::toNativeSeparators(database), QDir::toNativeSeparators(shown)),
                   MsgKind::Error, MsgButtons::Ok);
    return false;
}

// The tool windows stand on their own but close with the main window. The calculator
// belongs to the window the user works in.
void TFormMain::ActionCalculadoraExecute() {
    // activeWindow is null when the application has no active window; the main window then owns
    // the calculator.
    QWidget* owner = QApplication::activeWindow();
    // The calculator gets TranslateForm as a callback, so it is translated like the other windows.
    auto* calculator = new TFormCalculadora(owner ? owner : this, [this](QWidget* form) { TranslateForm(form); });
    // Closed is emitted only once the main window has accepted to close, so the tool windows close
    // with it.
    connect(this, &TFormMain::Closed, calculator, &QWidget::close);
    calculator->show();
}

void TFormMain::ActionCalendarioExecute() {
    // Has no parent and so stands on its own. Only the Closed connection ties it to the main
    // window.
    auto* calendar = new TFormCalendario([this](QWidget* form) { TranslateForm(form); });
    connect(this, &TFormMain::Closed, calendar, &QWidget::close);
    calendar->show();
}

// Reached only when an opener was registered, because the action is otherwise left disabled.
void TFormMain::ActionBrimEplorerExecute() { RegisteredBrowserOpener()(*this); }

// A help that does not open says so and why, with the file's place, so it can be put there.
// The opener is judged when it ends: started, it has not yet found a program for the file.
void TFormMain::ActionAyudaExecute() {
    // The native form of the path is used only in messages; the opener gets a file URL.
    const QString help = QDir::toNativeSeparators(dataFile(QStringLiteral("Ayuda.pdf")));
    // A missing file is reported with the path searched, before any program is started.
    if (!QFileInfo::exists(help)) {
        ShowMessage(QStringLiteral("No se puede abrir la ayuda: falta su archivo. Se busca en:"), help, Error);
        return;
    }
    // The callback runs when the opener ends. opened.done false means no program took the file,
    // and the message then carries the path together with the opener's own words.
    OpenWithDesktop(QUrl::fromLocalFile(dataFile(QStringLiteral("Ayuda.pdf"))), this, [this, help](const OutsideResult& opened) {
        if (!opened.done)
            ShowMessage(QStringLiteral("No se puede abrir la ayuda: no hay ningún programa configurado para abrir "
                                       "archivos PDF. El archivo es:"),
                        WithDetails(help, opened.words), Error);
    });
}

// The suggestions page is filled from the settings row's Nombre and Email, together with the
// product name and version.
void TFormMain::ActionBuzonExecute() {
    const Dataset& settings = *queryConfiguracion_;
    openPage(SuggestionsPage(settings.value(QStringLiteral("Nombre")).toString(),
                             settings.value(QStringLiteral("Email")).toString(), ProductName, ProductVersion));
}

void TFormMain::ActionSoporteRemotoExecute() { openPage(MakerPage(QStringLiteral("/soporte-remoto.htm"))); }

// A page no browser opens is said, with its address for the user to open it elsewhere.
void TFormMain::openPage(const QUrl& page) { OpenLinkSaid(page, this); }

// The About window receives the data folder and version to show; ShowFormModalOrMDI decides how it
// is presented.
void TFormMain::ActionAcercaDeExecute() {
    ShowFormModalOrMDI(new TFormAcercaDe(this, {DataPath, ProductVersion},
                                         [this](QWidget* form) { TranslateForm(form); }));
}

void TFormMain::ActionCascadeExecute() { ArrangeMdiChildren(MdiArea(), MdiArrangement::Cascade); }

void TFormMain::ActionHorizontalExecute() { ArrangeMdiChildren(MdiArea(), MdiArrangement::Horizontal); }

void TFormMain::ActionVerticalExecute() { ArrangeMdiChildren(MdiArea(), MdiArrangement::Vertical); }

// Closes the newest window first. A window that refuses to close stays open, so callers check
// subWindowList afterwards.
void TFormMain::ActionCerrarVentanasExecute() {
    const auto windows = MdiArea()->subWindowList(QMdiArea::CreationOrder);
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) (*it)->close();
}

// Goes through closeEvent, with all of its checks.
void TFormMain::ActionSalirExecute() { close(); }

QString TFormMain::NotesFile() const { return QDir(DataPath).filePath(QStringLiteral("brimnotas.rtf")); }

// The second argument says whether the ribbon is showing. An existing file is loaded into the
// notepad; without one, the notepad starts in editing mode on empty text.
TFormBrimNotesMain* TFormMain::CreateNotepad() {
    auto* notepad = new TFormBrimNotesMain(this, ribbon_ && !ribbon_->isHidden(),
                                           [this](QWidget* form) { TranslateForm(form); });
    notepad->Commands().EnableSpellChecking(dataModule_.dxSpellChecker1,
                                            dataModule_.Translate(QStringLiteral("Añadir al diccionario")));
    if (QFileInfo::exists(NotesFile())) notepad->LoadFile(NotesFile());
    else notepad->EnableEditing(true);
    return notepad;
}

// One notepad over "brimnotas.rtf": two would each save over what the other saved.
void TFormMain::ActionNotasExecute() {
    // Skips hidden notepads and the modal one of ReviewNotes, and brings the first visible
    // modeless one forward.
    for (TFormBrimNotesMain* open : findChildren<TFormBrimNotesMain*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!open->isVisible() || open->isModal()) continue;
        open->showNormal();
        open->raise();
        open->activateWindow();
        return;
    }
    TFormBrimNotesMain* notepad = CreateNotepad();
    // A modeless notepad frees itself once it finishes, so repeated use does not pile up hidden
    // dialogs.
    connect(notepad, &QDialog::finished, notepad, &QObject::deleteLater);
    notepad->show();
}

// The note keeps its plain text in TXT beside the RTF, as the contact form stores it.
void TFormMain::ActionAnotarExecute() {
    // Runs on the main connection; the dataset lives only for this command.
    Dataset notes(&Connection());
    // A comparison with NULL is never true in SQL, so the query returns the table's columns and no
    // rows, and the append below adds the only row.
    notes.setSql(QStringLiteral("SELECT * FROM CONTACTOS_NOTAS WHERE ID_CONTACTOS = NULL"));
    if (!notes.open()) {
        ShowMessageDlg(notes.lastError(), MsgKind::Error, MsgButtons::Ok);
        return;
    }
    TFormArticulos editor(this, Connection(), [this](QWidget* form) { TranslateForm(form); });
    editor.Commands().EnableSpellChecking(dataModule_.dxSpellChecker1,
                                          dataModule_.Translate(QStringLiteral("Añadir al diccionario")));
    editor.setWindowTitle(DataModule().Translate(QStringLiteral("Crear")));
    // The editor is bound to the dataset before the row is appended, so it shows the new row.
    editor.DataSourceMaster->setDataSet(&notes);
    editor.EditMode = 1;
    notes.append();
    editor.ShowCaptionPanel(true);
    // With no current contact, ID_CONTACTOS is left unset for the editor to fill.
    if (const QString contact = GetCurrentContactId(); !contact.isEmpty())
        notes.setValue(QStringLiteral("ID_CONTACTOS"), contact);
    // Cancel removes the appended row, and nothing reaches the database.
    if (editor.exec() != QDialog::Accepted) {
        notes.cancel();
        return;
    }
    // The plain text is taken from the editor's document after it closes, so it matches the RTF
    // the editor saved.
    notes.setValue(QStringLiteral("TXT"), rtf::RtfDocumentAdaptor::plainText(*editor.GetRichEdit()->document()));
    // A failed post skips applyUpdates. Either failure shows the dataset's last error.
    if (!notes.post() || !notes.applyUpdates()) ShowMessageDlg(notes.lastError(), MsgKind::Error, MsgButtons::Ok);
}

// A missing or unreadable file, or one holding only whitespace, counts as no notes.
bool TFormMain::NotesHoldText() const {
    QFile file(NotesFile());
    if (!file.open(QIODevice::ReadOnly)) return false;
    QTextDocument document;
    rtf::RtfDocumentAdaptor::loadRtf(file.readAll(), document);
    return !document.toPlainText().trimmed().isEmpty();
}

// Shows the notepad over "brimnotas.rtf" modally when it holds notes; true when shown.
bool TFormMain::ReviewNotes() {
    // Returns false without creating a notepad when there is nothing to review.
    if (!NotesHoldText()) return false;
    QPointer<TFormBrimNotesMain> notepad = CreateNotepad();
    notepad->exec();
    // The QPointer is null if the notepad was destroyed during exec, and deleting null does
    // nothing.
    delete notepad.data();
    return true;
}

// A window that refuses to close (its changes are not saved yet) keeps the program open;
// so does an open notepad whose text is not saved, and the user's wish to review the notes.
void TFormMain::closeEvent(QCloseEvent* event) {
    // Each visible notepad is asked to close. A refusal, for unsaved text, cancels the whole
    // close.
    for (TFormBrimNotesMain* notepad : findChildren<TFormBrimNotesMain*>(Qt::FindDirectChildrenOnly)) {
        if (notepad->isVisible() && !notepad->close()) {
            event->ignore();
            return;
        }
    }
    // Only Yes stops the close, to show the notes; any other answer goes on to close the windows.
    if (NotesHoldText() &&
        // The key keeps the name the translation tables were written with; the user reads this program's name.
        ShowMessageDlg(DataModule()
                           .Translate(QStringLiteral(
                               "Tiene anotaciones en el bloc de notas de Vexilor. ¿Desea revisar las anotaciones?."))
                           .replace(QStringLiteral("Vexilor"), ProductName),
                       MsgKind::Information, MsgButtons::YesNoCancel) == mrYes) {
        // The close is cancelled after the review, so the user closes again once the notes are
        // seen.
        ReviewNotes();
        event->ignore();
        return;
    }
    // Only a close the user has let go ahead takes the open windows with it.
    ActionCerrarVentanasExecute();
    // A window that refused to close, for example one with unsaved changes, keeps the program
    // open.
    if (!MdiArea()->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    // Closed is emitted only after the base class has handled the event, so tool windows close
    // only when the main window really closes.
    QMainWindow::closeEvent(event);
    emit Closed();
}

// The first status panel takes the width the others leave; the animation sits in the
// second, centred on its height.
void TFormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Panels 1 to 3 keep their minimum widths.
    const int others = animationPanel_->minimumWidth() + statusPanels_[2]->minimumWidth() +
                       statusPanels_[3]->minimumWidth();
    // For example, a window 1280 wide with others = 100+150+200 = 450 gives panel 0 a width of
    // 1280-450-50 = 780. A narrow window clamps it to 0.
    statusPanels_[0]->setFixedWidth(std::max(0, width() - others - 50));
    // For example, a panel 20 high with an animation 16 high places it at y = 2.
    if (auto* animation = animationPanel_->findChild<BusyAnimation*>())
        animation->move(2, std::max(0, (animationPanel_->height() - animation->height()) / 2));
}

// The maintenance commands' view of the main window ------------------------------------

bool TFormMain::AnyWindowOpen() { return !MdiArea()->subWindowList().isEmpty(); }

// True only when every MDI window accepted to close.
bool TFormMain::CloseAllWindows() {
    ActionCerrarVentanasExecute();
    return !AnyWindowOpen();
}

// The settings query runs over the connection, so it is closed first.
void TFormMain::CloseConnection() {
    queryConfiguracion_->close();
    connection_->close();
}

// After a restore, both the connection and the settings row must be reopened. Either failure hands
// back its error text and returns false.
bool TFormMain::ReopenConnection(QString& error) {
    if (!openConnection(error)) return false;
    if (!queryConfiguracion_->open()) {
        error = queryConfiguracion_->lastError();
        return false;
    }
    // The agenda's events (and their reminders) are those of the database now open, which a
    // restore has replaced.
    if (dataModule_.QueryCalendario) EventStorage::Of(*dataModule_.QueryCalendario).Refresh();
    return true;
}

// The restored file is upgraded through a connection of its own, so that it is the file
// that proves it opens and upgrades, also when the main connection names a server.
// Version.mdb is the start folder's, whatever the current directory has become.
bool TFormMain::UpgradeDatabase(QString& error) {
    ::Connection file;
    // DB.mdb of the data folder is opened as a SQLite file, whatever the main connection's type.
    if (!file.openSqliteFile(dataFile(QStringLiteral("DB.mdb")))) {
        error = file.lastError();
        return false;
    }
    UpgradeOutcome outcome;
    // Only the outcome's error is passed back; this upgrade does not touch upgrade_, which belongs
    // to the start.
    if (!::UpgradeDatabase(file, startFile(QStringLiteral("Version.mdb")), &outcome)) {
        error = outcome.error;
        return false;
    }
    return true;
}

// Reads the newest script version from the start folder's Version.mdb.
bool TFormMain::NewestScriptVersion(int& newest, QString& error) {
    return ::NewestScriptVersion(startFile(QStringLiteral("Version.mdb")), newest, error);
}

// The title and the filter description are translated. The proposed path is the folder joined with
// the proposed name.
QString TFormMain::AskSaveFileName(const QString& title, const QString& folder,
                                   const QString& proposedName) {
    return ::AskSaveFileName(this, dataModule_.Translate(title), folder + u'/' + proposedName,
                             dataModule_.Translate(kMdbFilter) + QStringLiteral(" (*.mdb)"));
}

QString TFormMain::AskOpenFileName(const QString& title) {
    return ::AskOpenFileName(this, dataModule_.Translate(title),
                             dataModule_.Translate(kMdbFilter) + QStringLiteral(" (*.mdb)"));
}

// The Spanish text is translated first and the numbers are then put into it. A non-empty detail
// follows after a blank line, untranslated, so a path or an error reason stays as it is.
int TFormMain::ShowMessage(const QString& spanishText, const QString& detail, MessageKind kind,
                           bool yesNoCancel, const QList<long long>& numbers) {
    QString text = WithNumbers(dataModule_.Translate(spanishText), numbers);
    if (!detail.isEmpty()) text += QStringLiteral("\n\n") + detail;
    return ShowMessageDlg(text, MsgKind(kind), yesNoCancel ? MsgButtons::YesNoCancel : MsgButtons::Ok);
}
