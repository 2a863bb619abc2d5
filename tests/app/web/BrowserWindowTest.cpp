// The browser window with the real engine, driven by clicks and typing, against pages that
// Python's http.server serves on 127.0.0.1 (its log shows what reached it).
#include "shell/FileDialogs.h"
#include "app/screens/XvfbServer.h"
#include "shell/MakerSite.h"
#include "web/UnitFormBrimIEMain.h"
#include "platform/shell/ApplicationEvents.h"
#include "platform/shell/CommandIcons.h"
#include "web/BrowserWindows.h"
#include "app/shell/BuiltInstallation.h"
#include "peers/ServerPort.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Every page declares UTF-8: the server names no charset.
const std::pair<const char*, const char*> kPages[] = {
    {"a.html", "<title>Año nuevo</title><a id='next' href='b.html' style='display:block;height:60px'>b</a>"
               "<iframe src='frame.html'></iframe> <a id='blank' href='b.html' target='_blank'>nueva</a>"
               " <a id='file' href='data.bin'>bajar</a>"},
    {"b.html", "<title>Página B</title>B"},
    {"frame.html", "<title>Marco</title>dentro"},
    {"home.html", "<title>Inicio de prueba</title>casa"},
    {"long.html", "<title>Catálogo de repuestos y accesorios de la temporada de invierno</title>"
                  "<h1>Catálogo</h1>"},
};

// The bytes are fixed and the same on every call: byte i is i·7 mod 256, so byte 37 is 259 mod 256
// = 3. The same function writes the served file and checks the downloaded copy.
QByteArray DownloadBytes() {
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i) bytes.append(char(i * 7 % 256));
    return bytes;
}

// The wait handles events and gives up after 30 s; the result says whether the condition came true
// in time.
bool WaitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }

class BrowserWindow : public ::testing::Test {
protected:
    // One server and one folder serve the whole suite. The pages and the download file are written
    // first, then the Python script is started on that folder.
    static void SetUpTestSuite() {
        qApp->installEventFilter(new ApplicationEvents({}, qApp));
        SetIconTheme(kIconTheme);
        folder_ = new QTemporaryDir;
        for (const auto& [name, body] : kPages) {
            QFile page(folder_->filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(page.open(QIODevice::WriteOnly));
            page.write(QByteArray("<!DOCTYPE html><html><head><meta charset='utf-8'>") + body +
                       "</html>");
        }
        QFile data(folder_->filePath(QStringLiteral("data.bin")));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(DownloadBytes());
        data.close();
        // The server's first line of output is its port. toInt gives 0 for anything else, which
        // the ASSERT then rejects.
        server_ = new QProcess;
        server_->start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(BROWSER_SERVER_SCRIPT), folder_->path()});
        ASSERT_TRUE(server_->waitForStarted());
        ASSERT_TRUE(server_->waitForReadyRead(10000));
        port_ = server_->readLine().trimmed().toInt();
        ASSERT_GT(port_, 0);
    }
    // The server is killed and waited for before its folder, and every file in it, is removed.
    static void TearDownTestSuite() {
        server_->kill();
        server_->waitForFinished();
        delete server_;
        delete folder_;
    }

    void SetUp() override {
        // Each test gets its own profile, so no cookies or cache carry over from one test to the
        // next.
        profile_ = new QWebEngineProfile;   // off the record: nothing shared between tests
        window_ = new TFormBrimIEMain({profile_, {}});
        // Home is set to a page on the local server, and the home button test expects exactly this
        // page.
        window_->Home = Url("home.html");
        window_->setGeometry(0, 0, 1000, 700);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data(), kWindowTimeoutMs));
        // The window must be active before keys and clicks go to it.
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.data(), kWindowTimeoutMs));
    }
    void TearDown() override {
        // The window goes before the profile that its pages use. If a test has already closed the
        // window and it is gone, the QPointer is null and the delete does nothing.
        delete window_.data();
        delete profile_;
    }

    static QUrl Url(const char* path) {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(QLatin1String(path)));
    }
    // The server's stderr is collected into the suite-wide log_, because reading empties the pipe.
    // The count is of "GET /" plus the path followed by a newline, for example "GET /a.html\n".
    static int Requests(const char* path) {
        log_ += QString::fromUtf8(server_->readAllStandardError());
        return log_.count(QStringLiteral("GET /") + QLatin1String(path) + u'\n');
    }

    QTabWidget* Pages() const { return window_->PageControl(); }
    QWebEngineView* View() const { return window_->ActivePage()->WebBrowser(); }
    QString Caption() const { return window_->windowTitle(); }
    QString Status() const { return window_->StatusPanel(0)->text(); }
    bool Enabled(const char* button) const { return window_->Button(button)->isEnabled(); }
    // This is null when the tab has no close button, which the first test uses to check which tabs
    // may be closed.
    QWidget* CloseButton(int index) const {
        return Pages()->tabBar()->tabButton(index, QTabBar::RightSide);
    }

    // A click into the address line, select all and the typed address replace whatever was there;
    // Return submits the address.
    void Type(const QString& address) {
        QLineEdit* edit = window_->AddressCombo()->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, address);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Types the address into the combo and waits for the page; the engine's verdict.
    bool Load(const QString& address) {
        // The spy is made before typing so that even a fast load's signal is caught. The result is
        // false both on a timeout and when the engine reports a failed load.
        QSignalSpy finished(View(), &QWebEngineView::loadFinished);
        Type(address);
        EXPECT_TRUE(WaitUntil([&] { return !finished.isEmpty(); })) << address.toStdString();
        return !finished.isEmpty() && finished.last().at(0).toBool();
    }
    void Click(const char* button) {
        // The toolbar's widget for the action is clicked, as a person would, rather than
        // triggering the action directly.
        auto* bar = window_->findChild<QToolBar*>(QStringLiteral("dxBarDireccion"));
        QTest::mouseClick(bar->widgetForAction(window_->Button(button)), Qt::LeftButton);
    }
    // Back and forward may bring a page back from the engine's cache, without a new load.
    bool ClickAndWaitFor(const char* button, const QUrl& url) {
        Click(button);
        return WaitUntil([&] { return View()->url() == url; });
    }
    bool ClickAndWait(const char* button) {
        // The spy is made before the click so a fast load can't be missed.
        QSignalSpy finished(View(), &QWebEngineView::loadFinished);
        Click(button);
        return WaitUntil([&] { return !finished.isEmpty(); });
    }
    void ClickTab(int index) {
        QTabBar* tabs = Pages()->tabBar();
        // The tab is clicked at the centre of its rectangle in the tab bar.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    // The script runs asynchronously and its result is not waited for; the tests wait for what it
    // causes instead.
    void RunScript(const char* script) { View()->page()->runJavaScript(QString::fromLatin1(script)); }

    static inline QTemporaryDir* folder_ = nullptr;
    static inline QProcess* server_ = nullptr;
    static inline int port_ = 0;
    static inline QString log_;
    QWebEngineProfile* profile_ = nullptr;
    // A QPointer becomes null once the window has deleted itself, which the closing checks rely
    // on.
    QPointer<TFormBrimIEMain> window_;
};

TEST_F(BrowserWindow, NewTabsOpenBeforeTheNewTabButtonAndTheLastPageStays) {
    ASSERT_EQ(Pages()->count(), 2);
    EXPECT_EQ(Pages()->widget(1)->objectName(), "BrimTabNew");
    EXPECT_TRUE(Pages()->tabText(1).isEmpty());
    EXPECT_FALSE(Pages()->tabIcon(1).isNull());
    // A blank page's tab text is what FitTitle gives for an empty title.
    EXPECT_EQ(Pages()->tabText(0), window_->FitTitle(QString(), true));
    EXPECT_TRUE(Pages()->tabText(0).startsWith(QString::fromUtf8("Página en blanco ")));
    EXPECT_EQ(Caption(), QString::fromUtf8("Página en blanco - BrimExplorer"));
    EXPECT_EQ(Status(), "Listo");
    EXPECT_TRUE(window_->ProgressBar()->isHidden());
    EXPECT_FALSE(Enabled("dxBackBtn"));
    EXPECT_FALSE(Enabled("dxForwardBtn"));
    EXPECT_TRUE(View()->url().isEmpty());   // a new page loads nothing
    ASSERT_EQ(window_->AddressCombo()->count(), 1);
    EXPECT_EQ(window_->AddressCombo()->itemText(0), MakerPage().toString());
    EXPECT_TRUE(window_->AddressCombo()->currentText().isEmpty());

    ASSERT_TRUE(CloseButton(0));
    EXPECT_FALSE(CloseButton(1));
    // Clicking the close button of the only page leaves both tabs in place.
    QTest::mouseClick(CloseButton(0), Qt::LeftButton);
    EXPECT_EQ(Pages()->count(), 2);   // the only page stays

    // Each click on the new-tab tab adds a page before it. The first click gives page, page,
    // new-tab; the second click, now on index 2, gives four tabs with the new page current at 2.
    ClickTab(1);
    ClickTab(2);
    ASSERT_EQ(Pages()->count(), 4);
    EXPECT_EQ(Pages()->currentIndex(), 2);
    EXPECT_TRUE(window_->Page(2));
    EXPECT_EQ(Pages()->widget(3)->objectName(), "BrimTabNew");
    // After that, only the current page has a close button; the new-tab tab never has one.
    EXPECT_FALSE(CloseButton(0) || CloseButton(1) || CloseButton(3));
    // The closed page's view is destroyed after the click returns, so it is polled through a
    // QPointer.
    QPointer<QWebEngineView> closed = View();
    QTest::mouseClick(CloseButton(2), Qt::LeftButton);
    EXPECT_EQ(Pages()->count(), 3);
    EXPECT_EQ(Pages()->currentIndex(), 1);
    EXPECT_TRUE(CloseButton(1));
    EXPECT_TRUE(WaitUntil([&] { return closed.isNull(); }));
}

TEST_F(BrowserWindow, AnAddressTypedWithEnterLoadsAndTitlesTabAndCaption) {
    QSignalSpy finished(View(), &QWebEngineView::loadFinished);
    Type(Url("a.html").toString());
    // Pressing Enter loads the page and leaves the focus in the address combo.
    EXPECT_EQ(QApplication::focusWidget(), window_->AddressCombo());   // not moved on
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_TRUE(finished.last().at(0).toBool());
    EXPECT_EQ(View()->url(), Url("a.html"));
    // The title can arrive after the load has finished, so the caption is waited for.
    EXPECT_TRUE(WaitUntil([&] { return Caption() == QString::fromUtf8("Año nuevo - BrimExplorer"); }))
        << Caption().toStdString();
    EXPECT_TRUE(Pages()->tabText(0).startsWith(QString::fromUtf8("Año nuevo ")));
    EXPECT_EQ(window_->AddressCombo()->currentText(), Url("a.html").toString());
    EXPECT_TRUE(window_->ProgressBar()->isHidden());
}

TEST_F(BrowserWindow, BackAndForwardFollowTheHistoryOfMainFrameAddresses) {
    ASSERT_TRUE(Load(Url("a.html").toString()));
    EXPECT_FALSE(Enabled("dxBackBtn"));
    QSignalSpy finished(View(), &QWebEngineView::loadFinished);
    // A person's click: the engine skips pages nobody touched when going back.
    QWidget* content = View()->focusProxy();
    QTest::mouseMove(content, QPoint(40, 20));
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(View()->url(), Url("b.html"));
    EXPECT_TRUE(Enabled("dxBackBtn"));
    EXPECT_FALSE(Enabled("dxForwardBtn"));

    ASSERT_TRUE(ClickAndWaitFor("dxBackBtn", Url("a.html")));
    EXPECT_EQ(window_->AddressCombo()->currentText(), Url("a.html").toString());
    EXPECT_FALSE(Enabled("dxBackBtn"));
    EXPECT_TRUE(Enabled("dxForwardBtn"));
    ASSERT_TRUE(ClickAndWaitFor("dxForwardBtn", Url("b.html")));
    EXPECT_TRUE(Enabled("dxBackBtn"));
    EXPECT_FALSE(Enabled("dxForwardBtn"));

    // Loading, clicking, going back and going forward give a, b, a, b in the page's History; the
    // iframe's page never enters it.
    const QStringList history = window_->ActivePage()->History;
    ASSERT_GE(history.size(), 4);
    EXPECT_EQ(history.mid(0, 4), (QStringList{Url("a.html").toString(), Url("b.html").toString(),
                                              Url("a.html").toString(), Url("b.html").toString()}));
    EXPECT_FALSE(history.contains(Url("frame.html").toString()));   // a frame is no page
}

TEST_F(BrowserWindow, RefreshAsksTheServerAgainAndStopEndsALoadingPage) {
    ASSERT_TRUE(Load(Url("a.html").toString()));
    // The count of requests for a.html is taken before Refresh, so exactly one more request proves
    // that the page was fetched again.
    const int before = Requests("a.html");
    ASSERT_TRUE(ClickAndWait("dxRefreshBtn"));
    EXPECT_TRUE(WaitUntil([&] { return Requests("a.html") == before + 1; }));

    QSignalSpy finished(View(), &QWebEngineView::loadFinished);
    // Loading slow.html must still be in progress when the progress bar appears, before any
    // loadFinished signal.
    Type(Url("slow.html").toString());
    ASSERT_TRUE(WaitUntil([&] { return window_->ProgressBar()->isVisible(); }));
    EXPECT_TRUE(finished.isEmpty());
    // Stop ends the load, which then reports that it has finished, and hides the progress bar.
    Click("dxStopBtn");
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_TRUE(window_->ProgressBar()->isHidden());
}

TEST_F(BrowserWindow, APageBehindTheFrontOneChangesOnlyItsOwnTab) {
    // The first page loads while the second tab is in front.
    TBrimWebTab* behind = window_->Page(0);
    ClickTab(1);
    ASSERT_EQ(Pages()->currentIndex(), 1);
    const QString caption = Caption();
    QSignalSpy finished(behind->WebBrowser(), &QWebEngineView::loadFinished);
    // A page in the background must not move the shared progress bar or change the caption, the
    // address or the back button, all of which belong to the front page.
    QSignalSpy progressShown(window_->ProgressBar(), &QProgressBar::valueChanged);
    behind->WebBrowser()->load(Url("b.html"));
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_TRUE(WaitUntil([&] { return Pages()->tabText(0).startsWith(QString::fromUtf8("Página B")); }));
    EXPECT_EQ(Caption(), caption);
    EXPECT_TRUE(progressShown.isEmpty());
    EXPECT_TRUE(window_->AddressCombo()->currentText().isEmpty());
    EXPECT_FALSE(Enabled("dxBackBtn"));

    // Hovering over a link counts only for the front page: a link from the page behind leaves
    // "Listo", and an empty link brings "Listo" back.
    emit behind->WebBrowser()->page()->linkHovered(Url("b.html").toString());
    EXPECT_EQ(Status(), "Listo");
    emit View()->page()->linkHovered(Url("home.html").toString());
    EXPECT_EQ(Status(), Url("home.html").toString());
    emit View()->page()->linkHovered(QString());
    EXPECT_EQ(Status(), "Listo");

    ClickTab(0);   // coming to the front, it brings its caption and address
    EXPECT_EQ(Caption(), QString::fromUtf8("Página B - BrimExplorer"));
    EXPECT_EQ(window_->AddressCombo()->currentText(), Url("b.html").toString());
}

TEST_F(BrowserWindow, AMissingPageAndAClosedPortShowPagesAndTheWindowGoesOn) {
    const RefusingPort closed;
    const quint16 closedPort = closed.port();
    ASSERT_NE(closedPort, 0);

    // The local server answers missing.html with an error page, so the engine reports a failed
    // load while the caption shows the server's error page.
    EXPECT_FALSE(Load(Url("missing.html").toString()));
    EXPECT_GE(Requests("missing.html"), 1);
    EXPECT_TRUE(WaitUntil([&] { return Caption().startsWith(QStringLiteral("Error response")); }))
        << Caption().toStdString();   // the server's own page
    // A load from the refused port fails, and the progress bar must not be left showing.
    EXPECT_FALSE(Load(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    EXPECT_TRUE(window_->ProgressBar()->isHidden());
    EXPECT_TRUE(Load(Url("b.html").toString()));
    EXPECT_TRUE(WaitUntil([&] { return Caption() == QString::fromUtf8("Página B - BrimExplorer"); }));
}

TEST_F(BrowserWindow, NewWindowLinksDownloadsHomeAndClosing) {
    ASSERT_TRUE(Load(Url("a.html").toString()));
    // A link with target _blank opens a new current tab at index 1, before the new-tab tab.
    RunScript("document.getElementById('blank').click()");
    ASSERT_TRUE(WaitUntil([&] { return Pages()->count() == 3; }));
    EXPECT_EQ(Pages()->currentIndex(), 1);
    EXPECT_EQ(Pages()->widget(2)->objectName(), "BrimTabNew");
    EXPECT_TRUE(WaitUntil([&] { return Caption() == QString::fromUtf8("Página B - BrimExplorer"); }));

    QTemporaryDir downloads;
    const QString target = downloads.filePath(QStringLiteral("guardado.bin"));
    QString asked;
    // The file dialog is stubbed: a save request gets the target path and anything else gets an
    // empty string. The proposed name is recorded.
    SetFileDialogResponder([&](const FileDialogRequest& request) {
        asked = request.proposed;
        return request.save ? target : QString();
    });
    // The first tab, with a.html, is brought back to the front so its download link can be
    // clicked.
    ClickTab(0);
    RunScript("document.getElementById('file').click()");
    // A partly written file differs from DownloadBytes, so the wait ends only once all 70000 bytes
    // are there.
    EXPECT_TRUE(WaitUntil([&] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) && file.readAll() == DownloadBytes();
    }));
    // The stub is removed again so it does not answer dialogs in later tests.
    SetFileDialogResponder({});
    EXPECT_TRUE(asked.endsWith(QStringLiteral("data.bin"))) << asked.toStdString();

    ASSERT_TRUE(ClickAndWait("dxHomeBtn"));
    EXPECT_EQ(View()->url(), Url("home.html"));

    // The views of every page are gathered before closing. The window and all of them must then be
    // destroyed, after which TearDown finds window_ null.
    QList<QPointer<QWebEngineView>> views;
    for (int i = 0; i < Pages()->count(); ++i)
        if (TBrimWebTab* page = window_->Page(i)) views << page->WebBrowser();
    window_->close();
    EXPECT_TRUE(WaitUntil([&] {
        return window_.isNull() && std::all_of(views.begin(), views.end(), [](auto& v) { return v.isNull(); });
    }));
}

// The main window's command, in Spanish and in English: a further window on each use,
// shown with two loopback pages in tabs, one of them with a cut title.
struct ScreenCase { const char* language; const char* file; const char* blankPage; const char* back; };
// Each case gives the language, the name of the screenshot file, the start of a blank tab's text
// and the back button's text.
constexpr ScreenCase kScreens[] = {
    {"Español", "browser-es.png", "Página en blanco", "Atrás"},
    {"English", "browser-en.png", "Blank page", "Back"},
};

TEST_F(BrowserWindow, TheMainWindowCommandOpensAFurtherWindowEachTime) {
    const QString shots = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(shots));
    for (const auto& screen : kScreens) {
        // Each language gets its own registry and installation. Triggering the command twice must
        // give two more browser windows besides the fixture's own.
        BrowserWindows browsers;
        RegisterBrowserOpener([&browsers](TFormMain& owner) { browsers.OpenFor(owner); });
        BuiltInstallation installation;
        installation.Start(QString::fromUtf8(screen.language));
        QAction* command = installation.main->Action(QStringLiteral("ActionBrimEplorer"));
        ASSERT_TRUE(command->isEnabled());
        command->trigger();
        command->trigger();
        QList<QPointer<TFormBrimIEMain>> opened;
        // The fixture's own window is left out when collecting the browser windows.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* browser = qobject_cast<TFormBrimIEMain*>(widget); browser && browser != window_)
                opened << browser;
        ASSERT_EQ(opened.size(), 2);

        // The swap lets the fixture's helpers act on the first window that was opened. The second
        // swap puts the fixture's window back, for TearDown.
        std::swap(window_, opened.front());
        window_->setGeometry(0, 0, 1000, 600);
        opened.back()->hide();   // no window manager stacks the windows: the shot shows this one
        EXPECT_TRUE(Pages()->tabText(0).startsWith(QString::fromUtf8(screen.blankPage)));
        EXPECT_EQ(window_->Button("dxBackBtn")->text(), QString::fromUtf8(screen.back));
        // A long title in the first tab and a second page in a new tab make the first tab's title
        // be shortened to end in "...".
        EXPECT_TRUE(Load(Url("long.html").toString()));
        ClickTab(1);
        EXPECT_TRUE(Load(Url("a.html").toString()));
        EXPECT_TRUE(WaitUntil([&] { return Pages()->tabText(0).endsWith(QStringLiteral("...")); }));
        QTest::qWait(300);   // the engine paints its frames
        // Window 0 grabs the whole screen; the region 0, 0, 1000, 600 matches the geometry given
        // to the window.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1000, 600).toImage();
        const QString file = shots + u'/' + QString::fromLatin1(screen.file);
        EXPECT_TRUE(shot.save(file));
        std::printf("screenshot: %s\n", qPrintable(file));
        std::swap(window_, opened.front());
        EXPECT_TRUE(WaitUntil([&] {   // cookies and cache live in the data folder
            return QDir(installation.folder.dataFile(QStringLiteral("web"))).exists();
        }));

        // Closing the installation's main window must destroy every browser opened from it.
        installation.main->close();   // its browsers close with it
        EXPECT_TRUE(WaitUntil([&] {
            return std::all_of(opened.begin(), opened.end(), [](auto& w) { return w.isNull(); });
        }));
        // The opener is unregistered because it holds a reference to `browsers`, which ends with
        // this iteration.
        RegisterBrowserOpener({});
    }
}

}  // namespace
