/*
 * Reports each main-frame navigation but accepts every one, and leaves new windows to openNewPage.
 */
#include "platform/web/BrimWebPage.h"

bool BrimWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (isMainFrame) emit mainFrameNavigating(url);
    return true;
}

QWebEnginePage* BrimWebPage::createWindow(WebWindowType) {
    return openNewPage ? openNewPage() : nullptr;
}
