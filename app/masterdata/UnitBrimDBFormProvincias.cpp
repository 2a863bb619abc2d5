/*
 * Builds the province record form. Code and name edits and a country combo bind to the data source
 * from SetUpMasterDataForm. The combo offers the countries of a query the form owns, and each
 * showing reads that query again before the new row is handled.
 */
#include "masterdata/UnitBrimDBFormProvincias.h"

#include "masterdata/MasterDataForm.h"
#include "shell/MessageDlg.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DbLookupComboBox.h"
#include "ui_BrimDBFormProvincias.h"

#include <QPushButton>

TBrimDBFormProvincias::TBrimDBFormProvincias(QWidget* owner)
    : TBrimDBForm(QStringLiteral("BrimDBFormProvincias"), owner), ui_(new Ui::TBrimDBFormProvincias) {
    ui_->setupUi(Body());
    ButtonAceptar = ui_->ButtonAceptar;
    ButtonCancelar = ui_->ButtonCancelar;
    DataSourceMaster = SetUpMasterDataForm(*this, ButtonAceptar, ButtonCancelar);
    cxDBTextEditCodigo = ui_->cxDBTextEditCodigo;
    cxDBTextEditCodigo->Bind(DataSourceMaster, QStringLiteral("ID_PROVINCIAS"));
    cxDBTextEditNombre = ui_->cxDBTextEditNombre;
    cxDBTextEditNombre->Bind(DataSourceMaster, QStringLiteral("Nombre"));
    ComboBoxPais = ui_->ComboBoxPais;
    ComboBoxPais->Bind(DataSourceMaster, QStringLiteral("ID_PAISES"));
    // Built on the main form's connection, or on none when there is no main form; this form is its
    // parent.
    QueryPaises = new Dataset(FormMain ? &FormMain->Connection() : nullptr, this);
    QueryPaises->setObjectName(QStringLiteral("QueryPaises"));
    QueryPaises->setSql(QStringLiteral("SELECT * FROM PAISES"));
    ComboBoxPais->SetListSource(QueryPaises, QStringLiteral("ID_PAISES"), QStringLiteral("Nombre"));
    TranslateWindow();
}

TBrimDBFormProvincias::~TBrimDBFormProvincias() = default;

void TBrimDBFormProvincias::FormShow() {
    TBrimDBForm::FormShow();
    // Closing first makes open read the table again, so countries added since the last showing
    // appear. A failed open is reported, and the form still shows.
    QueryPaises->close();
    if (!QueryPaises->open()) ShowMessageDlg(QueryPaises->lastError(), MsgKind::Error, MsgButtons::Ok);
    ComboBoxPais->RefreshList();
    StoreNewRowInSpanish(*this);
}
