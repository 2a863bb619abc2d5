// The access password window, on its own and as the start-up shows it.
#include "app/shell/BuiltInstallation.h"
#include "peers/RunProgram.h"
#include "shell/AccessPassword.h"
#include "shell/StartUp.h"
#include "shell/UnitFormAcceso.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include "app/QtPrinters.h"

namespace {

// Each test gets a fresh installation through the BuiltInstallation base. The destructor puts back
// the message-box responder that Answer replaced.
class AccessPassword : public ::testing::Test, protected BuiltInstallation {
protected:
    // Answers the questions in this order and records what was asked.
    void Answer(std::deque<int> answers) {
        // The answers are copied into the lambda, and its own copy is popped, which is why the
        // lambda is mutable. Once they run out, every further question gets mrCancel.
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
    // There are two answers, one for each refusal below. The right password must ask nothing,
    // which the final count of 2 checks.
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
    // The window is accepted without a third question, so `asked` still holds just the two
    // refusals.
    EXPECT_FALSE(acceso.isVisible());
    EXPECT_EQ(acceso.result(), QDialog::Accepted);
    EXPECT_EQ(asked.size(), 2);
}

// Types `text` key by key; a letter beyond ASCII comes as the key that bears it.
void TypeKeys(QWidget* box, const QString& text) {
    for (const QChar c : text) {
        // ASCII is sent through keyClick as a char. For a letter such as ñ, the key code is its
        // upper-case code point and the text is the letter itself, so the field receives the
        // lower-case letter.
        if (c.unicode() < 0x80) QTest::keyClick(box, char(c.unicode()));
        else QTest::sendKeyEvent(QTest::Click, box, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }
}

// The gate over a hashed password and over one an older database kept as typed, the
// password typed key by key.
struct GateCase { const char* name; bool hashed; const char* typed; bool opens; };
// `hashed` says whether Clave holds the hash of "Llave ñ-1" or the plain text. A null `typed`
// means the stored string itself is typed, here the hash, which must not open the gate.
constexpr GateCase kGate[] = {
    {"hashed, right", true, "Llave ñ-1", true},
    {"hashed, other case", true, "llave ñ-1", false},
    {"hashed, empty", true, "", false},
    {"hashed, the hash itself", true, nullptr, false},
    {"kept as typed, right", false, "Llave ñ-1", true},
    {"kept as typed, shorter", false, "Llave ñ-", false},
};

TEST_F(AccessPassword, TheGateComparesWithTheHashAndStillTakesAPasswordKeptAsTyped) {
    const QString password = QString::fromUtf8("Llave ñ-1");
    // Every question is answered mrCancel and recorded, so each row can check whether "Aceso
    // denegado." was shown.
    Answer({});
    for (const GateCase& c : kGate) {
        QString stored = password;
        if (c.hashed) {
            // HashAccessPassword writes the hashed form into `stored`, replacing the plain copy.
            ASSERT_TRUE(HashAccessPassword(password, stored));
        }
        folder.setConfiguration("Clave", stored);
        // Start rebuilds the data module and main window on every row, after Clave has changed.
        Start("Español");
        TFormAcceso acceso(main.get());
        acceso.show();
        TypeKeys(acceso.EditPassword, c.typed ? QString::fromUtf8(c.typed) : stored);
        QTest::mouseClick(acceso.ButtonAceptar, Qt::LeftButton);
        // The gate counts as open when the window has gone away after Aceptar is clicked.
        EXPECT_EQ(!acceso.isVisible(), c.opens) << c.name;
        EXPECT_EQ(asked, c.opens ? QStringList{} : QStringList{"Aceso denegado."}) << c.name;
        asked.clear();
    }
}

// openssl derives the same key from the same password, salt and count: what the database
// holds is standard PBKDF2-HMAC-SHA-256 with a salt of its own, and fits the column.
TEST_F(AccessPassword, TheStoredFormIsPbkdf2Sha256AsOpensslDerivesIt) {
    const QString password = QString::fromUtf8("Contraseña $ 1");
    QString first, second;
    ASSERT_TRUE(HashAccessPassword(password, first));
    ASSERT_TRUE(HashAccessPassword(password, second));
    EXPECT_NE(first, second) << "each hash has a salt of its own";
    // The stored form is "pbkdf2-sha256$count$salt$key", with salt and key in base64. The
    // password's own "$" never appears in it, since only its derived key is kept.
    const QStringList parts = first.split(u'$');
    ASSERT_EQ(parts.size(), 4) << first.toStdString();
    EXPECT_EQ(parts[0], "pbkdf2-sha256");
    EXPECT_GE(parts[1].toInt(), 100000);
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    EXPECT_EQ(salt.size(), 16);
    // The key length of 32 bytes is SHA-256's output size. openssl prints the key as hex with
    // colons, which are removed and the result lower-cased before comparing it with the stored
    // key's hex.
    const ProgramResult kdf =
        runProgram("openssl", {"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "pass:" + password,
                               "-kdfopt", "hexsalt:" + QString::fromLatin1(salt.toHex()), "-kdfopt",
                               "iter:" + parts[1], "PBKDF2"});
    ASSERT_EQ(kdf.exitCode, 0) << kdf.err.toStdString();
    const QByteArray hash = QByteArray::fromBase64(parts[3].toLatin1());
    EXPECT_EQ(kdf.out.trimmed().remove(u':').toLower(), QString::fromLatin1(hash.toHex()));

    // Reads the declared type of CONFIGURACION.Clave straight from the database file. Its
    // VARCHAR(n) width must hold the whole stored form.
    const ProgramResult column = runProgram("sqlite3", {folder.dataFile("DB.mdb"),
        "SELECT type FROM pragma_table_info('CONFIGURACION') WHERE name = 'Clave'"});
    const QRegularExpressionMatch width = QRegularExpression(R"(VARCHAR\((\d+)\))").match(column.out);
    ASSERT_TRUE(width.hasMatch()) << column.out.toStdString();
    EXPECT_LE(first.size(), width.captured(1).toInt());
}

TEST_F(AccessPassword, GivingUpAsksAndOnlyYesEndsTheProgram) {
    folder.setConfiguration("Clave", "Secreto");
    Start("English");
    // There are three answers for three quit questions. No and Cancel keep the window and the
    // typed text, and Yes ends it.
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
    // close() asks the same quit question as the close box, and it gets the third answer, Yes.
    acceso.close();                                                          // the close box, Yes
    EXPECT_FALSE(acceso.isVisible());
    EXPECT_TRUE(acceso.QuitRequested());
    EXPECT_EQ(asked, QStringList(3, "Do you want to quit the application?"));
}

// The start-up shows the window only when a password is set, and ends on Yes.
TEST(AccessPasswordAtStart, CancelThenYesEndsTheProgramBeforeTheMainWindowShows) {
    // Runs once with an empty Clave, where no access window appears, and once with a password.
    for (const bool withPassword : {false, true}) {
        BuiltInstallation installation;
        installation.folder.setConfiguration("Clave", withPassword ? "Secreto" : "");
        QStringList asked;
        // Every question is answered Yes, so the quit question that follows Cancel ends the
        // start-up.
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
        // The timer fires only while Run is running an event loop, such as the one of the modal
        // access window. Polling every 5 ms finds that window soon after it is up.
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

// The password typed key by key at the start and Enter pressed in its field lets the user in;
// a wrong one is refused there and then, with the window left for the next try.
TEST(AccessPasswordAtStart, EnterInThePasswordFieldOpensTheProgram) {
    for (const bool right : {true, false}) {
        BuiltInstallation installation;
        installation.folder.setConfiguration("Clave", "Secreto");
        QStringList asked;
        const MessageDlgResponder previous = SetMessageDlgResponder([&asked](const MessageDlgRequest& r) {
            asked << r.text;
            return int(mrYes);
        });
        // The counter is -1 until the password is typed. After that it counts the ticks on which
        // the window is still modal. More than 20 such ticks, about 100 ms, is taken as a refusal.
        int ticksAfterEnter = -1;
        bool stayedAfterEnter = false;
        QTimer person;
        person.callOnTimeout([&] {
            auto* acceso = qobject_cast<TFormAcceso*>(QApplication::activeModalWidget());
            if (!acceso) return;
            if (ticksAfterEnter < 0) {
                ticksAfterEnter = 0;
                // The window is made active and the field focused, so the key events land there as
                // typed by hand.
                QApplication::setActiveWindow(acceso);
                acceso->EditPassword->setFocus();
                TypeKeys(acceso->EditPassword, right ? "Secreto" : "Secret");
                QTest::keyClick(acceso->EditPassword, Qt::Key_Return);
            } else if (++ticksAfterEnter > 20) {   // still there: the person gives up
                stayedAfterEnter = true;
                acceso->ButtonCancelar->click();
            }
        });
        person.start(5);
        StartUp startUp;
        StartUpOptions options;
        options.debuggerAttached = [] { return true; };
        const bool running = startUp.Run(options);
        SetMessageDlgResponder(previous);
        // With the right password, Run returns true and the main window shows. With a wrong one,
        // the program ends before the main window appears.
        EXPECT_EQ(running, right);
        EXPECT_EQ(stayedAfterEnter, !right);
        EXPECT_EQ(startUp.MainWindow()->isVisible(), right);
        // A wrong password asks twice: first the refusal, then the quit question after Cancel,
        // answered Yes.
        const QStringList expected = right ? QStringList() : QStringList({"Aceso denegado.", "¿Desea salir de la aplicación?"});
        EXPECT_EQ(asked, expected);
    }
}

}  // namespace
