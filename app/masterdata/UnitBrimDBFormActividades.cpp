#include "masterdata/UnitBrimDBFormActividades.h"

#include "masterdata/MasterDataForm.h"
#include "platform/editors/DataEditors.h"
#include "ui_BrimDBFormActividades.h"

#include <QPushButton>

TBrimDBFormActividades::TBrimDBFormActividades(QWidget* owner)
    : TBrimDBForm(QStringLiteral("BrimDBFormActividades"), owner), ui_(new Ui::TBrimDBFormActividades) {
    ui_->setupUi(Body());
    ButtonAceptar = ui_->ButtonAceptar;
    ButtonCancelar = ui_->ButtonCancelar;
    DataSourceMaster = SetUpMasterDataForm(*this, ButtonAceptar, ButtonCancelar);
    cxDBColorComboBoxColor = ui_->cxDBColorComboBoxColor;
    cxDBColorComboBoxColor->Bind(DataSourceMaster, QStringLiteral("Color"));
    cxDBTextEditNombre = ui_->cxDBTextEditNombre;
    cxDBTextEditNombre->Bind(DataSourceMaster, QStringLiteral("Nombre"));
    TranslateWindow();
}

TBrimDBFormActividades::~TBrimDBFormActividades() = default;

void TBrimDBFormActividades::FormShow() {
    TBrimDBForm::FormShow();
    NumberNewRowInLanguage(*this, QStringLiteral("ACTIVIDADES"), QStringLiteral("ID_ACTIVIDADES"));
}
