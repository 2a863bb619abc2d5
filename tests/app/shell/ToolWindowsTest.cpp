/*
 * Checks the shell's small tool windows with gtest and QTest: the splash window's logo link
 * through a fake opener, the calendar window's copy, paste and Escape keys, the about window's
 * memory figures and licence text read from files in a temporary folder, and the address built for
 * the suggestions page. Tests that change the process-wide default locale save it first and put it
 * back at the end, so later tests see the locale they started with.
 */
#include "shell/MakerSite.h"
#include "shell/UnitFormAcercaDe.h"
#include "shell/UnitFormCalendario.h"
#include "shell/UnitFormSplash.h"

#include <QAction>
#include <QCalendarWidget>
#include <QClipboard>
#include "app/FakeOpener.h"
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// A left click on the splash window's logo opens the maker's home page; another button opens nothing.
TEST(TFormSplash, AClickOnTheLogoOpensTheMakersHomePage) {
    // The fake collects the addresses the window hands out; waiting on WaitForAll before each read
    // of Handed keeps the empty-list check from passing only because a hand-off had not arrived
    // yet.
    const FakeOpener opener;
    TFormSplash splash;
    splash.show();
    // The right click comes first, so the single address expected after the left click shows that
    // only the left button opens the page.
    QTest::mouseClick(&splash, Qt::RightButton, {}, splash.rect().center());
    ASSERT_TRUE(FakeOpener::WaitForAll());
    EXPECT_TRUE(opener.Handed().isEmpty());
    QTest::mouseClick(&splash, Qt::LeftButton, {}, splash.rect().center());
    ASSERT_TRUE(FakeOpener::WaitForAll());
    EXPECT_EQ(opener.Handed(), QStringList{MakerPage().toString(QUrl::FullyEncoded)});
}

// With Spanish (Spain) as the default locale, Ctrl+C puts the selected date in
// day/month/two-digit-year form, so 7 March 2026 gives "7/3/26"; Escape then closes the form and
// deletes it.
TEST(TFormCalendario, CopiesTheChosenDateOnlyAndClosesOnEscape) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    QPointer<TFormCalendario> form = new TFormCalendario;
    form->show();
    QApplication::setActiveWindow(form);
    // Key clicks reach the form's shortcuts only once its window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->Navigator()->setSelectedDate(QDate(2026, 3, 7));
    // Clearing first means the expected text can only come from this copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form->Navigator(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "7/3/26");
    QTest::keyClick(form->Navigator(), Qt::Key_Escape);
    // deleteLater runs only from the event loop; sending the deferred deletes here lets the
    // pointer see the deletion without running a loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    QLocale::setDefault(before);
}

// Ctrl+V pastes into the navigator's year box; over the days it changes nothing.
TEST(TFormCalendario, PastesIntoTheYearBoxOnly) {
    QPointer<TFormCalendario> form = new TFormCalendario;
    form->show();
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QCalendarWidget* navigator = form->Navigator();
    navigator->setSelectedDate(QDate(2026, 3, 7));
    QGuiApplication::clipboard()->setText("2031");
    // Ctrl+V over the day grid must leave both the selected date and the shown year as they were.
    QTest::keyClick(navigator, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(navigator->selectedDate(), QDate(2026, 3, 7));
    EXPECT_EQ(navigator->yearShown(), 2026);

    // These object names belong to QCalendarWidget's own navigation bar; clicking the year button
    // brings up the year spin box with the focus.
    auto* yearButton = navigator->findChild<QToolButton*>("qt_calendar_yearbutton");
    ASSERT_NE(yearButton, nullptr);
    QTest::mouseClick(yearButton, Qt::LeftButton);
    auto* yearBox = navigator->findChild<QSpinBox*>("qt_calendar_yearedit");
    ASSERT_TRUE(yearBox && yearBox->hasFocus());
    // Selecting all makes the pasted "2031" replace "2026" rather than join it.
    yearBox->selectAll();
    form->findChild<QAction*>("EditPaste1")->trigger();
    // Return commits the spin box, which moves the shown year to 2031.
    QTest::keyClick(yearBox, Qt::Key_Return);
    EXPECT_EQ(navigator->yearShown(), 2031);
    form->close();
}

// The load comes from MemAvailable: (16777216 − 4194304) / 16777216 kB is 75 percent, while
// MemFree would give about 99. 16777216 kB is 16 << 30 bytes.
TEST(AboutWindow, MemoryFigures) {
    QTemporaryDir dir;
    const QString meminfo = dir.filePath("meminfo");
    QFile f(meminfo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MemTotal:       16777216 kB\nMemFree:          100000 kB\n"
            "MemAvailable:    4194304 kB\nBuffers:            1000 kB\n");
    f.close();
    MemoryStatus status;
    ASSERT_TRUE(ReadMemoryStatus(meminfo, status));
    EXPECT_EQ(status.totalBytes, 16ull << 30);
    EXPECT_EQ(status.loadPercent, 75);
    // 16 GiB is 16384 MiB; the locale's group separator gives "16,384" in English and "16.384" in
    // Spanish.
    EXPECT_EQ(FormatMebibytes(status.totalBytes, QLocale(QLocale::English)), "16,384 MB");
    EXPECT_EQ(FormatMebibytes(status.totalBytes, QLocale(QLocale::Spanish)), "16.384 MB");
    EXPECT_FALSE(ReadMemoryStatus(dir.filePath("none"), status));
    // This reads the running system's file, so the test needs a Linux /proc.
    EXPECT_TRUE(ReadMemoryStatus("/proc/meminfo", status));
}

TEST(AboutWindow, ShowsVersionMemoryAndTheLicenceOfTheDataFolder) {
    QTemporaryDir data;
    QFile meminfo(data.filePath("meminfo"));
    ASSERT_TRUE(meminfo.open(QIODevice::WriteOnly));
    meminfo.write("MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n");
    meminfo.close();
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // Without an eula.es.txt in the data folder, the comments box keeps its built-in notice.
    TFormAcercaDe bare(nullptr, {data.path(), "1.0", data.filePath("meminfo")});
    const QString notice = bare.findChild<QPlainTextEdit*>("MemoComments")->toPlainText();
    EXPECT_FALSE(notice.isEmpty()) << "without a licence file the notice stays";

    QFile eula(data.filePath("eula.es.txt"));
    ASSERT_TRUE(eula.open(QIODevice::WriteOnly));
    eula.write("Contrato de licencia de usuario final.\nSegunda línea.\n");
    eula.close();
    int translated = 0;
    // The translator runs once, while the form is built, and sets the bare word "Version"; the
    // form appends the version afterwards, giving "Version 1.0".
    TFormAcercaDe form(nullptr, {data.path(), "1.0", data.filePath("meminfo")},
                       [&](QWidget* w) {
                           ++translated;
                           w->findChild<QLabel*>("LabelSV")->setText("Version");
                       });
    EXPECT_EQ(translated, 1);
    EXPECT_EQ(form.findChild<QLabel*>("LabelSV")->text(), "Version 1.0");
    // 16777216 kB is 16384 MB; 8388608 kB available out of 16777216 kB gives a load of 50 percent.
    EXPECT_EQ(form.findChild<QLabel*>("LabelPhysMemory")->text(), "16,384 MB");
    EXPECT_EQ(form.findChild<QLabel*>("LabelFreeRes")->text(), "50 %");
    EXPECT_EQ(form.findChild<QPlainTextEdit*>("MemoComments")->toPlainText(),
              QString::fromUtf8("Contrato de licencia de usuario final.\nSegunda línea.\n"));
    EXPECT_EQ(form.TimerSystem().interval(), 1000);

    // The figures follow the system while the window stays open.
    ASSERT_TRUE(meminfo.open(QIODevice::WriteOnly | QIODevice::Truncate));
    meminfo.write("MemTotal: 16777216 kB\nMemAvailable: 4194304 kB\n");
    meminfo.close();
    // Calling the timer's slot directly makes the form read the rewritten file again without
    // waiting a second; 4194304 kB available now gives 75 percent.
    form.TimerSystemTimer();
    EXPECT_EQ(form.findChild<QLabel*>("LabelFreeRes")->text(), "75 %");
    QLocale::setDefault(before);
}

// Each query value is percent-encoded: a space as %20, & as %26, + as %2B, @ as %40, # as %23, and
// é as its UTF-8 bytes %C3%A9; decoding the nombre value gives back the original text.
TEST(SuggestionsPage, EncodesEveryValue) {
    const QUrl page = SuggestionsPage("Pérez & Hijos", "ana+ventas@ej.example", "Plandora",
                                      "1.0 beta#2");
    EXPECT_EQ(page.toString(QUrl::FullyEncoded),
              "https://www.plandora.example/sugerencias-y-errores.htm?nombre=P%C3%A9rez%20%26%20Hijos"
              "&email=ana%2Bventas%40ej.example&software=Plandora&version=1.0%20beta%232");
    EXPECT_EQ(QUrlQuery(page).queryItemValue("nombre", QUrl::FullyDecoded), "Pérez & Hijos");
}

}  // namespace

