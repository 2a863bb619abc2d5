/*
 * Fills one document row of DataSourceMaster for a contact: the contact is picked in a lookup
 * combo, and the file is picked through the edit's button, which reads the whole file into the row
 * with its name, size and the current time. FormShow builds the contact lookup once, when the main
 * window exists, and binds the combo's shown text to it. On OK, FormCloseQuery first settles the
 * typed contact into ID_CONTACTOS, then refuses to close while the contact or the file name is
 * empty.
 */
#include "contacts/UnitBrimDBFormClientesAdjuntar.h"

#include "contacts/ContactLookupBox.h"
#include "records/FileInfo.h"
#include "shell/FileDialogs.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DbLookupComboBox.h"
#include "platform/shell/LayoutControl.h"
#include "ui_BrimDBFormClientesAdjuntar.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QPushButton>
#include <QToolButton>

TBrimDBFormClientesAdjuntar::TBrimDBFormClientesAdjuntar(QWidget* owner)
    : TBrimDBForm(QStringLiteral("BrimDBFormClientesAdjuntar"), owner), ui_(new Ui::TBrimDBFormClientesAdjuntarBody) {
    ui_->setupUi(Body());
    // The base form's layout control is hidden; the fields shown are the ones the ui file puts on
    // the body.
    dxLayoutControl->hide();
    setWindowTitle(QStringLiteral("Adjuntar documento"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(394, 113);
    auto* master = new TDataSource(QStringLiteral("DataSourceMaster"), this);
    cxDBLookupComboBoxNombre = new DbLookupComboBox(ui_->pnlCaption);
    cxDBLookupComboBoxNombre->setObjectName(QStringLiteral("cxDBLookupComboBoxNombre"));
    cxDBLookupComboBoxNombre->Bind(master, QStringLiteral("ID_CONTACTOS"));
    DBArchivo = new DbButtonEdit(ui_->pnlCaption);
    DBArchivo->setObjectName(QStringLiteral("DBArchivo"));
    DBArchivo->Bind(master, QStringLiteral("Nombre"));
    // The file name can only change through the button, so the button is enabled on its own even
    // though the edit is read-only.
    DBArchivo->SetReadOnly(true);
    DBArchivo->Button()->setEnabled(true);
    // This cast assumes pnlCaption's layout is a QFormLayout with rows 0 and 1; the two editors
    // take the field column of those rows.
    auto* form = static_cast<QFormLayout*>(ui_->pnlCaption->layout());
    form->setWidget(0, QFormLayout::FieldRole, cxDBLookupComboBoxNombre);
    form->setWidget(1, QFormLayout::FieldRole, DBArchivo);
    connect(DBArchivo, &DbButtonEdit::ButtonClicked, this, [this] { DBArchivoPropertiesButtonClick(); });
    connect(ui_->cxButtonAceptar, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(ui_->cxButtonCancelar, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    TranslateWindow();
}

TBrimDBFormClientesAdjuntar::~TBrimDBFormClientesAdjuntar() = default;

void TBrimDBFormClientesAdjuntar::FormShow() {
    TBrimDBForm::FormShow();
    // The contacts are looked up as the user types; the one chosen shows by its name.
    if (!contactBox_ && FormMain)
        contactBox_ = new ContactLookupBox(cxDBLookupComboBoxNombre->ComboBox(), &FormMain->Connection(),
                                           ContactLookup::Among::AllContacts);
    if (contactBox_)
        cxDBLookupComboBoxNombre->SetKeyText([this](const QVariant& key) { return contactBox_->Lookup().NameOf(key); });
    cxDBLookupComboBoxNombre->SetListSource(nullptr, QStringLiteral("ID_CONTACTOS"), QStringLiteral("Nombre"));
}

bool TBrimDBFormClientesAdjuntar::SetDocument(const QString& path) {
    Dataset* row = FindDataSource(QStringLiteral("DataSourceMaster"))->dataSet();
    QFile file(path);
    // A missing row or an unreadable file leaves the row unchanged. The error is translated only
    // when the data module exists.
    if (!row || !file.open(QIODevice::ReadOnly)) {
        ShowMessageDlg(DataModuleMain ? DataModuleMain->Translate(QStringLiteral("No se puede leer el archivo."))
                                      : QStringLiteral("No se puede leer el archivo."),
                       MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    const QByteArray bytes = file.readAll();
    row->setValue(QStringLiteral("Nombre"), QFileInfo(path).fileName());
    row->setValue(QStringLiteral("Archivo"), bytes);
    // Tamano holds SizeInKB of the byte count, not the bytes themselves.
    row->setValue(QStringLiteral("Tamano"), SizeInKB(bytes.size()));
    row->setValue(QStringLiteral("Fecha"), QDateTime::currentDateTime());
    return true;
}

void TBrimDBFormClientesAdjuntar::DBArchivoPropertiesButtonClick() {
    const QString title = DataModuleMain ? DataModuleMain->Translate(QStringLiteral("Buscar documento"))
                                         : QStringLiteral("Buscar documento");
    const QString path = AskOpenFileName(this, title, QStringLiteral("(*.*)"));
    // A cancelled file dialog gives an empty path and leaves the row as it was. A failed read has
    // already shown its error, so the result is not used here.
    if (!path.isEmpty()) SetDocument(path);
}

// The error box (caption "Error") is refused OK's only answer: the window stays open.
void TBrimDBFormClientesAdjuntar::FormCloseQuery(bool& canClose) {
    TBrimDBForm::FormCloseQuery(canClose);
    // Only OK is checked. Cancel, or a refusal by the base form, returns at once.
    if (!canClose || result() != QDialog::Accepted) return;
    Dataset* row = FindDataSource(QStringLiteral("DataSourceMaster"))->dataSet();
    if (row && contactBox_) {
        const QVariant kept = row->value(QStringLiteral("ID_CONTACTOS"));
        QVariant key;
        // When TypedContact returns false, the window stays open and no message is shown here.
        // Otherwise a key that differs from the stored one replaces it.
        if (!contactBox_->TypedContact(kept, key)) {
            canClose = false;
            return;
        }
        if (key != kept) row->setValue(QStringLiteral("ID_CONTACTOS"), key);
    }
    // Nombre is the file name that SetDocument writes, so an empty one means no file was chosen.
    if (!row || row->value(QStringLiteral("ID_CONTACTOS")).toString().isEmpty() ||
        row->value(QStringLiteral("Nombre")).toString().isEmpty()) {
        ShowMessageDlg(QStringLiteral("Todos los campos son obligatorios."), MsgKind::Error, MsgButtons::Ok);
        canClose = false;
    }
}
