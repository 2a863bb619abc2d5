#pragma once
// What the lists of the small tables share: a row that other records name is not deleted
// while they do (the user is told how many name it), a deletion of a class or an activity
// takes its rows in every language with it, a changed code or name is followed by what names
// the row, and every change stored is told to the data module, whose look-ups every window
// reads.
#include "masterdata/MasterDataReferences.h"
#include "records/UnitTBrimDBFormList.h"

class MasterDataList : public TBrimDBFormList {
    Q_OBJECT
public:
    MasterDataList(const QString& name, QWidget* owner, const MasterDataTable& table);

    const MasterDataTable& Table;

    bool DeletionConfirmed() override;
    bool DataSetProviderWriteAlong(QString& error) override;
    void DataSetProviderAfterApplyUpdates() override;

protected:
    // The record as the operation read it, before the user changed it.
    const MasterDataRow& AsRead() const { return asRead_; }

private:
    bool countUses(Connection& db, QString& uses, QString& error) const;

    MasterDataRow asRead_;

    MasterDataRow deleted_;   // the row being deleted, as it was before the buffer let it go
    QString deletedName_;
};
