/*
 * Builds a modal OK/Cancel dialog around a caller's content widget; the button box and the layout
 * are both parented to the dialog, and only OK makes exec's result true.
 */
#include "platform/shell/OkCancelDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>

bool ExecOkCancel(QDialog& dialog, QWidget* content) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* box = new QVBoxLayout(&dialog);
    box->addWidget(content);
    box->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted;
}
