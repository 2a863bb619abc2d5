#pragma once
// The contact form: the contact's own columns in a header the user can arrange, and
// tabs for its pending activities, history, notes, documents, additional contacts and
// free fields. Notes and documents are rows of the list's edit buffer; additional
// contacts are rows of the list's QContactos, each stored at once.
#include "records/UnitTBrimDBForm.h"

#include <memory>

class ContactEventGrids;
class DocumentOpener;
class GridCardView;
class GridView;
class QToolBar;
class RtfCellDelegate;
namespace Ui { class TBrimDBFormClientesBody; }

class TBrimDBFormClientes : public TBrimDBForm {
    Q_OBJECT
public:
    explicit TBrimDBFormClientes(QWidget* owner);
    ~TBrimDBFormClientes() override;

    GridView* cxGridDBTableView1 = nullptr;          // notes
    GridView* cxGridDocumentos = nullptr;            // documents
    GridView* cxGridDBTableViewContactos = nullptr;  // additional contacts
    GridCardView* cxGridDBCardViewContactos = nullptr;
    ContactEventGrids* EventGrids = nullptr;         // pending activities and history

    void FormShow() override;
    // The user's own fields go under "Datos adicionales": the main fields keep their room.
    LayoutControl* UserFieldsLayout() const override { return dxLayoutControlDatosAdicionales; }
    LayoutControl* dxLayoutControlDatosAdicionales = nullptr;
    void FormCloseQuery(bool& canClose) override;   // a watched document is compared once more
    void FormClose() override;
    // Opens the current document with its program and stores back what the program changes.
    void cxGrid1DBTableView1CellDblClick();
    void EditNote(int mode);         // the notes tab's Crear (1), Modificar (2), Eliminar (3)
    void dxBarDBNavInsert2Click();   // attach a document
    void dxBarDBNavDelete2Click();   // delete the current document
    void dxBarDBNavInsert3Click();   // add an additional contact
    // The current additional contact's editor of `field` (empty: the row typing edits), on its card or in the table.
    void EditAdditionalContact(const QString& field = QString());
    void dxBarDBNavDelete3Click();   // delete the current additional contact
    // The commands' additional contact is the highlighted one, its open editor taken first.
    bool SettleOnAdditionalContact();
    // The additional contact being typed, stored or dropped; false while it stays being
    // typed (its store was refused, and the refusal said).
    bool FinishAdditionalContact(bool store);
    void dxBarButtonVistaClick(bool down);   // the additional contacts as cards or as a table
    // Attaches the file at `path` as a document of the contact and stores the contact.
    bool AttachDocument(const QString& path);
    // "Llamada telefónica", "Concertar reunión", "Tarea a realizar" (activities 1-3) and
    // "Añadir al historial" (no activity, finished and done): the event editor on a new
    // event for this contact, stored first when it is new.
    void AddContactEvent(const QString& activityId, bool finished);

private:
    void buildHeader();
    void buildTabs();
    void wireEventCommands();
    void wireOutput(QWidget* page, const char* printName, const char* exportName, GridView* grid);
    QToolBar* addToolBar(QWidget* page, const std::vector<std::pair<const char*, const char*>>& buttons);
    void storeDocumentBack(const QVariant& documentKey, const QByteArray& bytes, const QDateTime& modified);
    std::unique_ptr<Ui::TBrimDBFormClientesBody> ui_;
    DocumentOpener* opener_ = nullptr;
    RtfCellDelegate* notesDelegate_ = nullptr;
};

// A document's name with its size: "informe.pdf (500 KB)", above 1024 KB in MB with up
// to two decimals in `locale`'s separator ("1,5 MB" in Spanish).
QString DocumentSizeText(const QString& name, const QVariant& sizeKb, const QLocale& locale);
// Whether a document is shown as a picture: its upper-cased name holds ".JPG", ".JPEG",
// ".PNG", ".ICO", ".BMP" or ".GIF" anywhere.
bool IsPictureDocument(const QString& name);
