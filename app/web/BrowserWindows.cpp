/*
 * Keeps the browser windows opened from the main window, all sharing one web profile that is made
 * on the first Open, stored in the data folder's "web" subfolder with its cache beneath. Windows
 * are held through QPointer, so closed and deleted ones read as null.
 */
#include "web/BrowserWindows.h"

#include "shell/UnitDataModuleMain.h"
#include "web/UnitFormBrimIEMain.h"
#include "shell/UnitFormMain.h"

#include <QDir>
#include <QWebEngineProfile>

BrowserWindows::~BrowserWindows() {
    // Windows are deleted before the profile they use.
    for (const QPointer<TFormBrimIEMain>& window : windows_) delete window.data();
    delete profile_;
}

TFormBrimIEMain* BrowserWindows::Open(const QString& dataFolder,
                                      const std::function<QString(const QString&)>& translate) {
    // Drops the entries of windows already destroyed before adding the new one.
    windows_.removeAll(nullptr);
    auto* window = new TFormBrimIEMain({profile(dataFolder), translate});
    windows_.append(window);
    window->show();
    return window;
}

TFormBrimIEMain* BrowserWindows::OpenFor(TFormMain& owner) {
    TFormBrimIEMain* window = Open(owner.DataPath, [&owner](const QString& text) {
        return owner.DataModule().Translate(text);
    });
    // Closing the main window also closes each browser window opened for it.
    QObject::connect(&owner, &TFormMain::Closed, window, &QWidget::close);
    return window;
}

QWebEngineProfile* BrowserWindows::profile(const QString& dataFolder) {
    if (profile_) return profile_;
    const QString folder = QDir(dataFolder).filePath(QStringLiteral("web"));
    profile_ = new QWebEngineProfile(QStringLiteral("Plandora"));
    profile_->setPersistentStoragePath(folder);
    profile_->setCachePath(QDir(folder).filePath(QStringLiteral("cache")));
    profile_->setDownloadPath(QDir::homePath());
    return profile_;
}
