#include "platform/web/DocumentCommands.h"

#include "platform/web/HtmlCharset.h"
#include "platform/data/FileReplacing.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace {

// The engine answers every script and ends every load, so this bound only keeps a renderer
// that died from hanging the program; a large document on a busy machine takes tens of seconds.
constexpr int kWaitMs = 120000;
// setHtml goes through a data: URL, which the engine refuses above 2 MB.
constexpr qsizetype kSetHtmlLimit = 2 * 1024 * 1024 - 4096;
const char* kLoadedProperty = "plandoraDocumentLoaded";

QString JsString(const QString& text) {
    // A JSON array's text is a valid script literal; strip the brackets.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// What a wait hands to the engine's callback: the callback may come after the wait has given
// up, so it shares this state instead of pointing into the waiting frame.
struct Wait {
    QEventLoop loop;
    bool finished = false;
    QVariant value;
};

// Starts the work, then processes events until it reports or the bounded time runs out.
template <typename Start>
std::optional<QVariant> WaitFor(QWebEngineView* view, Start start) {
    auto wait = std::make_shared<Wait>();
    QPointer<QWebEngineView> alive(view);
    QTimer::singleShot(kWaitMs, &wait->loop, &QEventLoop::quit);
    QObject::connect(view, &QObject::destroyed, &wait->loop, &QEventLoop::quit);
    std::weak_ptr<Wait> weak = wait;
    start([weak](const QVariant& value) {
        if (auto w = weak.lock()) {
            w->finished = true;
            w->value = value;
            w->loop.quit();
        }
    });
    if (!wait->finished) wait->loop.exec();
    if (!wait->finished || !alive) return std::nullopt;
    return wait->value;
}

bool HasDocument(QWebEngineView* view) {
    return view && view->property(kLoadedProperty).toBool();
}

// The view's page goes before the profile it uses, which the engine requires.
class EditorView : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;
    ~EditorView() override { delete page(); }
};

}  // namespace

QWebEngineView* CreateEditorView(QWidget* parent) {
    auto* view = new EditorView(parent);
    auto* profile = new QWebEngineProfile(view);   // no storage name: off the record
    auto* page = new QWebEnginePage(profile, view);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    view->setPage(page);
    QObject::connect(page, &QWebEnginePage::loadStarted, view,
                     [view] { view->setProperty(kLoadedProperty, false); });
    QObject::connect(page, &QWebEnginePage::loadFinished, view, [view, page](bool) {
        page->runJavaScript(QStringLiteral("document.designMode = 'on';"),
                            QWebEngineScript::ApplicationWorld, [view](const QVariant&) {
                                view->setProperty(kLoadedProperty, true);
                            });
    });
    return view;
}

QVariant RunDocumentScript(QWebEngineView* view, const QString& script) {
    if (!HasDocument(view)) return {};
    auto* page = view->page();
    return WaitFor(view, [&](auto done) {
               page->runJavaScript(script, QWebEngineScript::ApplicationWorld, done);
           }).value_or(QVariant());
}

bool SetBrowserHtml(QWebEngineView* view, const QString& html) {
    if (!view) return false;
    const QString text = WithUtf8Meta(html);
    // A text over the engine's limit goes through a file of its own, read whole.
    auto file = std::make_shared<QTemporaryDir>();
    const bool large = text.toUtf8().size() > kSetHtmlLimit;
    QUrl fileUrl;
    if (large) {
        const QString document = file->filePath(QStringLiteral("document.html"));
        QString error;
        if (!file->isValid() || !WriteFileReplacing(document, text.toUtf8(), error)) return false;
        fileUrl = QUrl::fromLocalFile(document);
    }
    view->setProperty(kLoadedProperty, false);
    const auto loaded = WaitFor(view, [&](auto done) {
        auto* timer = new QTimer(view);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, view, [view, timer, done, file] {
            if (!view->property(kLoadedProperty).toBool()) return;
            timer->deleteLater();
            done(QVariant(true));
        });
        QTimer::singleShot(kWaitMs, timer, &QObject::deleteLater);
        timer->start();
        if (large) view->load(fileUrl);
        else view->setHtml(text, QUrl(QStringLiteral("file:///")));
    });
    return loaded.has_value();
}

QString GetBrowserHtml(QWebEngineView* view) {
    return RunDocumentScript(view, QStringLiteral("document.documentElement.outerHTML")).toString();
}

void ExecDocumentCommand(QWebEngineView* view, const QString& command, bool /*showUi*/,
                         const QString& value) {
    // The engine shows no dialogs of its own: the composer asks first and passes the value.
    RunDocumentScript(view, QStringLiteral("document.execCommand(%1, false, %2)")
                                .arg(JsString(command), JsString(value)));
}

bool QueryDocumentCommandState(QWebEngineView* view, const QString& command) {
    return RunDocumentScript(view, QStringLiteral("document.queryCommandState(%1)")
                                       .arg(JsString(command))).toBool();
}

QString QueryDocumentCommandValue(QWebEngineView* view, const QString& command) {
    return RunDocumentScript(view, QStringLiteral("String(document.queryCommandValue(%1))")
                                       .arg(JsString(command))).toString();
}

bool InsertHtmlAtSelection(QWebEngineView* view, const QString& html) {
    return RunDocumentScript(view, QStringLiteral(
               "(function(){var s=window.getSelection();"
               "if(!s||s.rangeCount==0)return false;"
               "return document.execCommand('insertHTML', false, %1);})()").arg(JsString(html)))
        .toBool();
}
