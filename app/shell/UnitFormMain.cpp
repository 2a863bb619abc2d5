#include "shell/UnitFormMain.h"

#include "records/FocusedRecordDrawing.h"
#include "shell/DataFolder.h"
#include "shell/FileDialogs.h"
#include "shell/Language.h"
#include "maintenance/DatabaseUpgrade.h"
#include "records/CustomFieldColumns.h"
#include "maintenance/InterruptedMaintenance.h"
#include "records/UnitBrimdxfmPreviewWdxBar.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Connection.h"
#include "platform/data/FailureReason.h"
#include "platform/data/FileHolders.h"
#include "platform/data/SqliteFunctions.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/data/IniFile.h"
#include "platform/data/SqlDialect.h"
#include "platform/shell/BusyIndicator.h"
#include "platform/shell/CommandIcons.h"
#include "platform/shell/MaximizedWindow.h"
#include "platform/shell/PlacedCaptions.h"
#include "platform/shell/ProgramStyle.h"
#include "platform/shell/Ribbon.h"
#include "platform/shell/SkinPalette.h"
#include "platform/shell/TemporaryDocuments.h"
#include "ui_FormMain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <unistd.h>

TFormMain* FormMain = nullptr;
QString DatabaseType;

#ifndef PLANDORA_VERSION
#define PLANDORA_VERSION "1.0"
#endif

namespace {
// The program shows no tooltips: once the language is set, tooltip events are dropped.
class HintSuppressor : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::ToolTip || event->type() == QEvent::WhatsThis;
    }
};

// The program's style over the platform's: no animations, check boxes that show on any skin.
void UseProgramStyle()
{
    if (!dynamic_cast<ProgramStyle*>(qApp->style()))
        qApp->setStyle(new ProgramStyle(qApp->style()->name()));
}

// Keeps the background picture over the whole MDI client area.
class FollowViewport : public QObject {
public:
    FollowViewport(QWidget* follower, QObject* parent) : QObject(parent), follower_(follower) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            follower_->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QWidget* follower_;
};
}  // namespace

TFormMain::TFormMain(TDataModuleMain& dataModule, MainWindowEnvironment environment, QWidget* parent)
    : QMainWindow(parent),
      dataModule_(dataModule),
      environment_(std::move(environment)),
      ui_(std::make_unique<Ui::TFormMain>()),
      settings_(std::make_unique<IniFile>()),
      connection_(std::make_unique<::Connection>()),
      queryConfiguracion_(std::make_unique<Dataset>(connection_.get()))
{
    FormMain = this;
    DataSourceConfiguracion = new TDataSource(QStringLiteral("DataSourceConfiguracion"), this, queryConfiguracion_.get());
    if (environment_.startFolder.isEmpty())
        environment_.startFolder = QDir::currentPath();   // no length limit
    if (!environment_.today)
        environment_.today = [] { return QDate::currentDate(); };

    ui_->setupUi(this);
    UseProgramStyle();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    ProductName = QStringLiteral("Plandora");
    ProductVersion = QStringLiteral(PLANDORA_VERSION);

    // Status bar: text (300), busy animation (103), text (250), product and version (100).
    const int widths[4] = {300, 103, 250, 100};
    for (int i = 0; i < 4; ++i) {
        QWidget* panel = nullptr;
        if (i == 1) {
            panel = animationPanel_ = new QWidget(ui_->dxRibbonStatusBarMain);
        } else {
            panel = statusPanels_[i] = new QLabel(ui_->dxRibbonStatusBarMain);
        }
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setMinimumWidth(widths[i]);
        if (i == 3)
            ui_->dxRibbonStatusBarMain->addPermanentWidget(panel);
        else
            ui_->dxRibbonStatusBarMain->addWidget(panel);
    }
    statusPanels_[3]->setText(ProductName + u' ' + ProductVersion);

    imageFondo_ = new QLabel(ui_->MDIClient->viewport());
    imageFondo_->setObjectName(QStringLiteral("ImageFondo"));
    imageFondo_->setAlignment(Qt::AlignCenter);
    imageFondo_->lower();
    ui_->MDIClient->viewport()->installEventFilter(new FollowViewport(imageFondo_, this));

    // The data folder is the start folder until cfg.ini names another one.
    SetIconTheme(kIconTheme, environment_.startFolder);
    CreateCommands();
    FillScreenWhenMaximized(this);
    TBrimdxfmPreviewWdxBar::RegisterStyle();
    setEnabled(false);   // the start-up sequence enables the window
    for (RibbonTab* tab : ribbon_->Tabs())
        if (tab->objectName() == u"dxRibbonMainTabVentas"_qs)
            ribbon_->SetActiveTab(tab);

    DataPath = environment_.startFolder;
    readSettings();
    SetIconTheme(kIconTheme, DataPath);
    dataModule_.AttachConnection(connection_.get());
    connection_->setOnOpened([this](::Connection&) { mendFieldDefinitions(); });
    if (!openTranslations())
        return;
    // The language chosen lives in the database: until it opens, its messages speak the
    // one cfg.ini names for the first run.
    dataModule_.SetTranslationLanguage(StoredLanguageName(
        settings_->readString(QStringLiteral("Server"), QStringLiteral("Idiom"), kSpanishLanguage)));
    SetCurrentDialogTexts(DialogTexts::translated([this](const QString& text) { return dataModule_.Translate(text); }));
    if (!openDatabase())
        return;
    dataModule_.SortLookUpsFor(connection_->dialect());
    ApplySkin(QString());
    // The window speaks the language the start-up goes on to apply: after the first run that
    // is the database's, whatever cfg.ini names now.
    dataModule_.SetTranslationLanguage(StoredLanguageName(languageToApply()));
    TranslateForm(this);
    ui_->MDIClient->viewport()->update();
    applyFirstRunSettings();
    warnOfNewerDatabase();
    sayWhichDatabaseIsUsed();
}

TFormMain::~TFormMain()
{
    if (dailyCopy_)
        dailyCopy_->wait();   // last.mdb is never left to a thread that outlives the window
    SayChangedDocumentsKept(RemoveTemporaryDocuments());   // the program ends with its main window
    TBrimdxfmPreviewWdxBar::UnregisterStyle();
    if (FormMain == this)
        FormMain = nullptr;
}

bool TFormMain::Connected() const { return connection_->isOpen(); }

QMdiArea* TFormMain::MdiArea() const { return ui_->MDIClient; }

QLabel* TFormMain::StatusPanel(int index) const
{
    return index >= 0 && index < 4 ? statusPanels_[index] : nullptr;
}

QString TFormMain::startFile(const QString& name) const
{
    return QDir(environment_.startFolder).filePath(name);
}

QString TFormMain::VersionFile() const
{
    return startFile(QStringLiteral("Version.mdb"));
}

QString TFormMain::dataFile(const QString& name) const
{
    return QDir(DataPath).filePath(name);
}

void TFormMain::fail(const QString& message)
{
    ShowMessageDlg(message, MsgKind::Error, MsgButtons::Ok);
    terminateRequested_ = true;
}

void TFormMain::readSettings()
{
    DatabaseType.clear();
    const QString cfg = startFile(QStringLiteral("cfg.ini"));
    if (!QFileInfo::exists(cfg) || !settings_->loadFromFile(cfg))
        return;
    DatabaseType = settings_->readString(QStringLiteral("Server"), QStringLiteral("Type"));
    DataPath = settings_->readString(QStringLiteral("Directory"), QStringLiteral("Path"));
    if (DataPath.isEmpty()) {
        // First run: the start folder becomes the data folder. When cfg.ini cannot be
        // written, it is the data folder for this run only.
        DataPath = environment_.startFolder;
        settings_->writeString(QStringLiteral("Directory"), QStringLiteral("Path"), DataPath);
        FirstRun = true;
        settings_->saveToFile(cfg, settingsNotSaved_);
    }
}

bool TFormMain::openDatabase()
{
    connection_->close();
    if (!databaseNotInUseOrOpenAnyway()) {
        terminateRequested_ = true;
        return false;
    }
    interrupted_ = RecoverInterruptedMaintenance(DataPath);
    changedDocumentsKept_ = RemoveTemporaryDocumentsOfEndedPrograms(dataFile(QStringLiteral("temp")));
    QString error;
    if (!openConnection(error)) {
        fail(error);
        return false;
    }
    queryConfiguracion_->setSql(QStringLiteral("SELECT * FROM configuracion"));
    if (!::UpgradeDatabase(*connection_, startFile(QStringLiteral("Version.mdb")), &upgrade_)) {
        fail(upgrade_.error);
        return false;
    }
    if (!queryConfiguracion_->open()) {
        fail(queryConfiguracion_->lastError());
        return false;
    }
    return true;
}

// A second start on a database file another program has open (a double click too many) is
// said before anything in the folder is touched; the user decides whether to go on.
bool TFormMain::databaseNotInUseOrOpenAnyway()
{
    ConnectionParams params;
    if (!parseConnectionString(settings_->readString(QStringLiteral("Server"), QStringLiteral("ConnectionString")),
                               params, nullptr))
        return true;   // said when the connection opens
    params = DatabaseInDataFolder(params, DataPath);
    if (params.driver != u"QSQLITE"_qs)
        return true;
    if (OtherProgramsHolding(params.database).isEmpty())
        return true;
    // Asked in the language the user chose, which the database keeps; read without writing.
    {
        ::Connection peek;
        ConnectionParams readOnly = params;
        readOnly.options = QStringLiteral("QSQLITE_OPEN_READONLY");
        if (peek.open(readOnly, SqlDialect::Sqlite))
            if (const QString stored = peek.scalar(QStringLiteral("SELECT Idioma FROM CONFIGURACION")).toString();
                !stored.isEmpty())
                dataModule_.SetTranslationLanguage(StoredLanguageName(stored));
    }
    const QStringList heldBy = OtherProgramsHolding(params.database);   // named in that language
    if (heldBy.isEmpty())
        return true;
    return ShowMessageDlg(dataModule_
                              .Translate(QStringLiteral("La base de datos %1 ya está abierta en otro programa: %2. Si "
                                                        "la abre también aquí, no podrá compactarla ni restaurar una "
                                                        "copia de seguridad mientras siga abierta allí. ¿Desea abrirla "
                                                        "de todos modos?"))
                              .arg(QDir::toNativeSeparators(params.database), heldBy.join(QStringLiteral(", "))),
                          MsgKind::Confirmation, MsgButtons::YesNo) == mrYes;
}

// The database of the data folder: a SQLite file the settings name relatively is found
// there, never in the folder the program happened to start in.
bool TFormMain::openConnection(QString& error)
{
    ConnectionParams params;
    if (!parseConnectionString(settings_->readString(QStringLiteral("Server"), QStringLiteral("ConnectionString")),
                               params, &error))
        return false;
    if (connection_->open(DatabaseInDataFolder(params, DataPath), dialectFromTypeName(DatabaseType)))
        return true;
    error = connection_->lastError();
    return false;
}

// A database that is not the data folder's own DB.mdb (cfg.ini names another folder's by
// its full path) is named at every start, with where its daily copy goes. A start folder
// with a database of its own that is not the one in use (a copied data folder whose
// cfg.ini still names the original) is told which folder the program works in.
void TFormMain::sayWhichDatabaseIsUsed()
{
    const QString inUse = databaseFileInUse();
    if (!inUse.isEmpty() && !opensFile(dataFile(QStringLiteral("DB.mdb")))) {
        ShowMessageDlg(dataModule_
                           .Translate(QStringLiteral("Plandora trabaja con la base de datos %1, que no es la de su "
                                                     "carpeta de datos %2: la indica la línea ConnectionString de la "
                                                     "sección [Server] de cfg.ini. Su copia diaria se guarda en %3."))
                           .arg(QDir::toNativeSeparators(inUse), QDir::toNativeSeparators(DataPath),
                                QDir::toNativeSeparators(dataFile(QStringLiteral("last.mdb")))),
                       MsgKind::Information, MsgButtons::Ok);
        return;
    }
    const QString own = startFile(QStringLiteral("DB.mdb"));
    if (QDir(environment_.startFolder) == QDir(DataPath) || !QFileInfo::exists(own) || opensFile(own))
        return;
    ShowMessageDlg(dataModule_
                       .Translate(QStringLiteral("Esta carpeta tiene su propia base de datos (%1), que no es la que "
                                                 "se usa: Plandora trabaja con la carpeta de datos %2, la que indica "
                                                 "la línea Path de la sección [Directory] de cfg.ini."))
                       .arg(QDir::toNativeSeparators(own), QDir::toNativeSeparators(DataPath)),
                   MsgKind::Information, MsgButtons::Ok);
}

// A user field whose change a kill cut off, or one that took a column it did not add, is
// mended on every open of a database (the one a restore brought too): an addition cut off
// is taken back, a definition that describes no column of its own goes and every column
// stays. The user is told once the step that opened the database is over, in the language
// the window speaks by then.
void TFormMain::mendFieldDefinitions()
{
    MendedFields mended;
    QString error;
    if (!MendFieldDefinitions(*connection_, VersionFile(), mended, error))
        qWarning().noquote() << "User field definitions not checked:" << error;
    if (mended.additionsUndone.isEmpty() && mended.definitionsRemoved.isEmpty())
        return;
    QMetaObject::invokeMethod(this, [this, mended] {
        const auto say = [this](const char* spanish, const QStringList& fields) {
            if (!fields.isEmpty())
                ShowMessageDlg(dataModule_.Translate(QString::fromUtf8(spanish)).arg(fields.join(QStringLiteral(", "))),
                               MsgKind::Information, MsgButtons::Ok);
        };
        say("Estos campos adicionales no se llegaron a crear, porque el programa se cerró mientras se creaban; puede "
            "volver a crearlos: %1",
            mended.additionsUndone);
        say("Se han quitado estas definiciones de campos adicionales, que no tenían una columna propia; ninguna "
            "columna de la base de datos se ha modificado: %1",
            mended.definitionsRemoved);
    }, Qt::QueuedConnection);
}

bool TFormMain::openTranslations()
{
    // The translation file is the data folder's, whatever folder the program started in.
    QString& target = dataModule_.QueryIdiomaConnectionString;
    const qsizetype at = target.indexOf(QStringLiteral("idioma.mdb"));
    if (at >= 0)
        target.replace(at, 10, dataFile(QStringLiteral("idioma.mdb")));
    QString error;
    if (!dataModule_.OpenTranslations(&error)) {
        fail(error);
        return false;
    }
    return true;
}

QString TFormMain::languageToApply() const
{
    if (FirstRun && !settingsRowShared())
        return settings_->readString(QStringLiteral("Server"), QStringLiteral("Idiom"), kSpanishLanguage);
    const QString stored = queryConfiguracion_->value(QStringLiteral("Idioma")).toString();
    return stored.isEmpty() ? kSpanishLanguage : stored;
}

// On a server the one settings row is every installation's: the first start of another one
// takes it as it finds it, its cfg.ini filling in only what the row has no value for.
bool TFormMain::settingsRowShared() const
{
    return connection_->dialect() != SqlDialect::Sqlite;
}

void TFormMain::applyFirstRunSettings()
{
    if (FirstRun) {
        const QString language =
            settings_->readString(QStringLiteral("Server"), QStringLiteral("Idiom"), kSpanishLanguage);
        const QString look = settings_->readString(QStringLiteral("Server"), QStringLiteral("Look"));
        // The settings table holds one row: it is written as a whole, no key needed. On a
        // server the condition lives in the statement, so two first starts at once keep
        // whichever value came first.
        const auto store = [&](const char* column, const QString& value) {
            const QString sql = QStringLiteral("UPDATE CONFIGURACION SET %1 = ?").arg(QLatin1String(column));
            return connection_->execute(settingsRowShared()
                                            ? sql + QStringLiteral(" WHERE %1 IS NULL OR %1 = ''").arg(QLatin1String(column))
                                            : sql,
                                        {value});
        };
        const bool stored = store("Idioma", language) && (look.isEmpty() || store("Apariencia", look));
        if (!stored)
            ShowMessageDlg(dataModule_.Translate(QStringLiteral("No se pudo guardar la configuración.")) +
                               QStringLiteral("\n\n") + connection_->lastError(),
                           MsgKind::Error, MsgButtons::Ok);
        const QString lookBefore = queryConfiguracion_->value(QStringLiteral("Apariencia")).toString();
        queryConfiguracion_->open();
        if (queryConfiguracion_->value(QStringLiteral("Apariencia")).toString() != lookBefore)
            ApplySkin(QString());
    }
    // The language the window already speaks, even when the database could not keep it.
    SetLanguage(languageToApply());
    sayInterruptedWork();
    // Said in the language just applied; cfg.ini itself is as it was.
    if (!settingsNotSaved_.isEmpty())
        ShowFileNotWritten(startFile(QStringLiteral("cfg.ini")), settingsNotSaved_);
}

// A restore that a kill or a power cut stopped was finished or undone before the database
// opened; the user, who may not have seen it end, learns which database this is. A backup
// stopped the same way was cleared away: the user learns it is not there to rely on.
void TFormMain::sayInterruptedWork()
{
    SayChangedDocumentsKept(changedDocumentsKept_);
    for (const QString& backup : interrupted_.backupsNotMade)
        ShowMessageDlg(dataModule_
                           .Translate(QStringLiteral("La copia de seguridad %1 quedó interrumpida al cerrarse el "
                                                     "programa y no se ha creado. Puede crearla de nuevo."))
                           .arg(QDir::toNativeSeparators(backup)),
                       MsgKind::Information, MsgButtons::Ok);
    if (interrupted_.restore == InterruptedRestore::None)
        return;
    const bool finished = interrupted_.restore == InterruptedRestore::Finished;
    if (interrupted_.restoredBackup.isEmpty()) {   // cut off by an earlier version, which kept no name
        ShowMessageDlg(dataModule_.Translate(finished
                           ? QStringLiteral("La restauración de una copia de seguridad quedó interrumpida al cerrarse el "
                                            "programa y se ha terminado ahora: la base de datos es la de la copia.")
                           : QStringLiteral("La restauración de una copia de seguridad quedó interrumpida al cerrarse el "
                                            "programa antes de cambiar nada: la base de datos sigue como estaba. Puede "
                                            "restaurar la copia de nuevo.")),
                       MsgKind::Information, MsgButtons::Ok);
        return;
    }
    ShowMessageDlg(dataModule_.Translate(finished
                       ? QStringLiteral("El programa se cerró durante la restauración de la copia de seguridad %1, del "
                                        "%2, después de poner la copia en lugar de la base de datos: la base de datos es "
                                        "ahora esa copia de seguridad.")
                       : QStringLiteral("El programa se cerró durante la restauración de la copia de seguridad %1, del "
                                        "%2, y la restauración no se ha hecho: la base de datos sigue como estaba. Puede "
                                        "restaurar la copia de nuevo."))
                       .arg(interrupted_.restoredBackup,
                            collationLocale().toString(interrupted_.backupDate, QLocale::ShortFormat)),
                   MsgKind::Information, MsgButtons::Ok);
}

// Users keep their data: a database from a newer program opens as it is, with a word of
// warning in the language just chosen.
void TFormMain::warnOfNewerDatabase()
{
    if (!WrittenByNewerVersion(upgrade_))
        return;
    const QString text = dataModule_.Translate(QString::fromUtf8(
        "La base de datos procede de una versión más reciente de Plandora (%d); esta versión "
        "llega hasta la %d. Puede que algunos de sus datos no se muestren."));
    ShowMessageDlg(WithNumbers(text, {upgrade_.fromVersion, upgrade_.newestScript}), MsgKind::Warning,
                   MsgButtons::Ok);
}

void TFormMain::FinishStartInBackground()
{
    if (!Connected() || startFinishing_)
        return;
    startFinishing_ = true;
    // The copy is of the database in use, wherever cfg.ini puts it, into the data folder. A
    // server installation has none to copy (the server's data is backed up with the server's
    // tools), and a DB.mdb of the folder that the program does not use is not the user's data.
    const QString database = databaseFileInUse();
    const QString last = dataFile(QStringLiteral("last.mdb"));
    const QDate today = environment_.today();
    const QFileInfo lastInfo(last);
    if (database.isEmpty() || (lastInfo.isFile() && lastInfo.lastModified().date() == today)) {
        prepareDictionaries();
        return;
    }
    // The copy reads a consistent state through a SQLite connection of its own while the
    // user already works in the window, and replaces last.mdb only once it is complete.
    dailyCopy_.reset(QThread::create([this, database, dataPath = DataPath, today] {
        dailyCopyMade_ = MakeDailyCopy(database, dataPath, today, dailyCopyError_);
    }));
    connect(dailyCopy_.get(), &QThread::finished, this, &TFormMain::dailyCopyFinished, Qt::QueuedConnection);
    dailyCopy_->start(QThread::LowPriority);
}

void TFormMain::dailyCopyFinished()
{
    dailyCopy_->wait();
    if (dailyCopyMade_) {
        prepareDictionaries();
        return;
    }
    ShowMessageDlg(FailureMessage(dataModule_.Translate(QStringLiteral("La copia de seguridad automática ha fallado.")),
                                  dailyCopyError_),
                   MsgKind::Error, MsgButtons::Ok);
    emit StartFinished();
}

void TFormMain::prepareDictionaries()
{
    dataModule_.dxSpellChecker1.Prepare(DataPath);
    dataModule_.dxSpellChecker1.LoadInBackground();
    emit StartFinished();
}

bool TFormMain::opensFile(const QString& path) const
{
    const QString inUse = databaseFileInUse();
    return !inUse.isEmpty() && inUse == QFileInfo(path).absoluteFilePath();
}

QString TFormMain::databaseFileInUse() const
{
    return connection_->dialect() == SqlDialect::Sqlite
        ? QFileInfo(connection_->database().databaseName()).absoluteFilePath()
        : QString();
}

void TFormMain::loadBackgroundPicture()
{
    // An empty or undecodable picture counts as none.
    const QImage picture = DecodePicture(queryConfiguracion_->value(QStringLiteral("ImagenFondo")).toByteArray());
    if (picture.isNull())
        imageFondo_->clear();
    else
        imageFondo_->setPixmap(QPixmap::fromImage(picture));
}

void TFormMain::TranslateForm(QWidget* form)
{
    if (!form)
        return;
    if (form == this && queryConfiguracion_->isOpen())
        loadBackgroundPicture();
    if (form->isWindow())
        form->setWindowTitle(dataModule_.Translate(form->windowTitle()));
    translateChildren(form, [this](const QString& text) { return text.isEmpty() ? text : dataModule_.Translate(text); },
                      false);
    FitPlacedCaptions(form);
}

void TFormMain::retranslateOpenWindows(const QString& formerLanguage)
{
    const auto retranslate = [this, &formerLanguage](const QString& text) {
        return text.isEmpty() ? text : dataModule_.Retranslate(text, formerLanguage);
    };
    // Every window is a top-level widget, hidden ones and dialogs included; the tabs of
    // the MDI area are reached through the main window.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Open lists and pickers hold data, not captions; menus are captions.
        if (window->windowType() == Qt::Desktop || (window->windowType() == Qt::Popup && !qobject_cast<QMenu*>(window)))
            continue;
        window->setWindowTitle(retranslate(window->windowTitle()));
        translateChildren(window, retranslate, true);
        FitPlacedCaptions(window);
        // Qt's own calendars and date boxes read the locale they took when they were made:
        // one that no window chose for itself follows the new default.
        if (!window->testAttribute(Qt::WA_SetLocale))
            window->unsetLocale();
        window->update();
    }
}

void TFormMain::translateChildren(QObject* parent, const std::function<QString(const QString&)>& translate,
                                  bool intoSubWindows)
{
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Windows of their own and MDI children translate themselves when they are built.
        if (widget && (widget->isWindow() || (!intoSubWindows && qobject_cast<QMdiSubWindow*>(widget))))
            continue;
        if (widget && qobject_cast<QMdiSubWindow*>(widget->parentWidget()))
            widget->setWindowTitle(translate(widget->windowTitle()));   // the tab follows its window
        if (auto* action = qobject_cast<QAction*>(child)) {
            action->setText(translate(action->text()));
        } else if (auto* label = qobject_cast<QLabel*>(child)) {
            if (label != imageFondo_) {
                label->setText(translate(label->text()));
                // A label placed by position keeps the width of its former text otherwise.
                if (label->parentWidget() && !label->parentWidget()->layout() &&
                    label->width() < label->sizeHint().width())
                    label->resize(label->sizeHint().width(), label->height());
            }
        } else if (auto* toolButton = qobject_cast<QToolButton*>(child)) {
            if (!toolButton->defaultAction())   // the action is translated on its own
                toolButton->setText(translate(toolButton->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            button->setText(translate(button->text()));
            // A push button that carries a Tag of 0 or more takes that glyph.
            bool tagged = false;
            const int tag = button->property("Tag").toInt(&tagged);
            if (tagged && tag >= 0 && qobject_cast<QPushButton*>(button))
                button->setIcon(dataModule_.cxImageListcxButtons.Icon(tag));
        } else if (auto* group = qobject_cast<QGroupBox*>(child)) {
            group->setTitle(translate(group->title()));
        } else if (auto* tabs = qobject_cast<QTabBar*>(child)) {
            if (!qobject_cast<QMdiArea*>(tabs->parent()))   // those show window titles
                for (int i = 0; i < tabs->count(); ++i)
                    tabs->setTabText(i, translate(tabs->tabText(i)));
        } else if (auto* menu = qobject_cast<QMenu*>(child)) {
            menu->setTitle(translate(menu->title()));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(child)) {
            if (auto* table = qobject_cast<QTableView*>(view))
                DrawFocusedRecord(table);
            if (QAbstractItemModel* model = view->model())
                for (int i = 0; i < model->columnCount(); ++i) {
                    const QString header = model->headerData(i, Qt::Horizontal).toString();
                    const QString translated = translate(header);
                    if (translated != header)
                        model->setHeaderData(i, Qt::Horizontal, translated);
                }
        }
        translateChildren(child, translate, intoSubWindows);
    }
}

void TFormMain::SetLanguage(const QString& name)
{
    setUpdatesEnabled(false);
    const QString formerLanguage = LanguageName;
    LanguageName = StoredLanguageName(name);
    dataModule_.SetTranslationLanguage(LanguageName);
    SetCurrentDialogTexts(DialogTexts::translated(
        [this](const QString& text) { return dataModule_.Translate(text); }));
    static DialogTextTranslator* buttonTexts = nullptr;
    static QTranslator* qtTexts = nullptr;
    if (!buttonTexts) {
        buttonTexts = new DialogTextTranslator(qApp);
        qtTexts = new QTranslator(qApp);
        qApp->installEventFilter(new HintSuppressor(qApp));
    }
    // Qt's own texts for the rest of its dialogs; the program's button texts, installed
    // last, are asked first.
    QCoreApplication::removeTranslator(buttonTexts);
    QCoreApplication::removeTranslator(qtTexts);
    if (LoadQtLanguage(LanguageName, *qtTexts)) QCoreApplication::installTranslator(qtTexts);
    QCoreApplication::installTranslator(buttonTexts);
    setUpdatesEnabled(true);
    // A name outside the table keeps the former code.
    if (const LanguageInfo* language = FindLanguage(LanguageName))
        LanguageCode = QString::fromLatin1(language->code);
    // The windows open at a switch speak the new language at once.
    if (!formerLanguage.isEmpty() && formerLanguage != LanguageName) {
        retranslateOpenWindows(formerLanguage);
        emit LanguageChanged(formerLanguage);
    }
}

void TFormMain::ApplySkin(const QString& name)
{
    const QString skin = name.isEmpty()
                             ? queryConfiguracion_->value(QStringLiteral("Apariencia")).toString()
                             : name;
    QFile file(dataFile(skin + QStringLiteral(".qss")));
    if (skin.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QString styleSheet = QString::fromUtf8(file.readAll());
    // With the native look the editors keep the system's drawing: the skin's rules
    // for them follow a marker line and are left out.
    if (queryConfiguracion_->value(QStringLiteral("AparienciaNativa")).toBool()) {
        const qsizetype editors = styleSheet.indexOf(QStringLiteral("/* editors */"));
        if (editors >= 0)
            styleSheet.truncate(editors);
    }
    // The palette first: the sheet's rules are laid over it. An unchanged palette, like an
    // unchanged sheet, restyles nothing.
    QApplication::setPalette(PaletteOfSkin(styleSheet));
    // Every widget is styled again on a change: the same sheet again changes nothing.
    if (qApp->styleSheet() != styleSheet)
        qApp->setStyleSheet(styleSheet);
    SetIconTheme(IconThemeOfSkin(styleSheet), DataPath);
    SkinName = skin;
}

QString GetCurrentContactId()
{
    if (!FormMain)
        return {};
    const QMdiSubWindow* active = FormMain->MdiArea()->activeSubWindow();
    const auto* contacts = active ? dynamic_cast<const CurrentContactProvider*>(active->widget()) : nullptr;
    return contacts ? contacts->CurrentContactId() : QString();
}
