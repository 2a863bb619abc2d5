#pragma once
// The main window. Its construction reads cfg.ini from the start folder, finds the
// data folder, opens the database and brings its schema up to date, applies skin and
// language; once it shows, the daily copy of DB.mdb and the spelling dictionaries follow.
// Every other window reaches the connection, the settings row, the data folder, the
// language and the form translation through the one instance `FormMain`.
//
// The shared routines of the main window's unit live in their own files and come
// with this header.
#include "records/CodeNumbering.h"
#include "maintenance/DatabaseMaintenance.h"
#include "maintenance/DatabaseUpgrade.h"
#include "maintenance/InterruptedMaintenance.h"
#include "shell/DebuggerCheck.h"
#include "records/FileInfo.h"
#include "shell/MessageDlg.h"
#include "shell/PictureBlob.h"
#include "shell/StoredColor.h"

#include <QDate>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class Connection;
class Dataset;
class EventStorageView;
struct ICalendarContent;
struct ICalendarStored;
class CalendarStore;
class SchedulerEvent;
struct SyncSummary;
class TDataSource;
class BusyState;
class IniFile;
class QAction;
class QLabel;
class QMdiArea;
class QThread;
class QUrl;
class Ribbon;
class TDataModuleMain;
class TFormBrimNotesMain;

namespace Ui { class TFormMain; }

// What the construction takes from its surroundings; tests replace parts of it.
struct MainWindowEnvironment {
    QString startFolder;                  // where cfg.ini and Version.mdb are; empty: the current directory
    std::function<QDate()> today;         // empty: the system clock
};

class TFormMain : public QMainWindow, private MaintenanceHost {
    Q_OBJECT
public:
    explicit TFormMain(TDataModuleMain& dataModule, MainWindowEnvironment environment = {},
                       QWidget* parent = nullptr);
    ~TFormMain() override;

    // State other windows read.
    QString DataPath;
    QString VersionFile() const;   // Version.mdb of the start folder: the program's own schema
    bool FirstRun = false;
    bool SyncRunning = false;
    QString ProductName;
    QString ProductVersion;
    QString LanguageName;   // empty until the first SetLanguage
    QString LanguageCode;   // ES, EN, CA, DE, FR, CN or JP
    QString SkinName;       // the skin applied last; empty while none is

    IniFile& Settings() { return *settings_; }
    ::Connection& Connection() { return *connection_; }
    bool Connected() const;
    Dataset& QueryConfiguracion() { return *queryConfiguracion_; }
    TDataSource* DataSourceConfiguracion = nullptr;   // the configuration window's editors show it
    TDataModuleMain& DataModule() { return dataModule_; }
    QMdiArea* MdiArea() const;
    // Status panels 0, 2 and 3 hold text; panel 3 names the product and its version.
    QLabel* StatusPanel(int index) const;
    // Panel 1, where the busy animation goes.
    QWidget* StatusAnimationPanel() const { return animationPanel_; }

    // Translation of a window and of the widgets, actions and headers it holds.
    void TranslateForm(QWidget* form);
    // Sets the program's language. On a switch every open window's captions follow at
    // once (the texts that are entries of the translation table), then LanguageChanged
    // lets each window redo the texts it composes itself.
    void SetLanguage(const QString& name);
    // Loads <DataPath>/<name>.qss and the icon theme it names; an empty name means
    // CONFIGURACION.Apariencia.
    // A skin that cannot be read leaves the look as it was.
    void ApplySkin(const QString& name);

    // True once the construction has asked the program to end (no database, failed upgrade).
    bool TerminateRequested() const { return terminateRequested_; }
    // What the window does not wait for, once it shows: the daily copy of DB.mdb to
    // last.mdb (when last.mdb is missing or not dated today) on a worker, then the spelling
    // dictionaries of the data folder; a failed copy is shown and leaves the dictionaries
    // out. StartFinished() follows, at once when there is nothing to copy. Once per window.
    void FinishStartInBackground();

    // Commands, ribbon, tabbed windows and busy state (UnitFormMainCommands.cpp).
    ::Ribbon* RibbonMain() const { return ribbon_; }
    QAction* Action(const QString& name) const;   // an action of the main action list, by name
    void SetBusy(bool on);
    BusyState& Busy() { return *busy_; }
    bool FindMDIChildByCaption(const QString& caption) const;
    void ShowFormModalOrMDI(QWidget* form);
    // The list commands: the open window with this (Spanish, translated here) caption
    // comes to the front; otherwise `create` makes one, kept in `window`, as a new tab.
    void ShowListWindow(const QString& caption, QPointer<QWidget>& window,
                        const std::function<QWidget*()>& create);

    void ActionListClientesExecute();
    void ActionAdjuntarExecute();
    void ActionCopiarExecute();
    void ActionListPaisesExecute();
    void ActionListActividadesExecute();
    void ActionListClientesClasesExecute();
    void ActionListProvinciasExecute();
    void ActionListCalendarioExecute();   // a new agenda window each time
    void ActionListTareasExecute();       // a new agenda window in task-list mode each time
    void ActionOptimizarBDExecute();
    void ActionCrearCopiaExecute();
    void ActionRestaurarCopiaExecute();
    void ActionCalculadoraExecute();
    void ActionCalendarioExecute();
    void ActionBrimEplorerExecute();
    void ActionAyudaExecute();
    void ActionBuzonExecute();
    void ActionSoporteRemotoExecute();
    void ActionAcercaDeExecute();
    void ActionEmpresasExecute();   // the configuration window
    // The open windows leave the tabs and are laid out; a maximized one brings the tabs back.
    void ActionCascadeExecute();
    void ActionHorizontalExecute();   // full width, one above another
    void ActionVerticalExecute();     // full height, side by side
    void ActionCerrarVentanasExecute();
    void ActionSalirExecute();
    void ActionExportarICalExecute();   // UnitFormMainICal.cpp
    void ActionImportarICalExecute();
    void ActionSincronizarBrimconOExecute();   // UnitFormMainSync.cpp
    void ActionSincronizarOconBrimExecute();
    void ActionSincronizarExecute();
    void ActionSincronizarContactosOutlookExecute();
    void OutlookSyncProgress(int done, int total);
    // The synchronisation set-up window with what cfg.ini's [Sync] holds; true when a tested
    // change was kept.
    bool OpenSyncSetup();
    void OutlookAppointmentToEvent(SchedulerEvent& event);
    // New events and birthdays (UnitFormMainAgenda.cpp). NewSchedulerEvent opens the event
    // editor on a new event of the activity (its label colour) for the contact, by default
    // the one the user is looking at; "finished" events go straight into the history.
    void NewSchedulerEvent(const QString& activityId, QString contactId, bool finished, bool done);
    // Keeps one yearly, all-day event on the contact's birthday, found by the contact's key
    // and the name it had stored before (`storedName`); no `contact` means it was deleted.
    void AddBirthdayEvents(const QString& contactId, const QString& storedName, const Dataset* contact);
    // The birthday caption in the program's language and in all of them.
    struct BirthdayCaptions BirthdayCaptionsHere() const;

    // Sets SyncRunning for its lifetime: cleared on every path out of a command.
    class SyncRunningGuard {
    public:
        explicit SyncRunningGuard(TFormMain& form);
        ~SyncRunningGuard();
        SyncRunningGuard(const SyncRunningGuard&) = delete;
        SyncRunningGuard& operator=(const SyncRunningGuard&) = delete;

    private:
        TFormMain& form_;
    };
    void ActionAnotarExecute();  // a new note for the current contact, or one chosen in the note editor
    void ActionNotasExecute();   // the modeless notepad over "brimnotas.rtf", brought forward when open
    // The notepad over "brimnotas.rtf", shown modally when that file holds text (start-up
    // and close); true when it was shown.
    bool ReviewNotes();
    bool NotesHoldText() const;   // "brimnotas.rtf" of the data folder holds text

    // E-mail (UnitFormMainEmail.cpp). `to` and `attachments` are ";"-separated lists;
    // the body is HTML or plain text. The mail client reports on its own; a message the
    // SMTP server refuses is reported, its reason left in "error.txt", and goes back to
    // the composer.
    void ActionEmailExecute();
    void SendEmail(const QString& to, const QString& attachments, const QString& subject,
                   const QString& body);
signals:
    // The window has accepted to close; the windows it owns close with it.
    void Closed();
    // The daily copy is made (or its failure shown) and the dictionaries are loading.
    void StartFinished();
    // The language has switched from `formerLanguage` and the open windows' captions
    // follow it; a window that composes texts of its own (dates, descriptions, filters)
    // composes them again.
    void LanguageChanged(const QString& formerLanguage);

protected:
    void closeEvent(QCloseEvent* event) override;   // FormClose
    void resizeEvent(QResizeEvent* event) override;  // FormResize

private:
    // The composer route: the user finishes the message, the SMTP send routine sends it.
    void SendThroughComposer(const QString& to, const QString& attachments, const QString& subject, const QString& body);
    QString NotesFile() const;
    TFormBrimNotesMain* CreateNotepad();
    void CreateCommands();   // actions, ribbon, tabbed MDI, busy state, keyboard rules; FormCreate
    EventStorageView* AgendaStorage() const;   // the main agenda window's storage, null without one
    QString ICalFilter() const;
    void ShowImportSummary(const ICalendarContent& content, const ICalendarStored& stored);
    // The store of [Sync] for items ending in `suffix` (".ics", ".vcf").
    std::unique_ptr<CalendarStore> SyncStore(const QString& suffix, QString& error);
    bool SyncStoreSetUp();
    void RunEventSync(bool import);
    void ShowSyncSummary(const char* finished, const QString& failure, const SyncSummary& summary, bool offerSetUp);
    void ConnectAgendaCommands();   // the activity commands of the ribbon

    // MaintenanceHost
    bool AnyWindowOpen() override;
    bool CloseAllWindows() override;
    void CloseConnection() override;
    bool ReopenConnection(QString& error) override;
    bool UpgradeDatabase(QString& error) override;
    bool NewestScriptVersion(int& newest, QString& error) override;
    QString AskSaveFileName(const QString& title, const QString& folder,
                            const QString& proposedName) override;
    QString AskOpenFileName(const QString& title) override;
    int ShowMessage(const QString& spanishText, const QString& detail, MessageKind kind,
                    bool yesNoCancel = false, const QList<long long>& numbers = {}) override;


    QString startFile(const QString& name) const;
    QString dataFile(const QString& name) const;
    void fail(const QString& message);
    void readSettings();
    bool openDatabase();
    bool databaseNotInUseOrOpenAnyway();
    bool openConnection(QString& error);   // the main connection, on the data folder's database
    void sayWhichDatabaseIsUsed();
    void mendFieldDefinitions();
    // The maintenance commands act on DB.mdb of the data folder: false, said to the user, when
    // the program shows another database.
    bool maintainsTheDatabaseShown();
    bool openTranslations();
    void loadBackgroundPicture();
    // cfg.ini's on the first run on a file, the database's on a server and after the first run
    QString languageToApply() const;
    bool settingsRowShared() const;
    void applyFirstRunSettings();
    void openPage(const QUrl& page);
    void sayInterruptedWork();
    void warnOfNewerDatabase();
    void dailyCopyFinished();
    void prepareDictionaries();
    bool opensFile(const QString& path) const;   // the main connection is on this SQLite file
    QString databaseFileInUse() const;           // the SQLite file of the main connection, or empty
    void translateChildren(QObject* parent, const std::function<QString(const QString&)>& translate,
                           bool intoSubWindows);
    // Every open window's texts from `formerLanguage` into the current one.
    void retranslateOpenWindows(const QString& formerLanguage);

    TDataModuleMain& dataModule_;
    MainWindowEnvironment environment_;
    std::unique_ptr<Ui::TFormMain> ui_;
    std::unique_ptr<IniFile> settings_;
    std::unique_ptr<::Connection> connection_;
    std::unique_ptr<Dataset> queryConfiguracion_;
    QLabel* statusPanels_[4] = {};
    QWidget* animationPanel_ = nullptr;
    QLabel* imageFondo_ = nullptr;
    bool terminateRequested_ = false;
    UpgradeOutcome upgrade_;   // of this start's database
    ::Ribbon* ribbon_ = nullptr;
    std::unique_ptr<BusyState> busy_;
    bool startFinishing_ = false;
    QString settingsNotSaved_;   // why cfg.ini could not take the first run's data folder
    std::unique_ptr<QThread> dailyCopy_;
    bool dailyCopyMade_ = false;   // written by dailyCopy_, read once it has finished
    QString dailyCopyError_;       // likewise
    InterruptedWork interrupted_;   // found at this start
    QStringList changedDocumentsKept_;   // by the run before, found at this start
};

// A window that shows contacts with one of them current (the contacts list).
class CurrentContactProvider {
public:
    virtual ~CurrentContactProvider() = default;
    virtual QString CurrentContactId() const = 0;   // ID_CONTACTOS of the focused row, or empty
    virtual QString CurrentContactEmail() const { return {}; }   // the shown Email of that row
};

// The key of the contact the user is looking at: the focused row of the contacts
// list when that is the active MDI window, otherwise empty.
QString GetCurrentContactId();

// Opens a web browser window owned by the main window. main() registers it, so that
// programs that show no web page do not link the web engine; while none is registered,
// "Explorador de internet" stays disabled.
using BrowserOpener = std::function<void(TFormMain& owner)>;
void RegisterBrowserOpener(BrowserOpener opener);

// The single main window, set while it exists.
extern TFormMain* FormMain;

// [Server] Type of cfg.ini as written there ("MSACCESS", "MSSQL", "MYSQL", "ORACLE", "SQLITE").
extern QString DatabaseType;
