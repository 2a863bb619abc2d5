#pragma once
// The activities list: the rows of ACTIVIDADES in the current language, with the
// colour their events are labelled with. Events hold their activity as its colour alone:
// no two activities share a colour, and a new colour is taken, in the same transaction, by
// every event of the old one and by the activity's rows in the other languages, so it
// stays the same activity everywhere.
#include "masterdata/MasterDataList.h"

class TBrimDBFormListActividades : public MasterDataList {
    Q_OBJECT
public:
    explicit TBrimDBFormListActividades(QWidget* owner);

    bool RecordRefused(QString& reason, QString& field) const override;   // a colour already taken
    bool DataSetProviderWriteAlong(QString& error) override;
    void DataSetProviderAfterApplyUpdates() override;

private:
    bool recoloured_ = false;   // the last write gave an activity a new colour
};

// The open activities list, kept by the main window's command.
extern QPointer<QWidget> BrimDBFormListActividades;
