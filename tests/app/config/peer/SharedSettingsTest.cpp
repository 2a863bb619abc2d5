// The one settings row on a MariaDB server that several installations share: a new
// installation's first start and the configuration window take it as it is on the server.
// The mariadb client is the colleague's installation and tells what the server holds.
#include "app/config/ConfigurationCommand.h"
#include "peers/PlandoraOnMariaDb.h"
#include "platform/editors/DataEditors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SharedSettings : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        QString error;
        ASSERT_TRUE(CreatePlandoraDatabase(server, "plandora", error)) << error.toStdString();
    }
    void TearDown() override { main.reset(); }
    void Execute(const QString& sql) {
        const ProgramResult done = server.client("plandora", sql);
        ASSERT_EQ(done.exitCode, 0) << sql.toStdString() << ": " << done.err.toStdString();
    }
    QString Peek(const QString& sql) { return server.client("plandora", sql).out.trimmed(); }
    // A new installation: its cfg.ini names the server and its own language and look, and no
    // data folder yet, so the start folder becomes it.
    void NewInstallation(const QString& idiom, const QString& look) {
        folder.writeSettings({"[Server]", "Type=MYSQL", "ConnectionString=" + server.connectionString("plandora"),
                              "Idiom=" + idiom, "Look=" + look});
        QFile::copy(folder.dataFile("idioma.mdb"), folder.startFile("idioma.mdb"));
        for (const auto& [skin, colour] : {std::pair{"Claro", "#eeeeee"}, std::pair{"Oscuro", "#111111"}}) {
            QFile sheet(folder.startFile(QString::fromLatin1(skin) + ".qss"));
            ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
            sheet.write(QByteArray("QMdiArea { background: ") + colour + "; }");
        }
    }
    // Opens the box's list with a click, types the first letters of `text` there and takes
    // it with Enter.
    static void PickFromList(QComboBox* box, const QString& text) {
        // A window manager gives the keyboard to the configuration window as it shows; the
        // offscreen platform leaves that to whoever shows it.
        QApplication::setActiveWindow(box->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(box->window()));
        QTest::mouseClick(box, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }));
        QWidget* list = QApplication::activePopupWidget();
        ASSERT_NE(list, nullptr);
        QWidget* keys = list->focusWidget() ? list->focusWidget() : list;
        for (const QChar letter : text.left(3)) QTest::keyClicks(keys, QString(letter));
        QTest::keyClick(keys, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !box->view()->isVisible(); }));
        EXPECT_EQ(box->currentText(), text);
    }

    MariaDbServer server;
};

// A colleague chose English and the dark skin. A new installation whose cfg.ini says Spanish
// and the light skin starts for the first time: the row keeps the colleague's choice and the
// new installation takes it. Later the colleague switches to Spanish while this installation
// runs: its configuration window shows Spanish, and English picked there (what this
// installation read at its start) is stored.
TEST_F(SharedSettings, AFirstStartTakesTheRowAsItFindsItAndTheWindowShowsItAsItIsNow) {
    Execute("UPDATE CONFIGURACION SET Idioma = 'English', Apariencia = 'Oscuro', SMTPNativo = 1");
    NewInstallation(QString::fromUtf8("Español"), "Claro");
    Start("English");
    ASSERT_TRUE(main->Connected());
    EXPECT_TRUE(main->FirstRun);
    EXPECT_EQ(Peek("SELECT CONCAT(Idioma, '|', Apariencia) FROM CONFIGURACION"), "English|Oscuro");
    EXPECT_EQ(main->LanguageName, "English");
    EXPECT_TRUE(qApp->styleSheet().contains("#111111")) << qApp->styleSheet().toStdString();

    Execute(QString::fromUtf8("UPDATE CONFIGURACION SET Idioma = 'Español', Nombre = 'Talleres Norte'"));
    QString languageShown, nameShown;
    RunConfiguration(*main, [&](TFormConfiguracion& w) {
        nameShown = w.findChild<DbTextEdit*>("Nombre")->Line()->text();
        w.PageControl->setCurrentIndex(2);
        QComboBox* language = w.cxDBComboBoxIdioma->ComboBox();
        languageShown = language->currentText();
        PickFromList(language, "English");
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
    });
    EXPECT_EQ(nameShown, "Talleres Norte");
    EXPECT_EQ(languageShown, QString::fromUtf8("Español"));
    EXPECT_EQ(Messages(), QStringList());
    EXPECT_EQ(Peek("SELECT CONCAT(Idioma, '|', Apariencia, '|', Nombre) FROM CONFIGURACION"),
              "English|Oscuro|Talleres Norte");
}

}  // namespace
