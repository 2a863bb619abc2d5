#pragma once
// "Sincronización": where the agenda and the contacts are kept in step, asked when a
// synchronisation command finds no [Sync] section in cfg.ini, and opened again from the
// configuration window or a failed run's message with what [Sync] holds. Either a CalDAV calendar
// and a CardDAV address book (with a user and password), or a folder. "Probar conexión"
// lists the collections (or makes the folder) and says how it went; "Aceptar" does the
// same and, when it works, writes its keys into [Sync] (keeping the others) and saves cfg.ini readable by its owner only, as
// it holds the password. While a server is asked the window says so in place of the
// previous answer, takes keys and paints; "Cancelar" (Esc, the close box) ends the test
// and keeps the window.
#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class DavStore;
class IniFile;
namespace Ui { class TFormSyncSetup; }

class TFormSyncSetup : public QDialog {
    Q_OBJECT
public:
    // `translate`: a Spanish text in the program's language.
    TFormSyncSetup(QWidget* owner, IniFile& settings, QString settingsFile, const QString& defaultFolder,
                   std::function<QString(const QString&)> translate);
    ~TFormSyncSetup() override;

    // How long a server may take to answer a test before it is said not to answer.
    void SetTestTimeout(int seconds) { testTimeoutSeconds_ = seconds; }
    // "Cancelar", Esc and the close box end a test under way; else they ask before what
    // was typed is dropped, Yes being "Aceptar", with its test.
    void done(int result) override;

private:
    QStringList typed() const;
    bool test(QString& reason);
    void showResult(bool works, const QString& reason);
    void chooseKind();
    void tested();
    void accepted();

    std::unique_ptr<Ui::TFormSyncSetup> ui_;
    IniFile& settings_;
    QString settingsFile_;
    std::function<QString(const QString&)> translate_;
    int testTimeoutSeconds_ = 15;
    QStringList shown_;   // typed() as the window opened
    DavStore* running_ = nullptr;   // the store being asked, while a test waits for it
    bool cancelled_ = false;
};
