/*
 * Builds the country record form. The code and name edits bind to the data source that
 * SetUpMasterDataForm returns for the OK and Cancel buttons. Each showing hands the record to
 * StoreNewRowInSpanish.
 */
#include "masterdata/UnitBrimDBFormPaises.h"

#include "masterdata/MasterDataForm.h"
#include "platform/editors/DataEditors.h"
#include "ui_BrimDBFormPaises.h"

#include <QPushButton>

TBrimDBFormPaises::TBrimDBFormPaises(QWidget* owner)
    : TBrimDBForm(QStringLiteral("BrimDBFormPaises"), owner), ui_(new Ui::TBrimDBFormPaises) {
    ui_->setupUi(Body());
    ButtonAceptar = ui_->ButtonAceptar;
    ButtonCancelar = ui_->ButtonCancelar;
    DataSourceMaster = SetUpMasterDataForm(*this, ButtonAceptar, ButtonCancelar);
    cxDBTextEditCodigo = ui_->cxDBTextEditCodigo;
    cxDBTextEditCodigo->Bind(DataSourceMaster, QStringLiteral("ID_PAISES"));
    cxDBTextEditNombre = ui_->cxDBTextEditNombre;
    cxDBTextEditNombre->Bind(DataSourceMaster, QStringLiteral("Nombre"));
    TranslateWindow();
}

TBrimDBFormPaises::~TBrimDBFormPaises() = default;

void TBrimDBFormPaises::FormShow() {
    TBrimDBForm::FormShow();
    // Follows the base FormShow, so whatever the base prepares for the record is in place first.
    StoreNewRowInSpanish(*this);
}
