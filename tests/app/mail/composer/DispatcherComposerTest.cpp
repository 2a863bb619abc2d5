// The send command's composer route on a built installation: the composer opens filled
// from the configuration, and what "Enviar" returns reaches the SMTP send routine with
// bare addresses, the chosen importance and the server settings; nothing else sends.
#include "app/mail/composer/OpenedComposer.h"
#include "app/shell/BuiltInstallation.h"
#include "mail/ComposerCreator.h"
#include "mail/SmtpSendRoutine.h"
#include "mail/UnitHTMLMain.h"
#include "shell/MessageDlg.h"
#include "platform/data/Connection.h"
#include "mail/ComposerEmbedding.h"
#include "platform/web/DocumentCommands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// What the send routine was called with, in its argument order, and what it answers.
QStringList sentArguments;
bool serverAccepts = true;
bool RecordSend(const QString& to, const QString& cc, const QString& bcc, const QString& subject, const QString& body,
                const QString& attachments, const QString& senderAddress, const QString& senderName,
                const QString& server, const QString& user, const QString& password, const QString& tls, int port,
                int priority, int receipt, TvMailManProgressW*) {
    sentArguments = {to, cc, bcc, subject, body, attachments, senderAddress, senderName, server, user, password, tls,
                     QString::number(port), QString::number(priority), QString::number(receipt)};
    return serverAccepts;
}

class DispatcherComposer : public ::testing::Test, protected BuiltInstallation {
protected:
    DispatcherComposer() {
        RegisterComposerCreator(std::make_unique<WebComposerCreator>());
        RegisterSmtpSendRoutine(&RecordSend);
        sentArguments.clear();
        serverAccepts = true;
        folder.setConfiguration("SMTPNativo", 0);
        folder.setConfiguration("EmailAsunto", QStringLiteral("Oferta de enero"));
        folder.setConfiguration("SMTPEmailCC", "c@x.es");
        folder.setConfiguration("SMTPEmailBCC", "");
        folder.setConfiguration("SMTPPrioridadAlta", 1);
        folder.setConfiguration("SMTPConfirmacion", 0);
        folder.setConfiguration("SMTPEmail", "ventas@x.es");
        folder.setConfiguration("SMTPNombre", QStringLiteral("Ventas Núñez"));
        folder.setConfiguration("SMTPServidor", "smtp.x.es");
        folder.setConfiguration("SMTPPuerto", 587);
        folder.setConfiguration("SMTPUsuario", "ventas");
        folder.setConfiguration("SMTPPassword", "secreto");
        folder.setConfiguration("SMTPTLS", "TLS");
    }
    ~DispatcherComposer() override {
        RegisterSmtpSendRoutine(nullptr);
        RegisterComposerCreator(nullptr);
    }
    void InstallLibrary() { ASSERT_TRUE(QFile::copy(BRIMUTIL_PATH, folder.dataFile("libBrimUtil.so"))); }
    void StartWithContacts() {
        Start("Español");
        ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre, Email) VALUES "
                                               "('Ana López', 'ana@x.es'), ('Bruno (jefe)', 'bruno@y.es')"));
    }
    // Runs `steps` in the composer the send command opens; false when none opened.
    bool InComposer(const std::function<void(TFormHTMLMain&)>& steps) {
        return InOpenedComposer([this] { main->Action("ActionEmail")->trigger(); }, steps);
    }
};

TEST_F(DispatcherComposer, APlainTemplateOpensInSourceModeAndTheSendRoutineGetsBareAddresses) {
    folder.setConfiguration("EmailCuerpo", QStringLiteral("Estimado cliente:\nle enviamos la oferta."));
    InstallLibrary();
    StartWithContacts();
    const bool opened = InComposer([](TFormHTMLMain& composer) {
        EXPECT_TRUE(composer.SourceMode());
        EXPECT_EQ(composer.cxMemoHTML->toPlainText(), "Estimado cliente:\nle enviamos la oferta.");
        EXPECT_EQ(composer.EditPara->currentText(), "");   // no contacts list active
        EXPECT_EQ(composer.EditCC->currentText(), "c@x.es");
        EXPECT_EQ(composer.EditAsunto->text(), "Oferta de enero");
        EXPECT_TRUE(composer.dxBarButtonImportanciaAlta->isChecked());
        EXPECT_FALSE(composer.dxBarButtonConfirmar->isChecked());
        EXPECT_TRUE(QTest::qWaitFor([&] { return composer.EditPara->findText("ana@x.es (Ana López)") >= 0; }, 20000));

        composer.EditPara->setEditText("ana@x.es (Ana López); bruno@y.es (Bruno (jefe)); carla@z.es");
        composer.dxBarButtonImportanciaBaja->trigger();
        composer.dxBarButtonConfirmar->trigger();
        composer.cxMemoHTML->appendPlainText("Saludos");
        QTest::mouseClick(composer.cxButton1, Qt::LeftButton);
    });
    ASSERT_TRUE(opened);
    // The pattern stops at the first ")": a name holding parentheses leaves one behind.
    EXPECT_EQ(sentArguments,
              QStringList({"ana@x.es; bruno@y.es); carla@z.es", "c@x.es", "", "Oferta de enero",
                           "Estimado cliente:\nle enviamos la oferta.\nSaludos", "", "ventas@x.es", QStringLiteral("Ventas Núñez"),
                           "smtp.x.es", "ventas", "secreto", "TLS", "587", "-1", "1"}));
}

// Among more contacts than a list holds, part of a name typed in "Para" offers its address,
// and the one taken with the arrow key is the address the message goes to.
TEST_F(DispatcherComposer, PartOfANameTypedInParaOffersItsAddressAndTheOneTakenIsSentTo) {
    folder.setConfiguration("EmailCuerpo", QStringLiteral("Hola"));
    InstallLibrary();
    StartWithContacts();
    ASSERT_TRUE(main->Connection().execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                                           "INSERT INTO CONTACTOS (Nombre, Email) SELECT 'Cliente ' || i, 'c' || i || '@x.es' FROM n"));
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre, Email) VALUES ('Seán O''Brien', 'sean@x.ie')"));
    ASSERT_TRUE(InComposer([](TFormHTMLMain& composer) {
        QComboBox* para = composer.EditPara;
        EXPECT_TRUE(QTest::qWaitFor([&] { return para->count() > 0; }, 20000));
        EXPECT_LT(para->count(), 500) << "the list never reads every contact";
        QTest::mouseClick(para->lineEdit(), Qt::LeftButton);
        QTest::keyClicks(para->lineEdit(), "BRIEN");
        EXPECT_TRUE(QTest::qWaitFor([&] { return para->count() == 1; }, 20000));
        EXPECT_EQ(para->itemText(0), u"sean@x.ie (Seán O'Brien)"_qs);
        QTest::keyClick(para, Qt::Key_Down);
        QTest::mouseClick(composer.cxButton1, Qt::LeftButton);
    }));
    ASSERT_EQ(sentArguments.size(), 15);
    EXPECT_EQ(sentArguments[0], "sean@x.ie");
}

TEST_F(DispatcherComposer, AnHtmlTemplateIsEditedInTheEditorAndCancelSendsNothing) {
    folder.setConfiguration("EmailCuerpo", "<html><body><p>Hola <b>Ana</b></p></body></html>");
    InstallLibrary();
    StartWithContacts();
    ASSERT_TRUE(InComposer([](TFormHTMLMain& composer) {
        EXPECT_FALSE(composer.SourceMode());
        EXPECT_TRUE(QTest::qWaitFor([&] { return GetBrowserHtml(composer.CppWebBrowser1).contains("<b>Ana</b>"); }, 20000));
        composer.reject();
    }));
    EXPECT_TRUE(sentArguments.isEmpty());

    ASSERT_TRUE(InComposer([](TFormHTMLMain& composer) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return GetBrowserHtml(composer.CppWebBrowser1).contains("<b>Ana</b>"); }, 20000));
        QTest::mouseClick(composer.cxButton1, Qt::LeftButton);
    }));
    ASSERT_EQ(sentArguments.size(), 15);
    EXPECT_TRUE(sentArguments[4].contains("<b>Ana</b>")) << sentArguments[4].toStdString();
    EXPECT_EQ(sentArguments[13], "1");   // high importance from the configuration
}

// The library is the gate of both routes; without a registered send routine the composer
// would only pretend to send.
TEST_F(DispatcherComposer, NoComposerOpensWithoutTheLibraryOrASendRoutine) {
    folder.setConfiguration("EmailCuerpo", "Hola");
    StartWithContacts();
    EXPECT_FALSE(InComposer([](TFormHTMLMain&) {}));
    InstallLibrary();
    RegisterSmtpSendRoutine(nullptr);
    EXPECT_FALSE(InComposer([](TFormHTMLMain&) {}));
    EXPECT_TRUE(sentArguments.isEmpty());
}

// A message that did not go comes back as the user wrote it, unchanged: closing the
// composer then would lose it, so it asks first, and No keeps it open.
TEST_F(DispatcherComposer, ClosingTheComposerAfterAFailedSendAsksFirst) {
    folder.setConfiguration("EmailCuerpo", QStringLiteral("Estimado cliente:"));
    InstallLibrary();
    StartWithContacts();
    serverAccepts = false;
    QStringList asked;
    bool keptOpen = false;
    bool reopened = false;
    // Once "Enviar" has closed the first showing, the composer that shows is the one back.
    QTimer person;
    person.callOnTimeout([&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* again = qobject_cast<TFormHTMLMain*>(window);
            if (!again || !again->isVisible()) continue;
            person.stop();
            reopened = true;
            EXPECT_EQ(again->cxMemoHTML->toPlainText(), "Estimado cliente:\nSaludos");
            SetMessageDlgResponder([&](const MessageDlgRequest& r) { asked << r.text; return int(mrNo); });
            QTest::keyClick(again->EditAsunto, Qt::Key_Escape);
            keptOpen = again->isVisible();
            again->done(QDialog::Rejected);
            return;
        }
    });
    const bool opened = InComposer([&](TFormHTMLMain& first) {
        first.cxMemoHTML->appendPlainText("Saludos");
        QTest::mouseClick(first.cxButton1, Qt::LeftButton);
        person.start(10);
    });
    ASSERT_TRUE(opened);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(sentArguments.value(4), "Estimado cliente:\nSaludos");
    EXPECT_EQ(asked, QStringList{QStringLiteral("El mensaje no se ha enviado. ¿Desea salir y descartarlo?")});
    EXPECT_TRUE(keptOpen);
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_TRUE(Messages().front().startsWith("No se ha podido enviar el mensaje."));
}

}  // namespace
