#pragma once
// The contacts list: the main contacts of CONTACTOS (rows without ParentID), newest
// first, as a table or as business cards, with the additional contacts of the focused
// contact in a side grid. The edit buffer carries the contact's notes and documents, so
// one OK stores them together; QContactos holds the additional contacts of the contact
// being edited, and each of them is written at once, outside the buffer.
#include "shell/UnitFormMain.h"
#include "records/UnitTBrimDBFormList.h"

#include <functional>
#include <utility>
#include <QVariantMap>
#include <vector>

class QSplitter;

class TBrimDBFormListClientes : public TBrimDBFormList, public CurrentContactProvider {
    Q_OBJECT
public:
    explicit TBrimDBFormListClientes(QWidget* owner);

    Dataset* QNotas = nullptr;                       // the buffer's notes
    Dataset* QDocumentos = nullptr;                  // the buffer's documents
    TDataSource* DataSourceNotas = nullptr;
    TDataSource* DataSourceDocumentos = nullptr;
    Dataset* QueryContactosAdicionales = nullptr;    // of the focused main contact
    TDataSource* DataSourceContactosAdicionales = nullptr;
    GridView* cxGridDBTableViewAdicionales = nullptr;
    QSplitter* cxSplitter1 = nullptr;
    Dataset* QContactos = nullptr;                   // of the contact in the buffer
    TDataSource* DataSourceContactos = nullptr;
    QAction* ActionVistaTarjetas = nullptr;

    // Keeps a contact's birthday event: called after a contact or an additional contact is
    // stored (its row given) or deleted (no row), with its key and the name it had stored
    // before (empty when new).
    using BirthdayHook = std::function<void(const QString& key, const QString& storedName, const Dataset* contact)>;
    static void SetBirthdayHook(BirthdayHook hook);

    QString CurrentContactId() const override;
    QString CurrentContactEmail() const override;

    void FormShow() override;
    void cxGrid1DBTableView1CellDblClick() override;
    void DataSetProviderAfterApplyUpdates() override;
    void DataSetDelete1Execute() override;
    bool DeletionConfirmed() override;
    bool DataSetProviderWriteAlong(QString& error) override;
    bool keepDeletedRecordAsNew() override;
    void ActionVistaTarjetasExecute();
    void QueryMasterAfterOpen();
    void ClientDataSetMasterAfterOpen();
    void ClientDataSetMasterBeforePost();
    void QContactosBeforePost();
    void QContactosAfterPost();
    // The additional contact QContactos stands on is deleted from CONTACTOS at once.
    bool DeleteAdditionalContact();
    // A new additional contact that holds nothing the user gave it: it is never stored.
    bool NewAdditionalContactIsUntouched() const;
    bool RecordFormTypesRowsOfItsOwn() const override;   // an additional contact being typed

private:
    void showClassNames();   // as the classes stand
    void buildSideGrid();
    void buildCardView();
    void buildAdditionalContacts();
    void startEmail();
    bool emailColumnFocused() const;
    QString storedName_;            // the buffer's Nombre as last read from the database
    QString additionalStoredName_;  // the stored name of the additional contact being posted
    // The contact being deleted and its additional contacts (key, stored name), as the
    // question counted them: they are deleted with it.
    QVariant deletedKey_;
    std::vector<std::pair<QString, QString>> deletedAdditional_;
    // The additional contacts the form showed when its contact, deleted by another user, was
    // kept as a new one: they go with the new contact once it is stored.
    std::vector<QVariantMap> keptAdditional_;
    void rehomeKeptAdditional();
};

// Set only while an additional contact's post stores its not yet stored main contact.
extern bool SavingParentContact;

// The open contacts list, kept by the main window's command.
extern QPointer<QWidget> BrimDBFormListClientes;
