#pragma once
// The activities list: the rows of ACTIVIDADES in the current language, with the
// colour their events are labelled with.
#include "records/UnitTBrimDBFormList.h"

class TBrimDBFormListActividades : public TBrimDBFormList {
    Q_OBJECT
public:
    explicit TBrimDBFormListActividades(QWidget* owner);
};

// The open activities list, kept by the main window's command.
extern QPointer<QWidget> BrimDBFormListActividades;
