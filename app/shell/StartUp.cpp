#include "shell/StartUp.h"

#include "shell/UnitDataModuleMain.h"
#include "agenda/UnitBrimScheduler.h"
#include "shell/UnitFormAcceso.h"
#include "shell/UnitFormSplash.h"
#include "platform/data/Dataset.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <array>
#include <exception>
#include <functional>

namespace {
// Runs `then` from the event loop once `window` has painted itself, so that what it does
// follows the window on the screen; should no paint come (a window never exposed), a
// second after it was shown.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then))
    {
        window->installEventFilter(this);
        QTimer::singleShot(1000, this, &AfterFirstPaint::run);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, &AfterFirstPaint::run);
        return false;
    }

private:
    void run()
    {
        if (ran_)
            return;
        ran_ = true;
        parent()->removeEventFilter(this);
        then_();
        deleteLater();
    }
    std::function<void()> then_;
    bool ran_ = false;
};
}  // namespace

StartUp::StartUp() = default;

StartUp::~StartUp()
{
    closeSplash();
    scheduler_.reset();
    mainWindow_.reset();   // the main window goes before the data module it uses
    dataModule_.reset();
}

// Freed one by one, the agenda's and the data module's hundreds of thousands of blocks held
// the end of a program with a year of events for one to two seconds.
void StartUp::EndWithTheProcess()
{
    closeSplash();
    mainWindow_.reset();
    (void)scheduler_.release();
    (void)dataModule_.release();
}

bool StartUp::Run(const StartUpOptions& options)
{
    // Nothing may escape: whatever goes wrong is shown and the program ends.
    try {
        return runSteps(options);
    } catch (const std::exception& error) {
        ShowMessageDlg(QString::fromLocal8Bit(error.what()), MsgKind::Error, MsgButtons::Ok);
    } catch (...) {
        ShowMessageDlg(QString(), MsgKind::Error, MsgButtons::Ok);
    }
    closeSplash();
    return false;
}

bool StartUp::runSteps(const StartUpOptions& options)
{
    const bool debugged = options.debuggerAttached ? options.debuggerAttached() : DebuggerAttached();
    if (!debugged) {
        splash_ = std::make_unique<TFormSplash>();
        FormSplash = splash_.get();
        splash_->show();
        splash_->repaint();
        splashShown_ = true;
        QApplication::processEvents();
    }
    QCoreApplication::setApplicationName(QStringLiteral("Plandora"));

    dataModule_ = std::make_unique<TDataModuleMain>();
    mainWindow_ = std::make_unique<TFormMain>(*dataModule_, options.mainWindow);
    if (mainWindow_->TerminateRequested()) {
        closeSplash();
        return false;
    }
    if (mainWindow_->Connected())
        mainWindow_->TranslateForm(mainWindow_.get());
    mainWindow_->setEnabled(true);
    if (!askAccessPassword()) {
        closeSplash();
        return false;
    }
    mainWindow_->show();
    mainWindow_->repaint();
    new AfterFirstPaint(mainWindow_.get(), [this] { finishBehindTheWindow(); });
    if (mainWindow_->Connected() && mainWindow_->NotesHoldText()) {
        closeSplash();
        mainWindow_->ReviewNotes();
    }
    openStartView();
    closeSplash();
    return true;
}

// What the first window does not need: the hidden agenda window, with its events, and
// the daily copy and the dictionaries.
void StartUp::finishBehindTheWindow()
{
    if (!mainWindow_->Connected())
        return;
    if (!scheduler_) {
        scheduler_ = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
        FormScheduler = scheduler_.get();
    }
    mainWindow_->FinishStartInBackground();
}

// The first list whose text contains the stored one decides; an empty text opens nothing.
// The configuration window stores the view's name in the language of the day, so each
// list holds the name in every language of the translation table too.
void StartUp::openStartView() {
    if (!mainWindow_->Connected()) return;
    const QString startWith = mainWindow_->QueryConfiguracion().value(QStringLiteral("ArrancarCon")).toString();
    if (startWith.isEmpty()) return;
    static const std::array<std::pair<const char*, const char*>, 3> kViews = {{
        {"Calendario;Calendar", "ActionListCalendario"},
        {"Contactos;Contacts", "ActionListClientes"},
        {"Eventos y tareas;Task List", "ActionListTareas"},
    }};
    for (const auto& [names, action] : kViews) {
        QStringList known = QString::fromUtf8(names).split(u';');
        known += dataModule_->TranslateAll(known.front());
        if (!known.join(u';').contains(startWith)) continue;
        if (QAction* command = mainWindow_->Action(QString::fromLatin1(action)); command && command->isEnabled())
            command->trigger();
        return;
    }
}

// With a password set, only the user who knows it goes on; giving up ends the program.
bool StartUp::askAccessPassword()
{
    auto acceso = std::make_unique<TFormAcceso>(mainWindow_.get());
    const QString password = mainWindow_->Connected()
        ? mainWindow_->QueryConfiguracion().value(QStringLiteral("Clave")).toString() : QString();
    if (password.isEmpty())
        return true;
    closeSplash();
    acceso->exec();
    return !acceso->QuitRequested();
}

void StartUp::closeSplash()
{
    FormSplash = nullptr;
    splash_.reset();
}
