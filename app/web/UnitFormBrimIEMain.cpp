/*
 * Builds and runs one tabbed browser window. The constructor translates and wires the toolbar,
 * adds the address combo, status panels and progress bar, then FormCreate makes the first page and
 * the trailing "BrimTabNew" tab. createPage binds each view's signals to the WebBrowser handlers
 * with that page captured; they update the page's own state and touch the shared widgets only when
 * the page is current_. Two flags guard re-entry: closing_ makes cxPageControl1PageChanging ignore
 * tab changes the code causes itself, and armed_ stops combo text set by the code from triggering
 * a navigation.
 */
#include "web/UnitFormBrimIEMain.h"

#include "shell/FileDialogs.h"
#include "shell/MakerSite.h"
#include "platform/shell/CommandIcons.h"
#include "platform/web/BrimWebPage.h"
#include "platform/web/TitleFitting.h"
#include "ui_FormBrimIEMain.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// Tab height in pixels, applied through the tab bar's style sheet in the constructor.
constexpr int kTabHeight = 20;

}  // namespace

// The view fills the tab with no margins, and its page is a BrimWebPage on the shared profile;
// createPage's static_cast relies on this.
TBrimWebTab::TBrimWebTab(QWebEngineProfile* profile, QWidget* parent)
    : QWidget(parent), webBrowser_(new QWebEngineView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(webBrowser_);
    webBrowser_->setPage(new BrimWebPage(profile, webBrowser_));
}

TBrimWebTab::~TBrimWebTab() = default;

// setupUi must run first, since everything below reaches widgets through ui_.
TFormBrimIEMain::TFormBrimIEMain(BrowserEnvironment environment)
    : QMainWindow(nullptr), Home(MakerPage()), ui_(new Ui::TFormBrimIEMain),
      environment_(std::move(environment)) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui_->dxBarDireccion->setIconSize(QSize(IconSize::Toolbar, IconSize::Toolbar));
    for (QAction* action : ui_->dxBarDireccion->actions()) {
        // Each action's text from the form is Spanish and goes through translated(); its object
        // name picks its icon.
        action->setText(translated(qPrintable(action->text())));
        action->setIcon(CommandIcon(action->objectName()));
    }
    ui_->dxBarDireccion->setWindowTitle(translated("Dirección"));

    auto* comboCaption = new QLabel(translated("Dirección"), ui_->dxBarDireccion);
    comboCaption->setObjectName(QStringLiteral("dxAddressComboCaption"));
    comboCaption->setContentsMargins(8, 0, 4, 0);
    ui_->dxBarDireccion->addWidget(comboCaption);
    dxAddressCombo_ = new QComboBox(ui_->dxBarDireccion);
    dxAddressCombo_->setObjectName(QStringLiteral("dxAddressCombo"));
    dxAddressCombo_->setEditable(true);
    // Typed addresses are not added as items, so the list keeps only the maker's page.
    dxAddressCombo_->setInsertPolicy(QComboBox::NoInsert);
    dxAddressCombo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    dxAddressCombo_->addItem(MakerPage().toString());
    dxAddressCombo_->installEventFilter(this);   // the combo has the focus, its editor the text
    dxAddressCombo_->lineEdit()->installEventFilter(this);
    ui_->dxBarDireccion->addWidget(dxAddressCombo_);

    // Panel 1 is 100 pixels wide and the progress bar inside it sits at 2 with width 96, leaving 2
    // pixels on each side.
    for (int i = 0; i < 3; ++i) {
        statusPanels_[i] = new QLabel(ui_->dxStatusBar1);
        statusPanels_[i]->setObjectName(QStringLiteral("dxStatusBar1Panel%1").arg(i + 1));
    }
    statusPanels_[0]->setFixedWidth(500);
    statusPanels_[1]->setFixedWidth(100);
    cxProgressBar1_ = new QProgressBar(statusPanels_[1]);
    cxProgressBar1_->setObjectName(QStringLiteral("cxProgressBar1"));
    cxProgressBar1_->setTextVisible(false);
    cxProgressBar1_->setGeometry(2, 2, 96, 14);
    cxProgressBar1_->hide();
    ui_->dxStatusBar1->addWidget(statusPanels_[0]);
    ui_->dxStatusBar1->addWidget(statusPanels_[1]);
    // Stretch 1 gives panel 2 whatever width the first two leave.
    ui_->dxStatusBar1->addWidget(statusPanels_[2], 1);
    statusPanels_[0]->setText(translated("Listo"));

    PageControl()->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { height: %1px; }").arg(kTabHeight));
    connect(PageControl(), &QTabWidget::currentChanged, this,
            &TFormBrimIEMain::cxPageControl1PageChanging);
    connect(ui_->dxBackBtn, &QAction::triggered, this, &TFormBrimIEMain::dxBackBtnClick);
    connect(ui_->dxForwardBtn, &QAction::triggered, this, &TFormBrimIEMain::dxForwardBtnClick);
    connect(ui_->dxRefreshBtn, &QAction::triggered, this, &TFormBrimIEMain::dxRefreshBtnClick);
    connect(ui_->dxStopBtn, &QAction::triggered, this, &TFormBrimIEMain::dxStopBtnClick);
    connect(ui_->dxHomeBtn, &QAction::triggered, this, &TFormBrimIEMain::dxHomeBtnClick);
    connect(dxAddressCombo_, &QComboBox::textActivated, this,
            &TFormBrimIEMain::dxAddressComboPropertiesChange);
    // The profile is shared, so every window gets every download request; downloadRequested keeps
    // only its own.
    connect(environment_.profile, &QWebEngineProfile::downloadRequested, this,
            &TFormBrimIEMain::downloadRequested);
    // Last, because activating page 0 uses the combo, progress bar and buttons made above.
    FormCreate();
}

// Deleting widget(0) also removes it from the tab widget, so the loop ends at count 0; closing_ is
// set first so the resulting tab changes reach no handler.
TFormBrimIEMain::~TFormBrimIEMain() {
    // The pages go before the window's other parts, so that no late engine event reaches
    // a half-destroyed window.
    closing_ = true;
    while (PageControl()->count() > 0) delete PageControl()->widget(0);
}

QTabWidget* TFormBrimIEMain::PageControl() const { return ui_->cxPageControl1; }

// Any index outside 0 to 2 gives null.
QLabel* TFormBrimIEMain::StatusPanel(int index) const {
    return index >= 0 && index < 3 ? statusPanels_[index] : nullptr;
}

// Null while the front widget is not a TBrimWebTab.
TBrimWebTab* TFormBrimIEMain::ActivePage() const { return qobject_cast<TBrimWebTab*>(PageControl()->currentWidget()); }

TBrimWebTab* TFormBrimIEMain::Page(int index) const {
    return qobject_cast<TBrimWebTab*>(PageControl()->widget(index));
}

// Finds any QAction child by object name; null when none has it.
QAction* TFormBrimIEMain::Button(const char* name) const {
    return findChild<QAction*>(QLatin1String(name));
}

// The text is a UTF-8 literal; without a translate function it is returned unchanged.
QString TFormBrimIEMain::translated(const char* spanish) const {
    const QString text = QString::fromUtf8(spanish);
    return environment_.translate ? environment_.translate(text) : text;
}

// Both modes measure with the tab bar's font, the window caption included.
QString TFormBrimIEMain::FitTitle(const QString& title, bool tabMode) const {
    return ::FitTitle(title, tabMode ? TitleMode::Tab : TitleMode::Window,
                      QFontMetrics(PageControl()->tabBar()->font()), translated("Página en blanco"));
}

// insertTab in createPage makes the first tab current, but closing_ hides that change, so page 0
// is activated explicitly at the end.
void TFormBrimIEMain::FormCreate() {
    address_.clear();
    armed_ = true;
    createPage(0);
    brimTabNew_ = new QWidget;
    brimTabNew_->setObjectName(QStringLiteral("BrimTabNew"));
    closing_ = true;   // adding the special page is no change of page
    PageControl()->addTab(brimTabNew_, CommandIcon(brimTabNew_->objectName()), QString());
    closing_ = false;
    activatePage(Page(0));
}

// The page is wired to this window: its events reach the handlers, which act only for the
// page in front, except that a title always goes to its own tab.
TBrimWebTab* TFormBrimIEMain::createPage(int index) {
    // Insertion into the tab widget sets the page's final parent.
    auto* page = new TBrimWebTab(environment_.profile, PageControl());
    QWebEngineView* view = page->WebBrowser();
    auto* webPage = static_cast<BrimWebPage*>(view->page());
    connect(webPage, &BrimWebPage::mainFrameNavigating, this,
            [this, page](const QUrl& url) { WebBrowserBeforeNavigate2(page, url); });
    // Called by the BrimWebPage for a new page: it is inserted just before "BrimTabNew", and
    // setCurrentIndex brings it to the front through cxPageControl1PageChanging.
    webPage->openNewPage = [this] {
        const int before = PageControl()->indexOf(brimTabNew_);
        TBrimWebTab* opened = createPage(before);
        PageControl()->setCurrentIndex(before);
        return opened->WebBrowser()->page();
    };
    connect(view, &QWebEngineView::loadProgress, this,
            [this, page](int progress) { WebBrowserProgressChange(page, progress, 100); });
    connect(view, &QWebEngineView::loadFinished, this,
            [this, page] { WebBrowserDocumentComplete(page); });
    connect(webPage, &QWebEnginePage::linkHovered, this,
            [this, page](const QString& url) { WebBrowserStatusTextChange(page, url); });
    connect(view, &QWebEngineView::titleChanged, this,
            [this, page](const QString& title) { WebBrowserTitleChange(page, title); });
    // An address change can change what back and forward may do.
    connect(view, &QWebEngineView::urlChanged, this, [this, page] { WebBrowserCommandStateChange(page); });
    // Saved and restored rather than cleared, since FormCreate and cxPageControl1CanClose may
    // already hold closing_ when this runs.
    const bool wasClosing = closing_;
    closing_ = true;   // inserting before the page in front moves no page to the front
    PageControl()->insertTab(index, page, FitTitle(QString(), true));
    closing_ = wasClosing;
    return page;
}

// A negative index arrives when the tab widget has no current tab. Example: with [A, BrimTabNew],
// a click on index 1 finds no page, so a new page goes in at 1, giving [A, new, BrimTabNew], and
// setCurrentIndex(1) re-enters here to activate it.
void TFormBrimIEMain::cxPageControl1PageChanging(int newIndex) {
    if (closing_ || newIndex < 0) return;
    if (TBrimWebTab* page = Page(newIndex)) {
        activatePage(page);
        return;
    }
    // "BrimTabNew" never becomes the page in front: a new page opens before it instead.
    createPage(newIndex);
    PageControl()->setCurrentIndex(newIndex);
}

// current_ is set first because every handler compares against it. armed_ is cleared while the
// combo text changes, and address_ is then synced to what is shown so that Navigate uses it.
void TFormBrimIEMain::activatePage(TBrimWebTab* page) {
    current_ = page;
    QWebEngineView* view = page->WebBrowser();
    setWindowTitle(FitTitle(view->title(), false));
    PageControl()->setTabText(PageControl()->indexOf(page), FitTitle(view->title(), true));
    armed_ = false;
    dxAddressCombo_->setEditText(view->url().isEmpty() ? QString() : view->url().toString());
    address_ = dxAddressCombo_->currentText();
    armed_ = true;
    cxProgressBar1_->hide();
    cxProgressBar1_->setValue(0);
    ui_->dxBackBtn->setEnabled(page->BackPossible);
    ui_->dxForwardBtn->setEnabled(page->ForwardPossible);
    showCloseButtonOnActiveTab();
}

// Only the tab in front carries a close button, so closing always means the page in front.
void TFormBrimIEMain::showCloseButtonOnActiveTab() {
    QTabBar* tabs = PageControl()->tabBar();
    const auto side = QTabBar::ButtonPosition(
        style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, tabs));
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* button = tabs->tabButton(i, side);
        const bool wanted = i == tabs->currentIndex() && Page(i);
        if (button && !wanted) {
            tabs->setTabButton(i, side, nullptr);
            button->deleteLater();
        } else if (!button && wanted) {
            auto* close = new QToolButton(tabs);
            close->setObjectName(QStringLiteral("cxPageControl1CloseButton"));
            close->setIcon(style()->standardIcon(QStyle::SP_TabCloseButton));
            close->setAutoRaise(true);
            close->setFixedSize(16, 16);
            close->setFocusPolicy(Qt::NoFocus);
            connect(close, &QToolButton::clicked, this, &TFormBrimIEMain::cxPageControl1CanClose);
            tabs->setTabButton(i, side, close);
        }
    }
}

// With two tabs left, one page and "BrimTabNew", the last page stays. Example: [A, B, BrimTabNew]
// with B in front; after removal, if "BrimTabNew" is now in front, index 0 brings A forward.
// closing_ hides these changes, so the page is activated explicitly.
void TFormBrimIEMain::cxPageControl1CanClose() {
    if (PageControl()->count() <= 2) return;
    closing_ = true;
    QWidget* closed = PageControl()->currentWidget();
    const int index = PageControl()->currentIndex();
    PageControl()->removeTab(index);
    closed->deleteLater();
    if (!Page(PageControl()->currentIndex())) PageControl()->setCurrentIndex(index - 1);
    activatePage(ActivePage());
    closing_ = false;
}

// Does nothing without an address or a page; QUrl::fromUserInput turns text such as a bare host
// name into a URL.
void TFormBrimIEMain::Navigate() {
    if (address_.isEmpty() || !current_) return;
    current_->WebBrowser()->load(QUrl::fromUserInput(address_));
}

// Return or Enter in the combo or its editor navigates to the typed text and is consumed, so the
// combo never sees it.
bool TFormBrimIEMain::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == dxAddressCombo_ || watched == dxAddressCombo_->lineEdit()) &&
        event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            address_ = dxAddressCombo_->currentText();
            Navigate();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Runs when the user picks or confirms a combo entry; ignored while armed_ is false.
void TFormBrimIEMain::dxAddressComboPropertiesChange() {
    if (!armed_) return;
    address_ = dxAddressCombo_->currentText();
    Navigate();
}

// These buttons act on the page in front.
void TFormBrimIEMain::dxBackBtnClick() { current_->WebBrowser()->back(); }

void TFormBrimIEMain::dxForwardBtnClick() { current_->WebBrowser()->forward(); }

void TFormBrimIEMain::dxRefreshBtnClick() { current_->WebBrowser()->reload(); }

void TFormBrimIEMain::dxStopBtnClick() { current_->WebBrowser()->stop(); }

void TFormBrimIEMain::dxHomeBtnClick() { current_->WebBrowser()->load(Home); }

// Every page keeps the addresses of its own main frame; only the page in front shows its
// address in the combo.
void TFormBrimIEMain::WebBrowserBeforeNavigate2(TBrimWebTab* page, const QUrl& url) {
    const QString target = url.isEmpty() ? address_ : url.toString();
    if (target.isEmpty()) return;
    page->History.append(target);
    if (page != current_) return;
    armed_ = false;
    dxAddressCombo_->setEditText(target);
    armed_ = true;
}

// The bar shows only while progress is above zero: 0 hides it, and 40 of 100 shows it at 40
// percent.
void TFormBrimIEMain::WebBrowserProgressChange(TBrimWebTab* page, int progress, int progressMax) {
    if (page != current_) return;
    cxProgressBar1_->setMaximum(progressMax);
    cxProgressBar1_->setValue(progress);
    cxProgressBar1_->setVisible(progress > 0 && progressMax > 0);
}

// Any page's flags are refreshed first; only the page in front fills and hides the bar.
void TFormBrimIEMain::WebBrowserDocumentComplete(TBrimWebTab* page) {
    WebBrowserCommandStateChange(page);
    if (page != current_) return;
    cxProgressBar1_->setValue(cxProgressBar1_->maximum());
    cxProgressBar1_->hide();
}

// An empty text, as when the pointer leaves a link, brings back "Listo".
void TFormBrimIEMain::WebBrowserStatusTextChange(TBrimWebTab* page, const QString& text) {
    if (page != current_) return;
    statusPanels_[0]->setText(text.isEmpty() ? translated("Listo") : text);
}

void TFormBrimIEMain::WebBrowserTitleChange(TBrimWebTab* page, const QString& title) {
    PageControl()->setTabText(PageControl()->indexOf(page), FitTitle(title, true));
    if (page == current_) setWindowTitle(FitTitle(title, false));
}

// The page's flags follow its history; the buttons follow the page in front.
void TFormBrimIEMain::WebBrowserCommandStateChange(TBrimWebTab* page) {
    QWebEngineHistory* history = page->WebBrowser()->history();
    page->BackPossible = history->canGoBack();
    page->ForwardPossible = history->canGoForward();
    if (page != current_) return;
    ui_->dxBackBtn->setEnabled(page->BackPossible);
    ui_->dxForwardBtn->setEnabled(page->ForwardPossible);
}

// Downloads of this window's pages are saved where the user says; the others belong to
// another window.
void TFormBrimIEMain::downloadRequested(QWebEngineDownloadRequest* download) {
    bool ours = false;
    for (int i = 0; i < PageControl()->count() && !ours; ++i)
        ours = Page(i) && Page(i)->WebBrowser()->page() == download->page();
    if (!ours) return;
    const QString proposed =
        QDir(download->downloadDirectory()).filePath(download->suggestedFileName());
    const QString chosen = AskSaveFileName(this, translated("Guardar como"), proposed,
                                           translated("Todos los archivos") + QStringLiteral(" (*)"));
    if (chosen.isEmpty()) {
        download->cancel();
        return;
    }
    const QFileInfo file(chosen);
    download->setDownloadDirectory(file.absolutePath());
    download->setDownloadFileName(file.fileName());
    download->accept();
}
