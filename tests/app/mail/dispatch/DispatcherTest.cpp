// The send command on a built installation: the dispatcher loads libBrimUtil.so from the
// data folder, and a recording xdg-email first on the PATH shows what reached the mail client.
#include "app/brimutil/BrimUtilLibrary.h"
#include "app/shell/BuiltInstallation.h"
#include "mail/ComposerCreator.h"
#include "mail/SmtpSendRoutine.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include "app/QtPrinters.h"

// gtest shows QString values as text.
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

// The composer as a person uses it: each showing hands back the next scripted answer
// (nothing: the window was closed without "Enviar") and keeps the draft it was shown.
struct ScriptedComposer : ComposerCreator {
    std::vector<std::optional<MailDraft>> answers;
    std::vector<MailDraft> shown;
    std::unique_ptr<ComposerPane> Embed(QWidget*) override { return nullptr; }
    std::optional<MailDraft> Compose(const MailDraft& draft, Dataset*) override {
        shown.push_back(draft);
        if (shown.size() > answers.size()) return std::nullopt;
        return answers[shown.size() - 1];
    }
};

// The server's answers to the send routine, in order, and the bodies it was given.
std::vector<bool> serverAccepts;
QStringList sentBodies;
bool ScriptedSend(const QString&, const QString&, const QString&, const QString&, const QString& body,
                  const QString&, const QString&, const QString&, const QString&, const QString&, const QString&,
                  const QString&, int, int, int) {
    sentBodies << body;
    return qsizetype(serverAccepts.size()) >= sentBodies.size() && serverAccepts[size_t(sentBodies.size() - 1)];
}

class DispatcherSmtp : public Dispatcher {
protected:
    DispatcherSmtp() {
        auto scripted = std::make_unique<ScriptedComposer>();
        composer = scripted.get();
        RegisterComposerCreator(std::move(scripted));
        RegisterSmtpSendRoutine(&ScriptedSend);
        serverAccepts.clear();
        sentBodies.clear();
        Configure();
        folder.setConfiguration("SMTPNativo", 0);
        InstallLibrary();
    }
    ~DispatcherSmtp() override {
        RegisterSmtpSendRoutine(nullptr);
        RegisterComposerCreator(nullptr);
    }
    static MailDraft Written(const QString& body) {
        MailDraft draft;
        draft.to = QStringLiteral("ana@x.es (Ana López)");
        draft.subject = QStringLiteral("Año nuevo");
        draft.body = body;
        draft.priority = -1;
        return draft;
    }
    ScriptedComposer* composer = nullptr;
};

// A message the server refuses is not lost: the user is told, the composer opens again
// with the message as written, and what is sent then (or given up) ends the command.
TEST_F(DispatcherSmtp, ARefusedMessageIsReportedAndGoesBackToTheComposer) {
    struct Case {
        const char* name;
        std::vector<bool> server;
        std::vector<std::optional<MailDraft>> answers;
        int showings;
        QStringList sent;   // the bodies the server was given
        int messages;
    };
    const MailDraft first = Written("Hola");
    const MailDraft mended = Written("Hola de nuevo");
    const Case cases[] = {
        {"accepted at once", {true}, {first}, 1, {"Hola"}, 0},
        {"refused, then sent again", {false, true}, {first, mended}, 2, {"Hola", "Hola de nuevo"}, 1},
        {"refused, then given up", {false}, {first, std::nullopt}, 2, {"Hola"}, 1},
        {"closed without sending", {}, {std::nullopt}, 1, {}, 0},
    };
    Start("Español");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        composer->answers = c.answers;
        composer->shown.clear();
        serverAccepts = c.server;
        sentBodies.clear();
        folder.messages.clear();
        SendCommand();
        ASSERT_EQ(int(composer->shown.size()), c.showings);
        EXPECT_EQ(sentBodies, c.sent);
        ASSERT_EQ(int(Messages().size()), c.messages);
        if (c.messages == 0) continue;
        EXPECT_TRUE(Messages().front().startsWith(QStringLiteral("No se ha podido enviar el mensaje.")));
        EXPECT_TRUE(Messages().front().endsWith(QDir::current().absoluteFilePath("error.txt")));
        const MailDraft& again = composer->shown[1];
        EXPECT_EQ(again.to, first.to);   // as typed, names and all
        EXPECT_EQ(again.subject, first.subject);
        EXPECT_EQ(again.body, first.body);
        EXPECT_EQ(again.priority, first.priority);
    }
}

}  // namespace
