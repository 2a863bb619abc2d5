#pragma once
// The list window: a header band (gradient, picture and title from CONFIGURACION), a
// toolbar, and a grid over QueryMaster with sorting, filtering, a column chooser and
// best fit. It opens as a tab of the main window or, to pick a record, modally: then
// Enter and a double click choose the focused row. Only the active list window answers
// its shortcuts (Insert, Enter, Delete).
//
// The record operations, user columns, search, printing and export act through the
// actions and data sets declared here; they are added by the windows that build them.
#include "records/UnitTBrimDBForm.h"
#include "platform/data/EditBuffer.h"

#include <QPointer>

#include <vector>

class DatasetModel;
class GridCardView;
class GridView;
class QLineEdit;
class QLabel;
class QToolBar;
class QWidget;

class TBrimDBFormList : public TBrimDBForm {
    Q_OBJECT
public:
    TBrimDBFormList(const QString& formName, QWidget* owner);
    ~TBrimDBFormList() override;

    // Data sets and their sources: the grid's rows, and one record's columns.
    Dataset* QueryMaster = nullptr;
    TDataSource* DataSource_ = nullptr;        // object name "DataSource", over QueryMaster
    Dataset* QMaster = nullptr;
    TDataSource* DSMaster = nullptr;           // over QMaster
    TDataSource* DataSourceMaster = nullptr;   // the record being edited; its form's source of the same name follows it
    int RetryCount = 0;
    int RetryLimit = 3;
    QStringList SavedFieldOrigins;            // the origin of each QueryMaster field at first showing

    // Header band.
    QWidget* PanelCabeceras = nullptr;
    QLabel* ImageLogo = nullptr;
    QLabel* ImageFondo = nullptr;
    QLabel* LabelInfo = nullptr;
    QToolBar* dxBarDockControl1 = nullptr;
    QWidget* cxGrid1 = nullptr;
    GridView* cxGrid1DBTableView1 = nullptr;
    // The card view of a window that asks for one; the table and the cards show the same
    // rows in the same order, one of them at a time.
    GridCardView* cxGrid1DBCardsView = nullptr;
    // The filter bar under the grid: rows whose shown columns contain its text.
    QLineEdit* cxGrid1FilterBox = nullptr;

    // ActionList1 and its actions, in the order of the toolbar's description.
    ActionList* ActionList1 = nullptr;
    QAction* DataSetInsert1 = nullptr;
    QAction* DataSetEdit1 = nullptr;
    QAction* DataSetDelete1 = nullptr;
    QAction* ActionBuscar = nullptr;
    QAction* ActionRefrescar = nullptr;
    QAction* ActionSeleccionar = nullptr;
    QAction* DataSetCommit = nullptr;
    QAction* DataSetRollback = nullptr;
    QAction* DataSetVisualizar = nullptr;
    QAction* cxGridFirst = nullptr;
    QAction* cxGridPrior = nullptr;
    QAction* cxGridNext = nullptr;
    QAction* cxGridLast = nullptr;
    QAction* ActionConsultarRegistros = nullptr;
    QAction* ActionAjustarGrid = nullptr;
    QAction* DataSetCopy = nullptr;
    QAction* ActionPersonalizar = nullptr;
    QAction* ActionDxImprimir = nullptr;
    QAction* ActionExportarGrid = nullptr;

    // The grid's designed columns, in order: the field, its caption, whether it shows,
    // its sort and whether it is drawn as a colour box. Fields without a column stay hidden;
    // with no columns given every field shows.
    struct GridColumn {
        QString field;
        QString caption;
        bool visible = true;
        int sort = 0;            // 1 ascending, -1 descending, 0 none
        bool colorBox = false;
    };
    std::vector<GridColumn> GridColumns;

    // Sets the SQL of both queries as designed (subclasses call it in their constructor).
    void SetDesignSql(const QString& queryMaster, const QString& qMaster);
    // The grid shows only the rows of the current language, and follows a language switch.
    void ShowCurrentLanguageOnly();
    // The list owns `form` as its record form, its sources bound to the list's.
    void AdoptRecordForm(TBrimDBForm* form);
    // Window caption and the header's title.
    void SetListCaption(const QString& caption, const QString& headerCaption);
    // QueryMaster open with rows read: rows still on their way are not waited for, since the
    // commands ask at every move and the first slice to come asks again.
    bool HasRecords() const;
    // A row is shown and focused: what the commands on "the focused row" act on. A
    // filter that hides every row leaves QueryMaster's record, but none shown.
    bool HasFocusedRow() const;
    // Reads the rows an open in slices has still to bring, for commands over every row.
    void FinishLoading();
    // The record of this key (KeyField) is the one highlighted when the window shows, found as
    // its row comes: a picker opens on the record its caller holds. Null: the first row.
    void ChooseOnShow(const QVariant& key) { keyToChoose_ = key; }
    // Whether work on the window's rows goes on between its events: rows still read or
    // arranged. The busy animation lasts as long.
    virtual bool WorkUnderWay() const;
    // Builds the card view with these card rows (field names, in order); hidden at first.
    GridCardView* AddCardView(const std::vector<QString>& rows);
    void ShowCards(bool cards);               // the cards or the table fill the grid
    bool CardsShown() const;

    void FormShow() override;
    void FormClose() override;
    virtual void FormActivate();
    virtual void FormDeactivate();
    virtual void ActionBuscarExecute();
    virtual void ActionRefrescarExecute();
    virtual void ActionSeleccionarExecute();
    virtual void ActionSeleccionarUpdate();
    virtual void cxGrid1DBTableView1CellDblClick();
    virtual void cxGridFirstExecute();
    virtual void cxGridPriorExecute();
    virtual void cxGridNextExecute();
    virtual void cxGridLastExecute();
    virtual void cxGridFirstUpdate();         // first and prior
    virtual void cxGridLastUpdate();          // next and last
    virtual void ActionConsultarRegistrosExecute();
    virtual void ActionAjustarGridExecute();
    virtual void ActionPersonalizarExecute();
    virtual void ActionList1Execute();        // every action: the hourglass first

    // The record operations through the edit buffer (UnitTBrimDBFormListRecords.cpp).
    EditBuffer* ClientDataSetMaster = nullptr;
    // A detail table of the buffer (see EditBuffer::addDetail). Its new rows, in insert as in
    // edit, hold placeholder keys (-1, -2, ...) until the database gives them theirs.
    Dataset* AddDetail(const QString& selectSql, const QString& linkField);
    virtual void DataSetInsert1Execute();
    virtual void DataSetEdit1Execute();
    virtual void DataSetDelete1Execute();
    virtual void DataSetVisualizarExecute();
    virtual void DataSetCopyExecute();
    virtual void DataSetCommitExecute();      // the grid's rows are stored already: nothing to send
    virtual void DataSetRollbackExecute();
    // Before the record (isRecord) or a detail's rows are written, inside the apply's
    // transaction; values set here are stored and stay in the buffer. The details of a new
    // record already hold its key.
    virtual void DataSetProviderBeforeUpdateRecord(Dataset& rows, bool isRecord);
    // Right before the record is written, inside the same transaction: writes to other rows
    // that go with its change; false, with the reason in `error`, stores nothing.
    virtual bool DataSetProviderWriteAlong(QString& error);
    // Once the record and its details are committed.
    virtual void DataSetProviderAfterApplyUpdates();
    // A write of the record failed: the key to try again with, invalid to give up.
    virtual QVariant DataSetProviderUpdateError(const QVariant& failedKey, const QString& error);
    // Every try failed: the key of one final pass, invalid for none.
    virtual QVariant ClientDataSetMasterReconcileError();
    // The grid's current row, put into insert or edit by the caller, takes what the database
    // holds for `saved`'s record (saved's own values when it cannot be read) and is posted
    // without anything left to send: fields the save did not change show other users' values.
    // Another user deleted the record open in the form: asks whether what was typed becomes
    // a new record, and if so makes the buffer one; false when the user keeps the form.
    virtual bool keepDeletedRecordAsNew();
    void CopyStoredRow(const Dataset& saved);
    // The record form stored something on its way (a note, a document, an additional
    // contact): a Cancelar of the operation no longer undoes it, and the user is told so.
    void NoteStoredOnTheWay() { storedOnTheWay_ = true; }
    // The save question of the record form and of the list window.
    void OnFormCloseQuery(bool& canClose);
    // A value of the record the table cannot take although the database would store it (a
    // code that stands for "none"): the reason said and the field named, nothing stored.
    virtual bool RecordRefused(QString& reason, QString& field) const;
    // Asked when the user confirms a deletion in the record form, before anything is deleted:
    // false keeps the record and its form.
    virtual bool DeletionConfirmed() { return true; }
    // Rows the record form stores at once, apart from its record, that hold typing not yet
    // stored: the save question asks about them too.
    virtual bool RecordFormTypesRowsOfItsOwn() const { return false; }
    // The grid to a file the user chooses: .xls, .html, .txt or .xml.
    virtual void ActionExportarGridExecute();
    // The grid's report in the print preview.
    virtual void ActionDxImprimirExecute();

protected:
    bool event(QEvent* event) override;       // activation of a modal window
    bool eventFilter(QObject* watched, QEvent* event) override;   // the header's gradient fills it

private:
    bool hiddenInBase(const QAction* action) const;
    void addWithSeparators(QWidget& bar, const std::vector<QAction*>& actions) const;
    void buildHeader();
    void buildActions();
    void buildGrid();
    void watchMdiActivation();
    void applyGridColumns();
    void buildRecordOperations();
    enum class Operation { Insert, Edit, Delete, View, Copy };
    void runRecordForm(Operation operation);
    bool saveRecord(bool deleting, const EditBuffer::Hooks& hooks);
    bool openCurrentRecord();
    QVariant newKeyValue(bool autoIncrement);
    int showRecordForm(const QString& word);
    QStringList recordKeyFields() const;
    void copyBack(bool append);
    void focusRecordOf(const Dataset& buffer);
    void endOperation();
    void rememberShownRecord();
    bool changedSinceShown() const;
    bool keyTypedByUser() const;   // the key differs from the one the form showed
    QPointer<QWidget> watchedArea_;
    QVariant keyToChoose_;
    // The record as its form showed it, defaults filled, and each detail's pending changes
    // then: what the save question compares with.
    QVariantList shownRecord_;
    std::vector<std::pair<int, bool>> shownDetails_;
    bool recordShownFirst_ = false;   // the operation's form has not shown yet
    bool operationRunning_ = false;
    bool storedOnTheWay_ = false;
    bool actionsUpdateQueued_ = false;
};
