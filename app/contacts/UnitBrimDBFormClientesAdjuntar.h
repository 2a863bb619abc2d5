#pragma once
// The attach window: one document row for a contact, chosen from the contacts and a
// file. Its DataSourceMaster is given the row by the opener; OK is refused while the
// contact or the document is missing.
#include "records/UnitTBrimDBForm.h"

#include <memory>

class DbButtonEdit;
class ContactLookupBox;
class DbLookupComboBox;
namespace Ui { class TBrimDBFormClientesAdjuntarBody; }

class TBrimDBFormClientesAdjuntar : public TBrimDBForm {
    Q_OBJECT
public:
    explicit TBrimDBFormClientesAdjuntar(QWidget* owner);
    ~TBrimDBFormClientesAdjuntar() override;

    DbLookupComboBox* cxDBLookupComboBoxNombre = nullptr;
    DbButtonEdit* DBArchivo = nullptr;

    void FormShow() override;
    void FormCloseQuery(bool& canClose) override;
    void DBArchivoPropertiesButtonClick();
    // The file at `path` becomes the row's document; false when it cannot be read.
    bool SetDocument(const QString& path);

private:
    std::unique_ptr<Ui::TBrimDBFormClientesAdjuntarBody> ui_;
    ContactLookupBox* contactBox_ = nullptr;
};
