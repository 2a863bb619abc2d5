// The send command on a built installation: the dispatcher loads libBrimUtil.so from the
// data folder, and a recording xdg-email first on the PATH shows what reached the mail client.
#include "../brimutil/BrimUtilLibrary.h"
#include "../shell/BuiltInstallation.h"
#include "UnitBrimDBFormListClientes.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"

#include <QAction>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// gtest shows QString values as text.
void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace {

// The contacts list as the dispatcher sees it: a window with a current contact.
struct ContactsWindow : QWidget, CurrentContactProvider {
    QString CurrentContactId() const override { return "7"; }
    QString CurrentContactEmail() const override { return "ana@x.es"; }
};

class Dispatcher : public ::testing::Test, protected BuiltInstallation {
protected:
    void Configure() {
        folder.setConfiguration("SMTPNativo", 1);
        folder.setConfiguration("EmailAsunto", QStringLiteral("Año nuevo"));
        folder.setConfiguration("EmailCuerpo", QStringLiteral("<HTML><body><p>Hola ñ 😀</p></body></HTML>"));
        folder.setConfiguration("SMTPEmailCC", "c@x.es; d@x.es");
        folder.setConfiguration("SMTPEmailBCC", "b@x.es");
        folder.setConfiguration("SMTPPrioridadAlta", 1);
        folder.setConfiguration("SMTPConfirmacion", 1);
    }
    void InstallLibrary() { ASSERT_TRUE(QFile::copy(BRIMUTIL_PATH, folder.dataFile("libBrimUtil.so"))); }
    void SendCommand() {
        QAction* send = main->Action("ActionEmail");
        ASSERT_TRUE(send->isEnabled());
        send->trigger();
    }
    const QStringList kTemplates = {"--utf8", "--cc", "c@x.es", "--cc", "d@x.es", "--bcc", "b@x.es",
                                    "--subject", "Año nuevo", "--body", "Hola ñ 😀"};
};

TEST_F(Dispatcher, WithoutTheLibraryNothingRuns) {
    Configure();
    Start("Español");
    const RecordingXdgEmail xdgEmail;
    SendCommand();
    EXPECT_FALSE(xdgEmail.Ran());
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(Dispatcher, TheMailClientGetsTheTemplatesAndTheCopies) {
    Configure();
    InstallLibrary();
    Start("Español");
    const RecordingXdgEmail xdgEmail;
    SendCommand();
    EXPECT_EQ(xdgEmail.Arguments(), kTemplates);   // another window or none: no recipient
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(Dispatcher, TheActiveContactsListGivesTheRecipient) {
    Configure();
    InstallLibrary();
    Start("Español");
    QMdiSubWindow* contacts = main->MdiArea()->addSubWindow(new ContactsWindow);
    contacts->show();
    main->MdiArea()->setActiveSubWindow(contacts);
    const RecordingXdgEmail xdgEmail;
    SendCommand();
    EXPECT_EQ(xdgEmail.Arguments(), kTemplates + QStringList{"ana@x.es"});
}

// The contacts list's double click on a contact's e-mail reaches the mail client with
// that address; a double click on another column does not send.
TEST_F(Dispatcher, ADoubleClickOnAContactsEmailSendsToIt) {
    Configure();
    InstallLibrary();
    Start("Español");
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre, Email) VALUES ('Lucía Gómez', 'lucia@x.es')"));
    main->Action("ActionListClientes")->trigger();
    auto* list = qobject_cast<TBrimDBFormListClientes*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_TRUE(list);
    list->ActionRefrescar->trigger();
    GridView* grid = list->cxGrid1DBTableView1;
    ASSERT_EQ(grid->Model()->rowCount(), 1);
    const RecordingXdgEmail xdgEmail;
    const auto doubleClick = [grid](const char* field) {
        const QRect cell = grid->visualRect(grid->Model()->index(0, grid->ColumnOfField(field)));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    };
    QTimer::singleShot(0, [list] { if (list->ChildForm && list->ChildForm->isVisible()) list->ChildForm->reject(); });
    doubleClick("Nombre");   // opens the contact, sends nothing
    EXPECT_FALSE(xdgEmail.Ran());
    doubleClick("Email");
    EXPECT_EQ(xdgEmail.Arguments(), kTemplates + QStringList{"lucia@x.es"});
}

}  // namespace
