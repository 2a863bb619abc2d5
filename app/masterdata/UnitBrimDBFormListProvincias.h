#pragma once
// The provinces list: every row of PROVINCIAS, sorted by country and then by code.
#include "masterdata/MasterDataList.h"

class TBrimDBFormListProvincias : public MasterDataList {
    Q_OBJECT
public:
    explicit TBrimDBFormListProvincias(QWidget* owner);
};

// The open provinces list, kept by the main window's command.
extern QPointer<QWidget> BrimDBFormListProvincias;
