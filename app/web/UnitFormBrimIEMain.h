#pragma once
// The tabbed web browser. Each tab page (TBrimWebTab) owns its view, the addresses its main
// frame went to and whether it can go back and forward; the last tab, "BrimTabNew", opens a
// new page when clicked. Caption, address, status text, progress and the back and forward
// buttons always belong to the page in front: events of the other pages change only their
// own tab's title. The window has no parent, frees itself when closed and frees its pages
// and views with it.
#include <QMainWindow>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;
namespace Ui { class TFormBrimIEMain; }

class TBrimWebTab : public QWidget {
    Q_OBJECT
public:
    TBrimWebTab(QWebEngineProfile* profile, QWidget* parent);
    ~TBrimWebTab() override;

    QWebEngineView* WebBrowser() const { return webBrowser_; }
    QStringList History;          // addresses the main frame went to, oldest first; only grows
    bool BackPossible = false;
    bool ForwardPossible = false;

private:
    QWebEngineView* webBrowser_;
};

struct BrowserEnvironment {
    QWebEngineProfile* profile = nullptr;   // shared by the windows; outlives them
    std::function<QString(const QString&)> translate;   // Spanish text to the current language
};

class TFormBrimIEMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormBrimIEMain(BrowserEnvironment environment);
    ~TFormBrimIEMain() override;

    QUrl Home;   // where "Inicio" goes: the maker's site unless set

    QTabWidget* PageControl() const;
    QComboBox* AddressCombo() const { return dxAddressCombo_; }
    QProgressBar* ProgressBar() const { return cxProgressBar1_; }
    QLabel* StatusPanel(int index) const;   // 0, 1 (holds the progress bar) or 2
    TBrimWebTab* ActivePage() const;
    TBrimWebTab* Page(int index) const;      // null for "BrimTabNew" and out of range
    QAction* Button(const char* name) const;  // dxBackBtn, dxForwardBtn, ...

    QString FitTitle(const QString& title, bool tabMode) const;
    void Navigate();

    void FormCreate();
    void cxPageControl1PageChanging(int newIndex);
    void cxPageControl1CanClose();
    void dxAddressComboPropertiesChange();
    void dxBackBtnClick();
    void dxForwardBtnClick();
    void dxRefreshBtnClick();
    void dxStopBtnClick();
    void dxHomeBtnClick();

    void WebBrowserBeforeNavigate2(TBrimWebTab* page, const QUrl& url);
    void WebBrowserProgressChange(TBrimWebTab* page, int progress, int progressMax);
    void WebBrowserDocumentComplete(TBrimWebTab* page);
    void WebBrowserStatusTextChange(TBrimWebTab* page, const QString& text);
    void WebBrowserTitleChange(TBrimWebTab* page, const QString& title);
    void WebBrowserCommandStateChange(TBrimWebTab* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;   // dxAddressComboKeyDown

private:
    QString translated(const char* spanish) const;
    TBrimWebTab* createPage(int index);
    void activatePage(TBrimWebTab* page);
    void showCloseButtonOnActiveTab();
    void downloadRequested(QWebEngineDownloadRequest* download);

    std::unique_ptr<Ui::TFormBrimIEMain> ui_;
    BrowserEnvironment environment_;
    QComboBox* dxAddressCombo_ = nullptr;
    QLabel* statusPanels_[3] = {};
    QProgressBar* cxProgressBar1_ = nullptr;
    QWidget* brimTabNew_ = nullptr;
    TBrimWebTab* current_ = nullptr;
    QString address_;
    bool armed_ = false;
    bool closing_ = false;
};
