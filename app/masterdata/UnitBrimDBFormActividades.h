#pragma once
// The record form of an activity: its colour (the label colour of its events) and
// name. A new activity takes the current language and the next number among its rows; a
// copied one starts without colour, for the user to choose one no other activity has.
#include "records/UnitTBrimDBForm.h"

#include <memory>

class TDataSource;
class DbColorBox;
class DbTextEdit;
class QPushButton;
namespace Ui { class TBrimDBFormActividades; }

class TBrimDBFormActividades : public TBrimDBForm {
    Q_OBJECT
public:
    explicit TBrimDBFormActividades(QWidget* owner);
    ~TBrimDBFormActividades() override;

    TDataSource* DataSourceMaster = nullptr;
    DbColorBox* cxDBColorComboBoxColor = nullptr;
    DbTextEdit* cxDBTextEditNombre = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;

    void FormShow() override;

private:
    std::unique_ptr<Ui::TBrimDBFormActividades> ui_;
};
