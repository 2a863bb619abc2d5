#include "mail/ComposerEmbedding.h"

#include "mail/SendEmailSMTP.h"
#include "platform/shell/Ribbon.h"
#include "platform/web/DocumentCommands.h"

#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLayout>
#include <QPointer>
#include <QToolBar>

namespace {

QString EditableDocument(const QString& stored) {
    if (IsHtmlBody(stored)) return stored;
    if (stored.trimmed().isEmpty()) return TFormHTMLMain::kNewDocument;
    QString body;
    for (const QString& line : stored.split(u'\n')) {
        const QString text = line.chopped(line.endsWith(u'\r') ? 1 : 0).toHtmlEscaped();
        body += QStringLiteral("<DIV>") + (text.isEmpty() ? QStringLiteral("<BR>") : text) + QStringLiteral("</DIV>");
    }
    QString document = TFormHTMLMain::kNewDocument;
    return document.replace(QStringLiteral("<DIV></DIV>"), body);
}

class WebEmbeddedComposer : public ComposerPane {
public:
    WebEmbeddedComposer(QWidget* parent, const ComposerEnvironment& environment)
        : composer_(new TFormHTMLMain(parent, environment)) {
        composer_->setWindowFlags(Qt::Widget);
        composer_->layout()->setContentsMargins(0, 0, 0, 0);
        // Only the body is edited here: the message's fields and options belong to a sent e-mail.
        for (const char* name : {"PanelEmail", "BarEmailOpciones", "BarManagerBarQAT"})
            if (auto* part = composer_->findChild<QWidget*>(QString::fromLatin1(name))) part->hide();
        composer_->Action("dxBarButtonExit")->setVisible(false);
        composer_->dxRibbon1()->SetTabVisible(composer_->Tab("dxRibbon1TabHTML"), false);
    }
    ~WebEmbeddedComposer() override { delete composer_.data(); }

    QWidget* Widget() override { return composer_; }

    void Load(const QString& html) override {
        // Shown first: a document loaded into a hidden editor takes no typing. Without a
        // document the editor has nothing to type into, so an empty or plain template starts
        // as a new document, the plain text kept as its paragraphs.
        composer_->show();
        composer_->FormActivate();
        SetBrowserHtml(composer_->CppWebBrowser1, EditableDocument(html));
        composer_->FocusDocument();
    }

    std::optional<QString> Document() override {
        // An empty document is a valid template; only an editor that did not answer is not.
        const QVariant html = RunDocumentScript(composer_->CppWebBrowser1,
                                                QStringLiteral("document.documentElement.outerHTML"));
        if (!html.isValid()) return std::nullopt;
        return html.toString();
    }

private:
    QPointer<TFormHTMLMain> composer_;
};

}  // namespace

std::unique_ptr<ComposerPane> WebComposerCreator::Embed(QWidget* parent) {
    return std::make_unique<WebEmbeddedComposer>(parent, environment_);
}

std::optional<MailDraft> WebComposerCreator::Compose(const MailDraft& draft, Connection* contacts) {
    TFormHTMLMain composer(nullptr, environment_);
    composer.SetAddressQuery(contacts);
    composer.EditPara->setEditText(draft.to);
    composer.EditCC->setEditText(draft.cc);
    composer.EditBCC->setEditText(draft.bcc);
    composer.EditAsunto->setText(draft.subject);
    composer.EditAdjunto->setText(draft.attachments);
    if (IsHtmlBody(draft.body)) {
        composer.PendingHtml = draft.body;
    } else {
        composer.SetVisualMode(false);
        composer.PendingHtml.clear();   // the memo is the body: the editor has nothing to load
        composer.cxMemoHTML->setPlainText(draft.body);
    }
    composer.dxBarButtonImportanciaAlta->setChecked(draft.priority == 1);
    composer.dxBarButtonImportanciaBaja->setChecked(draft.priority == -1);
    composer.dxBarButtonConfirmar->setChecked(draft.receipt);
    composer.HoldsUnsentMessage = draft.unsent;
    // The first showing waits for the document to load while events run, so the window may
    // already be closed when showing ends; QDialog::exec would then wait for ever.
    QEventLoop closed;
    QObject::connect(&composer, &QDialog::finished, &closed, &QEventLoop::quit);
    composer.setWindowModality(Qt::ApplicationModal);
    composer.show();
    if (composer.isVisible()) closed.exec(QEventLoop::DialogExec);
    if (composer.result() != QDialog::Accepted) return std::nullopt;

    MailDraft sent;
    sent.to = composer.EditPara->currentText();
    sent.cc = composer.EditCC->currentText();
    sent.bcc = composer.EditBCC->currentText();
    sent.subject = composer.EditAsunto->text();
    sent.attachments = composer.EditAdjunto->text();
    sent.body = composer.SentBody;
    sent.priority = composer.dxBarButtonImportanciaAlta->isChecked()   ? 1
                    : composer.dxBarButtonImportanciaBaja->isChecked() ? -1
                                                                       : 0;
    sent.receipt = composer.dxBarButtonConfirmar->isChecked();
    return sent;
}
