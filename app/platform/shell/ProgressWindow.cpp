/*
 * Creates and shows an application-modal progress dialog that neither closes nor resets itself at
 * its maximum and appears without the usual delay. It starts as a busy bar through range 0..0, and
 * the caller owns it.
 */
#include "platform/shell/ProgressWindow.h"

#include <QCoreApplication>
#include <QProgressDialog>

std::unique_ptr<QProgressDialog> ShowProgressWindow(QWidget* owner, const QString& objectName, const QString& title,
                                                    const QString& text, const QString& cancelCaption) {
    auto dialog = std::make_unique<QProgressDialog>(owner);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setLabelText(text);
    dialog->setCancelButtonText(cancelCaption);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setMinimumWidth(420);
    dialog->setRange(0, 0);
    dialog->show();
    // Lets the dialog paint before the caller's long work takes over the thread.
    QCoreApplication::processEvents();
    return dialog;
}
