#pragma once
// The program's browser windows and what they share: one profile whose cookies and cache
// live in the folder "web" of the data folder, made when the first window opens. main()
// keeps one instance for the program's life and registers Open() with the main window;
// when it goes it frees the windows still open before the profile they use.
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QWebEngineProfile;
class TFormBrimIEMain;
class TFormMain;

class BrowserWindows {
public:
    ~BrowserWindows();

    // A further window, shown; `translate` gives the current language's texts.
    TFormBrimIEMain* Open(const QString& dataFolder,
                          const std::function<QString(const QString&)>& translate);

    // A further window for the main window's command: in its language, with the profile under
    // its data folder, closed when the main window closes.
    TFormBrimIEMain* OpenFor(TFormMain& owner);

private:
    QWebEngineProfile* profile(const QString& dataFolder);

    QWebEngineProfile* profile_ = nullptr;
    QList<QPointer<TFormBrimIEMain>> windows_;
};
