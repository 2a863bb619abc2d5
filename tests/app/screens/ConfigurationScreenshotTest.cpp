// Screenshots of every tab of the configuration window, in the Spanish and the English
// interface, taken from the X server's own screen.
#include "app/shell/BuiltInstallation.h"
#include "config/UnitFormEmpresas.h"
#include "platform/data/Dataset.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each entry pairs an interface language with the suffix of its file names and the caption the
// first tab must show in it, so a window left untranslated fails before its tabs are shot.
struct ConfigurationScreen { const char* language; const char* suffix; const char* firstTab; };
constexpr ConfigurationScreen kConfigurationScreens[] = {
    {"Español", "es", "Datos generales"},
    {"English", "en", "General data"},
};
// Tab i of PageControl is saved under kTabFiles[i], so this list follows the tabs' order and gives
// one name per tab the window has.
constexpr const char* kTabFiles[] = {"datos", "email", "sistema", "seguridad", "apariencia", "campos"};

TEST(ConfigurationScreenshot, EveryTabInSpanishAndEnglish) {
    const QString folder = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& screen : kConfigurationScreens) {
        BuiltInstallation installation;
        installation.folder.setConfiguration("Nombre", "Ferretería Ruiz");
        installation.folder.setConfiguration("EmailAsunto", "Presupuesto");
        installation.Start(QString::fromUtf8(screen.language));
        // The configuration query is put in edit mode before the window opens; once every tab is
        // shot, cancel() ends that edit.
        installation.main->QueryConfiguracion().edit();
        TFormConfiguracion window(installation.main.get());
        window.setModal(false);
        window.move(40, 40);
        window.show();
        // grabWindow reads what the server shows, so nothing can be shot before the window is
        // mapped and exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.PageControl->tabText(0), QString::fromUtf8(screen.firstTab));
        for (int tab = 0; tab < window.PageControl->count(); ++tab) {
            window.PageControl->setCurrentIndex(tab);
            // 200 ms lets the newly current page lay out and repaint before its pixels are read
            // from the screen.
            QTest::qWait(200);
            // frameGeometry takes in the frame the window manager draws. Grabbing window 0 (the
            // root) cropped to it gives the window as seen on the screen.
            const QRect area = window.frameGeometry();
            const QImage shot = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                    .toImage();
            ASSERT_FALSE(shot.isNull());
            // For example, tab 1 in English is saved as configuration-email-en.png.
            const QString file = folder + QStringLiteral("/configuration-%1-%2.png")
                                              .arg(QString::fromLatin1(kTabFiles[tab]), QString::fromLatin1(screen.suffix));
            ASSERT_TRUE(shot.save(file)) << file.toStdString();
            std::printf("screenshot: %s\n", qPrintable(file));
        }
        window.reject();
        installation.main->QueryConfiguracion().cancel();
    }
}

}  // namespace
