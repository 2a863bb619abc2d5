/*
 * Implements the editor of user-defined fields: a grid over the CAMPOS dataset driven by a
 * five-action toolbar. Every change to the dataset re-enables the toolbar through updateActions.
 * Crear and Modificar put the grid into editing, and Aceptar, moving off a row or FinishChanges
 * stores the row through storeChanges. Storing posts the row, which QueryCamposBeforePost may
 * refuse, then writes it with QueryCamposAfterPost. Eliminar confirms, then
 * QueryCamposBeforeDelete drops the row and its column. PendingNewColumn carries "this row is new"
 * from the insert to the post or cancel, and any refused write reloads CAMPOS through
 * reopenAfterFailure.
 */
#include "records/UnitFrameCampos.h"

#include "records/CustomFieldColumns.h"
#include "records/CustomFields.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/data/FailureReason.h"
#include "platform/editors/EditRepository.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"

#include "ui_FrameCampos.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLayout>
#include <QStyle>
#include <QToolBar>

namespace {

// Locked while a stored row is being modified, so its table, name and type cannot change once its
// column exists.
const char* const kKeyColumns[] = {"Tabla", "Campo", "Tipo"};
// Each must be non-blank after trimming before a row is posted; Valores may stay empty.
const char* const kRequired[] = {"Tabla", "Campo", "Tipo", "Etiqueta"};

// A null value reads as an empty string, so a cell holding only spaces counts as empty everywhere
// below.
QString text(const Dataset& dataset, const char* field) {
    return dataset.value(QString::fromLatin1(field)).toString().trimmed();
}

}  // namespace

// Each argument falls back separately: a null connection to the main window's, an empty data path
// to the main window's or else the current directory, an empty version file to the main window's
// or else empty.
TFrameCampos::TFrameCampos(QWidget* parent, ::Connection* connection, const QString& dataPath, const QString& versionFile)
    : QWidget(parent), ui_(new Ui::TFrameCampos),
      connection_(connection ? connection : FormMain ? &FormMain->Connection() : nullptr),
      dataPath_(!dataPath.isEmpty() ? dataPath : FormMain ? FormMain->DataPath : QDir::currentPath()),
      versionFile_(!versionFile.isEmpty() ? versionFile : FormMain ? FormMain->VersionFile() : QString()) {
    ui_->setupUi(this);
    cxGrid1 = ui_->cxGrid1;
    cxGrid1DBTableViewCampos = ui_->cxGrid1DBTableViewCampos;
    QueryCampos = new Dataset(connection_, this);
    QueryCampos->setObjectName(QStringLiteral("QueryCampos"));
    QueryCampos->setSql(QStringLiteral("select * from campos"));
    DataSourceCampos = new TDataSource(QStringLiteral("DataSourceCampos"), this, QueryCampos);
    cxGrid1DBTableViewCampos->Model()->SetDataset(QueryCampos);
    cxGrid1DBTableViewCampos->setSortingEnabled(false);   // new rows stay where they are typed
    cxGrid1DBTableViewCampos->setTabKeyNavigation(true);
    // Moving off a row being typed stores it as "Aceptar" does; a refused one keeps the focus.
    cxGrid1DBTableViewCampos->SetRowFinisher([this] { FinishChanges(true); });
    // Must come before any signal connection and before the updateActions call below, because
    // updateActions dereferences all five actions.
    buildToolbar();

    connect(QueryCampos, &Dataset::beforePost, this, [this] { QueryCamposBeforePost(); });
    connect(QueryCampos, &Dataset::afterCancel, this, [this] { QueryCamposAfterCancel(); });
    // Any move, open, close, post, cancel or row change re-evaluates which toolbar actions are
    // enabled.
    for (auto signal : {&Dataset::afterOpen, &Dataset::afterClose, &Dataset::afterPost, &Dataset::afterCancel,
                        &Dataset::afterScroll, &Dataset::rowsChanged})
        connect(QueryCampos, signal, this, &TFrameCampos::updateActions);
    connect(QueryCampos, &Dataset::fieldChanged, this, &TFrameCampos::updateActions);   // a cell typed puts it into edit
    // Without an open connection the dataset stays closed, and updateActions then disables every
    // action, Crear included.
    if (connection_ && connection_->isOpen()) OpenCampos();
    updateActions();
}

TFrameCampos::~TFrameCampos() = default;

::Connection& TFrameCampos::connection() const { return *connection_; }

void TFrameCampos::buildToolbar() {
    dxBarCampos = new QToolBar(translate(QStringLiteral("Campos")), ui_->dxBarDockControlCampos);
    dxBarCampos->setObjectName(QStringLiteral("dxBarCampos"));
    dxBarCampos->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    dxBarCampos->setIconSize(QSize(16, 16));
    ui_->dxBarDockControlCampos->layout()->addWidget(dxBarCampos);
    // A pointer-to-member per entry lets one loop create each action, store it in its field and
    // bind its handler.
    struct Entry { QAction* TFrameCampos::*member; const char* name; const char* caption; QStyle::StandardPixmap icon; void (TFrameCampos::*run)(); };
    const Entry entries[] = {
        {&TFrameCampos::dxBarDBNavInsert1, "dxBarDBNavInsert1", "Crear", QStyle::SP_FileIcon, &TFrameCampos::dxBarDBNavInsert1Click},
        {&TFrameCampos::dxBarDBNavEdit1, "dxBarDBNavEdit1", "Modificar", QStyle::SP_FileDialogContentsView, &TFrameCampos::dxBarDBNavEditClick},
        {&TFrameCampos::dxBarDBNavDelete1, "dxBarDBNavDelete1", "Eliminar", QStyle::SP_TrashIcon, &TFrameCampos::dxBarDBNavDeleteClick},
        {&TFrameCampos::dxBarDBNavPost1, "dxBarDBNavPost1", "Aceptar", QStyle::SP_DialogApplyButton, &TFrameCampos::dxBarDBNavPostClick},
        {&TFrameCampos::dxBarDBNavCancel1, "dxBarDBNavCancel1", "Cancelar", QStyle::SP_DialogCancelButton, &TFrameCampos::dxBarDBNavCancelClick},
    };
    for (const Entry& entry : entries) {
        auto* action = new QAction(style()->standardIcon(entry.icon), translate(QString::fromUtf8(entry.caption)), this);
        action->setObjectName(QString::fromLatin1(entry.name));
        // The handler is captured by value because the entries array is local to this function.
        connect(action, &QAction::triggered, this, [this, run = entry.run] { (this->*run)(); });
        this->*entry.member = action;
        // The separator goes just before Aceptar, setting the actions that finish a change apart
        // from the three that start one.
        if (entry.member == &TFrameCampos::dxBarDBNavPost1) dxBarCampos->addSeparator();
        dxBarCampos->addAction(action);
    }
}

bool TFrameCampos::OpenCampos() {
    if (!QueryCampos->open()) {
        ShowMessageDlg(QueryCampos->lastError(), MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    // Columns are set up only after a successful open, since the fields to label exist only then.
    buildColumns();
    return true;
}

// The columns as the view describes them: the key and the editor variants stay hidden.
void TFrameCampos::buildColumns() {
    GridView& grid = *cxGrid1DBTableViewCampos;
    for (const char* hidden : {"ID_CAMPOS", "Clase", "Componente"}) grid.SetColumnVisible(QString::fromLatin1(hidden), false);
    for (const char* name : {"ID_CAMPOS", "Tabla", "Campo", "Tipo", "Etiqueta", "Valores"})
        if (Field* field = QueryCampos->findField(QString::fromLatin1(name)))
            field->setLabel(translate(QString::fromLatin1(name == std::string_view("ID_CAMPOS") ? "Id." : name)));
    // The delegates are created on the first call only; a later OpenCampos reassigns the same
    // ones.
    if (!ColumnTabla) {
        ColumnTabla = new RepositoryDelegate(QStringLiteral("brimComboBox"), this);
        ColumnTabla->SetItems({QStringLiteral("CONTACTOS"), QStringLiteral("EVENTOS")});
        ColumnCampo = new RepositoryDelegate(QStringLiteral("brimText"), this);
        ColumnCampo->SetValidator([this](const QVariant& value) { return cxGrid1DBTableViewCamposCampoPropertiesValidate(value); });
        ColumnTipo = new RepositoryDelegate(QStringLiteral("brimComboBox"), this);
        ColumnTipo->SetItems({QStringLiteral("Texto"), QStringLiteral("Sí/No"), QStringLiteral("Fecha"), QStringLiteral("Número"),
                              QStringLiteral("Enlace"), QStringLiteral("Memo")});
        ColumnEtiqueta = new RepositoryDelegate(QStringLiteral("brimText"), this);
        ColumnValores = new RepositoryDelegate(QStringLiteral("brimMemoPopup"), this);
    }
    grid.SetColumnDelegate(QStringLiteral("Tabla"), ColumnTabla);
    grid.SetColumnDelegate(QStringLiteral("Campo"), ColumnCampo);
    grid.SetColumnDelegate(QStringLiteral("Tipo"), ColumnTipo);
    grid.SetColumnDelegate(QStringLiteral("Etiqueta"), ColumnEtiqueta);
    grid.SetColumnDelegate(QStringLiteral("Valores"), ColumnValores);
    // Etiqueta is widened to 160 pixels; the other columns keep their default width.
    grid.horizontalHeader()->resizeSection(grid.ColumnOfField(QStringLiteral("Etiqueta")), 160);
}

void TFrameCampos::updateActions() {
    const bool open = QueryCampos->isOpen();
    const bool browsing = open && QueryCampos->state() == Dataset::State::Browse;
    // Open but not browsing means a row is being inserted or edited. Right after Crear, the state
    // is Insert, so Aceptar and Cancelar are on and Modificar is off.
    const bool changing = open && !browsing;
    dxBarDBNavInsert1->setEnabled(open);
    dxBarDBNavEdit1->setEnabled(browsing && !QueryCampos->isEmpty());
    // Unlike Modificar, Eliminar stays on during a change; on a row being inserted it only
    // discards that row.
    dxBarDBNavDelete1->setEnabled(open && !QueryCampos->isEmpty());
    dxBarDBNavPost1->setEnabled(changing);
    dxBarDBNavCancel1->setEnabled(changing);
}

void TFrameCampos::setKeyColumnsReadOnly(bool readOnly) {
    for (const char* name : kKeyColumns) cxGrid1DBTableViewCampos->Model()->SetColumnReadOnly(QString::fromLatin1(name), readOnly);
}

void TFrameCampos::focusCurrentRow(const QString& field) {
    GridView& grid = *cxGrid1DBTableViewCampos;
    const int row = grid.Model()->RowOfRecNo(QueryCampos->recNo());
    const int column = grid.ColumnOfField(field);
    // Nothing is focused when the current record has no grid row or the field has no column.
    if (row < 0 || column < 0) return;
    grid.setCurrentIndex(grid.Model()->index(row, column));
    grid.setFocus();
    // The cell editor opens unless one already is, so the user can type at once.
    if (!grid.EditorOpen()) grid.edit(grid.currentIndex());
}

bool TFrameCampos::HoldsTyping() const {
    switch (QueryCampos->state()) {
    case Dataset::State::Insert:
        // A new row counts as typed in as soon as any cell holds text, Valores included, even
        // though Valores is not required.
        for (const char* field : {"Tabla", "Campo", "Tipo", "Etiqueta", "Valores"})
            if (!text(*QueryCampos, field).isEmpty()) return true;
        return false;
    case Dataset::State::Edit: return QueryCampos->isModified();
    default: return false;
    }
}

// With store set, a new row with every cell blank is cancelled and true is returned, while a row
// in edit is posted even if unchanged. With store false, the row is always cancelled.
bool TFrameCampos::FinishChanges(bool store) {
    if (!QueryCampos->isOpen() || QueryCampos->state() == Dataset::State::Browse) return true;
    // A value the open cell editor refuses, such as a bad Campo, keeps the row and returns false.
    if (store && !cxGrid1DBTableViewCampos->CommitEditing()) return false;
    if (store && (HoldsTyping() || QueryCampos->state() == Dataset::State::Edit)) return storeChanges();
    dxBarDBNavCancelClick();
    return true;
}

// A row being changed is stored before another one starts.
void TFrameCampos::dxBarDBNavInsert1Click() {
    if (!QueryCampos->isOpen()) return;
    // A row that cannot be stored blocks Crear, so two unfinished rows never exist at once.
    if (!FinishChanges(true)) return;
    // Runs before append so PendingNewColumn and grid editing are already set when the new row
    // appears.
    QueryCamposBeforeInsert();
    if (!QueryCampos->append()) return;
    focusCurrentRow(QStringLiteral("Tabla"));
}

void TFrameCampos::dxBarDBNavEditClick() {
    if (!cxGrid1DBTableViewCampos->SettleOnHighlightedRow()) return;
    if (!QueryCampos->isOpen() || QueryCampos->state() != Dataset::State::Browse || QueryCampos->isEmpty()) return;
    QueryCamposBeforeEdit();
    QueryCampos->edit();
    // The toolbar is refreshed here, so Aceptar and Cancelar turn on as soon as editing begins.
    updateActions();
    focusCurrentRow(QStringLiteral("Etiqueta"));
}

void TFrameCampos::dxBarDBNavPostClick() {
    if (!cxGrid1DBTableViewCampos->CommitEditing()) return;
    // After committing the cell, a dataset already browsing has nothing left to store.
    if (QueryCampos->state() != Dataset::State::Browse) storeChanges();
}

void TFrameCampos::dxBarDBNavCancelClick() {
    cxGrid1DBTableViewCampos->SetEditing(false);   // what was typed in the cell goes too
    QueryCampos->cancel();
}

// The row into the dataset, then into CAMPOS, a new row with its column.
bool TFrameCampos::storeChanges() {
    // post runs QueryCamposBeforePost through beforePost; a row it aborts makes post fail, so
    // nothing reaches the database.
    if (!QueryCampos->post()) return false;
    return QueryCamposAfterPost();
}

void TFrameCampos::dxBarDBNavDeleteClick() {
    if (!QueryCampos->isOpen() || QueryCampos->isEmpty() || !cxGrid1DBTableViewCampos->SettleOnHighlightedRow()) return;
    // A row never stored is simply discarded, with no question asked.
    if (QueryCampos->state() == Dataset::State::Insert) {
        dxBarDBNavCancelClick();
        return;
    }
    // Pending edits are dropped first, so the question names the stored values and the delete acts
    // on the stored row.
    QueryCampos->cancel();
    const QString question = translate(QStringLiteral("¿Desea eliminar el campo %1 (%2.%3)? Sus valores en todos los "
                                                      "registros se eliminarán con él."))
                                 .arg(text(*QueryCampos, "Etiqueta"), text(*QueryCampos, "Tabla"), text(*QueryCampos, "Campo"));
    // Only Yes deletes; No and Cancel both leave the row as it is.
    if (ShowMessageDlg(question, MsgKind::Confirmation, MsgButtons::YesNoCancel) != mrYes) return;
    QueryCamposBeforeDelete();
}

void TFrameCampos::QueryCamposBeforeInsert() {
    cxGrid1DBTableViewCampos->SetEditing(true);
    // Tells QueryCamposAfterPost that storing this row must also add its column.
    PendingNewColumn = true;
}

void TFrameCampos::QueryCamposBeforeEdit() {
    cxGrid1DBTableViewCampos->SetEditing(true);
    setKeyColumnsReadOnly(true);   // only Etiqueta and Valores change after creation
}

void TFrameCampos::QueryCamposBeforePost() {
    // Read first, because the refusals below must know whether the row is new.
    const bool inserting = QueryCampos->state() == Dataset::State::Insert;
    cxGrid1DBTableViewCampos->SetEditing(false);
    setKeyColumnsReadOnly(false);
    // For example, an Etiqueta of only spaces trims to empty: the message is shown, the post is
    // aborted and the row stays open.
    for (const char* field : kRequired)
        if (text(*QueryCampos, field).isEmpty()) {
            ShowMessageDlg(translate(QStringLiteral("Todos los campos son obligatorios.")), MsgKind::Error, MsgButtons::Ok);
            QueryCampos->abortPost();
            return;
        }
    // A modified row could not touch its key columns, so the name checks below apply only to new
    // rows.
    if (!inserting) return;
    // A pasted name passes no cell editor: it is checked again here.
    const QString table = text(*QueryCampos, "Tabla");
    const QString column = text(*QueryCampos, "Campo");
    // The validator shows its own message before the post is aborted.
    if (!cxGrid1DBTableViewCamposCampoPropertiesValidate(column)) {
        QueryCampos->abortPost();
        return;
    }
    // A column the table has already is someone else's: the row stays for another name.
    if (TableHasColumn(connection(), table, column)) {
        ShowMessageDlg(translate(QStringLiteral("%1 ya existe.")).arg(table + u'.' + column), MsgKind::Information, MsgButtons::Ok);
        QueryCampos->abortPost();
        // Editing was switched off above, so it is turned back on and the focus goes to Campo.
        cxGrid1DBTableViewCampos->SetEditing(true);
        focusCurrentRow(QStringLiteral("Campo"));
    }
}

// The row into CAMPOS; a new one with its column, both or neither.
bool TFrameCampos::QueryCamposAfterPost() {
    QString error;
    // Handed to AddFieldColumn, so the row is written as part of adding the column; on failure it
    // leaves the dataset's error in failure.
    const auto storeRow = [this](QString& failure) {
        if (QueryCampos->applyUpdates()) return true;
        failure = QueryCampos->lastError();
        return false;
    };
    const bool stored = PendingNewColumn ? AddFieldColumn(connection(), text(*QueryCampos, "Tabla"), text(*QueryCampos, "Campo"),
                                                          text(*QueryCampos, "Tipo"), storeRow, error)
                                         : storeRow(error);
    // Cleared whatever the outcome, so the same row posted later as an edit never tries to add a
    // column again.
    PendingNewColumn = false;
    if (stored) return true;
    ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
    reopenAfterFailure();
    return false;
}

void TFrameCampos::QueryCamposAfterCancel() {
    cxGrid1DBTableViewCampos->SetEditing(false);
    setKeyColumnsReadOnly(false);
    // A cancelled new row leaves no pending column for the next post.
    PendingNewColumn = false;
}

// The row with its own column, both or neither; a column the row did not add stays.
bool TFrameCampos::QueryCamposBeforeDelete() {
    QString error;
    // The row's removal and write run as the callback, and a failure in either reports the
    // dataset's error as the message.
    const bool removed = DropFieldColumn(connection(), versionFile_, text(*QueryCampos, "Tabla"), text(*QueryCampos, "Campo"),
                                         [this](QString& failure) {
                                             if (QueryCampos->remove() && QueryCampos->applyUpdates()) return true;
                                             failure = QueryCampos->lastError();
                                             return false;
                                         },
                                         error);
    if (!removed) {
        ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
        reopenAfterFailure();
        return false;
    }
    // Every window's grid starts again from its design.
    QFile::remove(QDir(dataPath_).filePath(QStringLiteral("layout.ini")));
    return true;
}

// What CAMPOS holds after a change that did not take place, on the row the user was on.
void TFrameCampos::reopenAfterFailure() {
    // Cached changes are discarded before the id is read, so the id belongs to the row as stored.
    QueryCampos->cancelUpdates();
    const QVariant id = QueryCampos->value(QStringLiteral("ID_CAMPOS"));
    QueryCampos->close();
    // If reopening fails the dataset stays closed, and the afterClose refresh leaves every action
    // disabled.
    if (!QueryCampos->open()) return;
    // With no valid id no locate is tried, and the reopened dataset keeps its default position.
    if (id.isValid()) QueryCampos->locate(QStringLiteral("ID_CAMPOS"), id);
}

// Used both by the Campo cell editor and by QueryCamposBeforePost; an accepted name returns true
// without any message.
bool TFrameCampos::cxGrid1DBTableViewCamposCampoPropertiesValidate(const QVariant& value) {
    if (IsValidCustomFieldName(value.toString())) return true;
    ShowMessageDlg(translate(QStringLiteral("No se admiten espacios en blanco, comillas dobles o simples. Sólo letras tanto "
                                            "minúsculas como mayúsculas.")),
                   MsgKind::Error, MsgButtons::Ok);
    return false;
}
