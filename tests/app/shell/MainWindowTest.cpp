// The main window over the database files the build makes (Version.mdb in the start
// folder; DB.mdb and idioma.mdb in a data folder of its own), as a person starts it.
#include "app/FakeOpener.h"
#include "app/shell/BuiltInstallation.h"
#include "shell/FileDialogs.h"
#include "shell/Language.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/scheduler/EventStorage.h"
#include "shell/UnitFormMain.h"
#include "platform/shell/BusyIndicator.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/shell/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLocale>
#include <QLabel>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTabBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include "peers/RunProgram.h"

// gtest shows QString values as text.
namespace {

// What the sqlite3 tool prints (errors included) for one statement on a file.
QString Sqlite(const QString& file, const QString& sql) {
    const ProgramResult result = runProgram("/usr/bin/sqlite3", {file, sql});
    return (result.out + result.err).trimmed();
}

class MainWindow : public ::testing::Test, protected BuiltInstallation {
protected:
    // F1 where a person types: in an edit of the main window.
    void PressF1InAnEdit() {
        auto* edit = new QLineEdit(main.get());
        main->setCentralWidget(nullptr);
        edit->show();
        QApplication::setActiveWindow(main.get());
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F1);
    }
};

// Tab, group and the captions of its commands, in Spanish and in English.
struct RibbonGroupCase {
    const char* tab[2];
    const char* group[2];
    std::vector<std::array<const char*, 2>> commands;
};
const RibbonGroupCase kRibbon[] = {
    {{"Inicio", "Home"}, {"Gestión de contactos", "Contact management"},
     {{"Contactos", "Contacts"}, {"Calendario", "Calendar"}, {"Eventos y tareas", "Events and tasks"}}},
    {{"Inicio", "Home"}, {"Programación de actividades", "Activity planning"},
     {{"Llamada telefónica", "Phone call"}, {"Concertar reunión", "Arrange a meeting"},
      {"Tarea a realizar", "Task to do"}, {"Otras actividades", "Other activities"},
      {"Actividad personal", "Personal activity"}}},
    {{"Inicio", "Home"}, {"Acceso directo", "Shortcuts"}, {{"Enviar un e-mail", "Send an e-mail"}}},
    {{"Sistema", "System"}, {"Administración", "Administration"},
     {{"Configuración general...", "General settings..."}}},
    {{"Sistema", "System"}, {"Archivos de sistema", "System files"},
     {{"Lista de actividades", "Activity list"}, {"Clases de contactos", "Contact classes"},
      {"Países", "Countries"}, {"Provincias", "Provinces"}}},
    {{"Sistema", "System"}, {"Administrar la base de datos", "Database administration"},
     {{"Compactar y reparar la base de datos", "Compact and repair the database"},
      {"Crear copia de seguridad", "Create backup"},
      {"Restaurar copia de seguridad", "Restore backup"}}},
    {{"Extras", "Extras"}, {"Aplicaciones", "Applications"},
     {{"Calculadora", "Calculator"}, {"Explorador de internet", "Web browser"},
      {"Bloc de notas", "Notepad"}}},
    {{"Ayuda", "Help"}, {"Ayuda", "Help"}, {{"Ayuda (F1)", "Help (F1)"}}},
    {{"Ayuda", "Help"}, {"Soporte técnico", "Technical support"},
     {{"Buzón de sugerencias", "Suggestion box"}, {"Soporte remoto...", "Remote support..."}}},
    {{"Ayuda", "Help"}, {"Plandora", "Plandora"}, {{"Acerca de...", "About..."}}},
};

TEST_F(MainWindow, TheRibbonHasItsTabsGroupsAndCommandsInEachLanguage) {
    for (int english = 0; english < 2; ++english) {
        Start(english ? "English" : QString::fromUtf8("Español"));
        Ribbon* ribbon = main->RibbonMain();
        EXPECT_EQ(ribbon->ActiveTab()->objectName(), "dxRibbonMainTabVentas");
        EXPECT_TRUE(main->windowState() & Qt::WindowMaximized);
        QStringList groups;
        size_t at = 0;
        for (size_t t = 0; t < ribbon->Tabs().size(); ++t) {
            for (RibbonGroup* group : ribbon->Tabs()[t]->Groups()) {
                ASSERT_LT(at, std::size(kRibbon));
                const RibbonGroupCase& expected = kRibbon[at++];
                EXPECT_EQ(ribbon->TabCaption(int(t)), QString::fromUtf8(expected.tab[english]));
                EXPECT_EQ(group->Caption(), QString::fromUtf8(expected.group[english]));
                QStringList captions, wanted;
                for (QAction* action : group->Actions()) captions << action->text();
                for (const auto& command : expected.commands) wanted << QString::fromUtf8(command[english]);
                EXPECT_EQ(captions, wanted);
            }
        }
        EXPECT_EQ(at, std::size(kRibbon));
        QStringList menu;
        for (QAction* action : ribbon->ApplicationMenu()->actions()) menu << action->objectName();
        EXPECT_EQ(menu, (QStringList{"ActionEmpresas", "ActionSincronizarContactosOutlook",
                                     "ActionSincronizarBrimconO", "ActionSincronizarOconBrim",
                                     "ActionImportarICal", "ActionExportarICal", "ActionSalir"}));
        EXPECT_EQ(ribbon->QuickAccess()->actions().mid(0, 2),
                  (QList<QAction*>{main->Action("ActionAyuda"), main->Action("ActionAcercaDe")}));
        EXPECT_FALSE(ribbon->QuickAccess()->isHidden());
        EXPECT_FALSE(ribbon->findChild<QToolButton*>("dxRibbonApplicationButton")->isHidden());
        EXPECT_EQ(main->findChild<QToolButton*>("dxBarListWindowsButton")->text(),
                  english ? "Windows" : "Ventanas");
        EXPECT_EQ(main->Action("ActionCopiar")->shortcut(), QKeySequence("Ctrl+C"));
    }
}

TEST_F(MainWindow, CommandsWaitingForTheirWindowsAreDisabled) {
    Start("English");
    const QStringList ready{"ActionOptimizarBD", "ActionCrearCopia", "ActionRestaurarCopia",
                            "ActionCalculadora", "ActionCalendario", "ActionAyuda", "ActionBuzon",
                            "ActionSoporteRemoto", "ActionAcercaDe", "ActionCerrarVentanas",
                            "ActionCascade", "ActionHorizontal", "ActionVertical",
                            "ActionListPaises", "ActionListActividades", "ActionListClientesClases",
                            "ActionListProvincias", "ActionListCalendario", "ActionListTareas",
                            "ActionSalir", "ActionEmail", "ActionExportarICal", "ActionImportarICal",
                            "ActionSincronizar", "ActionSincronizarBrimconO", "ActionSincronizarOconBrim",
                            "ActionSincronizarContactosOutlook", "ActionListClientes", "ActionAdjuntar",
                            "ActionCopiar", "ActionEmpresas", "ActionNotas", "ActionAnotar",
                            "ActionLlamada", "ActionReunion", "ActionTarea", "ActionOtras", "ActionPersonal"};
    for (QAction* action : main->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_EQ(action->isEnabled(), ready.contains(action->objectName()))
            << action->objectName().toStdString();
}

TEST_F(MainWindow, AnOpenListWindowIsBroughtToTheFrontInsteadOfOpenedAgain) {
    Start("English");
    QPointer<QWidget> activities;
    int made = 0;
    auto makeList = [&] {
        ++made;
        auto* list = new QWidget;
        list->setWindowTitle(dataModule->Translate("Actividades"));
        return list;
    };
    main->ShowListWindow("Actividades", activities, makeList);
    QMdiSubWindow* first = main->MdiArea()->activeSubWindow();
    auto* other = new QWidget;
    other->setWindowTitle("Contacts");
    main->MdiArea()->addSubWindow(other)->show();
    main->MdiArea()->setActiveSubWindow(main->MdiArea()->subWindowList().last());
    ASSERT_NE(main->MdiArea()->activeSubWindow(), first);

    EXPECT_TRUE(main->FindMDIChildByCaption("Activities"));
    auto* windowList = main->findChild<QMenu*>("dxBarListWindows");
    ASSERT_NE(windowList, nullptr);
    emit windowList->aboutToShow();
    ASSERT_EQ(windowList->actions().size(), 2);
    EXPECT_EQ(windowList->actions()[0]->text(), "Activities");
    EXPECT_TRUE(windowList->actions()[1]->isChecked()) << "the active window is marked";
    main->ShowListWindow("Actividades", activities, makeList);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(main->MdiArea()->activeSubWindow(), first);
    EXPECT_EQ(main->MdiArea()->subWindowList().size(), 2);

    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(main->FindMDIChildByCaption("Activities"));
    main->ShowListWindow("Actividades", activities, makeList);
    EXPECT_EQ(made, 2) << "once closed, the command opens a new one";
}

// Clicks a tab of the ribbon and then the button of one of its commands.
void ClickRibbonCommand(TFormMain& main, const QString& tabCaption, const char* action) {
    auto* tabs = main.RibbonMain()->findChild<QTabBar*>();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == tabCaption) QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
    for (auto* button : main.RibbonMain()->findChildren<QToolButton*>())
        if (button->defaultAction() == main.Action(action) && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no button for " << action << " on " << tabCaption.toStdString();
}

// Two lists opened from the ribbon, then laid out by each arrange command in turn.
TEST_F(MainWindow, TheArrangeCommandsLayTheListsOutAndEveryWindowStaysReachable) {
    Start("English");
    ClickRibbonCommand(*main, "System", "ActionListPaises");
    ClickRibbonCommand(*main, "System", "ActionListProvincias");
    QMdiArea* area = main->MdiArea();
    const QList<QMdiSubWindow*> windows = area->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(windows.size(), 2);
    QMdiSubWindow* countries = windows[0];
    QMdiSubWindow* provinces = windows[1];
    ASSERT_EQ(countries->windowTitle(), "Countries");
    QRect whole;   // the area without its tabs

    auto arrange = [&](const char* action) {
        main->Busy().Idle();
        ASSERT_EQ(QApplication::overrideCursor(), nullptr);
        main->Action(action)->trigger();
        EXPECT_NE(QApplication::overrideCursor(), nullptr) << action << " runs through the action list";
        main->Busy().Idle();
        whole = area->viewport()->rect();
        EXPECT_EQ(area->viewMode(), QMdiArea::SubWindowView) << action;
        EXPECT_FALSE(countries->isMaximized() || provinces->isMaximized()) << action;
    };
    arrange("ActionHorizontal");   // full width, one above the other
    const int half = whole.height() / 2, halfWidth = whole.width() / 2;
    ASSERT_GT(whole.width(), 500);
    EXPECT_EQ(countries->geometry(), QRect(0, 0, whole.width(), half));
    EXPECT_EQ(provinces->geometry(), QRect(0, half, whole.width(), whole.height() - half));
    arrange("ActionVertical");     // full height, side by side
    EXPECT_EQ(countries->geometry(), QRect(0, 0, halfWidth, whole.height()));
    EXPECT_EQ(provinces->geometry(), QRect(halfWidth, 0, whole.width() - halfWidth, whole.height()));
    arrange("ActionCascade");      // the active window in front, one step down and right
    const QRect back = countries->geometry(), front = provinces->geometry();
    EXPECT_EQ(back.topLeft(), QPoint(0, 0));
    EXPECT_EQ(front.bottomRight(), whole.bottomRight());
    EXPECT_EQ(front.size(), back.size());
    EXPECT_EQ(front.left() - back.left(), front.top() - back.top());
    EXPECT_GE(front.top() - back.top(), countries->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, countries))
        << "the title bar behind stays in view";
    EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).last(), provinces);
    EXPECT_EQ(area->activeSubWindow(), provinces);

    // The command of an open list, the caption lookup and the window list reach the
    // arranged windows where they lie.
    ClickRibbonCommand(*main, "System", "ActionListPaises");
    EXPECT_EQ(area->activeSubWindow(), countries);
    EXPECT_EQ(area->subWindowList().size(), 2);
    EXPECT_EQ(countries->geometry(), back);
    EXPECT_TRUE(main->FindMDIChildByCaption("Provinces"));
    auto* windowList = main->findChild<QMenu*>("dxBarListWindows");
    emit windowList->aboutToShow();
    ASSERT_EQ(windowList->actions().size(), 2);
    EXPECT_TRUE(windowList->actions()[0]->isChecked());
    provinces->showMinimized();
    windowList->actions()[1]->trigger();
    EXPECT_EQ(area->activeSubWindow(), provinces);
    EXPECT_FALSE(provinces->isMinimized());

    main->Action("ActionCerrarVentanas")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(area->subWindowList().isEmpty());
    EXPECT_TRUE(area->findChildren<QMdiSubWindow*>().isEmpty());
}

// The tabs come back when an arranged window is maximized, for the first window once all
// are closed, and when a list opens maximized as "Maximizar ventanas al abrir" asks.
TEST_F(MainWindow, TheTabsComeBackWhenAWindowIsMaximizedOrTheArrangedOnesAreGone) {
    Start("English");
    QMdiArea* area = main->MdiArea();
    auto expectTabs = [&](int count) {
        EXPECT_EQ(area->viewMode(), QMdiArea::TabbedView);
        auto* tabs = area->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->count(), count);
        EXPECT_TRUE(tabs->tabsClosable());
        EXPECT_TRUE(tabs->isMovable());
        EXPECT_EQ(tabs->minimumHeight(), 24);
    };
    ClickRibbonCommand(*main, "System", "ActionListPaises");
    ClickRibbonCommand(*main, "System", "ActionListProvincias");
    main->Action("ActionVertical")->trigger();
    QMdiSubWindow* countries = area->subWindowList(QMdiArea::CreationOrder).first();
    const int titleBar = countries->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, countries);
    const QPoint onTitle(countries->width() / 2, titleBar / 2);
    // The window takes the pointer's moves to know what lies beneath it; a move to where the
    // pointer already is would not reach it.
    QTest::mouseMove(countries, onTitle + QPoint(1, 0));
    QTest::mouseMove(countries, onTitle);
    QTest::mouseDClick(countries, Qt::LeftButton, {}, onTitle);
    QCoreApplication::processEvents();
    expectTabs(2);
    EXPECT_EQ(area->activeSubWindow(), countries);
    EXPECT_TRUE(countries->isMaximized());
    QWidget* closeButton = area->findChild<QTabBar*>()->tabButton(1, QTabBar::RightSide);
    ASSERT_NE(closeButton, nullptr);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    EXPECT_EQ(area->subWindowList().size(), 1) << "the tab's close button closes its window";

    main->Action("ActionCascade")->trigger();
    main->Action("ActionCerrarVentanas")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ClickRibbonCommand(*main, "System", "ActionListProvincias");
    expectTabs(1);

    folder.messages.clear();
    for (const bool maximize : {false, true}) {
        main.reset();
        folder.setConfiguration("MaximizarVentanas", maximize);
        Start("English");
        area = main->MdiArea();
        ClickRibbonCommand(*main, "System", "ActionListPaises");
        main->Action("ActionHorizontal")->trigger();
        ClickRibbonCommand(*main, "System", "ActionListProvincias");
        QCoreApplication::processEvents();
        if (maximize) {
            expectTabs(2);
        } else {
            EXPECT_EQ(area->viewMode(), QMdiArea::SubWindowView) << "a further window joins the arranged ones";
            EXPECT_FALSE(area->activeSubWindow()->isMaximized());
        }
    }
}

// The first window the user opens after the start fills the tabs' area as every later one
// does.
TEST_F(MainWindow, TheFirstWindowOpenedFillsItsTab) {
    for (const char* command : {"ActionListClientes", "ActionListCalendario", "ActionListTareas", "ActionListPaises"}) {
        Start("Español");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        ClickCommand(command);
        QCoreApplication::processEvents();
        QMdiArea* area = main->MdiArea();
        ASSERT_NE(area->activeSubWindow(), nullptr) << command;
        EXPECT_TRUE(area->activeSubWindow()->isMaximized()) << command;
        EXPECT_EQ(area->activeSubWindow()->geometry(), area->viewport()->rect()) << command;
    }
}

// Without its file the help says so, in the user's language, with the place it is looked
// for; F1 and the quick-access button alike, and nothing is handed to the desktop.
TEST_F(MainWindow, HelpWithoutItsFileSaysWhereItIsLookedFor) {
    struct Case { const char* language; const char* text; };
    const Case cases[] = {
        {"Español", "No se puede abrir la ayuda: falta su archivo. Se busca en:"},
        {"English", "The help cannot be opened: its file is missing. It is looked for in:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Start(QString::fromUtf8(c.language));
        const FakeOpener opener;
        folder.messages.clear();
        PressF1InAnEdit();
        auto* helpButton = qobject_cast<QToolButton*>(
            main->RibbonMain()->QuickAccess()->widgetForAction(main->Action("ActionAyuda")));
        ASSERT_NE(helpButton, nullptr);
        QTest::mouseClick(helpButton, Qt::LeftButton);
        const QString expected = QString::fromUtf8(c.text) + "\n\n" + folder.dataFile("Ayuda.pdf");
        EXPECT_EQ(Messages(), (QStringList{expected, expected}));
        ASSERT_TRUE(FakeOpener::WaitForAll());
        EXPECT_TRUE(opener.Handed().isEmpty());
    }
}

// The guide the build prints is what F1 opens; pdftotext reads it as a person would.
TEST_F(MainWindow, F1OpensTheGuideTheInstallationCarries) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(PLANDORA_BINARY_DIR "/db/Ayuda.pdf"), folder.dataFile("Ayuda.pdf")));
    Start("Español");
    const FakeOpener opener;
    PressF1InAnEdit();
    ASSERT_TRUE(FakeOpener::WaitForAll());
    ASSERT_EQ(opener.Handed(), QStringList{folder.dataFile("Ayuda.pdf")});
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" / ").toStdString();
    const ProgramResult text = runProgram("/usr/bin/pdftotext", {"-layout", folder.dataFile("Ayuda.pdf"), "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    // Every window the ribbon opens is named in it by its caption.
    for (const char* window : {"Contactos", "Calendario", "Eventos y tareas", "Configuración general...",
                               "Compactar y reparar la base de datos", "Crear copia de seguridad",
                               "Restaurar copia de seguridad", "Bloc de notas", "Importar iCalendar", "Exportar iCalendar",
                               "Buzón de sugerencias", "last.mdb"})
        EXPECT_TRUE(text.out.normalized(QString::NormalizationForm_KC).simplified().contains(QString::fromUtf8(window)))
            << window;   // "fi" may be printed as one glyph
}

// Without a browser the page of a support command cannot open: the opener says so when it
// ends, and so does the program, with the page's address, the opener's own words behind its details.
TEST_F(MainWindow, APageNoBrowserOpensIsSaidWithItsAddress) {
    struct Case { const char* language; const char* action; const char* text; };
    const Case cases[] = {
        {"Català", "ActionBuzon", "No es pot obrir la pàgina: no hi ha cap navegador configurat per obrir-la. La seva adreça és:"},
        {"Español", "ActionSoporteRemoto",
         "No se puede abrir la página: no hay ningún navegador configurado para abrirla. Su dirección es:"},
    };
    for (const Case& c : cases) {
        Start(QString::fromUtf8(c.language));
        folder.messages.clear();
        const FakeOpener noBrowser(3);
        main->Action(c.action)->trigger();
        ASSERT_TRUE(FakeOpener::WaitForAll());
        ASSERT_EQ(Messages().size(), 1) << c.action;
        EXPECT_EQ(Messages()[0], QString::fromUtf8(c.text) + "\n\n" + noBrowser.Handed().value(0));
        EXPECT_TRUE(folder.messages[0].details.contains("no method available")) << "the opener's own words, as details";
    }
}

// F1 on a machine with no PDF program, in the main window and in a list window: the opener
// starts, finds none and ends in failure, and the program says so in the user's language.
// Meanwhile the window takes what the user types.
TEST_F(MainWindow, F1WithNoPdfProgramSaysSoWhenTheOpenerEnds) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(PLANDORA_BINARY_DIR "/db/Ayuda.pdf"), folder.dataFile("Ayuda.pdf")));
    struct Case { const char* language; const char* text; };
    const Case cases[] = {
        {"Español", "No se puede abrir la ayuda: no hay ningún programa configurado para abrir archivos PDF. El archivo es:"},
        {"Français", "L'aide ne peut pas être ouverte\u00a0: aucun programme n'est configuré pour ouvrir les fichiers "
                     "PDF. Le fichier est\u00a0:"},   // French typography: a no-break space before the colon
        {"Deutsch", "Die Hilfe kann nicht geöffnet werden: Kein Programm ist zum Öffnen von PDF-Dateien eingerichtet. "
                    "Die Datei ist:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Start(QString::fromUtf8(c.language));
        folder.messages.clear();
        const FakeOpener noViewer(3, /*held=*/true);
        PressF1InAnEdit();
        auto* edit = main->findChild<QLineEdit*>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !noViewer.Handed().isEmpty(); }, 30000));
        QTest::keyClicks(edit, "abc");
        EXPECT_EQ(edit->text(), "abc") << "the window is free while the opener runs";
        EXPECT_TRUE(Messages().isEmpty()) << "started is not opened";
        noViewer.Release();
        ASSERT_TRUE(FakeOpener::WaitForAll());
        ASSERT_EQ(Messages().size(), 1);
        EXPECT_EQ(Messages()[0], QString::fromUtf8(c.text) + "\n\n" + folder.dataFile("Ayuda.pdf"));
        EXPECT_TRUE(folder.messages[0].details.contains("exit status 3")) << folder.messages[0].details.toStdString();
    }

    // F1 in a list window, sent to whatever has the keyboard there.
    Start("Deutsch");   // a main window with its MDI area, which the edit above replaced
    const FakeOpener noViewer(3);
    folder.messages.clear();
    ClickCommand("ActionListPaises");
    ASSERT_EQ(main->MdiArea()->subWindowList().size(), 1);
    QWidget* list = main->MdiArea()->subWindowList()[0]->widget();
    QApplication::setActiveWindow(main.get());
    QWidget* typing = QApplication::focusWidget();
    QTest::keyClick(typing && list->isAncestorOf(typing) ? typing : list, Qt::Key_F1);
    ASSERT_TRUE(FakeOpener::WaitForAll());
    EXPECT_EQ(noViewer.Handed(), QStringList{folder.dataFile("Ayuda.pdf")});
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith(QString::fromUtf8(cases[2].text))) << Messages()[0].toStdString();
}

TEST_F(MainWindow, F1AndTheHelpCommandsOpenTheirPagesThroughTheBusyState) {
    folder.setConfiguration("Nombre", QString::fromUtf8("Pérez & Hijos"));
    folder.setConfiguration("Email", "ana@ej.example");
    QFile help(folder.dataFile("Ayuda.pdf"));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    Start("English");
    const FakeOpener opener;
    PressF1InAnEdit();
    auto* animation = main->findChild<BusyAnimation*>("Animate1");
    ASSERT_NE(animation, nullptr);
    EXPECT_FALSE(animation->isHidden()) << "the command switched the busy state on";
    EXPECT_TRUE(main->Busy().EndArmed() || QApplication::overrideCursor());

    // One at a time, so that the opener's record keeps their order.
    ASSERT_TRUE(FakeOpener::WaitForAll());
    main->Action("ActionBuzon")->trigger();
    ASSERT_TRUE(FakeOpener::WaitForAll());
    main->Action("ActionSoporteRemoto")->trigger();
    ASSERT_TRUE(FakeOpener::WaitForAll());
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" / ").toStdString();
    QList<QUrl> handed;
    for (const QString& target : opener.Handed()) handed << QUrl(target);
    ASSERT_EQ(handed.size(), 3);
    EXPECT_EQ(handed[0], QUrl(folder.dataFile("Ayuda.pdf")));
    const QUrlQuery query(handed[1]);
    EXPECT_EQ(query.queryItemValue("nombre", QUrl::FullyDecoded), QString::fromUtf8("Pérez & Hijos"));
    EXPECT_EQ(query.queryItemValue("email", QUrl::FullyDecoded), "ana@ej.example");
    EXPECT_EQ(query.queryItemValue("software", QUrl::FullyDecoded), "Plandora");
    EXPECT_EQ(query.queryItemValue("version", QUrl::FullyDecoded), main->ProductVersion);
    EXPECT_EQ(handed[2].path(), "/soporte-remoto.htm");
}

TEST_F(MainWindow, CompactionWaitsUntilEveryWindowIsClosed) {
    Start("English");
    auto* child = new QWidget;
    child->setWindowTitle("Contacts");
    main->MdiArea()->addSubWindow(child)->show();
    main->Action("ActionOptimizarBD")->trigger();
    EXPECT_EQ(Messages(), QStringList{"You must close all windows before proceeding."});
    main->Action("ActionCerrarVentanas")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main->Action("ActionOptimizarBD")->trigger();
    EXPECT_EQ(Messages().last(), "The process completed successfully.");
    EXPECT_TRUE(main->Connected());
    EXPECT_TRUE(main->QueryConfiguracion().isOpen());
    EXPECT_EQ(Sqlite(folder.dataFile("DB.mdb"), "PRAGMA integrity_check"), "ok");
}

// The data folder is not the start folder, and the current directory is the data folder,
// where no Version.mdb lies: the restored database is upgraded from the start folder's.
TEST_F(MainWindow, RestoreUpgradesFromTheStartFolderAndPutsBackWhatFails) {
    Start("English");
    QDir::setCurrent(folder.data());
    const QString copy = QDir(folder.start()).filePath("copia");
    SetFileDialogResponder([&](const FileDialogRequest& request) {
        EXPECT_EQ(request.title, request.save ? "Create backup" : "Restore backup");
        return request.save ? copy : copy + ".mdb";
    });
    main->Action("ActionCrearCopia")->trigger();
    ASSERT_EQ(Messages().last(), "The process completed successfully.");
    const QString db = folder.dataFile("DB.mdb");
    ASSERT_EQ(Sqlite(db, "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'ZZ', 'Nuevo')"), "");
    const QString countries = Sqlite(copy + ".mdb", "SELECT count(*) FROM PAISES");

    auto previous = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        folder.messages.push_back(request);
        return request.buttons == MsgButtons::YesNoCancel ? int(mrYes) : int(mrOk);
    });
    // An open list would go on showing the country the backup does not have: the restore
    // closes it; a window that refuses to close stops the restore before anything changes.
    main->Action("ActionListPaises")->trigger();
    ASSERT_EQ(main->MdiArea()->subWindowList().size(), 1);
    struct Refusing : QWidget {
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    };
    auto* refusing = new Refusing;
    main->MdiArea()->addSubWindow(refusing)->show();
    main->Action("ActionRestaurarCopia")->trigger();
    EXPECT_EQ(Messages().last(), "You must close all windows before proceeding.");
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM PAISES WHERE Nombre = 'Nuevo'"), "1");
    EXPECT_EQ(main->MdiArea()->subWindowList().size(), 1) << "the list closed, the refusing window stays";
    delete refusing->parentWidget();   // its frame, with it
    main->Action("ActionListPaises")->trigger();

    // The agenda holds an event the backup does not have either: its reminder must not stay.
    ASSERT_EQ(Sqlite(db, "INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo) VALUES ('Borrada', '2030-01-01 09:00:00', "
                         "'2030-01-01 10:00:00', 0)"), "");
    EventStorage& events = EventStorage::Of(*DataModuleMain->QueryCalendario);
    ASSERT_TRUE(events.Refresh());
    const auto holdsTheNewEvent = [&events] {
        return std::any_of(events.Events().begin(), events.Events().end(),
                           [](const SchedulerEvent& event) { return event.Caption() == "Borrada"; });
    };
    ASSERT_TRUE(holdsTheNewEvent());

    main->Action("ActionRestaurarCopia")->trigger();
    EXPECT_EQ(Messages().last(), "The process completed successfully.");
    // The question named the database it replaced.
    EXPECT_EQ(Messages()[Messages().size() - 2], "Are you sure you want to replace the current database with the backup? "
                                                 "Database to be replaced:\n\n" + QDir::toNativeSeparators(db));
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM PAISES"), countries);
    EXPECT_TRUE(main->Connected());
    EXPECT_TRUE(main->MdiArea()->subWindowList().isEmpty());
    EXPECT_FALSE(holdsTheNewEvent()) << "the agenda reads the restored database";

    // A backup whose upgrade fails (its version says its tables are not there yet).
    ASSERT_EQ(Sqlite(copy + ".mdb", "UPDATE CONFIGURACION SET DBVersion = 0"), "");
    Sqlite(db, "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'ZY', 'Otro')");
    const QString before = Sqlite(db, "SELECT group_concat(ID_PAISES) FROM PAISES");
    main->Action("ActionRestaurarCopia")->trigger();
    EXPECT_TRUE(Messages().last().startsWith("Error: The backup could not be restored."))
        << Messages().last().toStdString();
    EXPECT_EQ(Sqlite(db, "SELECT group_concat(ID_PAISES) FROM PAISES"), before);
    EXPECT_TRUE(main->Connected());
    EXPECT_TRUE(main->QueryConfiguracion().isOpen());
    SetMessageDlgResponder(previous);
}

// Every database the program opens has its user fields mended as at the start, without a
// restart: a restored backup, and a file another program put in the place of DB.mdb. Each
// holds a definition an older version let take a column of the program's and an addition
// a kill cut off after its column came.
TEST_F(MainWindow, EveryDatabaseOpenedHasItsUserFieldsMended) {
    Start("English");
    const QString db = folder.dataFile("DB.mdb");
    const QString columns = Sqlite(db, "SELECT group_concat(name) FROM pragma_table_info('CONTACTOS')");
    const auto broken = [&](const QString& file) {
        ASSERT_TRUE(QFile::copy(db, file));
        ASSERT_EQ(Sqlite(file, "INSERT INTO CONTACTOS (Nombre, Ciudad) VALUES ('Ana', 'Madrid');"
                               "INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('CONTACTOS', 'ciudad', 'Texto', 'X');"
                               "ALTER TABLE CONTACTOS ADD COLUMN Sector VARCHAR(255);"
                               "INSERT INTO CAMPOS_EN_CURSO (Tabla, Campo) VALUES ('CONTACTOS', 'Sector')"),
                  "");
    };
    const auto mended = [&] {
        EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM CAMPOS") + Sqlite(db, "SELECT count(*) FROM CAMPOS_EN_CURSO"), "00");
        EXPECT_EQ(Sqlite(db, "SELECT group_concat(name) FROM pragma_table_info('CONTACTOS')"), columns);
        EXPECT_EQ(Sqlite(db, "SELECT group_concat(DISTINCT Ciudad) FROM CONTACTOS WHERE Nombre = 'Ana'"), "Madrid");
        const QStringList said = Messages().mid(Messages().size() - 2);
        EXPECT_EQ(said, QStringList({"These user fields were never created, because the program closed while creating "
                                     "them; you can create them again: CONTACTOS.Sector",
                                     "These user field definitions had no column of their own and were removed; no "
                                     "column of the database was changed: CONTACTOS.ciudad"}));
    };
    auto previous = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        folder.messages.push_back(request);
        return request.buttons == MsgButtons::YesNoCancel ? int(mrYes) : int(mrOk);
    });

    const QString backup = QDir(folder.start()).filePath("copia.mdb");
    broken(backup);
    SetFileDialogResponder([&](const FileDialogRequest&) { return backup; });
    ClickCommand("ActionRestaurarCopia");
    EXPECT_TRUE(Messages().contains("The process completed successfully.")) << Messages().join(" / ").toStdString();
    QCoreApplication::processEvents();   // said once the restore is over
    mended();

    const QString other = folder.dataFile("otro.mdb");
    broken(other);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(db).constData()), 0);
    EXPECT_TRUE(main->Connection().scalar("SELECT count(*) FROM CONTACTOS").isValid());
    QCoreApplication::processEvents();
    mended();
    SetMessageDlgResponder(previous);
}

// The calculator and the calendar are windows of their own; closing the program closes them.
TEST_F(MainWindow, TheToolWindowsCloseWithTheMainWindow) {
    Start("Español");
    main->Action("ActionCalculadora")->trigger();
    main->Action("ActionCalendario")->trigger();
    QList<QPointer<QWidget>> tools;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("TFormCalculadora") || window->inherits("TFormCalendario")) tools << window;
    ASSERT_EQ(tools.size(), 2);
    for (const QPointer<QWidget>& tool : tools) EXPECT_TRUE(tool->isVisible());
    EXPECT_TRUE(main->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget>& tool : tools) EXPECT_TRUE(tool.isNull());
}

// Qt's own dialogs, calendars and dates speak the program's language: the file dialog's
// labels, the month names and the short date the print header shows.
TEST_F(MainWindow, QtsOwnTextsAndDatesFollowTheProgramsLanguage) {
    struct Case { const char* language; const char* lookIn; const char* month; const char* date; };
    const Case cases[] = {{"Español", "Ver en:", "marzo", "15/3/80"},
                          {"English", "Look in:", "March", "3/15/80"},
                          {"Deutsch", "Suchen in:", "März", "15.03.80"}};
    for (const Case& c : cases) {
        Start(QString::fromUtf8(c.language));
        QFileDialog dialog(main.get());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* lookIn = dialog.findChild<QLabel*>("lookInLabel");
        ASSERT_NE(lookIn, nullptr);
        EXPECT_EQ(lookIn->text(), QString::fromUtf8(c.lookIn)) << c.language;
        EXPECT_EQ(QLocale().standaloneMonthName(3), QString::fromUtf8(c.month)) << c.language;
        EXPECT_EQ(QLocale().toString(QDate(1980, 3, 15), QLocale::ShortFormat), QString::fromUtf8(c.date)) << c.language;
    }
}

// A window whose close query refuses keeps the program open; once it lets go, it closes.
TEST_F(MainWindow, ClosingStopsAtAWindowThatRefusesToClose) {
    struct Refusing : QWidget {
        bool refuse = true;
        void closeEvent(QCloseEvent* event) override { event->setAccepted(!refuse); }
    };
    Start("Español");
    auto* refusing = new Refusing;
    refusing->setWindowTitle("Pendiente");
    main->MdiArea()->addSubWindow(refusing)->show();
    auto* other = new QWidget;
    other->setWindowTitle("Otra");
    main->MdiArea()->addSubWindow(other)->show();
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    ASSERT_EQ(main->MdiArea()->subWindowList().size(), 1) << "the others closed";
    refusing->refuse = false;
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(main->MdiArea()->subWindowList().isEmpty());
}

// The main connection names another database (as a server would be) than DB.mdb of the data
// folder: a backup of DB.mdb, a restore over it or its compaction would say success and leave
// the data the user sees as it was. Each command says which database it works with and
// which one is open, and no file changes.
TEST_F(MainWindow, MaintenanceRefusesWhileTheProgramShowsAnotherDatabase) {
    const QString server = folder.startFile("servidor.mdb");
    folder.setConfiguration("Idioma", "English");   // the language the database shown holds
    ASSERT_TRUE(QFile::copy(folder.dataFile("DB.mdb"), server));
    Sqlite(server, "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'Q9', 'Solo en el servidor')");
    QStringList settings = folder.defaultSettings();
    for (QString& line : settings)
        if (line.startsWith("ConnectionString=")) line = "ConnectionString=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + server;
    folder.writeSettings(settings);
    Start("English");
    const QString copy = folder.startFile("copia.mdb");
    SetFileDialogResponder([&](const FileDialogRequest&) { return copy; });
    ASSERT_TRUE(QFile::copy(folder.dataFile("DB.mdb"), copy));
    const auto bytes = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray db = bytes(folder.dataFile("DB.mdb")), shown = bytes(server), backup = bytes(copy);
    for (const char* command : {"ActionCrearCopia", "ActionRestaurarCopia", "ActionOptimizarBD"}) {
        folder.messages.clear();
        ClickCommand(command);
        ASSERT_EQ(Messages().size(), 1) << command;
        EXPECT_EQ(folder.messages[0].kind, MsgKind::Error) << command;
        EXPECT_TRUE(Messages()[0].startsWith("Backups, their restoration and compaction work on " +
                                             QDir::toNativeSeparators(folder.dataFile("DB.mdb"))))
            << Messages()[0].toStdString();
        EXPECT_TRUE(Messages()[0].contains(QDir::toNativeSeparators(server))) << command;
        EXPECT_EQ(bytes(folder.dataFile("DB.mdb")), db) << command;
        EXPECT_EQ(bytes(server), shown) << command;
        EXPECT_EQ(bytes(copy), backup) << command;
        EXPECT_TRUE(main->Connected()) << command;
    }
    // The daily copy is of the database in use, not of DB.mdb.
    QSignalSpy finished(main.get(), &TFormMain::StartFinished);
    main->FinishStartInBackground();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    EXPECT_EQ(Sqlite(folder.dataFile("last.mdb"), "SELECT Nombre FROM PAISES WHERE ID_PAISES = 'Q9'"), "Solo en el servidor");
}

// A copy F2 of a data folder F1 (cp -a) whose cfg.ini has no data folder and names F1's
// database by its full path: F2 is the data folder, the database is F1's. Every start says
// so, in the user's language, and the daily copy of F1's database is made in F2.
TEST_F(MainWindow, AFolderWhoseSettingsNameAnotherFoldersDatabaseSaysSoAndCopiesItDaily) {
    const QString f1 = folder.data(), f2 = folder.start();
    for (const QString& name : QDir(f1).entryList(QDir::Files)) {
        if (QFile::exists(QDir(f2).filePath(name))) continue;
        ASSERT_TRUE(QFile::copy(QDir(f1).filePath(name), QDir(f2).filePath(name)));
    }
    QStringList settings = folder.defaultSettings();   // Data Source: F1's DB.mdb by its full path
    settings = settings.mid(0, settings.indexOf("[Directory]"));
    folder.writeSettings(settings);
    const QString used = folder.dataFile("DB.mdb"), own = QDir(f2).filePath("DB.mdb");
    Sqlite(used, "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'F1', 'Solo en F1')");
    const QStringList f1Files = QDir(f1).entryList(QDir::Files);
    QFile ownFile(own);
    ASSERT_TRUE(ownFile.open(QIODevice::ReadOnly));
    const QByteArray ownBefore = ownFile.readAll();
    ownFile.close();

    struct Case { const char* language; const char* text; };
    const Case cases[] = {
        {"Español", "Plandora trabaja con la base de datos %1, que no es la de su carpeta de datos %2: la indica la "
                    "línea ConnectionString de la sección [Server] de cfg.ini. Su copia diaria se guarda en %3."},
        {"English", "Plandora works with the database %1, which is not the one of its data folder %2: the "
                    "ConnectionString line of the [Server] section of cfg.ini names it. Its daily copy is kept in %3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        folder.messages.clear();
        Start(QString::fromUtf8(c.language));
        EXPECT_EQ(main->DataPath, f2);
        ASSERT_EQ(Messages().size(), 1);
        EXPECT_EQ(folder.messages[0].kind, MsgKind::Information);
        EXPECT_EQ(Messages()[0], QString::fromUtf8(c.text).arg(used, f2, QDir(f2).filePath("last.mdb")));
        QSignalSpy finished(main.get(), &TFormMain::StartFinished);
        main->FinishStartInBackground();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
        EXPECT_EQ(Messages().size(), 1) << "the copy was made: " << Messages().join(" / ").toStdString();
        EXPECT_EQ(Sqlite(QDir(f2).filePath("last.mdb"), "SELECT Nombre FROM PAISES WHERE ID_PAISES = 'F1'"),
                  "Solo en F1");
    }
    ASSERT_TRUE(ownFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(ownFile.readAll(), ownBefore) << "F2's own database is never touched";
    EXPECT_EQ(QDir(f1).entryList(QDir::Files), f1Files) << "nothing is written into F1";
}

// A copy F2 of a data folder F1, started in F2 with the cfg.ini it brought, which still names
// F1. The database shown, the maintenance commands, the daily copy and the layouts all work
// on F1, and the program says so at start; F2's own database stays byte for byte.
TEST_F(MainWindow, ACopiedDataFolderWorksOnTheFolderItsSettingsName) {
    const QString f1 = folder.data(), f2 = folder.start();
    QStringList settings = folder.defaultSettings();
    for (QString& line : settings)
        if (line.startsWith("ConnectionString=")) line = "ConnectionString=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=DB.mdb";
    folder.writeSettings(settings);
    const QString own = folder.startFile("DB.mdb"), used = folder.dataFile("DB.mdb");
    ASSERT_TRUE(QFile::copy(used, own));
    Sqlite(used, "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'F1', 'Solo en F1')");
    Sqlite(own, "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'F2', 'Solo en F2')");
    const auto bytes = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray ownBefore = bytes(own);
    const QStringList startFiles = QDir(f2).entryList(QDir::Files);

    folder.messages.clear();
    Start("Español");
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(folder.messages[0].kind, MsgKind::Information);
    EXPECT_TRUE(Messages()[0].contains(QDir::toNativeSeparators(own)) && Messages()[0].contains(QDir::toNativeSeparators(f1)))
        << Messages()[0].toStdString();
    EXPECT_EQ(QFileInfo(main->Connection().database().databaseName()).canonicalFilePath(), QFileInfo(used).canonicalFilePath());
    EXPECT_EQ(main->Connection().scalar("SELECT Nombre FROM PAISES WHERE ID_PAISES IN ('F1', 'F2')").toString(), "Solo en F1");

    auto previous = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        folder.messages.push_back(request);
        return request.buttons == MsgButtons::YesNoCancel ? int(mrYes) : int(mrOk);
    });
    const QString backup = QDir(folder.start()).filePath("../copia.mdb");
    SetFileDialogResponder([&](const FileDialogRequest&) { return backup; });
    ClickCommand("ActionCrearCopia");
    EXPECT_EQ(Messages().last(), QString::fromUtf8("Se ha completado el proceso con éxito."));
    EXPECT_EQ(Sqlite(backup, "SELECT Nombre FROM PAISES WHERE ID_PAISES IN ('F1', 'F2')"), "Solo en F1");

    Sqlite(used, "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'ZZ', 'Después')");
    ClickCommand("ActionRestaurarCopia");
    EXPECT_EQ(Messages().last(), QString::fromUtf8("Se ha completado el proceso con éxito."));
    EXPECT_EQ(Sqlite(used, "SELECT count(*) FROM PAISES WHERE ID_PAISES = 'ZZ'"), "0") << "F1 is restored";
    EXPECT_EQ(main->Connection().scalar("SELECT count(*) FROM PAISES WHERE ID_PAISES = 'F1'").toInt(), 1);

    ClickCommand("ActionOptimizarBD");
    EXPECT_EQ(Messages().last(), QString::fromUtf8("Se ha completado el proceso con éxito."));
    EXPECT_EQ(Sqlite(used, "PRAGMA integrity_check"), "ok");

    main->Action("ActionListPaises")->trigger();   // its grid's layout is stored as it closes
    main->Action("ActionCerrarVentanas")->trigger();
    QSignalSpy finished(main.get(), &TFormMain::StartFinished);
    main->FinishStartInBackground();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    EXPECT_EQ(Sqlite(folder.dataFile("last.mdb"), "SELECT Nombre FROM PAISES WHERE ID_PAISES = 'F1'"), "Solo en F1");
    EXPECT_TRUE(QFile::exists(folder.dataFile("layout.ini")));

    EXPECT_EQ(bytes(own), ownBefore) << "F2's database is never touched";
    EXPECT_EQ(QDir(f2).entryList(QDir::Files), startFiles) << "nothing is written into F2";
    SetMessageDlgResponder(previous);
}

}  // namespace

#include "app/QtPrinters.h"
