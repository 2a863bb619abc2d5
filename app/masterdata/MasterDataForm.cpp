/*
 * Sets up the small tables' record forms and fills in the key of a row being inserted. Both
 * numbering helpers act only while the form's DataSourceMaster is inserting.
 */
#include "masterdata/MasterDataForm.h"

#include "masterdata/MasterDataReferences.h"
#include "records/CodeNumbering.h"
#include "shell/MessageDlg.h"
#include "shell/UnitFormMain.h"
#include "records/UnitTBrimDBForm.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/shell/LayoutControl.h"

#include <QPushButton>

namespace {

constexpr int kInserting = 1;

// Returns null unless the form is inserting and has a source named DataSourceMaster, the one that
// SetUpMasterDataForm creates.
Dataset* insertedRow(TBrimDBForm& form) {
    if (form.EditMode != kInserting) return nullptr;
    const TDataSource* source = form.FindDataSource(QStringLiteral("DataSourceMaster"));
    return source ? source->dataSet() : nullptr;
}

}  // namespace

TDataSource* SetUpMasterDataForm(TBrimDBForm& form, QPushButton* ok, QPushButton* cancel) {
    form.dxLayoutControl->hide();
    form.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    ok->setProperty("Tag", 0);
    cancel->setProperty("Tag", 1);
    form.SetClosingButtons(ok, cancel);
    return new TDataSource(QStringLiteral("DataSourceMaster"), &form);
}

void NumberNewRowInLanguage(TBrimDBForm& form, const MasterDataTable& table, const QString& key) {
    Dataset* row = insertedRow(form);
    if (!row || !FormMain) return;
    const QString language = FormMain->LanguageCode;
    row->setValue(QStringLiteral("ID_IDIOMAS"), language);
    QString next, error;
    // A failed look-up is shown and numbering goes on; an empty result starts the count at 1.
    if (!NextCodeNumber(QString::fromLatin1(table.table), key, QString(), FormMain->Connection(),
                        {{QStringLiteral("ID_IDIOMAS"), language}}, next, &error))
        ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
    qint64 number = next.isEmpty() ? 1 : next.toLongLong();
    // The number is then raised past every holder of the table. For example, next "4" with 5 as
    // the highest class number in any language gives 6. Errors are shown, and the number as it
    // stands is still stored.
    if (!RaisePastHeldNumbers(FormMain->Connection(), table, number, error))
        ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
    row->setValue(key, QString::number(number));
}

void StoreNewRowInSpanish(TBrimDBForm& form) {
    if (Dataset* row = insertedRow(form)) row->setValue(QStringLiteral("ID_IDIOMAS"), QStringLiteral("ES"));
}
