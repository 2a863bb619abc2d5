/*
 * Builds the activity record form on the body its base class provides. SetUpMasterDataForm ties
 * the OK and Cancel buttons to the data source it returns, and the colour box and the name edit
 * bind to that source's Color and Nombre. Each showing first numbers a new row, then empties the
 * colour of the record in edit mode 1.
 */
#include "masterdata/UnitBrimDBFormActividades.h"

#include "masterdata/MasterDataForm.h"
#include "masterdata/MasterDataReferences.h"
#include "platform/data/Dataset.h"
#include "platform/data/TDataSource.h"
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

// A copy keeps no colour: the colour is the activity's identity for its events, so the
// user chooses the copy's own.
void TBrimDBFormActividades::FormShow() {
    TBrimDBForm::FormShow();
    NumberNewRowInLanguage(*this, kActivitiesTable, QStringLiteral("ID_ACTIVIDADES"));
    // The record is looked up only when EditMode is 1. The null colour it is given passes the
    // list's RecordRefused, which lets an empty colour through.
    if (Dataset* record = EditMode == 1 ? DataSourceMaster->dataSet() : nullptr)
        record->setValue(QStringLiteral("Color"), QVariant());
}
