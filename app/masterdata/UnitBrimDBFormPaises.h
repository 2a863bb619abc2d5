#pragma once
// The record form of a country: code and name. New countries are stored as "ES" rows.
#include "records/UnitTBrimDBForm.h"

#include <memory>

class TDataSource;
class DbTextEdit;
class QPushButton;
namespace Ui { class TBrimDBFormPaises; }

class TBrimDBFormPaises : public TBrimDBForm {
    Q_OBJECT
public:
    explicit TBrimDBFormPaises(QWidget* owner);
    ~TBrimDBFormPaises() override;

    TDataSource* DataSourceMaster = nullptr;
    DbTextEdit* cxDBTextEditCodigo = nullptr;
    DbTextEdit* cxDBTextEditNombre = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;

    void FormShow() override;

private:
    std::unique_ptr<Ui::TBrimDBFormPaises> ui_;
};
