#pragma once
// The record form of a province: code, name and country, chosen from the countries
// read again each time the form shows. New provinces are stored as "ES" rows.
#include "records/UnitTBrimDBForm.h"

#include <memory>

class TDataSource;
class Dataset;
class DbLookupComboBox;
class DbTextEdit;
class QPushButton;
namespace Ui { class TBrimDBFormProvincias; }

class TBrimDBFormProvincias : public TBrimDBForm {
    Q_OBJECT
public:
    explicit TBrimDBFormProvincias(QWidget* owner);
    ~TBrimDBFormProvincias() override;

    TDataSource* DataSourceMaster = nullptr;
    Dataset* QueryPaises = nullptr;           // "SELECT * FROM PAISES"
    DbTextEdit* cxDBTextEditCodigo = nullptr;
    DbTextEdit* cxDBTextEditNombre = nullptr;
    DbLookupComboBox* ComboBoxPais = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;

    void FormShow() override;

private:
    std::unique_ptr<Ui::TBrimDBFormProvincias> ui_;
};
