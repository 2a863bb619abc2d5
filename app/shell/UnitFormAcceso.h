#pragma once
// The access password window. It lets the user in only with the password whose hash
// CONFIGURACION.Clave holds (compared exactly, letter case included); giving up ends the
// program once the user confirms.
#include "records/UnitTBrimDBForm.h"

#include <memory>

class QLineEdit;
class QPushButton;
namespace Ui { class TFormAcceso; }

class TFormAcceso : public TBrimDBForm {
    Q_OBJECT
public:
    explicit TFormAcceso(QWidget* owner);
    ~TFormAcceso() override;

    QLineEdit* EditPassword = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;
    // True once the user chose to leave the program.
    bool QuitRequested() const { return quitRequested_; }

    void FormCloseQuery(bool& canClose) override;

private:
    std::unique_ptr<Ui::TFormAcceso> ui_;
    bool quitRequested_ = false;
};
