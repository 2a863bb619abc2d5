#include "masterdata/UnitBrimDBFormActividades.h"

#include "masterdata/MasterDataForm.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Connection.h"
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

void TBrimDBFormActividades::FormShow() {
    TBrimDBForm::FormShow();
    NumberNewRowInLanguage(*this, QStringLiteral("ACTIVIDADES"), QStringLiteral("ID_ACTIVIDADES"));
    const Dataset* record = DataSourceMaster->dataSet();
    shownColor_ = record ? record->value(QStringLiteral("Color")) : QVariant();
}

// Two activities of one colour could not be told apart in the agenda, in any language:
// a colour the user chooses is refused while another activity (another number) has it.
void TBrimDBFormActividades::FormCloseQuery(bool& canClose) {
    TBrimDBForm::FormCloseQuery(canClose);
    const Dataset* record = DataSourceMaster->dataSet();
    const bool storing = EditMode == 1 || EditMode == 2;   // not a deletion or a view
    if (!canClose || !storing || result() != QDialog::Accepted || !record || !record->connection()) return;
    const QVariant color = record->value(QStringLiteral("Color"));
    if (color.isNull() || !color.isValid()) return;   // the required field's own message follows
    if (color.toLongLong() == shownColor_.toLongLong() && !shownColor_.isNull()) return;   // as shown (a copy's)
    const QVariant other = record->connection()->scalar(
        QStringLiteral("SELECT Nombre FROM ACTIVIDADES WHERE Color = ? AND ID_ACTIVIDADES <> ? "
                       "ORDER BY CASE WHEN ID_IDIOMAS = ? THEN 0 ELSE 1 END"),
        {color.toLongLong(), record->value(QStringLiteral("ID_ACTIVIDADES")),
         FormMain ? FormMain->LanguageCode : QStringLiteral("ES")});
    if (!other.isValid()) return;
    ShowMessageDlg(translate(QStringLiteral("Ese color ya es el de la actividad '%1'. Elija otro: los eventos de "
                                            "cada actividad se reconocen por su color."))
                       .arg(other.toString()),
                   MsgKind::Warning, MsgButtons::Ok);
    cxDBColorComboBoxColor->setFocus();
    canClose = false;
}
