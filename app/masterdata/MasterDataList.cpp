/*
 * Applies one MasterDataTable's rules to a list's edits. The row is captured as read whenever the
 * dataset opens, uses are counted when the user confirms a deletion and again inside the write,
 * and the data module is told once updates are applied.
 */
#include "masterdata/MasterDataList.h"

#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"

namespace {

constexpr int kEditing = 2;
constexpr int kDeleting = 3;

}  // namespace

MasterDataList::MasterDataList(const QString& name, QWidget* owner, const MasterDataTable& table)
    : TBrimDBFormList(name, owner), Table(table) {
    Dataset* record = ClientDataSetMaster->master();
    // Each open records the row as read, which is the before side that FollowChangedRow compares
    // the edited row with.
    connect(record, &Dataset::afterOpen, this, [this, record] { asRead_ = RowOf(Table, *record); });
}

bool MasterDataList::countUses(Connection& db, QString& uses, QString& error) const {
    return DescribeUses(db, Table, deleted_, uses, error);
}

bool MasterDataList::DeletionConfirmed() {
    const Dataset& record = *ClientDataSetMaster->master();
    Connection* db = record.connection() ? record.connection() : QueryMaster->connection();
    // The row and its name are kept now, while the buffer still has them, for the count repeated
    // at the write.
    deleted_ = RowOf(Table, record);
    deletedName_ = record.value(DisplayField).toString();
    // Without a connection the deletion goes ahead unchecked, while a failed count refuses it.
    if (!db) return true;
    QString uses, error;
    if (!countUses(*db, uses, error)) {
        ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    if (uses.isEmpty()) return true;
    ShowMessageDlg(InUseRefusal(deletedName_, uses), MsgKind::Warning, MsgButtons::Ok);
    return false;
}

// Inside the write's transaction: a changed row takes what names it along; a deleted one is
// counted again, so a record that came to name it since the user confirmed keeps it too.
bool MasterDataList::DataSetProviderWriteAlong(QString& error) {
    const Dataset& record = *ClientDataSetMaster->master();
    Connection* db = record.connection();
    if (!db) return true;
    if (EditMode == kEditing && !record.isEmpty()) return FollowChangedRow(*db, Table, asRead_, RowOf(Table, record), error);
    if (EditMode != kDeleting) return true;
    QString uses;
    if (!countUses(*db, uses, error)) return false;
    if (!uses.isEmpty()) {
        error = InUseRefusal(deletedName_, uses);
        return false;
    }
    // Rows in the other languages go with it; the deleted row's own language is the one the DELETE
    // spares.
    return DeleteOtherLanguagesRows(*db, Table, deleted_, deleted_.value(QStringLiteral("ID_IDIOMAS")).toString(), error);
}

void MasterDataList::DataSetProviderAfterApplyUpdates() {
    if (DataModuleMain) DataModuleMain->NotifyMasterDataChanged();
}
