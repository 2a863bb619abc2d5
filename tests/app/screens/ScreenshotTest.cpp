// Screenshots taken from the X server's own screen, for a person to check by eye: the
// maximised main window on each ribbon tab, a list window and its print preview, in
// Spanish with the "Azul" skin and in English with "Oscuro". No window manager runs, so
// the windows fill the screen by themselves or not at all.
#include "app/shell/BuiltInstallation.h"
#include "peers/PlandoraOnMariaDb.h"
#include "records/UnitBrimdxfmPreviewWdxBar.h"
#include "platform/shell/BusyIndicator.h"
#include "platform/shell/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct Look { const char* language; const char* skin; const char* name; const char* firstTab; };
constexpr Look kLooks[] = {
    {"Español", "Azul", "es-azul", "Inicio"},
    {"English", "Oscuro", "en-oscuro", "Home"},
};

class Screenshots {
public:
    explicit Screenshots(const char* look) : look_(QString::fromLatin1(look)) {
        EXPECT_TRUE(QDir().mkpath(folder_));
    }

    // Saves the whole screen as <view>-<look>[-x<scale>].png and returns it.
    QImage Take(const char* view) {
        // A real event loop: the program goes idle (the busy state lets the window area
        // draw again) and the X server draws what the program painted.
        QEventLoop wait;
        QTimer::singleShot(300, &wait, &QEventLoop::quit);
        wait.exec();
        QScreen* display = QGuiApplication::primaryScreen();
        const QImage shot = display->grabWindow(0).toImage();
        EXPECT_EQ(shot.size(), display->geometry().size() * display->devicePixelRatio());
        const qreal scale = display->devicePixelRatio();
        QString file = folder_ + u'/' + QString::fromLatin1(view) + u'-' + look_;
        if (scale > 1) file += QStringLiteral("-x%1").arg(scale);
        file += QStringLiteral(".png");
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
        std::printf("screenshot: %s\n", qPrintable(file));
        return shot;
    }

private:
    QString look_;
    QString folder_ = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
};

// Without a window manager a window that asks to be maximised gets the whole screen only
// if the program gives it.
void ExpectFillsTheScreen(QWidget& window) {
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized) << window.objectName().toStdString();
    EXPECT_EQ(window.frameGeometry(), window.screen()->availableGeometry()) << window.objectName().toStdString();
}

TEST(Screenshots, MainWindowOnEachTabAListWindowAndItsPreviewInTwoLooks) {
    for (const Look& look : kLooks) {
        BuiltInstallation installation;
        for (const char* skin : {"Azul", "Oscuro"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(PLANDORA_SOURCE_DIR "/app/skins/") + skin + ".qss",
                                    installation.folder.dataFile(QString::fromLatin1(skin) + ".qss")));
        installation.folder.setConfiguration("Apariencia", QString::fromLatin1(look.skin));
        installation.Start(QString::fromUtf8(look.language));
        TFormMain& main = *installation.main;
        ASSERT_EQ(main.SkinName, QString::fromLatin1(look.skin));
        EXPECT_EQ(installation.dataModule->Translate("Inicio"), QString::fromUtf8(look.firstTab));
        Screenshots shots(look.name);

        main.SetBusy(true);   // the busy animation shows in the first picture
        Ribbon& ribbon = *main.RibbonMain();
        for (size_t tab = 0; tab < ribbon.Tabs().size(); ++tab) {
            ribbon.SetActiveTab(ribbon.Tabs()[tab]);
            const QImage shot = shots.Take(qPrintable(QStringLiteral("main-tab%1").arg(tab + 1)));
            ExpectFillsTheScreen(main);
            // The ribbon is drawn: its band holds text and pictures, not one flat colour.
            const int band = int(main.menuWidget()->height() * shot.devicePixelRatio());
            QSet<QRgb> colours;
            for (int y = 0; y < band; y += 2)
                for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
            EXPECT_GT(colours.size(), 50) << "tab " << tab + 1;
        }
        main.SetBusy(false);
        ribbon.SetActiveTab(ribbon.Tabs().front());

        main.Action("ActionListPaises")->trigger();
        ASSERT_NE(main.MdiArea()->activeSubWindow(), nullptr);
        QWidget* list = main.MdiArea()->activeSubWindow()->widget();
        shots.Take("list");

        // The list's print command opens the preview modally: it is photographed and
        // closed from inside its own event loop.
        bool previewShown = false;
        QTimer::singleShot(0, [&] {
            QWidget* preview = QApplication::activeModalWidget();
            ASSERT_TRUE(preview && preview->inherits("TBrimdxfmPreviewWdxBar"));
            shots.Take("preview");
            ExpectFillsTheScreen(*preview);
            previewShown = true;
            preview->close();
        });
        QAction* print = list->findChild<QAction*>("ActionDxImprimir");
        ASSERT_TRUE(print && print->isEnabled());
        print->trigger();
        EXPECT_TRUE(previewShown);
        main.ActionCerrarVentanasExecute();
    }
}

// A server installation: the database on MariaDB, no DB.mdb in the data folder.
TEST(Screenshots, MainWindowOnAMariaDbServer) {
    MariaDbServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    QString error;
    ASSERT_TRUE(CreatePlandoraDatabase(server, "plandora", error)) << error.toStdString();
    StartFolder folder;
    for (const char* file : {"Version.mdb", "idioma.mdb"}) {
        QFile::remove(folder.dataFile(file));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PLANDORA_DB_DIR "/") + file, folder.dataFile(file)));
    }
    ASSERT_TRUE(QFile::remove(folder.dataFile("DB.mdb")));
    ASSERT_TRUE(QFile::copy(PLANDORA_SOURCE_DIR "/app/skins/Azul.qss", folder.dataFile("Azul.qss")));
    folder.writeSettings({"[Server]", "Type=MYSQL", "ConnectionString=" + server.connectionString("plandora"),
                          QString::fromUtf8("Idiom=Español"), "Look=Azul"});
    {
        TDataModuleMain dataModule;
        MainWindowEnvironment environment;
        environment.startFolder = folder.start();
        TFormMain main(dataModule, environment);
        ASSERT_FALSE(main.TerminateRequested());
        main.TranslateForm(&main);
        main.setEnabled(true);
        main.show();
        main.Action("ActionListPaises")->trigger();
        Screenshots("es-azul").Take("main-mariadb");
        ExpectFillsTheScreen(main);
        main.ActionCerrarVentanasExecute();
    }
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    QStringList shown;
    for (const auto& message : folder.messages) shown << message.text;
    EXPECT_EQ(shown, QStringList());
}

}  // namespace
