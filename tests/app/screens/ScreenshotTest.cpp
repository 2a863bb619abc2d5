// Screenshots of the maximised main window with its ribbon and the busy animation, in the
// Spanish and the English interface, taken from the X server's own screen.
#include "../shell/BuiltInstallation.h"
#include "platform/shell/BusyIndicator.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct ScreenCase { const char* language; const char* file; const char* firstTab; };
constexpr ScreenCase kScreens[] = {
    {"Español", "main-window-es.png", "Inicio"},
    {"English", "main-window-en.png", "Home"},
};

TEST(MainWindowScreenshot, RibbonAndBusyAnimationInSpanishAndEnglish) {
    const QString folder = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& screen : kScreens) {
        BuiltInstallation installation;
        installation.Start(QString::fromUtf8(screen.language));
        TFormMain& main = *installation.main;
        QScreen* display = QGuiApplication::primaryScreen();
        // Without a window manager nobody honours the maximised state: size the window
        // as one would.
        if (main.geometry() != display->availableGeometry())
            main.setGeometry(display->availableGeometry());
        main.SetBusy(true);
        QTest::qWait(400);   // a few frames of the animation, and the X server draws
        auto* animation = main.findChild<BusyAnimation*>("Animate1");
        ASSERT_TRUE(animation && animation->isVisible());
        EXPECT_TRUE(main.windowState() & Qt::WindowMaximized);

        const QImage shot = display->grabWindow(0).toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), display->geometry().size() * display->devicePixelRatio());
        const QString file = folder + u'/' + QString::fromLatin1(screen.file);
        ASSERT_TRUE(shot.save(file)) << file.toStdString();
        std::printf("screenshot: %s\n", qPrintable(file));
        // The ribbon is drawn: its band holds text and icons, not one flat colour.
        const int band = main.menuWidget()->height();
        EXPECT_GT(band, 60);
        QSet<QRgb> colours;
        for (int y = 0; y < band; y += 2)
            for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 50);
        EXPECT_EQ(installation.dataModule->Translate("Inicio"), QString::fromUtf8(screen.firstTab));
    }
}

}  // namespace
