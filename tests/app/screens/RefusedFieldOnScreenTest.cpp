// A date the contact form refuses, then a click on another page's tab, on the program's X
// server with a window manager: the message is the real one, answered on the screen, and the
// keyboard goes where the window system sends it after the message closes. Offscreen, no
// window gives the focus back after a modal message, so only here does the cursor's place show.
#include "app/contacts/ContactsAtWork.h"
#include "app/shell/BuiltInstallation.h"
#include "shell/MessageDlg.h"
#include "platform/data/Connection.h"
#include "platform/editors/DataEditor.h"
#include "platform/shell/ActionList.h"
#include "app/screens/ModalStacking.h"
#include "app/screens/XvfbServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/QtPrinters.h"

namespace {

class RefusedFieldOnScreen : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        ASSERT_TRUE(openbox.Running());
        Start(QStringLiteral("Español"));
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        for (const char* sql : {"ALTER TABLE CONTACTOS ADD COLUMN Alta DATETIME",
                                "INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('CONTACTOS', 'Alta', 'Fecha', 'Alta')"})
            ASSERT_TRUE(db.execute(QString::fromUtf8(sql)));
        main->show();
        desk = std::make_unique<ContactsAtWork>(*main);
    }
    void TearDown() override { desk.reset(); }

    static void ClickTab(QTabWidget& tabs, const char* page) {
        const int tab = tabs.indexOf(tabs.window()->findChild<QWidget*>(QString::fromLatin1(page)));
        ASSERT_GE(tab, 0) << page;
        ClickOnScreen(*tabs.tabBar(), tabs.tabBar()->tabRect(tab).center());
    }
    // What the X server has sent so far has reached the program's widgets.
    static void Delivered() {
        QGuiApplication::sync();
        QCoreApplication::processEvents();
    }

    Openbox openbox;
    std::unique_ptr<ContactsAtWork> desk;
};

TEST_F(RefusedFieldOnScreen, ATabClickedFromARefusedDateTakesTheCursorToItsPage) {
    const MessageDlgResponder answered = SetMessageDlgResponder({});
    const auto restore = qScopeGuard([&] { SetMessageDlgResponder(answered); });
    MessagesAnsweredOnScreen messages;

    bool ran = false;
    QTimer person;
    person.callOnTimeout([&] {
        auto* form = qobject_cast<TBrimDBFormClientes*>(QApplication::activeModalWidget());
        if (ran || !form) return;
        ran = true;
        QLineEdit* line = form->findChild<DataEditor*>(QStringLiteral("CONTACTOSAlta"))->Control()->findChild<QLineEdit*>();
        ASSERT_TRUE(line);
        // The form is left without the refused date, which would keep it open.
        const auto leave = qScopeGuard([form, line] {
            line->clear();
            form->reject();
        });
        ASSERT_TRUE(QTest::qWaitForWindowActive(form, kWindowTimeoutMs));
        auto& tabs = *form->findChild<QTabWidget*>(QStringLiteral("cxPageControl1"));
        ClickTab(tabs, "cxTabSheetDatos");
        ASSERT_TRUE(QTest::qWaitFor([&] { return tabs.currentWidget()->objectName() == "cxTabSheetDatos"; }, kWindowTimeoutMs));
        ClickOnScreen(*line);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == line; }, kWindowTimeoutMs));
        TypeOnScreen(QStringLiteral("31/02/2024"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return line->text() == "31/02/2024"; }, kWindowTimeoutMs));

        ClickTab(tabs, "cxTabSheetNotas");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.said.isEmpty() && !messages.up(); }, kWindowTimeoutMs));
        ASSERT_TRUE(QTest::qWaitForWindowActive(form, kWindowTimeoutMs));
        Delivered();
        EXPECT_EQ(messages.said, QStringList{"La fecha introducida no es válida. 31/02/2024"});
        EXPECT_EQ(tabs.currentWidget()->objectName(), "cxTabSheetNotas");
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        EXPECT_TRUE(focus->isVisible()) << "the cursor is where the user sees it: " << focus->metaObject()->className()
                                        << " " << focus->objectName().toStdString();
        TypeOnScreen(QStringLiteral("7"));
        Delivered();
        EXPECT_EQ(line->text(), "31/02/2024") << "nothing typed into the hidden field";
    });
    person.start(20);
    desk->List()->ActionList1->UpdateActions();
    desk->List()->DataSetInsert1->trigger();
    EXPECT_TRUE(ran);
}

}  // namespace
