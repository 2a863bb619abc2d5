#pragma once
// The contact classes list: the rows of CONTACTOS_TIPOS in the current language, by code.
#include "masterdata/MasterDataList.h"

class TBrimDBFormListClientesClases : public MasterDataList {
    Q_OBJECT
public:
    explicit TBrimDBFormListClientesClases(QWidget* owner);
    bool RecordRefused(QString& reason, QString& field) const override;   // code 0
};

// The open contact classes list, kept by the main window's command.
extern QPointer<QWidget> BrimDBFormListClientesClases;
