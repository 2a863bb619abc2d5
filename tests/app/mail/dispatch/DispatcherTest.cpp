// The send command on a built installation: the dispatcher loads libBrimUtil.so from the
// data folder, and a recording xdg-email first on the PATH shows what reached the mail client.
#include "app/FakeOpener.h"
#include "app/brimutil/BrimUtilLibrary.h"
#include "app/shell/BuiltInstallation.h"
#include "mail/ComposerCreator.h"
#include "mail/SendEmailSMTP.h"
#include "mail/SmtpSendRoutine.h"
#include "email/api/TvMail.h"
#include "peers/FakeSmtpServer.h"
#include "peers/ServerPort.h"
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
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>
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
        ASSERT_TRUE(FakeOpener::WaitForAll());   // the mail client runs beside the window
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

// A mail client that does not take the message is no silent success: the user is told,
// in their language, that no mail program is set up.
TEST_F(Dispatcher, AMailClientThatFailsIsReported) {
    struct Case { const char* language; const char* text; };
    const Case cases[] = {
        {"Español", "No se ha podido pasar el mensaje al programa de correo del sistema: no hay ningún programa "
                    "de correo configurado en el escritorio."},
        {"English", "The message could not be handed to the system's mail program: no mail program is set up "
                    "on the desktop."},
    };
    Configure();
    InstallLibrary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Start(QString::fromUtf8(c.language));
        folder.messages.clear();
        const RecordingXdgEmail xdgEmail(3);   // xdg-email's "no method available"
        SendCommand();
        EXPECT_TRUE(xdgEmail.Ran());
        EXPECT_EQ(Messages(), QStringList{QString::fromUtf8(c.text)});
    }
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
    ASSERT_TRUE(FakeOpener::WaitForAll());
    EXPECT_FALSE(xdgEmail.Ran());
    doubleClick("Email");
    ASSERT_TRUE(FakeOpener::WaitForAll());
    EXPECT_EQ(xdgEmail.Arguments(), kTemplates + QStringList{"lucia@x.es"});
}

// The composer as a person uses it: each showing hands back the next scripted answer
// (nothing: the window was closed without "Enviar") and keeps the draft it was shown.
struct ScriptedComposer : ComposerCreator {
    std::vector<std::optional<MailDraft>> answers;
    std::vector<MailDraft> shown;
    std::unique_ptr<ComposerPane> Embed(QWidget*) override { return nullptr; }
    std::optional<MailDraft> Compose(const MailDraft& draft, Connection*) override {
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
                  const QString&, int, int, int, TvMailManProgressW*) {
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

// A message the server refuses, or one to nobody, is not lost: the user is told, the
// composer opens again with the message as written, and what is sent then (or given up)
// ends the command. A message the server takes is said as sent, to whom.
TEST_F(DispatcherSmtp, ARefusedMessageIsReportedAndGoesBackToTheComposer) {
    const QString failed = QStringLiteral("No se ha podido enviar el mensaje.");
    const QString sentTo = QStringLiteral("El mensaje se ha enviado a:\n\nana@x.es");
    const QString nobody = QStringLiteral("El mensaje no tiene ningún destinatario: escriba al menos una dirección en "
                                          "\"Para\" o en \"CC / CCO\".");
    struct Case {
        const char* name;
        std::vector<bool> server;
        std::vector<std::optional<MailDraft>> answers;
        int showings;
        QStringList sent;   // the bodies the server was given
        QStringList said;   // the start of each message shown
    };
    const MailDraft first = Written("Hola");
    const MailDraft mended = Written("Hola de nuevo");
    MailDraft toNobody = Written("Hola");
    toNobody.to = QStringLiteral(" ; ");
    const Case cases[] = {
        {"accepted at once", {true}, {first}, 1, {"Hola"}, {sentTo}},
        {"refused, then sent again", {false, true}, {first, mended}, 2, {"Hola", "Hola de nuevo"}, {failed, sentTo}},
        {"refused, then given up", {false}, {first, std::nullopt}, 2, {"Hola"}, {failed}},
        {"closed without sending", {}, {std::nullopt}, 1, {}, {}},
        {"to nobody, then to Ana", {true}, {toNobody, first}, 2, {"Hola"}, {nobody, sentTo}},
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
        ASSERT_EQ(Messages().size(), c.said.size()) << Messages().join(" / ").toStdString();
        for (qsizetype i = 0; i < c.said.size(); ++i)
            EXPECT_TRUE(Messages()[i].startsWith(c.said[i])) << Messages()[i].toStdString();
        if (c.said.value(0) == failed) {
            EXPECT_TRUE(Messages().front().endsWith(QDir::current().absoluteFilePath("error.txt")));
        }
        if (c.showings < 2) continue;
        const MailDraft& again = composer->shown[1];
        const MailDraft& written = *c.answers[0];
        EXPECT_EQ(again.to, written.to);   // as typed, names and all
        EXPECT_EQ(again.subject, written.subject);
        EXPECT_EQ(again.body, written.body);
        EXPECT_EQ(again.priority, written.priority);
        EXPECT_TRUE(again.unsent);   // closing it now would lose it
    }
}

// The real send routine against a scripted server on this machine: the composer hands over
// the message, and what the person sees while it goes and after it failed is checked.
class DispatcherRealSmtp : public DispatcherSmtp {
protected:
    DispatcherRealSmtp() {
        RegisterSmtpSendRoutine(&SendEmailSMTP<TvMailManW, TvEmailW, TvString, TvMailManProgressW>);
        folder.setConfiguration("SMTPEmailCC", "");
        folder.setConfiguration("SMTPEmailBCC", "");
        folder.setConfiguration("SMTPEmail", "yo@x.es");
        folder.setConfiguration("SMTPServidor", "127.0.0.1");
    }
    // The message is written once, then the composer that comes back is closed.
    void WriteOnce(const QString& attachments = QString()) {
        MailDraft draft = Written("Hola");
        draft.attachments = attachments;
        composer->answers = {draft, std::nullopt};
    }
    QProgressDialog* ProgressWindow() const { return main->findChild<QProgressDialog*>("FormSendProgress"); }
    // Clicks the window's visible Cancel as a person does.
    static void ClickCancel(QProgressDialog* window) {
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->isVisible() && button->text() == "Cancelar") QTest::mouseClick(button, Qt::LeftButton);
    }
};

// A server that accepts and never greets holds nothing up: the window shows whom it is
// waiting for, the program keeps answering (a timer fires), and Cancel ends the session at
// once; the message goes back to the composer and the user is told it was cancelled.
TEST_F(DispatcherRealSmtp, CancelEndsASessionTheServerNeverGreets) {
    FakeSmtpServer server("W");
    folder.setConfiguration("SMTPPuerto", int(server.port()));
    WriteOnce();
    Start("Español");
    int ticks = 0;
    QString shown;
    QTimer person;
    person.callOnTimeout([&] {
        QProgressDialog* window = ProgressWindow();
        if (!window || !window->isVisible() || ++ticks < 5) return;
        shown = window->labelText();
        person.stop();
        ClickCancel(window);
    });
    person.start(20);
    SendCommand();
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(shown, "Conectando con el servidor 127.0.0.1...");
    EXPECT_EQ(ProgressWindow(), nullptr);
    server.finish();   // returns once the client has closed its connection
    ASSERT_EQ(composer->shown.size(), 2u);
    EXPECT_TRUE(composer->shown[1].unsent);
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].endsWith("Ha cancelado el envío.")) << Messages()[0].toStdString();
}

// On a slow line the window counts what has gone out of the whole message while the upload
// runs, and Cancel stops it halfway: the server never gets the end of the message.
TEST_F(DispatcherRealSmtp, ASlowUploadShowsItsProgressAndCanBeCancelled) {
    FakeSmtpServer server("S 220 fake ESMTP\nC *\nS 250 fake\nC *\nS 250 ok\nC *\nS 250 ok\nC DATA\n"
                          "S 354 go on\nL");
    folder.setConfiguration("SMTPPuerto", int(server.port()));
    QTemporaryDir files;
    QFile attachment(files.filePath("fotos.zip"));
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
    attachment.write(QByteArray(6 * 1024 * 1024, 'x'));
    attachment.close();
    WriteOnce(attachment.fileName());
    Start("Español");
    QString shown;
    int value = -1, maximum = -1;
    QTimer person;
    person.callOnTimeout([&] {
        QProgressDialog* window = ProgressWindow();
        if (!window || window->value() <= 0) return;
        shown = window->labelText();
        value = window->value();
        maximum = window->maximum();
        person.stop();
        ClickCancel(window);
    });
    person.start(20);
    SendCommand();
    server.finish();
    EXPECT_EQ(maximum, 100);
    EXPECT_GT(value, 0);
    EXPECT_LT(value, 100);
    const QRegularExpression sentOfTotal("^Enviados [0-9.,]+ (bytes|kB|MB) de ([0-9.,]+) MB$");
    const QRegularExpressionMatch match = sentOfTotal.match(shown);
    ASSERT_TRUE(match.hasMatch()) << shown.toStdString();
    EXPECT_NEAR(QLocale().toDouble(match.captured(2)), 8.2, 0.1);   // the file in Base64, and the rest
    EXPECT_TRUE(server.messages().empty());
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].endsWith("Ha cancelado el envío."));
}

// The failure dialog keeps its text and the log's place, and says why in the user's language.
TEST_F(DispatcherRealSmtp, AFailedSendSaysWhyInTheUsersLanguage) {
    struct Case {
        const char* name;
        const char* language;
        const char* script;   // empty: no server at all
        const char* reason;
    };
    const Case cases[] = {
        {"refused login", "Español",
         "S 220 fake ESMTP\nC *\nS 250-fake\nS 250 AUTH PLAIN\nC *\nS 535 5.7.8 Authentication credentials invalid\nC QUIT\nS 221 bye",
         "El servidor ha rechazado el usuario o la contraseña. Compruébelos en la configuración del correo."},
        {"refused login", "English",
         "S 220 fake ESMTP\nC *\nS 250-fake\nS 250 AUTH PLAIN\nC *\nS 535 5.7.8 Authentication credentials invalid\nC QUIT\nS 221 bye",
         "The server refused the user name or the password. Check them in the e-mail settings."},
        {"server down", "Español", "",
         "El servidor 127.0.0.1 no responde. Compruebe su nombre y su puerto en la configuración del correo, y la "
         "conexión a internet."},
    };
    folder.setConfiguration("SMTPUsuario", "yo");
    folder.setConfiguration("SMTPPassword", "mala");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.language);
        std::unique_ptr<FakeSmtpServer> server;
        if (*c.script) server = std::make_unique<FakeSmtpServer>(c.script);
        const RefusingPort down;   // a server that is down
        folder.setConfiguration("SMTPPuerto", int(server ? server->port() : down.port()));
        WriteOnce();
        Start(QString::fromUtf8(c.language));
        folder.messages.clear();
        SendCommand();
        ASSERT_EQ(Messages().size(), 1);
        const QStringList parts = Messages()[0].split("\n\n");
        ASSERT_EQ(parts.size(), 3) << Messages()[0].toStdString();
        EXPECT_EQ(parts[1], QDir::current().absoluteFilePath("error.txt"));
        EXPECT_EQ(parts[2], QString::fromUtf8(c.reason));
        EXPECT_TRUE(composer->shown.back().unsent);
        composer->shown.clear();
    }
}

}  // namespace
