#pragma once
// A browser page that tells its window, before the engine goes there, which address the
// main frame is about to show (frames inside the page are not reported), and that opens
// the pages a link asks for in a new window where its window decides.
#include <QWebEnginePage>

#include <functional>

class BrimWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

    // Returns the page the new window's content goes to, or null to refuse it.
    std::function<QWebEnginePage*()> openNewPage;

signals:
    void mainFrameNavigating(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};
