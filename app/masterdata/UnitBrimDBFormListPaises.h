#pragma once
// The countries list: every row of PAISES, sorted by code.
#include "masterdata/MasterDataList.h"

class TBrimDBFormListPaises : public MasterDataList {
    Q_OBJECT
public:
    explicit TBrimDBFormListPaises(QWidget* owner);
};

// The open countries list, kept by the main window's command.
extern QPointer<QWidget> BrimDBFormListPaises;
