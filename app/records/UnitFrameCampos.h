#pragma once
// The user-defined field editor, the tab "Campos adicionales" of the configuration
// window: a grid over table CAMPOS and the toolbar "Campos" (Crear, Modificar, Eliminar,
// Aceptar, Cancelar). Storing a new row adds its column to the table named by Tabla;
// deleting a row drops the column and the stored grid layouts ("layout.ini"). Only
// Etiqueta and Valores change once a row is stored. Rows and columns are written at
// once, whatever the window holding the frame does afterwards.
//
// A new row is refused until Tabla, Campo, Tipo and Etiqueta are filled and Campo is a
// name (a letter, then letters, digits or "_", at most 64 characters) that no column of
// the table has yet, in any case; a refused row stays for correction. When the database
// refuses the column, neither the column nor the row is stored and the error is shown.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class Connection;
class TDataSource;
class Dataset;
class GridView;
class QAction;
class QToolBar;
class RepositoryDelegate;
namespace Ui { class TFrameCampos; }

class TFrameCampos : public QWidget {
    Q_OBJECT
public:
    // The main window's connection, data folder and program schema (Version.mdb) unless
    // others are given.
    explicit TFrameCampos(QWidget* parent = nullptr, ::Connection* connection = nullptr, const QString& dataPath = QString(),
                          const QString& versionFile = QString());
    ~TFrameCampos() override;

    Dataset* QueryCampos = nullptr;           // "select * from campos"
    TDataSource* DataSourceCampos = nullptr;
    QWidget* cxGrid1 = nullptr;
    GridView* cxGrid1DBTableViewCampos = nullptr;
    QToolBar* dxBarCampos = nullptr;
    QAction* dxBarDBNavInsert1 = nullptr;     // Crear
    QAction* dxBarDBNavEdit1 = nullptr;       // Modificar
    QAction* dxBarDBNavDelete1 = nullptr;     // Eliminar
    QAction* dxBarDBNavPost1 = nullptr;       // Aceptar
    QAction* dxBarDBNavCancel1 = nullptr;     // Cancelar
    RepositoryDelegate* ColumnTabla = nullptr;
    RepositoryDelegate* ColumnCampo = nullptr;
    RepositoryDelegate* ColumnTipo = nullptr;
    RepositoryDelegate* ColumnEtiqueta = nullptr;
    RepositoryDelegate* ColumnValores = nullptr;

    // From the start of a new row until it is stored or cancelled.
    bool PendingNewColumn = false;

    bool OpenCampos();                        // false, with the database's error shown
    // A row being created or changed that holds something the user typed.
    bool HoldsTyping() const;
    // The row being created or changed, stored (a new row left untouched is dropped) or
    // dropped; false while it stays, its store refused and the refusal said.
    bool FinishChanges(bool store);

    virtual void dxBarDBNavInsert1Click();
    virtual void dxBarDBNavEditClick();
    virtual void dxBarDBNavPostClick();
    virtual void dxBarDBNavCancelClick();
    virtual void dxBarDBNavDeleteClick();
    virtual void QueryCamposBeforeInsert();
    virtual void QueryCamposBeforeEdit();
    virtual void QueryCamposBeforePost();
    virtual bool QueryCamposAfterPost();      // false: refused, the refusal said
    virtual void QueryCamposAfterCancel();
    // Removes the row with its own column; false, the refusal said, when the row stays.
    virtual bool QueryCamposBeforeDelete();
    // A value entered as Campo; false, with the message shown, when it is no name.
    virtual bool cxGrid1DBTableViewCamposCampoPropertiesValidate(const QVariant& value);

private:
    void buildToolbar();
    void buildColumns();
    void updateActions();
    void setKeyColumnsReadOnly(bool readOnly);
    void focusCurrentRow(const QString& field);
    bool storeChanges();
    void reopenAfterFailure();
    ::Connection& connection() const;
    std::unique_ptr<Ui::TFrameCampos> ui_;
    ::Connection* connection_;
    QString dataPath_;
    QString versionFile_;
};
