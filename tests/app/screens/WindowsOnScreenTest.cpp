// Every main window opens whole on the screen in each of the seven languages: no wider or
// higher than the screen's free area and not reaching past it, so its close button and its
// commands stay in reach. The "Laptop." run does it on a 1366 x 768 screen. Each window is
// saved as a screenshot; the tool windows must also be owned by the main window on the
// X server itself (WM_TRANSIENT_FOR), or a click on the main window buries them. A window
// with a ribbon shows every group of every tab whole at the size it opens with, and no
// window cuts a caption, wraps one mid-word or shows two commands or columns under one
// caption.
#include "app/screens/XvfbServer.h"
#include "app/shell/BuiltInstallation.h"
#include "Captions.h"
#include "agenda/UnitBrimScheduler.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "notes/UnitBrimNotesMain.h"
#include "peers/RunProgram.h"
#include "records/UnitTBrimDBFormList.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormCalculadora.h"
#include "platform/shell/ActionList.h"
#include "Settle.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct ScreenLanguage { const char* language; const char* locale; const char* suffix; };
constexpr ScreenLanguage kScreenLanguages[] = {
    {"Español", "es_ES", "es"}, {"English", "en_US", "en"}, {"Català", "ca_ES", "ca"}, {"Deutsch", "de_DE", "de"},
    {"Français", "fr_FR", "fr"}, {"Chinese", "zh_CN", "zh"}, {"Japanese", "ja_JP", "ja"},
};

// Where `window` stands against the screen's free area: empty when it is whole on it.
std::string Overflow(const QWidget& window) {
    const QRect free = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    if (free.contains(frame)) return {};
    return QStringLiteral("%1 at %2,%3 %4x%5 outside %6x%7")
        .arg(window.objectName())
        .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
        .arg(free.width()).arg(free.height())
        .toStdString();
}

void Save(const QWidget& window, const QString& file) {
    const QRect area = window.frameGeometry();
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    EXPECT_TRUE(!shot.isNull() && shot.save(file)) << file.toStdString();
}

// The X server's WM_TRANSIENT_FOR of `window`, as xprop reads it ("" when it has none).
QString TransientFor(const QWidget& window) {
    const ProgramResult xprop = runProgram("xprop", {"-id", QString::number(window.winId()), "WM_TRANSIENT_FOR"});
    const qsizetype hash = xprop.out.indexOf(u'#');
    return hash < 0 ? QString() : xprop.out.mid(hash + 1).trimmed();
}

// Runs `open`, which shows a modal window, and hands that window to `look` before closing it.
void LookAtModal(const std::function<void()>& open, const std::function<void(QWidget&)>& look) {
    QTimer watch;
    bool looked = false;
    watch.callOnTimeout([&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible()) return;
        watch.stop();
        Settle(100);
        look(*modal);
        looked = true;
        // Leaving a new record unsaved: nothing to keep.
        const MessageDlgResponder answers = SetMessageDlgResponder([](const MessageDlgRequest&) { return int(mrNo); });
        modal->reject();
        SetMessageDlgResponder(answers);
    });
    watch.start(20);
    open();
    EXPECT_TRUE(looked);
}

// A window of the table: `open` shows it and hands it to `look`, then closes it.
using OnScreenLook = std::function<void(QWidget& window, const char* name)>;
struct ScreenWindow {
    const char* name;
    std::function<void(BuiltInstallation&, const OnScreenLook&)> open;
};

QWidget& ToolWindow(BuiltInstallation& installation, const char* action, const char* className) {
    installation.ClickCommand(QString::fromLatin1(action));
    Settle(150);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits(className) && window->isVisible()) return *window;
    ADD_FAILURE() << className << " not open";
    return *installation.main;
}

TBrimDBFormList& ListTab(BuiltInstallation& installation, const char* action) {
    installation.ClickCommand(QString::fromLatin1(action));
    Settle(150);
    return *qobject_cast<TBrimDBFormList*>(installation.main->MdiArea()->activeSubWindow()->widget());
}

const ScreenWindow kScreenWindows[] = {
    {"main", [](BuiltInstallation& i, const OnScreenLook& look) { look(*i.main, "main"); }},
    {"agenda", [](BuiltInstallation& i, const OnScreenLook& look) {
         ListTab(i, "ActionListCalendario");
         look(*i.main, "agenda");
         i.main->ActionCerrarVentanasExecute();
     }},
    {"tasks", [](BuiltInstallation& i, const OnScreenLook& look) {
         i.ClickCommand("ActionListTareas");
         Settle(150);
         look(*i.main, "tasks");
         i.main->ActionCerrarVentanasExecute();
     }},
    {"notepad", [](BuiltInstallation& i, const OnScreenLook& look) {
         QWidget& notepad = ToolWindow(i, "ActionNotas", "TFormBrimNotesMain");
         look(notepad, "notepad");
         EXPECT_EQ(TransientFor(notepad), QStringLiteral("0x%1").arg(i.main->winId(), 0, 16));
         notepad.close();
     }},
    {"calculator", [](BuiltInstallation& i, const OnScreenLook& look) {
         QWidget& calculator = ToolWindow(i, "ActionCalculadora", "TFormCalculadora");
         look(calculator, "calculator");
         EXPECT_EQ(TransientFor(calculator), QStringLiteral("0x%1").arg(i.main->winId(), 0, 16));
         calculator.close();
     }},
    {"configuration", [](BuiltInstallation& i, const OnScreenLook& look) {
         LookAtModal([&] { i.ClickCommand("ActionEmpresas"); }, [&](QWidget& w) { look(w, "configuration"); });
     }},
    {"about", [](BuiltInstallation& i, const OnScreenLook& look) {
         LookAtModal([&] { i.ClickCommand("ActionAcercaDe"); }, [&](QWidget& w) { look(w, "about"); });
     }},
    {"contact-form", [](BuiltInstallation& i, const OnScreenLook& look) {
         TBrimDBFormList& list = ListTab(i, "ActionListClientes");
         list.ActionList1->UpdateActions();
         // Centred over the main window, and again at the next opening.
         std::vector<QRect> openings;
         for (int opening = 0; opening < 2; ++opening)
             LookAtModal([&] { list.DataSetInsert1->trigger(); }, [&](QWidget& w) {
                 if (opening == 0) look(w, "contact-form");
                 openings.push_back(w.frameGeometry());
             });
         ASSERT_EQ(openings.size(), 2u);
         EXPECT_EQ(openings[1], openings[0]);
         const QPoint offCentre = openings[0].center() - i.main->frameGeometry().center();
         const QRect free = i.main->screen()->availableGeometry();
         if (free.contains(openings[0].adjusted(-4, -4, 4, 4))) {   // not pushed aside by the screen's edge
             EXPECT_LE(offCentre.manhattanLength(), 4) << offCentre.x() << "," << offCentre.y();
         }
         i.main->ActionCerrarVentanasExecute();
     }},
    {"event-editor", [](BuiltInstallation& i, const OnScreenLook& look) {
         TFormScheduler agenda(nullptr, TFormScheduler::Role::Main);   // the agenda the program keeps from its start
         FormScheduler = &agenda;
         LookAtModal([&] { i.ClickCommand("ActionLlamada"); }, [&](QWidget& w) { look(w, "event-editor"); });
         FormScheduler = nullptr;
     }},
    {"note-editor", [](BuiltInstallation& i, const OnScreenLook& look) {
         LookAtModal([&] { i.main->Action("ActionAnotar")->trigger(); }, [&](QWidget& w) { look(w, "note-editor"); });
     }},
    {"print-preview", [](BuiltInstallation& i, const OnScreenLook& look) {
         TBrimDBFormList& list = ListTab(i, "ActionListClientes");
         look(list, "contacts");
         list.ActionList1->UpdateActions();
         LookAtModal([&] { list.ActionDxImprimir->trigger(); }, [&](QWidget& w) { look(w, "print-preview"); });
         i.main->ActionCerrarVentanasExecute();
     }},
    {"search", [](BuiltInstallation& i, const OnScreenLook& look) {
         TBrimDBFormList& list = ListTab(i, "ActionListClientes");
         list.ActionList1->UpdateActions();
         LookAtModal([&] { list.ActionBuscar->trigger(); }, [&](QWidget& w) { look(w, "search"); });
         i.main->ActionCerrarVentanasExecute();
     }},
};

TEST(WindowsOnScreen, EveryMainWindowOpensWholeOnTheScreenInEveryLanguage) {
    const QString folder = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    for (const ScreenLanguage& c : kScreenLanguages) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        BuiltInstallation installation;
        installation.Start(QString::fromUtf8(c.language));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(installation.main.get(), kWindowTimeoutMs));
        Settle(100);
        const OnScreenLook look = [&](QWidget& window, const char* name) {
            EXPECT_EQ(Overflow(window), "") << c.language << " " << name;
            EXPECT_EQ(RibbonFaults(window), "") << c.language << " " << name;
            EXPECT_EQ(BadlyWrappedLabels(window), "") << c.language << " " << name;
            EXPECT_EQ(RepeatedCaptions(window), "") << c.language << " " << name;
            if (QString::fromUtf8(c.language) == QStringLiteral("Español")) {
                const auto translations = [](const QString& text) {
                    const QStringList cells = DataModuleMain->TranslateAll(text);
                    return cells.isEmpty() ? DataModuleMain->TranslateAll(text + u':') : cells;
                };
                EXPECT_EQ(AlikeTranslations(window, translations), "") << name;
            }
            Save(window, QStringLiteral("%1/onscreen-%2x%3-%4-%5.png")
                             .arg(folder).arg(screen.width()).arg(screen.height())
                             .arg(QString::fromLatin1(name), QString::fromLatin1(c.suffix)));
        };
        for (const ScreenWindow& window : kScreenWindows) window.open(installation, look);
    }
    QLocale::setDefault(QLocale::c());
}

}  // namespace
