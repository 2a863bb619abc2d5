/*
 * Builds the contact class record form. A code edit and a name edit bind to the data source that
 * SetUpMasterDataForm returns, which also takes the OK and Cancel buttons. Each showing lets
 * NumberNewRowInLanguage number a new row by the class table's rules.
 */
#include "masterdata/UnitBrimDBFormClientesClases.h"

#include "masterdata/MasterDataForm.h"
#include "masterdata/MasterDataReferences.h"
#include "platform/editors/DataEditors.h"
#include "ui_BrimDBFormClientesClases.h"

#include <QPushButton>

TBrimDBFormClientesClases::TBrimDBFormClientesClases(QWidget* owner)
    : TBrimDBForm(QStringLiteral("BrimDBFormClientesClases"), owner), ui_(new Ui::TBrimDBFormClientesClases) {
    ui_->setupUi(Body());
    ButtonAceptar = ui_->ButtonAceptar;
    ButtonCancelar = ui_->ButtonCancelar;
    DataSourceMaster = SetUpMasterDataForm(*this, ButtonAceptar, ButtonCancelar);
    cxDBTextEditCodigo = ui_->cxDBTextEditCodigo;
    // The code edit writes the key column itself, so the class number stays the user's to type and
    // change.
    cxDBTextEditCodigo->Bind(DataSourceMaster, QStringLiteral("ID_CONTACTOS_TIPOS"));
    cxDBTextEditNombre = ui_->cxDBTextEditNombre;
    cxDBTextEditNombre->Bind(DataSourceMaster, QStringLiteral("Nombre"));
    TranslateWindow();
}

TBrimDBFormClientesClases::~TBrimDBFormClientesClases() = default;

void TBrimDBFormClientesClases::FormShow() {
    TBrimDBForm::FormShow();
    NumberNewRowInLanguage(*this, kContactClassesTable, QStringLiteral("ID_CONTACTOS_TIPOS"));
}
