// The list window's record operations: insert, edit, delete, view and copy through the
// edit buffer and the modal record form. The grid's QueryMaster is never written to the
// database: once the buffer is stored, the record is read back into the grid's row.
#include "records/UnitTBrimDBFormList.h"
#include "platform/editors/DataEditors.h"

#include "records/CodeNumbering.h"
#include "records/CustomFields.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/shell/ActionList.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/data/EditBuffer.h"
#include "platform/grid/GridView.h"
#include "platform/data/SqlDialect.h"
#include "platform/data/StaleWrite.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScopedValueRollback>

#include <algorithm>
#include <memory>

namespace {

void setBusy(bool on) {
    if (FormMain) FormMain->SetBusy(on);
}

bool isIntegerKind(FieldKind kind) { return kind == FieldKind::Int || kind == FieldKind::LargeInt; }

}  // namespace

void TBrimDBFormList::buildRecordOperations() {
    ClientDataSetMaster = new EditBuffer(QueryMaster->connection(), this);
    DataSourceMaster->setDataSet(ClientDataSetMaster->master());
    // New rows of the buffer get placeholders for their auto-increment keys.
    connect(ClientDataSetMaster->master(), &Dataset::newRecord, this, [this] {
        int tag = EditMode;
        SetAutoIncPlaceholders(*ClientDataSetMaster->master(), tag);
    });
    connect(DataSetInsert1, &QAction::triggered, this, [this] { DataSetInsert1Execute(); });
    connect(DataSetEdit1, &QAction::triggered, this, [this] { DataSetEdit1Execute(); });
    connect(DataSetDelete1, &QAction::triggered, this, [this] { DataSetDelete1Execute(); });
    connect(DataSetVisualizar, &QAction::triggered, this, [this] { DataSetVisualizarExecute(); });
    connect(DataSetCopy, &QAction::triggered, this, [this] { DataSetCopyExecute(); });
    connect(DataSetCommit, &QAction::triggered, this, [this] { DataSetCommitExecute(); });
    connect(DataSetRollback, &QAction::triggered, this, [this] { DataSetRollbackExecute(); });
    connect(ActionExportarGrid, &QAction::triggered, this, [this] { ActionExportarGridExecute(); });
    connect(ActionDxImprimir, &QAction::triggered, this, [this] { ActionDxImprimirExecute(); });
}

// The buffer's record counts its placeholders down from its operation; a detail's start
// below 0 whatever the operation, or a row added while editing would be written with key 1,
// a key another row may hold already.
Dataset* TBrimDBFormList::AddDetail(const QString& selectSql, const QString& linkField) {
    Dataset* rows = ClientDataSetMaster->addDetail(selectSql, linkField);
    auto tag = std::make_shared<int>(0);
    connect(rows, &Dataset::newRecord, this, [rows, tag] { SetAutoIncPlaceholders(*rows, *tag); });
    return rows;
}

void TBrimDBFormList::DataSetInsert1Execute() { runRecordForm(Operation::Insert); }
void TBrimDBFormList::DataSetEdit1Execute() { runRecordForm(Operation::Edit); }
void TBrimDBFormList::DataSetDelete1Execute() { runRecordForm(Operation::Delete); }
void TBrimDBFormList::DataSetVisualizarExecute() { runRecordForm(Operation::View); }
void TBrimDBFormList::DataSetCopyExecute() { runRecordForm(Operation::Copy); }

// Every row of the grid is stored when it is copied there, so there is nothing to send;
// sending the rows again would store them twice.
void TBrimDBFormList::DataSetCommitExecute() {}

void TBrimDBFormList::DataSetRollbackExecute() { QueryMaster->cancelUpdates(); }

void TBrimDBFormList::endOperation() {
    setBusy(false);
    RefreshActions(*ActionList1, true);
    EditMode = 0;
    if (ChildForm) ChildForm->EditMode = 0;
}

// The fields that find one record: the grid's key fields (a province's code repeats in each
// country), or KeyField when it marks none.
QStringList TBrimDBFormList::recordKeyFields() const {
    QStringList keyFields;
    for (int i = 0; i < QueryMaster->fieldCount(); ++i)
        if (QueryMaster->field(i)->isKey()) keyFields << QueryMaster->field(i)->name();
    if (keyFields.isEmpty()) keyFields << KeyField;
    return keyFields;
}

// Reads the grid's current record into the buffer by its key fields' values.
bool TBrimDBFormList::openCurrentRecord() {
    const QStringList keyFields = recordKeyFields();
    QVariantList keyValues;
    for (const QString& key : keyFields) keyValues << QueryMaster->value(key);
    if (!ClientDataSetMaster->open(DesignSqlQMaster, keyFields, keyValues)) {
        ShowMessageDlg(ClientDataSetMaster->lastError(), MsgKind::Error, MsgButtons::Ok);
        endOperation();
        return false;
    }
    if (ClientDataSetMaster->isEmpty()) {
        ShowMessageDlg(translate(QStringLiteral("El registro ha sido eliminado.")), MsgKind::Error, MsgButtons::Ok);
        ClientDataSetMaster->close();
        endOperation();
        return false;
    }
    return true;
}

// The key of a new record: the next number, the next code, or none for an auto-increment
// key (the database gives it; the buffer holds a placeholder until then).
QVariant TBrimDBFormList::newKeyValue(bool autoIncrement) {
    const Field* key = QueryMaster->findField(KeyField);
    ::Connection* connection = QueryMaster->connection();
    if (key && key->isAutoIncrement()) return autoIncrement ? QVariant() : QVariant(-1);
    if (key && isIntegerKind(key->kind())) {
        const SqlDialect dialect = connection->dialect();
        const QVariant next = connection->scalar(QStringLiteral("SELECT MAX(") + quoteIdentifier(dialect, KeyField) +
                                                 QStringLiteral(") + 1 AS BRIMNEXT FROM ") + quoteIdentifier(dialect, TableName));
        if (!next.isValid() || next.toString().isEmpty()) return QVariant(FirstKeyValue.toLongLong());
        return next;
    }
    QString next;
    NextCodeNumber(TableName, KeyField, QString(), *connection, {}, next);
    return next.isEmpty() ? FirstKeyValue : next;
}

void TBrimDBFormList::DataSetProviderBeforeUpdateRecord(Dataset&, bool) {}

bool TBrimDBFormList::RecordRefused(QString&, QString&) const { return false; }

bool TBrimDBFormList::DataSetProviderWriteAlong(QString&) { return true; }

void TBrimDBFormList::DataSetProviderAfterApplyUpdates() {}

// The next key after a failed write: the next code with the failed key's prefix.
QVariant TBrimDBFormList::DataSetProviderUpdateError(const QVariant& failedKey, const QString&) {
    const Field* key = QueryMaster->findField(KeyField);
    if (!key || key->isAutoIncrement()) return QVariant();
    if (isIntegerKind(key->kind())) return newKeyValue(false);
    QString prefix, digits, next;
    SplitCode(failedKey.toString(), prefix, digits);
    if (!prefix.isEmpty()) prefix += u'%';
    if (!NextCodeNumber(TableName, KeyField, prefix, *QueryMaster->connection(), {}, next) || next.isEmpty())
        return QVariant();
    return next;
}

QVariant TBrimDBFormList::ClientDataSetMasterReconcileError() {
    const Field* key = QueryMaster->findField(KeyField);
    if (!key || key->isAutoIncrement()) return QVariant();
    const QVariant next = newKeyValue(false);
    return next.toString().isEmpty() ? QVariant() : next;
}

int TBrimDBFormList::showRecordForm(const QString& word) {
    // The word is translated without its blank, which the caption keeps.
    ChildForm->setWindowTitle(translate(word.trimmed()) + QStringLiteral(" : ") + LabelInfo->text());
    ChildForm->OwnerList = this;
    ChildForm->EditMode = EditMode;
    if (!ChildForm->OnCloseQuery) ChildForm->OnCloseQuery = [this](bool& canClose) { OnFormCloseQuery(canClose); };
    connect(ChildForm, &TBrimDBForm::Shown, this, &TBrimDBFormList::rememberShownRecord, Qt::UniqueConnection);
    BindRecordFormDataSources();
    ChildForm->setResult(QDialog::Rejected);
    return ChildForm->exec();
}

// The stored record into the grid's row.
void TBrimDBFormList::copyBack(bool append) {
    const Dataset& buffer = *ClientDataSetMaster->master();
    if (append) QueryMaster->append();
    else QueryMaster->edit();
    CopyStoredRow(buffer);
    focusRecordOf(buffer);
}

void TBrimDBFormList::CopyStoredRow(const Dataset& saved) {
    const QStringList keyFields = recordKeyFields();
    QVariantList keyValues;
    for (const QString& key : keyFields) keyValues << saved.value(key);
    EditBuffer stored(QueryMaster->connection());
    const bool read = stored.open(DesignSqlQMaster, keyFields, keyValues) && stored.master()->recordCount() == 1;
    const Dataset& source = read ? *stored.master() : saved;
    for (int i = 0; i < QueryMaster->fieldCount(); ++i)
        if (const Field* value = source.findField(QueryMaster->field(i)->name()))
            QueryMaster->field(i)->setValue(value->value());
    QueryMaster->post();
    QueryMaster->mergeChanges();   // stored already: nothing of it may be sent again
}

// The stored record becomes the current one, wherever the change placed the cursor; the
// grid follows.
void TBrimDBFormList::focusRecordOf(const Dataset& buffer) {
    std::vector<const Field*> keys;
    for (int i = 0; i < QueryMaster->fieldCount(); ++i)
        if (QueryMaster->field(i)->isKey() && buffer.findField(QueryMaster->field(i)->name())) keys.push_back(QueryMaster->field(i));
    if (keys.empty())
        if (const Field* key = QueryMaster->findField(KeyField); key && buffer.findField(KeyField)) keys.push_back(key);
    if (keys.empty()) return;
    for (int recNo = 0; recNo < QueryMaster->recordCount(); ++recNo)
        if (std::all_of(keys.begin(), keys.end(), [&](const Field* key) {
                return QueryMaster->valueAt(recNo, key->index()) == buffer.findField(key->name())->value();
            })) {
            QueryMaster->moveTo(recNo);
            return;
        }
}

void TBrimDBFormList::runRecordForm(Operation operation) {
    // One operation at a time: while its form shows, the list takes no other command.
    if (!ChildForm || operationRunning_) return;
    // A command on a record acts only on the row highlighted: one clicked before its button
    // caught up with rows read again, the record to come still sought, does nothing.
    if (operation != Operation::Insert && !HasFocusedRow()) return;
    const QScopedValueRollback<bool> running(operationRunning_, true);
    ClientDataSetMaster->setConnection(QueryMaster->connection());
    static const char* const kWords[] = {"Crear ", "Modificar ", "Eliminar ", "Visualizar ", "Crear "};
    const QString word = QString::fromUtf8(kWords[int(operation)]);
    EditMode = operation == Operation::Insert ? 1 : operation == Operation::Delete ? 3 : operation == Operation::View ? 0 : 2;
    setBusy(true);
    RefreshActions(*ActionList1, false);

    if (operation == Operation::Insert) {
        if (!ClientDataSetMaster->open(DesignSqlQMaster)) {
            ShowMessageDlg(ClientDataSetMaster->lastError(), MsgKind::Error, MsgButtons::Ok);
            endOperation();
            return;
        }
        ClientDataSetMaster->master()->append();
        if (const QVariant key = newKeyValue(true); key.isValid())
            ClientDataSetMaster->master()->setValue(KeyField, key);
    } else {
        if (!openCurrentRecord()) return;
        if (operation == Operation::Copy) {
            EditMode = 1;
            if (!ClientDataSetMaster->copyRecord(KeyField, newKeyValue(false))) {
                ShowMessageDlg(ClientDataSetMaster->lastError(), MsgKind::Error, MsgButtons::Ok);
                ClientDataSetMaster->close();
                endOperation();
                return;
            }
        }
        if (operation == Operation::Edit || operation == Operation::Copy) ClientDataSetMaster->master()->edit();
    }
    // The record's fields go by the names the grid heads them with, so a message about a
    // field names what the user reads.
    Dataset& record = *ClientDataSetMaster->master();
    for (int i = 0; i < record.fieldCount(); ++i)
        if (const Field* shown = QueryMaster->findField(record.field(i)->name())) record.field(i)->setLabel(shown->label());
    setBusy(false);
    RetryCount = 0;
    storedOnTheWay_ = false;

    const bool readOnly = operation == Operation::Delete || operation == Operation::View;
    EditBuffer::Hooks hooks;
    hooks.beforeUpdate = [this](Dataset& rows, bool isRecord) { DataSetProviderBeforeUpdateRecord(rows, isRecord); };
    hooks.writeAlong = [this](QString& error) { return DataSetProviderWriteAlong(error); };
    hooks.afterApply = [this] { DataSetProviderAfterApplyUpdates(); };
    if (operation != Operation::Delete) {
        hooks.updateError = [this](const QVariant& failedKey, const QString& error) {
            return DataSetProviderUpdateError(failedKey, error);
        };
        hooks.reconcile = [this] { return ClientDataSetMasterReconcileError(); };
    }
    // The columns a user added since the last showing get their editors now.
    CreateCustomFieldEditors(*this, TableName, DataSourceMaster, ChildForm->UserFieldsLayout());
    recordShownFirst_ = true;
    // The record is stored by the form's OK while the form still shows: a refusal is said
    // over it and it stays, with what was typed, until it is stored or given up.
    QPointer<TBrimDBForm> form = ChildForm;
    if (operation != Operation::View)
        form->OnSave = [this, operation, hooks] { return saveRecord(operation == Operation::Delete, hooks); };
    QStringList states;
    if (readOnly) LockRecordControls(form, states, false);
    const int result = showRecordForm(word);
    if (form) {
        form->OnSave = nullptr;
        if (readOnly) LockRecordControls(form, states, true);
    }
    if (result != QDialog::Accepted || operation == Operation::View) {
        ClientDataSetMaster->cancelUpdates();
        // What the form stored on its way (a note, a document, an additional contact) stays
        // stored, and with it a new record.
        if (operation == Operation::Insert && EditMode == 2)
            ShowMessageDlg(translate(QStringLiteral("El registro ya se guardó al añadirle datos y se mantiene guardado. "
                                                    "Para quitarlo, use Eliminar.")),
                           MsgKind::Information, MsgButtons::Ok);
        else if (operation == Operation::Edit && storedOnTheWay_)
            ShowMessageDlg(translate(QStringLiteral("Lo que ya se guardó mientras editaba el registro se mantiene guardado; "
                                                    "solo se descarta lo que no se guardó.")),
                           MsgKind::Information, MsgButtons::Ok);
    }
    endOperation();
}

// The buffer to the database, and the grid's row after it; false, with the refusal said
// over the record form, when nothing was stored.
bool TBrimDBFormList::saveRecord(bool deleting, const EditBuffer::Hooks& hooks) {
    if (deleting && !DeletionConfirmed()) return false;
    setBusy(true);
    // The busy state paints; keys and clicks wait for the answer, so none reaches another
    // window meanwhile.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (deleting) {
        for (int i = 0; i < ClientDataSetMaster->detailCount(); ++i)
            for (Dataset* rows = ClientDataSetMaster->detail(i); rows->first();) rows->remove();
        ClientDataSetMaster->master()->remove();
    }
    if (QString reason, field; !deleting && RecordRefused(reason, field)) {
        setBusy(false);
        ShowMessageDlg(reason, MsgKind::Warning, MsgButtons::Ok);
        if (ChildForm) ChildForm->FocusRefusedFieldWhenShown(field);
        return false;
    }
    // A record form that stored the record itself (PostToOwnerList) added its grid row.
    const bool append = EditMode == 1;
    // A key the user typed is the one they mean: a clash with it is said, never stored under
    // another number. Only the key the form proposed moves on to the next free one.
    EditBuffer::Hooks tries = hooks;
    if (keyTypedByUser()) {
        tries.updateError = nullptr;
        tries.reconcile = nullptr;
    }
    if (ClientDataSetMaster->apply(KeyField, RetryLimit, RetryCount, tries)) {
        if (deleting) {
            QueryMaster->remove();
            QueryMaster->mergeChanges();
        } else {
            copyBack(append);
        }
        setBusy(false);
        if (const QStringList lost = ClientDataSetMaster->master()->takeValuesOfDroppedColumns(); !lost.isEmpty())
            ShowMessageDlg(DroppedValuesText(lost), MsgKind::Warning, MsgButtons::Ok);
        return true;
    }
    setBusy(false);
    if (deleting) ClientDataSetMaster->cancelUpdates();
    else if (ClientDataSetMaster->recordDeletedMeanwhile()) return keepDeletedRecordAsNew() && saveRecord(false, hooks);
    // An empty required field is the user's to fill in, not a fault.
    const bool missedAValue = !deleting && ClientDataSetMaster->master()->lastPostMissedAValue();
    ShowMessageDlg(ClientDataSetMaster->lastError(), missedAValue ? MsgKind::Warning : MsgKind::Error, MsgButtons::Ok);
    if (ChildForm) ChildForm->FocusRefusedFieldWhenShown(ClientDataSetMaster->lastRefusedField());
    return false;
}

// Another user deleted the record while its form was open: what was typed (with its notes and
// documents) can still be stored, as a record of its own in the deleted one's place, as the
// agenda's events offer. False when the user keeps the form instead.
bool TBrimDBFormList::keepDeletedRecordAsNew() {
    if (ShowMessageDlg(translate(QStringLiteral("Otro usuario ha eliminado este registro mientras usted lo editaba. "
                                                "¿Desea guardar lo que ha escrito como un registro nuevo?")),
                       MsgKind::Confirmation, MsgButtons::YesNoCancel) != mrYes)
        return false;
    Dataset& record = *ClientDataSetMaster->master();
    if (!ClientDataSetMaster->copyRecord(KeyField, record.value(KeyField))) {
        ShowMessageDlg(ClientDataSetMaster->lastError(), MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    // The grid's row of the deleted record goes; the stored one takes its place.
    QueryMaster->remove();
    QueryMaster->mergeChanges();
    EditMode = 1;
    if (ChildForm) ChildForm->EditMode = 1;
    return true;
}

// Only the operation's first showing: what the form holds later (after a refused save, what
// the user typed) is still unsaved.
void TBrimDBFormList::rememberShownRecord() {
    if (!recordShownFirst_) return;
    recordShownFirst_ = false;
    const Dataset& record = *ClientDataSetMaster->master();
    shownRecord_.clear();
    for (int i = 0; i < record.fieldCount(); ++i) shownRecord_ << record.field(i)->value();
    shownDetails_.clear();
    for (int i = 0; i < ClientDataSetMaster->detailCount(); ++i)
        shownDetails_.emplace_back(ClientDataSetMaster->detail(i)->changeCount(), ClientDataSetMaster->detail(i)->isModified());
}

bool TBrimDBFormList::keyTypedByUser() const {
    const Field* key = ClientDataSetMaster->master()->findField(KeyField);
    return key && key->index() < shownRecord_.size() && key->value() != shownRecord_[key->index()];
}

// Unsaved changes, but not what the form filled in on its own (a new record's defaults).
bool TBrimDBFormList::changedSinceShown() const {
    if (!ClientDataSetMaster->isChanged()) return false;
    const Dataset& record = *ClientDataSetMaster->master();
    if (!record.isOpen() || record.fieldCount() != shownRecord_.size()) return true;
    for (int i = 0; i < record.fieldCount(); ++i)
        if (record.field(i)->value() != shownRecord_[i]) return true;
    for (int i = 0; i < ClientDataSetMaster->detailCount() && size_t(i) < shownDetails_.size(); ++i) {
        const Dataset* rows = ClientDataSetMaster->detail(i);
        if (std::pair(rows->changeCount(), rows->isModified()) != shownDetails_[size_t(i)]) return true;
    }
    return false;
}

void TBrimDBFormList::OnFormCloseQuery(bool& canClose) {
    if (!ChildForm || !ChildForm->isVisible() || ChildForm->result() == QDialog::Accepted ||
        !(changedSinceShown() || RecordFormTypesRowsOfItsOwn() || HoldsUntakenText(ChildForm)))
        return;
    switch (AskSaveChangesBeforeClosing()) {
    case mrYes:
        // Closes as OK would, so the operation saves.
        canClose = false;
        ChildForm->accept();
        break;
    case mrCancel:
        canClose = false;
        break;
    default:
        break;
    }
}
