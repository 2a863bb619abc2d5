#pragma once
// The record form of a contact class: code and name. A new class takes the current
// language and the next number no class of any language and no contact holds.
#include "records/UnitTBrimDBForm.h"

#include <memory>

class TDataSource;
class DbTextEdit;
class QPushButton;
namespace Ui { class TBrimDBFormClientesClases; }

class TBrimDBFormClientesClases : public TBrimDBForm {
    Q_OBJECT
public:
    explicit TBrimDBFormClientesClases(QWidget* owner);
    ~TBrimDBFormClientesClases() override;

    TDataSource* DataSourceMaster = nullptr;
    DbTextEdit* cxDBTextEditCodigo = nullptr;
    DbTextEdit* cxDBTextEditNombre = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;

    void FormShow() override;

private:
    std::unique_ptr<Ui::TBrimDBFormClientesClases> ui_;
};
