// The access password window, on its own and as the start-up shows it.
#include "app/shell/BuiltInstallation.h"
#include "shell/StartUp.h"
#include "shell/UnitFormAcceso.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include "app/QtPrinters.h"

namespace {

class AccessPassword : public ::testing::Test, protected BuiltInstallation {
protected:
    // Answers the questions in this order and records what was asked.
    void Answer(std::deque<int> answers) {
        previous_ = SetMessageDlgResponder([this, answers](const MessageDlgRequest& request) mutable {
            asked << request.text;
            const int answer = answers.empty() ? int(mrCancel) : answers.front();
            if (!answers.empty()) answers.pop_front();
            return answer;
        });
    }
    ~AccessPassword() override { SetMessageDlgResponder(previous_); }
    QStringList asked;
    MessageDlgResponder previous_;
};

TEST_F(AccessPassword, OnlyTheExactPasswordLetsTheUserIn) {
    folder.setConfiguration("Clave", "Secreto");
    Start("Español");
    Answer({mrOk, mrOk});
    TFormAcceso acceso(main.get());
    EXPECT_EQ(acceso.windowTitle(), "Acceso");
    EXPECT_EQ(acceso.EditPassword->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(acceso.ButtonAceptar->icon().isNull()) << "both buttons carry their glyph";
    EXPECT_FALSE(acceso.ButtonCancelar->icon().isNull());
    acceso.show();
    for (const char* wrong : {"Secret", "secreto"}) {   // the second differs only in case
        acceso.EditPassword->setText(wrong);
        QTest::mouseClick(acceso.ButtonAceptar, Qt::LeftButton);
        EXPECT_TRUE(acceso.isVisible()) << wrong;
        EXPECT_EQ(asked.back(), "Aceso denegado.") << wrong;
    }
    acceso.EditPassword->setText("Secreto");
    QTest::mouseClick(acceso.ButtonAceptar, Qt::LeftButton);
    EXPECT_FALSE(acceso.isVisible());
    EXPECT_EQ(acceso.result(), QDialog::Accepted);
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(AccessPassword, GivingUpAsksAndOnlyYesEndsTheProgram) {
    folder.setConfiguration("Clave", "Secreto");
    Start("English");
    Answer({mrNo, mrCancel, mrYes});
    TFormAcceso acceso(main.get());
    acceso.show();
    acceso.EditPassword->setText("typed");
    QTest::mouseClick(acceso.ButtonCancelar, Qt::LeftButton);   // No
    EXPECT_TRUE(acceso.isVisible());
    EXPECT_EQ(acceso.EditPassword->text(), "typed");
    QTest::keyClick(acceso.EditPassword, Qt::Key_Escape);        // Cancel
    EXPECT_TRUE(acceso.isVisible());
    EXPECT_FALSE(acceso.QuitRequested());
    acceso.close();                                                          // the close box, Yes
    EXPECT_FALSE(acceso.isVisible());
    EXPECT_TRUE(acceso.QuitRequested());
    EXPECT_EQ(asked, QStringList(3, "Do you want to quit the application?"));
}

// The start-up shows the window only when a password is set, and ends on Yes.
TEST(AccessPasswordAtStart, CancelThenYesEndsTheProgramBeforeTheMainWindowShows) {
    for (const bool withPassword : {false, true}) {
        BuiltInstallation installation;
        installation.folder.setConfiguration("Clave", withPassword ? "Secreto" : "");
        QStringList asked;
        const MessageDlgResponder previous = SetMessageDlgResponder([&asked](const MessageDlgRequest& r) {
            asked << r.text;
            return int(mrYes);
        });
        bool windowShown = false;
        QTimer cancel;   // the person presses Cancel once the window is up
        cancel.callOnTimeout([&windowShown] {
            if (auto* acceso = qobject_cast<TFormAcceso*>(QApplication::activeModalWidget())) {
                windowShown = true;
                acceso->ButtonCancelar->click();
            }
        });
        cancel.start(5);
        StartUp startUp;
        StartUpOptions options;
        options.debuggerAttached = [] { return true; };
        const bool running = startUp.Run(options);
        SetMessageDlgResponder(previous);
        EXPECT_EQ(windowShown, withPassword);
        EXPECT_EQ(running, !withPassword);
        EXPECT_EQ(startUp.MainWindow()->isVisible(), !withPassword);
        EXPECT_EQ(asked, withPassword ? QStringList{"¿Desea salir de la aplicación?"} : QStringList{});
    }
}

}  // namespace
