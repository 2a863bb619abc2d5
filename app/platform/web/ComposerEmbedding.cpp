/*
 * Embeds a TFormHTMLMain as a plain child widget of the asking window, with its e-mail parts
 * hidden. The document is loaded and read through its editor view, CppWebBrowser1. Each Embed call
 * makes a new composer with a copy of the creator's environment.
 */
#include "platform/web/ComposerEmbedding.h"

#include "platform/shell/Ribbon.h"
#include "platform/web/DocumentCommands.h"

#include <QAction>
#include <QLayout>
#include <QPointer>
#include <QToolBar>

namespace {

class WebEmbeddedComposer : public ComposerPane {
public:
    WebEmbeddedComposer(QWidget* parent, const ComposerEnvironment& environment)
        : composer_(new TFormHTMLMain(parent, environment)) {
        // Qt::Widget turns the form into an ordinary child widget instead of a window of its own.
        composer_->setWindowFlags(Qt::Widget);
        composer_->layout()->setContentsMargins(0, 0, 0, 0);
        // Only the body is edited here: the message's fields and options belong to a sent e-mail.
        for (const char* name : {"PanelEmail", "dxBarOpciones", "BarManagerBarQAT"})
            if (auto* part = composer_->findChild<QWidget*>(QString::fromLatin1(name))) part->hide();
        composer_->Action("dxBarButtonExit")->setVisible(false);
        composer_->dxRibbon1()->SetTabVisible(composer_->Tab("dxRibbon1TabHTML"), false);
    }
    // The QPointer is null if the parent has already deleted the form, and deleting null does
    // nothing.
    ~WebEmbeddedComposer() override { delete composer_.data(); }

    QWidget* Widget() override { return composer_; }

    void Load(const QString& html) override {
        // The first load hands the text to the form as PendingHtml and activates it; later loads
        // replace the document directly.
        if (!activated_) {
            activated_ = true;
            composer_->PendingHtml = html;
            composer_->show();
            composer_->FormActivate();
        } else {
            SetBrowserHtml(composer_->CppWebBrowser1, html);
        }
    }

    std::optional<QString> Document() override {
        const QString html = GetBrowserHtml(composer_->CppWebBrowser1);
        // An empty answer, whether from a view with no document or a wait that ran out, is
        // reported as no document.
        if (html.isEmpty()) return std::nullopt;
        return html;
    }

private:
    QPointer<TFormHTMLMain> composer_;
    bool activated_ = false;
};

}  // namespace

std::unique_ptr<ComposerPane> WebComposerCreator::Embed(QWidget* parent) {
    return std::make_unique<WebEmbeddedComposer>(parent, environment_);
}
