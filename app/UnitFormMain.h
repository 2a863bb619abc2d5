#pragma once
// The main window. Its construction reads cfg.ini from the start folder, finds the
// data folder, opens the database and brings its schema up to date, applies skin and
// language, makes the daily copy of DB.mdb and prepares the spelling dictionaries.
// Every other window reaches the connection, the settings row, the data folder, the
// language and the form translation through the one instance `FormMain`.
#include <QDate>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>

class IniFile;
class Dataset;
class QLabel;
class QMdiArea;
class QSqlDatabase;
class QTranslator;
class TDataModuleMain;

namespace Ui { class TFormMain; }

// What the construction takes from its surroundings; tests replace parts of it.
struct MainWindowEnvironment {
    QString startFolder;                  // empty: the current directory
    std::function<QDate()> today;         // empty: the system clock
};

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(TDataModuleMain& dataModule, MainWindowEnvironment environment = {},
                       QWidget* parent = nullptr);
    ~TFormMain() override;

    // State other windows read.
    QString DataPath;
    bool FirstRun = false;
    bool SyncRunning = false;
    QString ProductName;
    QString ProductVersion;
    QString LanguageName;   // empty until the first SetLanguage
    QString LanguageCode;   // ES, EN, CA, DE, FR, CN or JP

    IniFile& Settings();
    QSqlDatabase Connection() const;      // the main connection (may be closed)
    bool Connected() const;
    Dataset& QueryConfiguracion();        // the single CONFIGURACION row
    TDataModuleMain& DataModule() { return dataModule_; }
    QMdiArea* MdiArea() const;
    QLabel* StatusPanel(int index) const; // panels 0, 2 and 3 hold text; 1 holds the busy animation

    // Translation of a window and its children, language switch and skin.
    void TranslateForm(QWidget* form);
    void SetLanguage(const QString& name);
    void ApplySkin(const QString& name);

    // True once the construction has asked the program to end (no database, no settings).
    bool TerminateRequested() const { return terminateRequested_; }

private:
    TDataModuleMain& dataModule_;
    MainWindowEnvironment environment_;
    std::unique_ptr<Ui::TFormMain> ui_;
    bool terminateRequested_ = false;
};

// The single main window, set while it exists.
extern TFormMain* FormMain;

// The SQL dialect of the main database, from [Server] Type of cfg.ini.
extern QString DatabaseType;
