/*
 * Shows a send's progress in a dialog and is itself the mail library's progress callbacks. Each
 * callback runs the program's pending events, so the dialog repaints and a click on Cancel is
 * seen, then reports that click as the request to abort.
 */
#include "mail/SendProgressWindow.h"

#include "platform/shell/ProgressWindow.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressDialog>

SendProgressWindow::SendProgressWindow(QWidget* owner, const QString& server,
                                       std::function<QString(const QString&)> translate)
    : translate_(std::move(translate)),
      // Nothing to measure until the message starts to go.
      dialog_(ShowProgressWindow(owner, QStringLiteral("FormSendProgress"), translate_(QStringLiteral("Enviar un e-mail")),
                                 translate_(QStringLiteral("Conectando con el servidor %1...")).arg(server),
                                 translate_(QStringLiteral("Cancelar")))) {}

SendProgressWindow::~SendProgressWindow() = default;

bool SendProgressWindow::Cancelled() const { return dialog_->wasCanceled(); }

void SendProgressWindow::answer(bool* abort) {
    // Without this pass through the event loop the dialog would neither repaint nor notice Cancel
    // while the send holds the thread.
    QCoreApplication::processEvents();
    *abort = dialog_->wasCanceled();
}

void SendProgressWindow::AbortCheck(bool* abort) { answer(abort); }

void SendProgressWindow::PercentDone(int percent, bool* abort) {
    // The range is set once, when the first percentage arrives.
    if (dialog_->maximum() != 100) dialog_->setRange(0, 100);
    dialog_->setValue(percent);
    if (total_ > 0) {
        const QLocale locale;
        const auto size = [&locale](int64_t bytes) {
            return locale.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
        };
        // With total_ 2000 bytes at 50 percent, the label shows 1000 bytes of 2000, each formatted
        // by the locale with one decimal.
        dialog_->setLabelText(translate_(QStringLiteral("Enviados %1 de %2")).arg(size(total_ * percent / 100), size(total_)));
    }
    answer(abort);
}

void SendProgressWindow::ProgressInfo(const char16_t* name, const char16_t* value) {
    // Only the total size is kept. A value that is not a number gives 0, which leaves the label as
    // it was.
    if (QStringView(name) != u"SendTotal") return;
    total_ = QString::fromUtf16(value).toLongLong();
}
