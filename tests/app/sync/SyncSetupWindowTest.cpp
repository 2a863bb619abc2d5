// The set-up window against a Radicale server of the test's own: typed addresses and
// credentials are tried before anything is written, a missing or wrong address and a wrong
// password are said with their reason and keep the window open, and a working server lands
// in [Sync].
#include "app/platform/pim/peer/RadicaleServer.h"
#include "platform/data/IniFile.h"
#include "shell/MessageDlg.h"
#include "sync/UnitFormSyncSetup.h"

#include "app/QtPrinters.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

QString Spanish(const QString& text) { return text; }

TEST(SyncSetupWindow, TriesTheServerWithWhatWasTypedAndWritesItOnlyWhenItAnswers) {
    RadicaleServer server("ana:secreta\n");
    ASSERT_TRUE(server.start()) << "radicale did not answer";
    QTemporaryDir start;
    const QString cfg = start.filePath("cfg.ini");
    IniFile settings;
    settings.writeString("Directory", "Path", start.path());
    TFormSyncSetup window(nullptr, settings, cfg, start.filePath("sync"), Spanish);
    window.show();
    const auto field = [&](const char* name) { return window.findChild<QLineEdit*>(name); };
    const auto click = [&](const char* name) { QTest::mouseClick(window.findChild<QPushButton*>(name), Qt::LeftButton); };
    QLabel* result = window.findChild<QLabel*>("LabelResultado");

    // What is wrong with the address is said before any server is asked.
    click("ButtonProbar");
    EXPECT_EQ(result->text(), "No se pudo conectar:\nEscriba la dirección del calendario.");
    QTest::keyClicks(field("EditCalendario"), "ftp://127.0.0.1/ana/");
    click("ButtonProbar");
    EXPECT_EQ(result->text(), "No se pudo conectar:\nftp://127.0.0.1/ana/ no es una dirección http ni https.");
    field("EditCalendario")->clear();

    QTest::keyClicks(field("EditCalendario"), server.url("/ana/").toString());
    QTest::keyClicks(field("EditUsuario"), "ana");
    QTest::keyClicks(field("EditContrasena"), "mala");
    click("ButtonProbar");
    EXPECT_TRUE(result->text().startsWith("No se pudo conectar:\n")) << result->text().toStdString();
    EXPECT_TRUE(result->text().contains("401")) << result->text().toStdString();
    click("ButtonAceptar");
    EXPECT_TRUE(window.isVisible()) << "a store that does not answer is not kept";
    EXPECT_FALSE(QFile::exists(cfg));

    field("EditContrasena")->clear();
    QTest::keyClicks(field("EditContrasena"), "secreta");
    click("ButtonProbar");
    EXPECT_EQ(result->text(), "La conexión funciona.");
    click("ButtonAceptar");
    EXPECT_FALSE(window.isVisible());
    IniFile saved;
    ASSERT_TRUE(saved.loadFromFile(cfg));
    EXPECT_EQ(saved.readString("Sync", "Backend"), "dav");
    EXPECT_EQ(saved.readString("Sync", "CalendarUrl"), server.url("/ana/").toString());
    EXPECT_EQ(saved.readString("Sync", "User"), "ana");
    EXPECT_EQ(saved.readString("Sync", "Password"), "secreta");
    EXPECT_EQ(saved.readString("Directory", "Path"), start.path()) << "the rest of cfg.ini stays";
    EXPECT_EQ(QFile::permissions(cfg) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// Esc, "Cancelar" and the close box ask before what was typed is dropped: Yes is "Aceptar"
// (the folder is made and [Sync] written), No closes with nothing written, Cancel keeps the
// window with the entries; a window left as it was closes without a question.
TEST(SyncSetupWindow, ClosingWithTypedSettingsAsksFirst) {
    using Close = std::function<void(TFormSyncSetup&)>;
    const std::pair<const char*, Close> ways[] = {
        {"Esc", [](TFormSyncSetup& w) { QTest::keyClick(w.findChild<QLineEdit*>("EditCarpeta"), Qt::Key_Escape); }},
        {"Cancelar", [](TFormSyncSetup& w) { QTest::mouseClick(w.findChild<QPushButton*>("ButtonCancelar"), Qt::LeftButton); }},
        {"close box", [](TFormSyncSetup& w) { w.close(); }},
    };
    for (const auto& [way, close] : ways)
        for (const int answer : {0, int(mrYes), int(mrNo), int(mrCancel)}) {
            const std::string trace = std::string(way) + " " + std::to_string(answer);
            QTemporaryDir start;
            const QString cfg = start.filePath("cfg.ini");
            IniFile settings;
            TFormSyncSetup window(nullptr, settings, cfg, start.filePath("sync"), Spanish);
            window.show();
            int asked = 0;
            const MessageDlgResponder previous = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
                EXPECT_EQ(request.text, "¿Desea guardar los cambios?") << trace;
                ++asked;
                return answer;
            });
            if (answer) {
                auto* folder = window.findChild<QRadioButton*>("RadioCarpeta");
                QTest::mouseClick(folder, Qt::LeftButton, {}, QPoint(6, folder->height() / 2));
                QLineEdit* typed = window.findChild<QLineEdit*>("EditCarpeta");
                typed->clear();
                QTest::keyClicks(typed, start.filePath("mia"));
            }
            close(window);
            SetMessageDlgResponder(previous);
            EXPECT_EQ(asked, answer ? 1 : 0) << trace;
            EXPECT_EQ(window.isVisible(), answer == mrCancel) << trace;
            EXPECT_EQ(QFile::exists(cfg), answer == mrYes) << trace;
            if (answer == mrYes) {
                IniFile saved;
                ASSERT_TRUE(saved.loadFromFile(cfg)) << trace;
                EXPECT_EQ(saved.readString("Sync", "Folder"), start.filePath("mia")) << trace;
            }
        }
}

}  // namespace
