// The set-up window against a Radicale server of the test's own: typed addresses and
// credentials are tried before anything is written, a missing or wrong address and a wrong
// password are said with their reason and keep the window open, and a working server lands
// in [Sync]. Every failure is said in the user's language, and nothing under the pointer
// moves when it shows.
#include "app/platform/pim/peer/RadicaleServer.h"
#include "app/shell/BuiltInstallation.h"
#include "peers/PythonServer.h"
#include "platform/data/IniFile.h"
#include "shell/MessageDlg.h"
#include "sync/UnitFormSyncSetup.h"
#include "AgendaInstallation.h"
#include "config/UnitFormEmpresas.h"

#include "app/QtPrinters.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The translator given to the window hands back each text unchanged, so the window shows its own
// Spanish texts and the expectations can compare them word for word.
QString Spanish(const QString& text) { return text; }

// One window goes through an empty address, a non-http address, a wrong password and then the
// right one. Aceptar writes cfg.ini only after a test that succeeded.
TEST(SyncSetupWindow, TriesTheServerWithWhatWasTypedAndWritesItOnlyWhenItAnswers) {
    // The server's one user line accepts "ana" with "secreta", so "mala" below is refused and
    // "secreta" is accepted.
    RadicaleServer server("ana:secreta\n");
    ASSERT_TRUE(server.start()) << "radicale did not answer";
    QTemporaryDir start;
    const QString cfg = start.filePath("cfg.ini");
    IniFile settings;
    // A [Directory] entry is put in the settings before the window exists, so the check at the end
    // can show that saving [Sync] keeps keys it did not touch.
    settings.writeString("Directory", "Path", start.path());
    TFormSyncSetup window(nullptr, settings, cfg, start.filePath("sync"), Spanish);
    window.show();
    // Both helpers look up the window's children by object name and act on them the way a person
    // would.
    const auto field = [&](const char* name) { return window.findChild<QLineEdit*>(name); };
    const auto click = [&](const char* name) { QTest::mouseClick(window.findChild<QPushButton*>(name), Qt::LeftButton); };
    QLabel* result = window.findChild<QLabel*>("LabelResultado");

    // What is wrong with the address is said before any server is asked.
    click("ButtonProbar");
    // With the calendar field still empty, the reason names the missing address.
    EXPECT_EQ(result->text(), "No se pudo conectar:\nEscriba la dirección del calendario.");
    // A scheme other than http or https is turned down by the window's own check of the address.
    QTest::keyClicks(field("EditCalendario"), "ftp://127.0.0.1/ana/");
    click("ButtonProbar");
    EXPECT_EQ(result->text(), "No se pudo conectar:\nftp://127.0.0.1/ana/ no es una dirección http ni https.");
    field("EditCalendario")->clear();

    QTest::keyClicks(field("EditCalendario"), server.url("/ana/").toString());
    QTest::keyClicks(field("EditUsuario"), "ana");
    QTest::keyClicks(field("EditContrasena"), "mala");
    click("ButtonProbar");
    // For the wrong password, only the common prefix and the HTTP status 401 are required; the
    // rest of the wording is left unchecked.
    EXPECT_TRUE(result->text().startsWith("No se pudo conectar:\n")) << result->text().toStdString();
    EXPECT_TRUE(result->text().contains("401")) << result->text().toStdString();
    // Aceptar after a failed test leaves the window open and creates no cfg.ini.
    click("ButtonAceptar");
    EXPECT_TRUE(window.isVisible()) << "a store that does not answer is not kept";
    EXPECT_FALSE(QFile::exists(cfg));

    // The field is cleared first so that the new text is "secreta" and not "malasecreta".
    field("EditContrasena")->clear();
    QTest::keyClicks(field("EditContrasena"), "secreta");
    click("ButtonProbar");
    EXPECT_EQ(result->text(), "La conexión funciona.");
    // After a successful test, Aceptar closes the window and writes the file.
    click("ButtonAceptar");
    EXPECT_FALSE(window.isVisible());
    IniFile saved;
    ASSERT_TRUE(saved.loadFromFile(cfg));
    // The four [Sync] keys hold the backend name "dav" and exactly what was typed.
    EXPECT_EQ(saved.readString("Sync", "Backend"), "dav");
    EXPECT_EQ(saved.readString("Sync", "CalendarUrl"), server.url("/ana/").toString());
    EXPECT_EQ(saved.readString("Sync", "User"), "ana");
    EXPECT_EQ(saved.readString("Sync", "Password"), "secreta");
    EXPECT_EQ(saved.readString("Directory", "Path"), start.path()) << "the rest of cfg.ini stays";
    // Masking with the group and other read bits and comparing with an empty set requires both
    // bits to be clear, so only the owner can read the stored password.
    EXPECT_EQ(QFile::permissions(cfg) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// Esc, "Cancelar" and the close box ask before what was typed is dropped: Yes is "Aceptar"
// (the folder is made and [Sync] written), No closes with nothing written, Cancel keeps the
// window with the entries; a window left as it was closes without a question.
TEST(SyncSetupWindow, ClosingWithTypedSettingsAsksFirst) {
    using Close = std::function<void(TFormSyncSetup&)>;
    // Each way of closing comes with a name, so a failure can be traced to the way that caused it.
    const std::pair<const char*, Close> ways[] = {
        {"Esc", [](TFormSyncSetup& w) { QTest::keyClick(w.findChild<QLineEdit*>("EditCarpeta"), Qt::Key_Escape); }},
        {"Cancelar", [](TFormSyncSetup& w) { QTest::mouseClick(w.findChild<QPushButton*>("ButtonCancelar"), Qt::LeftButton); }},
        {"close box", [](TFormSyncSetup& w) { w.close(); }},
    };
    // The three ways are crossed with four answers, giving twelve runs. Answer 0 means the window
    // is left as it was, so no question may come. The other three are what the stubbed dialog
    // returns.
    for (const auto& [way, close] : ways)
        for (const int answer : {0, int(mrYes), int(mrNo), int(mrCancel)}) {
            // The trace joins the way's name and the answer's number, for example "Esc 0", and is
            // printed with every failed expectation.
            const std::string trace = std::string(way) + " " + std::to_string(answer);
            // Each run gets its own folder, so a cfg.ini written by an earlier Yes can't be seen
            // in a later run.
            QTemporaryDir start;
            const QString cfg = start.filePath("cfg.ini");
            IniFile settings;
            TFormSyncSetup window(nullptr, settings, cfg, start.filePath("sync"), Spanish);
            window.show();
            int asked = 0;
            // The message dialog is replaced by a responder that checks the question's text,
            // counts how often it is asked and returns this run's answer. The responder that was
            // there before is kept so it can be put back.
            const MessageDlgResponder previous = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
                EXPECT_EQ(request.text, "¿Desea guardar los cambios?") << trace;
                ++asked;
                return answer;
            });
            // Only runs with an answer change the window; picking the folder option and typing a
            // path is the change that makes closing ask.
            if (answer) {
                auto* folder = window.findChild<QRadioButton*>("RadioCarpeta");
                // The radio button is clicked 6 pixels from its left edge, halfway down its
                // height.
                QTest::mouseClick(folder, Qt::LeftButton, {}, QPoint(6, folder->height() / 2));
                QLineEdit* typed = window.findChild<QLineEdit*>("EditCarpeta");
                // The folder field is cleared so that it holds only the path of "mia".
                typed->clear();
                QTest::keyClicks(typed, start.filePath("mia"));
            }
            close(window);
            // The responder is restored right after closing and before any ASSERT can return
            // early. It holds references to `asked` and `answer`, which end with this run.
            SetMessageDlgResponder(previous);
            // The question comes exactly once when something was typed and never otherwise. The
            // window stays open only after Cancel, and the file exists only after Yes.
            EXPECT_EQ(asked, answer ? 1 : 0) << trace;
            EXPECT_EQ(window.isVisible(), answer == mrCancel) << trace;
            EXPECT_EQ(QFile::exists(cfg), answer == mrYes) << trace;
            if (answer == mrYes) {
                IniFile saved;
                ASSERT_TRUE(saved.loadFromFile(cfg)) << trace;
                // With Yes, the typed folder is saved under [Sync] Folder.
                EXPECT_EQ(saved.readString("Sync", "Folder"), start.filePath("mia")) << trace;
            }
        }
}

// A server that takes the connection and says nothing, or answers a listing with more
// than the program reads.
const char* const kOddServer = R"(
import socket, sys, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8)
print('PORT', s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    if sys.argv[1] == 'silent':
        time.sleep(600)
    c.recv(65536)
    c.sendall(b'HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: 70000000\r\n\r\n')
    chunk = b'<a/>' * 262144
    try:
        for _ in range(68): c.sendall(chunk)
    except OSError:
        pass
    c.close()
)";

// The odd server's script, written into `dir`.
std::string OddServerScript(const QTemporaryDir& dir) {
    // The script is written next to where the servers run, so both of them can start it by its
    // path.
    QFile script(dir.filePath("odd.py"));
    // EXPECT is used here because an ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(script.open(QIODevice::WriteOnly) && script.write(kOddServer) > 0);
    // The QFile is closed and flushed when it goes out of scope, after its name has been taken.
    return script.fileName().toStdString();
}

// The parameter is a language name. BuiltInstallation supplies Start, dataModule and main, which
// the cases below use.
class SyncSetupFailures : public ::testing::TestWithParam<const char*>, protected BuiltInstallation {};

// Four failing addresses are tried in turn: a refused port, a wrong password, a silent server and
// an oversized answer. For each one the reason must appear in the chosen language, and the
// window's size and the spots of the password field and the test button must stay the same.
TEST_P(SyncSetupFailures, SaysEachFailureInTheUsersLanguageAndKeepsTheFieldsWhereTheyWere) {
    const QString language = QString::fromLatin1(GetParam());
    // The installation starts in the language of the parameter, which then decides the texts that
    // are expected.
    Start(language);
    RadicaleServer radicale("ana:secreta\n");
    ASSERT_TRUE(radicale.start()) << "radicale did not answer";
    QTemporaryDir dir;
    const std::string script = OddServerScript(dir);
    // The same script runs twice; its argument chooses between a silent server and one that
    // answers with a 207 too large to read.
    PythonServer silent(script, dir.path().toStdString(), {"silent"});
    PythonServer large(script, dir.path().toStdString(), {"large"});
    ASSERT_GT(silent.port(), 0);
    ASSERT_GT(large.port(), 0);
    // The port is taken from the system and released at once, so a connection to it is refused.
    QTcpServer closed;   // a port that was free a moment ago, and has nobody listening now
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 nobody = closed.serverPort();
    closed.close();

    IniFile settings;
    TFormSyncSetup window(nullptr, settings, dir.filePath("cfg.ini"), dir.filePath("sync"),
                          [this](const QString& text) { return dataModule->Translate(text); });
    main->TranslateForm(&window);
    // A short timeout keeps the silent server's case quick; its reason gives the wait in seconds,
    // through the "%2 s" in its text.
    window.SetTestTimeout(2);
    window.show();
    // The window must be exposed and laid out before the positions taken with mapTo are worth
    // anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto field = [&](const char* name) { return window.findChild<QLineEdit*>(name); };
    QLabel* result = window.findChild<QLabel*>("LabelResultado");
    QPushButton* test = window.findChild<QPushButton*>("ButtonProbar");
    // The user is typed once and stays the same for all four cases.
    QTest::keyClicks(field("EditUsuario"), "ana");
    // Where the password field and the test button are before any answer shows.
    const QPoint password = field("EditContrasena")->mapTo(&window, field("EditContrasena")->rect().center());
    const QPoint button = test->mapTo(&window, test->rect().center());
    const QSize size = window.size();

    const auto url = [](quint16 port) { return QStringLiteral("http://127.0.0.1:%1/ana/").arg(port); };
    // Each case gives the address, the password and the reason's Spanish template. That template
    // is translated later, so the case holds for both languages.
    const struct {
        QString address;
        const char* typed;      // the password
        const char* spanish;    // the reason's own text, as the program says it in Spanish
    } cases[] = {
        {url(nobody), "secreta", "%1: no se puede llegar al servidor (%2)."},
        {radicale.url("/ana/").toString(), "mala", "%1: el servidor no acepta el usuario o la contraseña (%2)."},
        {url(quint16(silent.port())), "secreta", "%1: el servidor no ha respondido en %2 s."},
        {url(quint16(large.port())), "secreta", "%1: la respuesta del servidor es demasiado grande."},
    };
    for (const auto& c : cases) {
        // The address field is cleared because keyClicks adds to whatever is already there.
        field("EditCalendario")->clear();
        QTest::keyClicks(field("EditCalendario"), c.address);
        // The password goes where the pointer finds its field, as a person retypes it.
        QWidget* under = window.childAt(password);
        ASSERT_EQ(under, field("EditContrasena")) << c.spanish;
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&window, password));
        // Ctrl+A selects the field's text, so the typed password replaces the one from the
        // previous case.
        QTest::keyClick(under, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(under, c.typed);
        // This confirms that the old password was fully replaced, for example "mala" by "secreta".
        EXPECT_EQ(field("EditContrasena")->text(), c.typed);
        // The test button is found again under its original point and clicked there, as a person
        // would.
        QWidget* click = window.childAt(button);
        ASSERT_EQ(click, test) << c.spanish;
        QTest::mouseClick(click, Qt::LeftButton, {}, click->mapFrom(&window, button));
        // The label is read as soon as the click returns, so the test's outcome, even after the 2
        // s wait, must be on it by then.
        const QString said = result->text();
        EXPECT_TRUE(said.startsWith(dataModule->Translate("No se pudo conectar:") + u'\n')) << said.toStdString();
        // The expected words come from the translated template without its placeholders and
        // periods, split at spaces, parentheses and colons. "%1: el servidor no ha respondido en
        // %2 s." gives "el", "servidor", "no", "ha", "respondido", "en" and "s". Each of them must
        // appear in the shown text, whatever the address, status or seconds.
        const QString words = dataModule->Translate(QString::fromUtf8(c.spanish)).remove(QRegularExpression("%\\d")).remove(u'.');
        for (const QString& word : words.split(QRegularExpression("[\\s():]+"), Qt::SkipEmptyParts))
            EXPECT_TRUE(said.contains(word)) << qPrintable(language) << ": " << word.toStdString() << " in " << said.toStdString();
        // Neither the window's size nor the two widgets' centres may change once the reason is
        // shown.
        EXPECT_EQ(window.size(), size) << said.toStdString();
        EXPECT_EQ(field("EditContrasena")->mapTo(&window, field("EditContrasena")->rect().center()), password)
            << said.toStdString();
        EXPECT_EQ(test->mapTo(&window, test->rect().center()), button) << said.toStdString();
    }
    // None of the four failures may write cfg.ini.
    EXPECT_FALSE(QFile::exists(dir.filePath("cfg.ini")));
}

// A server that takes the connection and never answers: while the test waits the window
// says what it is trying in place of the previous answer, paints and takes keys, and offers
// nothing but Cancel, which ends the wait and keeps the window and what was typed.
TEST_P(SyncSetupFailures, ATestOfASilentServerLeavesTheWindowWorkingAndCancelEndsIt) {
    // Only the silent server is needed here; the long timeout leaves Cancel as the only way out of
    // the wait.
    Start(QString::fromLatin1(GetParam()));
    QTemporaryDir dir;
    PythonServer silent(OddServerScript(dir), dir.path().toStdString(), {"silent"});
    ASSERT_GT(silent.port(), 0);
    IniFile settings;
    TFormSyncSetup window(nullptr, settings, dir.filePath("cfg.ini"), dir.filePath("sync"),
                          [this](const QString& text) { return dataModule->Translate(text); });
    main->TranslateForm(&window);
    window.SetTestTimeout(600);   // only Cancel can end this wait
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto field = [&](const char* name) { return window.findChild<QLineEdit*>(name); };
    const auto button = [&](const char* name) { return window.findChild<QPushButton*>(name); };
    QLabel* result = window.findChild<QLabel*>("LabelResultado");

    // A previous answer, naming another address.
    QTest::keyClicks(field("EditCalendario"), "http://127.0.0.1:1/otro/");
    QTest::mouseClick(button("ButtonProbar"), Qt::LeftButton);
    ASSERT_TRUE(result->text().contains("127.0.0.1:1")) << result->text().toStdString();

    const QString address = QStringLiteral("http://127.0.0.1:%1/ana/").arg(silent.port());
    field("EditCalendario")->clear();
    QTest::keyClicks(field("EditCalendario"), address);
    int paints = 0;
    QString shown, typed;
    bool probarOffered = true, aceptarOffered = true;
    // The single-shot timer plays a person. It fires 300 ms into the test of the silent server,
    // while the click at the bottom has not yet returned, which is only possible if the window
    // keeps handling events while it waits.
    QTimer person;
    person.setSingleShot(true);
    person.callOnTimeout([&] {
        // The label's text and whether Probar and Aceptar can be used are recorded in the middle
        // of the wait.
        shown = result->text();
        probarOffered = button("ButtonProbar")->isEnabled();
        aceptarOffered = button("ButtonAceptar")->isEnabled();
        // The counter counts paint events on the user field and returns false, so every event
        // still reaches the field.
        struct PaintCounter : QObject {
            int& count;
            explicit PaintCounter(int& c) : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) ++count;
                return false;
            }
        } counter(paints);
        // The filter is installed only while the keys are typed and during 200 ms of waiting. It
        // is removed before the lambda ends and the local counter goes away.
        field("EditUsuario")->installEventFilter(&counter);
        QTest::keyClicks(field("EditUsuario"), "ana");
        QTest::qWait(200);
        field("EditUsuario")->removeEventFilter(&counter);
        typed = field("EditUsuario")->text();
        // The Cancel click ends the wait, which lets the Probar click below return.
        QTest::mouseClick(button("ButtonCancelar"), Qt::LeftButton);
    });
    person.start(300);
    // This click returns only after Cancel has ended the test, so every expectation below sees the
    // window after the cancel.
    QTest::mouseClick(button("ButtonProbar"), Qt::LeftButton);

    // During the wait the label names the address being tried, in the chosen language, in place of
    // the answer about port 1.
    EXPECT_EQ(shown, dataModule->Translate("Probando la conexión con %1…").arg(address)) << "the previous answer is gone";
    EXPECT_FALSE(probarOffered);
    EXPECT_FALSE(aceptarOffered);
    EXPECT_EQ(typed, "ana") << "keys are taken while the server is asked";
    EXPECT_GT(paints, 0) << "the window paints while the server is asked";
    // After Cancel, the label says that the test was cancelled. The window stays open, Probar can
    // be used again and the typed user is kept.
    EXPECT_EQ(result->text(), dataModule->Translate("La prueba de conexión se ha cancelado."));
    EXPECT_TRUE(window.isVisible()) << "Cancel ends the test, not the window";
    EXPECT_TRUE(button("ButtonProbar")->isEnabled());
    EXPECT_EQ(field("EditUsuario")->text(), "ana");
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" / ").toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("cfg.ini")));
}

// Both parameterised tests run twice, once in German and once in Spanish.
INSTANTIATE_TEST_SUITE_P(Languages, SyncSetupFailures, ::testing::Values("Deutsch", "Español"));

// The server's password changed: the run fails, its message offers the set-up, which opens
// with what cfg.ini holds; the new password typed there is tested and kept, the rest of
// [Sync] with it, and the next run goes through. The configuration window opens the set-up
// again with the new password in it.
class SyncSetupReopened : public ::testing::Test, protected AgendaInstallation {
protected:
    // `steps` act in the set-up window once it is the modal window; true when it came.
    static std::unique_ptr<QTimer> Person(bool& ran, const std::function<void(TFormSyncSetup&)>& steps) {
        // The timer checks every 5 ms for a set-up window that has become the active modal widget.
        // It is not single-shot, so `ran` makes the steps happen only once. `ran` is captured by
        // reference and must outlive the returned timer.
        auto person = std::make_unique<QTimer>();
        person->callOnTimeout([&ran, steps] {
            auto* window = qobject_cast<TFormSyncSetup*>(QApplication::activeModalWidget());
            if (!window || ran) return;
            ran = true;
            steps(*window);
            // If the steps left the window open, it is rejected so that the modal call that showed
            // it can return.
            if (window->isVisible()) window->reject();
        });
        // The returned pointer keeps the timer running until the caller lets it go.
        person->start(5);
        return person;
    }
};

// The server now accepts only "neu", while the installation starts with "alt", so the first run is
// refused with 401.
TEST_F(SyncSetupReopened, AChangedPasswordIsTypedInTheSetUpOpenedFromTheFailureTestedAndKept) {
    RadicaleServer server("ana:neu\n");
    ASSERT_TRUE(server.start()) << "radicale did not answer";
    const QString calendar = server.url("/ana/").toString();
    // Timeout=20 is a key that the set-up does not show, so the check further on can tell that
    // saving keeps it.
    StartWith({"[Sync]", "Backend=dav", "CalendarUrl=" + calendar, "User=ana", "Password=alt", "Timeout=20"}, "Deutsch");
    QString question;
    QStringList said;
    // Every message text is recorded. The yes/no question is kept aside and answered Yes, which
    // opens the set-up; any other message is answered Ok.
    const MessageDlgResponder previous = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        said << request.text;
        if (request.buttons == MsgButtons::YesNo) question = request.text;
        return request.buttons == MsgButtons::YesNo ? int(mrYes) : int(mrOk);
    });
    QStringList shown;
    bool ran = false;
    {
        const auto person = Person(ran, [&](TFormSyncSetup& window) {
            // The three fields are recorded as the window opens, before anything is typed.
            for (const char* name : {"EditCalendario", "EditUsuario", "EditContrasena"})
                shown << window.findChild<QLineEdit*>(name)->text();
            QLineEdit* password = window.findChild<QLineEdit*>("EditContrasena");
            QTest::mouseClick(password, Qt::LeftButton);
            // Selecting everything makes "neu" replace "alt" rather than being added after it.
            password->selectAll();
            QTest::keyClicks(password, "neu");
            QTest::mouseClick(window.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
            // The window must have closed after Aceptar, meaning "neu" was tested and accepted; if
            // not, the label's text is printed.
            EXPECT_FALSE(window.isVisible()) << window.findChild<QLabel*>("LabelResultado")->text().toStdString();
        });
        // Running the sync opens the failure's question and then the set-up, both modally, so they
        // are handled by the responder and the person timer.
        main->Action("ActionSincronizarBrimconO")->trigger();
    }
    EXPECT_TRUE(ran) << "the failure's message opens the set-up";
    // The question carries the status in parentheses, "(401)", and ends with the translated hint.
    EXPECT_TRUE(question.contains("(401)")) << question.toStdString();
    EXPECT_TRUE(question.endsWith(dataModule->Translate(
        "¿Desea revisar la configuración de la sincronización (dirección, usuario y contraseña)? También se abre desde "
        "Configuración..., pestaña Sistema, «Sincronización...».")))
        << question.toStdString();
    EXPECT_EQ(shown, QStringList({calendar, "ana", "alt"})) << "the set-up opens with what is kept";
    IniFile saved;
    // The saved file holds the new password, the same calendar address and the key the window does
    // not show.
    ASSERT_TRUE(saved.loadFromFile(folder.startFile("cfg.ini")));
    EXPECT_EQ(saved.readString("Sync", "Password"), "neu");
    EXPECT_EQ(saved.readString("Sync", "CalendarUrl"), calendar);
    EXPECT_EQ(saved.readInteger("Sync", "Timeout"), 20) << "what the set-up does not show stays";

    // The second run must give just one message, a German success text, which shows that the kept
    // password works.
    said.clear();
    main->Action("ActionSincronizarBrimconO")->trigger();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith("Import aus dem anderen Kalender beendet.")) << said[0].toStdString();

    // From the configuration window: its "Sistema" page, then the button.
    ran = false;
    shown.clear();
    bool configured = false;
    // These steps only read the password; the person then rejects the window, which is still open.
    const auto person = Person(ran, [&](TFormSyncSetup& window) {
        shown << window.findChild<QLineEdit*>("EditContrasena")->text();
    });
    QTimer configuration;
    // A second timer waits for the configuration window to become modal. It clicks the third tab,
    // checks the translated sync button and clicks it, which opens the set-up where the person
    // acts. It then cancels the configuration window.
    configuration.callOnTimeout([&] {
        auto* window = qobject_cast<TFormConfiguracion*>(QApplication::activeModalWidget());
        if (!window || configured) return;
        configured = true;
        QTabBar* pages = window->PageControl->findChild<QTabBar*>();
        QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(2).center());
        QPushButton* sync = window->findChild<QPushButton*>("ButtonSincronizacion");
        ASSERT_NE(sync, nullptr);
        EXPECT_TRUE(sync->isVisible());
        EXPECT_EQ(sync->text(), "Synchronisierung...");
        QTest::mouseClick(sync, Qt::LeftButton);
        window->ButtonCancelar->click();
    });
    configuration.start(5);
    // This command opens the configuration window; both timers act while it is modal.
    main->Action("ActionEmpresas")->trigger();
    // The responder is put back only after the last modal window has closed.
    SetMessageDlgResponder(previous);
    EXPECT_TRUE(configured);
    EXPECT_TRUE(ran);
    // The set-up opened from the configuration shows exactly the saved "neu".
    EXPECT_EQ(shown, QStringList({"neu"}));
}

}  // namespace
