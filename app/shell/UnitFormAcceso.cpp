/*
 * The access password dialog builds its controls on the form body, hides the layout control, tags
 * its buttons for the shared glyph list and translates itself. FormCloseQuery decides whether it
 * may close. When the dialog was accepted, the entered password is checked against CONFIGURACION's
 * Clave through AccessPasswordMatches. Any other close asks whether to leave the program and
 * records the answer for the start-up.
 */
#include "shell/UnitFormAcceso.h"

#include "shell/AccessPassword.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Dataset.h"
#include "platform/shell/LayoutControl.h"
#include "ui_FormAcceso.h"

#include <QStyle>

TFormAcceso::TFormAcceso(QWidget* owner)
    : TBrimDBForm(QStringLiteral("FormAcceso"), owner), ui_(new Ui::TFormAcceso) {
    ui_->setupUi(Body());
    EditPassword = ui_->EditPassword;
    ButtonAceptar = ui_->ButtonAceptar;
    ButtonCancelar = ui_->ButtonCancelar;
    dxLayoutControl->hide();
    setWindowTitle(QStringLiteral("Acceso"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ui_->Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    // Tags 0 and 1 pick the accept and cancel glyphs of the data module's button list.
    ui_->ButtonAceptar->setProperty("Tag", 0);
    ui_->ButtonCancelar->setProperty("Tag", 1);
    connect(ui_->ButtonAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->ButtonCancelar, &QPushButton::clicked, this, &QDialog::reject);
    TranslateWindow();
}

TFormAcceso::~TFormAcceso() = default;

void TFormAcceso::FormCloseQuery(bool& canClose) {
    const auto translate = [](const char* text) {
        const QString spanish = QString::fromUtf8(text);
        return DataModuleMain ? DataModuleMain->Translate(spanish) : spanish;
    };
    const QString askQuit = translate("¿Desea salir de la aplicación?");
    const QString denied = translate("Aceso denegado.");
    if (result() == QDialog::Accepted) {
        // Without a main window the stored password is taken as empty, and AccessPasswordMatches
        // decides against that.
        const QString password =
            FormMain ? FormMain->QueryConfiguracion().value(QStringLiteral("Clave")).toString() : QString();
        canClose = AccessPasswordMatches(password, ui_->EditPassword->text());
        if (!canClose) ShowMessageDlg(denied, MsgKind::Error, MsgButtons::Ok);
        return;
    }
    // Only Yes lets the dialog close; No and Cancel keep it open with quitRequested_ false.
    canClose = ShowMessageDlg(askQuit, MsgKind::Confirmation, MsgButtons::YesNoCancel) == mrYes;
    quitRequested_ = canClose;   // the start-up ends the program instead of going on
}
