#pragma once
// The countries list: every row of PAISES, sorted by code.
#include "records/UnitTBrimDBFormList.h"

class TBrimDBFormListPaises : public TBrimDBFormList {
    Q_OBJECT
public:
    explicit TBrimDBFormListPaises(QWidget* owner);
};

// The open countries list, kept by the main window's command.
extern QPointer<QWidget> BrimDBFormListPaises;
