#pragma once
// The record form of an activity: its colour (the label colour of its events) and
// name. A new activity takes the current language and the next number among its rows.
// Events hold their activity as its colour alone, so OK refuses a colour chosen here that
// another activity already has, and the form stays with what was typed.
#include "records/UnitTBrimDBForm.h"

#include <QVariant>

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
    void FormCloseQuery(bool& canClose) override;

private:
    std::unique_ptr<Ui::TBrimDBFormActividades> ui_;
    QVariant shownColor_;   // the colour the record had when the form showed
};
