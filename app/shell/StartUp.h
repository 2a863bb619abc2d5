#pragma once
// The start-up sequence: splash window (not under a debugger), data module, main
// window (settings, database, upgrade, skin, language), then the main window enabled,
// translated and shown, and the start view CONFIGURACION.ArrancarCon names. Once the
// window has painted, the event loop brings what it does not need: the hidden agenda
// window (FormScheduler) with its events, then the daily copy and the dictionaries
// (TFormMain::FinishStartInBackground; StartFinished() tells when they are under way). The caller runs the event loop
// when Run() succeeds; everything ends when this object goes, or at EndWithTheProcess().
#include "shell/UnitFormMain.h"

#include <functional>
#include <memory>

class TDataModuleMain;
class TFormScheduler;
class TFormSplash;

struct StartUpOptions {
    std::function<bool()> debuggerAttached;   // empty: the kernel's TracerPid
    MainWindowEnvironment mainWindow;
};

class StartUp {
public:
    StartUp();
    ~StartUp();

    // False when the program is to end (the reason has been shown already).
    bool Run(const StartUpOptions& options = {});

    // The program's end, the process's own end right after: the main window goes as ever
    // (the database closed, the day's copy finished, the temporary documents removed), and
    // the hidden agenda and the data module, which hold only memory by then (every event and
    // reminder read), are left to the system, which takes them back at once.
    void EndWithTheProcess();

    bool SplashWasShown() const { return splashShown_; }
    TFormMain* MainWindow() const { return mainWindow_.get(); }

private:
    bool runSteps(const StartUpOptions& options);
    bool askAccessPassword();
    void openStartView();
    void finishBehindTheWindow();
    void closeSplash();

    std::unique_ptr<TDataModuleMain> dataModule_;
    std::unique_ptr<TFormMain> mainWindow_;
    std::unique_ptr<TFormScheduler> scheduler_;   // FormScheduler, hidden
    std::unique_ptr<TFormSplash> splash_;
    bool splashShown_ = false;
};
