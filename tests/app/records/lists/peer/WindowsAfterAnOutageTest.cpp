// The program's windows on a MariaDB server that went away after one of them said so: for
// each list window, the agenda and the task list, showing its tab again, its refresh key and a
// ribbon command either say once that the server cannot be reached (still away) or simply
// work (back again), and none of them brings the program down. The mariadb client sets the
// server's rows.
#include "agenda/UnitBrimScheduler.h"
#include "app/shell/BuiltInstallation.h"
#include "peers/PlandoraOnMariaDb.h"
#include "platform/data/Dataset.h"
#include "platform/grid/GridView.h"
#include "platform/scheduler/SchedulerControl.h"
#include "records/UnitTBrimDBFormList.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kServerAway = QStringLiteral("No se puede conectar con el servidor de base de datos. Compruebe que");

struct OutageWindow {
    const char* name;
    const char* command;   // the ribbon's command that opens it
    const char* other;     // the window in the other tab
};

const OutageWindow kWindows[] = {
    {"Contactos", "ActionListClientes", "ActionListCalendario"},
    {"Actividades", "ActionListActividades", "ActionListCalendario"},
    {"ClasesDeContacto", "ActionListClientesClases", "ActionListCalendario"},
    {"Paises", "ActionListPaises", "ActionListCalendario"},
    {"Provincias", "ActionListProvincias", "ActionListCalendario"},
    {"Calendario", "ActionListCalendario", "ActionListClientes"},
    {"EventosYTareas", "ActionListTareas", "ActionListClientes"},
};

class WindowsAfterAnOutage : public ::testing::TestWithParam<OutageWindow>, protected BuiltInstallation {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        QString error;
        ASSERT_TRUE(CreatePlandoraDatabase(server, "plandora", error)) << error.toStdString();
        ASSERT_EQ(server.client("plandora", "INSERT INTO CONTACTOS (Nombre) VALUES ('Talleres Ruiz')").exitCode, 0);
        folder.writeSettings({"[Server]", "Type=MYSQL", "ConnectionString=" + server.connectionString("plandora"),
                              "[Directory]", "Path=" + folder.data()});
        Start(QStringLiteral("Español"));
        ASSERT_TRUE(main->Connected());
        main->resize(1200, 800);
    }
    void TearDown() override { main.reset(); }

    QMdiSubWindow* Open(const char* command) {
        ClickCommand(QString::fromLatin1(command));
        return main->MdiArea()->activeSubWindow();
    }
    void ClickTab(QMdiSubWindow* frame) {
        auto* tabs = main->MdiArea()->findChild<QTabBar*>();
        const int index = int(main->MdiArea()->subWindowList().indexOf(frame));
        ASSERT_TRUE(tabs && index >= 0);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        QCoreApplication::processEvents();
    }
    // The window's key that reads its rows again: F5 in the agenda, "Refrescar" (Ctrl+G) in a list.
    void PressRefresh(QMdiSubWindow* frame) {
        QApplication::setActiveWindow(main.get());
        auto* agenda = qobject_cast<TFormScheduler*>(frame->widget());
        QWidget* target = !agenda                         ? static_cast<QWidget*>(qobject_cast<TBrimDBFormList*>(frame->widget())->cxGrid1DBTableView1)
                          : agenda->Scheduler->isVisible() ? agenda->Scheduler->ViewArea()
                                                           : static_cast<QWidget*>(agenda->cxGridTasks);
        target->setFocus();
        if (agenda) QTest::keyClick(target, Qt::Key_F5);
        else QTest::keyClick(target, Qt::Key_G, Qt::ControlModifier);
    }
    // What the steps said since `before`.
    QStringList SaidSince(qsizetype before) { return Messages().mid(before); }

    MariaDbServer server;
};

// Each step, with the server still away and once it is back.
TEST_P(WindowsAfterAnOutage, EachStepSaysOnceThatTheServerIsAwayOrWorksWhenItIsBack) {
    const OutageWindow& window = GetParam();
    QMdiSubWindow* other = Open(window.other);
    QMdiSubWindow* frame = Open(window.command);
    ASSERT_TRUE(other && frame && other != frame);

    server.halt();
    ClickTab(other);   // the other window says the server is away, or not yet
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"tab shown", [&] { ClickTab(other); ClickTab(frame); }},
        {"refresh key", [&] { PressRefresh(frame); }},
        {"ribbon command", [&] { ClickCommand(QString::fromLatin1(window.command)); }},
    };
    for (const auto& [step, act] : steps) {
        const qsizetype before = Messages().size();
        act();
        const QStringList said = SaidSince(before);
        EXPECT_LE(said.size(), step == std::string("tab shown") ? 2 : 1) << step << ": " << said.join('\n').toStdString();
        for (const QString& text : said) EXPECT_TRUE(text.startsWith(kServerAway)) << step << ": " << text.toStdString();
    }

    ASSERT_TRUE(server.resume()) << server.error().toStdString();
    ASSERT_EQ(server.client("plandora", "INSERT INTO CONTACTOS (Nombre) VALUES ('Lucía Gómez')").exitCode, 0);
    for (const auto& [step, act] : steps) {
        const qsizetype before = Messages().size();
        act();
        EXPECT_EQ(SaidSince(before), QStringList()) << step;
    }
    ASSERT_NE(main->MdiArea()->activeSubWindow(), nullptr);
    EXPECT_EQ(main->MdiArea()->activeSubWindow()->widget()->metaObject(), frame->widget()->metaObject())
        << "the ribbon's command brought its window";
    if (auto* list = qobject_cast<TBrimDBFormList*>(frame->widget()); list && !qobject_cast<TFormScheduler*>(list)) {
        EXPECT_GT(list->QueryMaster->recordCount(), 0) << "the list shows the server's rows";
        if (window.command == std::string("ActionListClientes")) {
            EXPECT_EQ(list->QueryMaster->recordCount(), 2);
        }
    }
}

// The same steps with the program's own boxes, answered as a person does: a box that closes
// gives the window back its activation, and neither that nor anything else the step set off
// says the message again. Each action of the user's says it once at most, the first one
// that meets the server away says it, and nothing is said while the user does nothing.
TEST_P(WindowsAfterAnOutage, EachActionOfTheUsersSaysItOnceWithTheProgramsOwnBoxes) {
    const OutageWindow& window = GetParam();
    QMdiSubWindow* other = Open(window.other);
    QMdiSubWindow* frame = Open(window.command);
    ASSERT_TRUE(other && frame && other != frame);
    const MessageDlgResponder recording = SetMessageDlgResponder({});
    QStringList boxes;
    QTimer person;   // reads each box and presses its OK
    QObject::connect(&person, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        boxes << box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    person.start(10);

    server.halt();
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"other tab shown", [&] { ClickTab(other); }},
        {"tab shown again", [&] { ClickTab(frame); }},
        {"refresh key", [&] { PressRefresh(frame); }},
        {"ribbon command", [&] { ClickCommand(QString::fromLatin1(window.command)); }},
    };
    for (const auto& [step, act] : steps) {
        const qsizetype before = boxes.size();
        act();
        // What the step set off runs to its end: queued reads, slices, activations.
        for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QStringList said = boxes.mid(before);
        EXPECT_LE(said.size(), 1) << step << ": " << said.join("\n---\n").toStdString();
        for (const QString& text : said) EXPECT_TRUE(text.startsWith(kServerAway)) << step << ": " << text.toStdString();
        if (step == std::string("refresh key")) {
            EXPECT_EQ(said.size(), 1) << "reading again what the server holds says it is away";
        }
    }
    const qsizetype idle = boxes.size();
    for (int turn = 0; turn < 100; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(boxes.mid(idle), QStringList()) << "nothing said without an action";
    person.stop();
    SetMessageDlgResponder(recording);
    ASSERT_TRUE(server.resume()) << server.error().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsAfterAnOutage, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
