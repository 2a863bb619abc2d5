// The set-up window against a Radicale server of the test's own: typed addresses and
// credentials are tried before anything is written, a missing or wrong address and a wrong
// password are said with their reason and keep the window open, and a working server lands
// in [Sync].
#include "app/platform/pim/peer/RadicaleServer.h"
#include "platform/data/IniFile.h"
#include "sync/UnitFormSyncSetup.h"

#include "app/QtPrinters.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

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

}  // namespace
