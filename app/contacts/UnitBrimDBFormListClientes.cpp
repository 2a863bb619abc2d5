#include "contacts/UnitBrimDBFormListClientes.h"

#include "records/GridOutput.h"
#include "shell/MessageDlg.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "agenda/EventCustomFields.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"
#include "platform/editors/EditRepository.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/GridView.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/shell/ActionList.h"
#include "platform/shell/CommandIcons.h"

#include <QAction>
#include <QDateTime>
#include <QHash>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QSplitter>
#include <QSqlQuery>
#include <QToolBar>

QPointer<QWidget> BrimDBFormListClientes;
bool SavingParentContact = false;

namespace {

TBrimDBFormListClientes::BirthdayHook& birthdayHook() {
    static TBrimDBFormListClientes::BirthdayHook hook;
    return hook;
}

void keepBirthday(const QString& key, const QString& storedName, const Dataset* contact) {
    if (birthdayHook()) birthdayHook()(key, storedName, contact);
}

QVariant now() { return QDateTime::currentDateTime(); }

const std::vector<TBrimDBFormList::GridColumn> kColumns = {
    {QStringLiteral("ID_CONTACTOS"), QStringLiteral("Código"), false},
    {QStringLiteral("ID_CONTACTOS_TIPOS"), QStringLiteral("Tipo")},
    {QStringLiteral("Valoracion"), QStringLiteral("Valoración"), false},
    {QStringLiteral("Nombre"), QStringLiteral("Nombre")},
    {QStringLiteral("Direccion"), QStringLiteral("Dirección")},
    {QStringLiteral("CodigoPostal"), QStringLiteral("CP")},
    {QStringLiteral("Ciudad"), QStringLiteral("Ciudad")},
    {QStringLiteral("Pais"), QStringLiteral("País")},
    {QStringLiteral("Provincia"), QStringLiteral("Provincia")},
    {QStringLiteral("NIF"), QStringLiteral("NIF")},
    {QStringLiteral("Telefono"), QStringLiteral("Teléfono")},
    {QStringLiteral("Movil"), QStringLiteral("Móvil")},
    {QStringLiteral("Fax"), QStringLiteral("Fax")},
    {QStringLiteral("Email"), QStringLiteral("Email")},
    {QStringLiteral("Web"), QStringLiteral("Web")},
    {QStringLiteral("NumeroCuenta"), QStringLiteral("IBAN")},
    {QStringLiteral("Contacto"), QStringLiteral("Contacto")},
    {QStringLiteral("Observaciones"), QStringLiteral("Observaciones")},
    {QStringLiteral("Nacimiento"), QStringLiteral("F. Nacimiento")},
    {QStringLiteral("Cargo"), QStringLiteral("Cargo")},
    {QStringLiteral("Conyuge"), QStringLiteral("Cónyuge")},
    {QStringLiteral("Recomendado"), QStringLiteral("Recomendado")},
    {QStringLiteral("Libre1"), QStringLiteral("Libre 1")},
    {QStringLiteral("Libre2"), QStringLiteral("Libre 2")},
    {QStringLiteral("Libre3"), QStringLiteral("Libre 3")},
    {QStringLiteral("ParentID"), QString(), false},
    {QStringLiteral("ID_EXT"), QStringLiteral("ID externo"), false},
    {QStringLiteral("NombreComercial"), QStringLiteral("Nombre comercial"), false},
    {QStringLiteral("EntryID"), QString(), false},
    {QStringLiteral("LastModificationTime"), QString(), false},
};

const std::vector<QString> kCardRows = {
    QStringLiteral("ID_CONTACTOS_TIPOS"), QStringLiteral("Nombre"), QStringLiteral("Direccion"),
    QStringLiteral("Ciudad"), QStringLiteral("Pais"), QStringLiteral("Provincia"), QStringLiteral("Telefono"),
    QStringLiteral("Movil"), QStringLiteral("Fax"), QStringLiteral("Email"), QStringLiteral("Web"),
    QStringLiteral("NumeroCuenta"), QStringLiteral("Contacto"), QStringLiteral("CodigoPostal"),
    QStringLiteral("Observaciones"), QStringLiteral("NIF"), QStringLiteral("Cargo"), QStringLiteral("Conyuge"),
    QStringLiteral("Recomendado"), QStringLiteral("Libre1"), QStringLiteral("Libre2"), QStringLiteral("Libre3"),
    QStringLiteral("Nacimiento")};

const QString kAdditionalSql = QStringLiteral("SELECT * FROM CONTACTOS WHERE ParentID = :ID_CONTACTOS");

}  // namespace

void TBrimDBFormListClientes::SetBirthdayHook(BirthdayHook hook) { birthdayHook() = std::move(hook); }

TBrimDBFormListClientes::TBrimDBFormListClientes(QWidget* owner)
    : TBrimDBFormList(QStringLiteral("BrimDBFormListClientes"), owner) {
    // Newest first. The database orders the rows, so the first screenful paints before the
    // rest has been read; a sort in the grid would have to wait for every row.
    SetDesignSql(QStringLiteral("SELECT * FROM CONTACTOS ORDER BY ID_CONTACTOS DESC"),
                 QStringLiteral("SELECT * FROM CONTACTOS"));
    SetListCaption(QStringLiteral("Contactos"), QStringLiteral("Contactos"));
    GridColumns = kColumns;
    TableName = QStringLiteral("CONTACTOS");
    KeyField = QStringLiteral("ID_CONTACTOS");
    DisplayField = QStringLiteral("Nombre");
    EntityNoun = QStringLiteral("contacto");
    FirstKeyValue = QStringLiteral("000001");
    // Additional contacts share the table; the grid shows main contacts only, whatever
    // the search or refresh reads.
    QueryMaster->setFilter(QStringLiteral("ParentID = NULL"));
    QueryMaster->setFiltered(true);
    connect(QueryMaster, &Dataset::afterOpen, this, [this] { QueryMasterAfterOpen(); });
    connect(QueryMaster, &Dataset::afterPost, this, [this] { QueryMasterAfterOpen(); });
    connect(QueryMaster, &Dataset::afterDelete, this, [this] { QueryMasterAfterOpen(); });

    QNotas = AddDetail(QStringLiteral("SELECT * FROM CONTACTOS_NOTAS"), QStringLiteral("ID_CONTACTOS"));
    QNotas->setObjectName(QStringLiteral("ClientDataSetNotas"));
    QDocumentos = AddDetail(QStringLiteral("SELECT * FROM CONTACTOS_DOCUMENTOS"), QStringLiteral("ID_CONTACTOS"));
    QDocumentos->setObjectName(QStringLiteral("ClientDataSetDocumentos"));
    DataSourceNotas = new TDataSource(QStringLiteral("DataSourceNotas"), this, QNotas);
    DataSourceDocumentos = new TDataSource(QStringLiteral("DataSourceDocumentos"), this, QDocumentos);
    // Every save stamps its time: two users' saves of different fields are no conflict.
    ClientDataSetMaster->master()->setStampColumns({QStringLiteral("LastModificationTime")});
    connect(ClientDataSetMaster->master(), &Dataset::afterOpen, this, [this] { ClientDataSetMasterAfterOpen(); });
    connect(ClientDataSetMaster->master(), &Dataset::beforePost, this, [this] { ClientDataSetMasterBeforePost(); });

    // Contacts are not copied.
    DataSetCopy->setVisible(false);
    buildAdditionalContacts();
    buildSideGrid();
    buildCardView();

    if (FormMain && DataModuleMain && DataModuleMain->QueryContactosTipos) {
        Dataset* classes = DataModuleMain->QueryContactosTipos;
        classes->close();
        classes->open();
        classes->setFilter(QStringLiteral("ID_IDIOMAS = '") + FormMain->LanguageCode + u'\'');
        classes->setFiltered(true);
    }

    if (DataModuleMain)
        connect(DataModuleMain, &TDataModuleMain::MasterDataChanged, this, [this] { showClassNames(); });

    ChildForm = new TBrimDBFormClientes(this);
    // The form stores additional contacts as they are typed, whether it ends with OK or
    // Cancel: the side grid reads them again.
    connect(ChildForm, &QDialog::finished, this, [this] { QueryMasterAfterOpen(); });
    BindRecordFormDataSources();
    ChildForm->ClearRequiredFlags();
    ChildForm->OwnerList = this;
    TranslateWindow();
}

void TBrimDBFormListClientes::buildAdditionalContacts() {
    ::Connection* connection = QueryMaster->connection();
    QContactos = new Dataset(connection, this);
    QContactos->setObjectName(QStringLiteral("QContactos"));
    QContactos->setSql(kAdditionalSql);
    QContactos->setUpdateTable(QStringLiteral("CONTACTOS"));
    QContactos->setStampColumns({QStringLiteral("LastModificationTime")});
    DataSourceContactos = new TDataSource(QStringLiteral("DataSourceContactos"), this, QContactos);
    connect(QContactos, &Dataset::beforePost, this, [this] { QContactosBeforePost(); });
    connect(QContactos, &Dataset::afterPost, this, [this] { QContactosAfterPost(); });
}

void TBrimDBFormListClientes::buildSideGrid() {
    QueryContactosAdicionales = new Dataset(QueryMaster->connection(), this);
    QueryContactosAdicionales->setObjectName(QStringLiteral("QueryContactosAdicionales"));
    QueryContactosAdicionales->setSql(kAdditionalSql);
    QueryContactosAdicionales->setMasterSource(QueryMaster);
    DataSourceContactosAdicionales =
        new TDataSource(QStringLiteral("DataSourceContactosAdicionales"), this, QueryContactosAdicionales);

    cxSplitter1 = new QSplitter(Qt::Horizontal, Body());
    cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
    cxSplitter1->setHandleWidth(8);
    Body()->layout()->replaceWidget(cxGrid1, cxSplitter1);
    cxSplitter1->addWidget(cxGrid1);
    cxGridDBTableViewAdicionales = new GridView(cxSplitter1);
    cxGridDBTableViewAdicionales->setObjectName(QStringLiteral("cxGridDBTableViewAdicionales"));
    cxGridDBTableViewAdicionales->setFrameShape(QFrame::NoFrame);
    cxGridDBTableViewAdicionales->Model()->SetDataset(QueryContactosAdicionales);
    cxSplitter1->addWidget(cxGridDBTableViewAdicionales);
    cxSplitter1->setStretchFactor(0, 1);
    cxSplitter1->setStretchFactor(1, 0);
    cxSplitter1->setSizes({width() - 258, 250});
    connect(cxGridDBTableViewAdicionales, &QAbstractItemView::doubleClicked, this,
            [this] { cxGrid1DBTableView1CellDblClick(); });

    // The side grid's own menu: its columns fitted or chosen, and its rows exported.
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("cxGridPopupMenu2"));
    GridView* side = cxGridDBTableViewAdicionales;
    // The items belong to the window, so that its translation reaches them (a menu is a
    // window of its own, which the translation passes over).
    const auto item = [this, popup](const char* caption) {
        auto* action = new QAction(QString::fromUtf8(caption), this);
        popup->addAction(action);
        return action;
    };
    connect(item("Ajustar rejilla de datos"), &QAction::triggered, side, &GridView::BestFit);
    connect(item("Personalizar columnas"), &QAction::triggered, side, &GridView::ShowColumnChooser);
    popup->addSeparator();
    connect(item("Exportar"), &QAction::triggered, this, [this, side] {
        ExportGridAsked(this, [this, side] { return TableOfGrid(*side, windowTitle()); });
    });
    side->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(side, &QWidget::customContextMenuRequested, popup,
            [popup, side](const QPoint& at) { popup->popup(side->viewport()->mapToGlobal(at)); });
}

void TBrimDBFormListClientes::buildCardView() {
    AddCardView(kCardRows);
    ActionVistaTarjetas = new QAction(CommandIcon(QStringLiteral("ActionVistaTarjetas")), QStringLiteral("Vista"), this);
    ActionVistaTarjetas->setObjectName(QStringLiteral("ActionVistaTarjetas"));
    ActionVistaTarjetas->setCheckable(true);
    addAction(ActionVistaTarjetas);
    connect(ActionVistaTarjetas, &QAction::triggered, this, [this] {
        // The action inverts its own check; the handler's inversion is the trigger's.
        ActionVistaTarjetas->setChecked(!ActionVistaTarjetas->isChecked());
        ActionVistaTarjetasExecute();
    });
    ActionList1->Add(ActionVistaTarjetas, [this] { ActionVistaTarjetas->setEnabled(true); });

    // Print and export move before the view button: insert, view, edit, delete, copy,
    // search, refresh, select, print, export, "Vista", then the moves.
    dxBarDockControl1->clear();
    const std::vector<QAction*> order = {DataSetInsert1, DataSetVisualizar, DataSetEdit1,  DataSetDelete1,
                                         nullptr,        DataSetCopy,       nullptr,       ActionBuscar,
                                         ActionRefrescar, nullptr,          ActionSeleccionar, nullptr,
                                         ActionDxImprimir, ActionExportarGrid, ActionVistaTarjetas, nullptr,
                                         cxGridFirst,    cxGridPrior,       cxGridNext,    cxGridLast};
    for (QAction* action : order) {
        if (action) dxBarDockControl1->addAction(action);
        else dxBarDockControl1->addSeparator();
    }
    disconnect(cxGrid1DBCardsView, &GridCardView::CellDoubleClicked, this, nullptr);
    // Only the card's own e-mail row starts an e-mail; any other row edits or picks.
    connect(cxGrid1DBCardsView, &GridCardView::CellDoubleClicked, this, [this](const QString& field) {
        if (field.compare(QStringLiteral("Email"), Qt::CaseInsensitive) == 0) startEmail();
        else TBrimDBFormList::cxGrid1DBTableView1CellDblClick();
    });
}

void TBrimDBFormListClientes::ActionVistaTarjetasExecute() {
    ActionVistaTarjetas->setChecked(!ActionVistaTarjetas->isChecked());
    ShowCards(ActionVistaTarjetas->isChecked());
}

// The class column shows the class's name, read into memory so that painting or filtering
// a row never runs a query; a class the language does not name shows its number.
void TBrimDBFormListClientes::showClassNames() {
    if (!DataModuleMain) return;
    const QHash<QString, QString> classes =
        DataModuleMain->ContactClassNames(FormMain ? FormMain->LanguageCode : QStringLiteral("ES"));
    for (GridView* grid : {cxGrid1DBTableView1, cxGridDBTableViewAdicionales})
        grid->Model()->SetLookup(QStringLiteral("ID_CONTACTOS_TIPOS"), classes);
}

void TBrimDBFormListClientes::FormShow() {
    TBrimDBFormList::FormShow();
    showClassNames();
    auto* mail = new RepositoryDelegate(QStringLiteral("brimMail"), this);
    for (GridView* grid : {cxGrid1DBTableView1, cxGridDBTableViewAdicionales})
        grid->SetColumnDelegate(QStringLiteral("Email"), mail);
    if (!QueryContactosAdicionales->isOpen()) QueryMasterAfterOpen();
    // The side grid shows the main grid's columns, user-defined ones included, in a picker too.
    GridView* side = cxGridDBTableViewAdicionales;
    for (int column = 0; column < side->Model()->columnCount(); ++column) {
        const QString field = side->FieldNameOf(column);
        const int mainColumn = cxGrid1DBTableView1->ColumnOfField(field);
        side->setColumnHidden(column, mainColumn < 0 || cxGrid1DBTableView1->isColumnHidden(mainColumn));
        if (const Field* shown = QueryMaster->findField(field))
            if (Field* own = QueryContactosAdicionales->findField(field)) own->setLabel(shown->label());
    }
    // The main grid's columns are only where the side grid starts: the user's own
    // arrangement of it, stored when the window closed, comes back over them.
    SaveRestoreGridLayouts(cxSplitter1, false);
    if (!IsMdiChild()) return;
    // The contact form's event grids show the agenda's store: what changed since it was
    // read (another user, another program) is read again here, and only then: the window
    // shows again each time it comes to the front, and when the windows over it close.
    if (DataModuleMain && DataModuleMain->QueryCalendario) {
        EventStorage& events = EventStorage::Of(*DataModuleMain->QueryCalendario);
        for (const QString& field : EventCustomFields()) events.AddCustomField(field);
        events.RefreshIfChanged();
    }
}

void TBrimDBFormListClientes::QueryMasterAfterOpen() {
    QueryContactosAdicionales->close();
    QueryContactosAdicionales->open();
}

void TBrimDBFormListClientes::ClientDataSetMasterAfterOpen() {
    if (SavingParentContact) return;
    const Dataset& buffer = *ClientDataSetMaster->master();
    storedName_ = buffer.isEmpty() ? QString() : buffer.value(QStringLiteral("Nombre")).toString();
    QContactos->close();
    QContactos->clearParameters();
    QContactos->setParameter(QStringLiteral("ID_CONTACTOS"), buffer.value(KeyField).toLongLong());
    QContactos->open();
}

void TBrimDBFormListClientes::ClientDataSetMasterBeforePost() {
    ClientDataSetMaster->master()->setValue(QStringLiteral("LastModificationTime"), now());
}

// Whether a new additional contact holds anything the user gave it; the fields the
// program fills in itself do not count.
static bool HoldsUserValues(const Dataset& contact, const QString& keyField) {
    for (int i = 0; i < contact.fieldCount(); ++i) {
        const Field* field = contact.field(i);
        if (field->name().compare(keyField, Qt::CaseInsensitive) == 0 ||
            field->name().compare(QStringLiteral("ParentID"), Qt::CaseInsensitive) == 0 ||
            field->name().compare(QStringLiteral("LastModificationTime"), Qt::CaseInsensitive) == 0)
            continue;
        const QVariant value = field->value();
        if (value.isValid() && !value.isNull() && !value.toString().trimmed().isEmpty()) return true;
    }
    return false;
}

bool TBrimDBFormListClientes::NewAdditionalContactIsUntouched() const {
    return QContactos->state() == Dataset::State::Insert && !HoldsUserValues(*QContactos, KeyField);
}

bool TBrimDBFormListClientes::RecordFormTypesRowsOfItsOwn() const {
    switch (QContactos->state()) {
    case Dataset::State::Insert: return !NewAdditionalContactIsUntouched();
    case Dataset::State::Edit: return QContactos->isModified();
    default: return false;
    }
}

void TBrimDBFormListClientes::QContactosBeforePost() {
    Dataset& buffer = *ClientDataSetMaster->master();
    // A new contact left untouched is not stored: there is nothing to keep.
    if (NewAdditionalContactIsUntouched()) {
        QContactos->abortPost();
        return;
    }
    // The name the row has in the database now, for its birthday event.
    additionalStoredName_.clear();
    if (const QVariant key = QContactos->value(KeyField); key.isValid() && key.toLongLong() > 0) {
        Dataset stored(QContactos->connection());
        stored.setSql(QStringLiteral("SELECT Nombre FROM CONTACTOS WHERE ID_CONTACTOS = :KEY"));
        stored.setParameter(QStringLiteral("KEY"), key);
        if (stored.open() && !stored.isEmpty()) additionalStoredName_ = stored.value(QStringLiteral("Nombre")).toString();
    }
    if (buffer.value(KeyField).toLongLong() <= 0) {
        // The main contact is not stored yet: store it first, so the row can point at it.
        SavingParentContact = true;
        if (ChildForm) ChildForm->PostToOwnerList();
        SavingParentContact = false;
        storedName_ = buffer.value(QStringLiteral("Nombre")).toString();
        if (buffer.value(KeyField).toLongLong() <= 0) {
            QContactos->abortPost();
            return;
        }
    }
    QContactos->setValue(QStringLiteral("ParentID"), buffer.value(KeyField).toLongLong());
    QContactos->setValue(QStringLiteral("LastModificationTime"), now());
}

void TBrimDBFormListClientes::QContactosAfterPost() {
    const QString storedName = additionalStoredName_;
    const int posted = QContactos->recNo();
    // Written at once, whatever the contact form's OK or Cancel does later.
    if (!QContactos->applyUpdates()) {
        const QString error = QContactos->lastError();
        // The list shows what is stored, and the refused write never blocks a later one.
        QContactos->cancelUpdates();
        ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
        return;
    }
    NoteStoredOnTheWay();
    // The grids showing the rows go back to their first row as they redraw: the birthday
    // is the posted row's.
    QContactos->moveTo(posted);
    keepBirthday(QContactos->value(KeyField).toString(), storedName, QContactos);
}

bool TBrimDBFormListClientes::DeleteAdditionalContact() {
    if (!QContactos->isOpen() || QContactos->isEmpty()) return false;
    const QString name = QContactos->value(QStringLiteral("Nombre")).toString();
    const QString key = QContactos->value(KeyField).toString();
    QContactos->remove();
    if (!QContactos->applyUpdates()) {
        const QString error = QContactos->lastError();
        // The row comes back, and no later write sends the refused deletion again.
        QContactos->cancelUpdates();
        ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    NoteStoredOnTheWay();
    keepBirthday(key, name, nullptr);
    return true;
}

void TBrimDBFormListClientes::DataSetProviderAfterApplyUpdates() {
    TBrimDBFormList::DataSetProviderAfterApplyUpdates();
    if (EditMode == 3) return;   // the deletion tells the hook itself, with the stored name
    const Dataset& buffer = *ClientDataSetMaster->master();
    const QString before = storedName_;
    storedName_ = buffer.value(QStringLiteral("Nombre")).toString();
    keepBirthday(buffer.value(KeyField).toString(), before, &buffer);
    rehomeKeptAdditional();
}

// Reopening the buffer as a new record reopens the additional contacts for its placeholder
// key, which has none: they are taken before, as the form shows them.
bool TBrimDBFormListClientes::keepDeletedRecordAsNew() {
    std::vector<QVariantMap> shown;
    if (QContactos->isOpen()) {
        const int at = QContactos->recNo();
        for (bool more = QContactos->first(); more; more = QContactos->next()) {
            QVariantMap row;
            for (int i = 0; i < QContactos->fieldCount(); ++i) row.insert(QContactos->field(i)->name(), QContactos->field(i)->value());
            shown.push_back(std::move(row));
        }
        QContactos->moveTo(at);
    }
    if (!TBrimDBFormList::keepDeletedRecordAsNew()) return false;
    keptAdditional_ = std::move(shown);
    return true;
}

// Each additional contact joins the new contact: one still stored (the deletion left it) is
// pointed at it, one deleted with its old contact is stored again as it was shown.
void TBrimDBFormListClientes::rehomeKeptAdditional() {
    if (keptAdditional_.empty()) return;
    const std::vector<QVariantMap> kept = std::move(keptAdditional_);
    keptAdditional_.clear();
    const QVariant parent = ClientDataSetMaster->master()->value(KeyField);
    if (parent.toLongLong() <= 0) return;
    ::Connection& db = *QueryMaster->connection();
    QContactos->close();
    QContactos->clearParameters();
    QContactos->setParameter(QStringLiteral("ID_CONTACTOS"), parent.toLongLong());
    if (!QContactos->open()) {
        ShowMessageDlg(QContactos->lastError(), MsgKind::Error, MsgButtons::Ok);
        return;
    }
    for (const QVariantMap& row : kept) {
        const QVariant key = row.value(KeyField);
        if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM CONTACTOS WHERE ID_CONTACTOS = ?"), {key}).toInt() > 0) {
            if (!db.execute(QStringLiteral("UPDATE CONTACTOS SET ParentID = ?, LastModificationTime = ? WHERE ID_CONTACTOS = ?"),
                            {parent, now(), key}))
                ShowMessageDlg(db.lastError(), MsgKind::Error, MsgButtons::Ok);
            continue;
        }
        if (!QContactos->append()) continue;
        for (auto value = row.begin(); value != row.end(); ++value)
            if (value.key().compare(KeyField, Qt::CaseInsensitive) != 0)
                if (Field* field = QContactos->findField(value.key())) field->setValue(value.value());
        if (!QContactos->post()) {
            ShowMessageDlg(QContactos->lastError(), MsgKind::Error, MsgButtons::Ok);
            QContactos->cancel();
        }
    }
    QContactos->close();
    QContactos->open();
}

// A deleted contact's birthday goes with it, and so do its additional contacts' birthdays:
// the hook sees each name as it was stored.
void TBrimDBFormListClientes::DataSetDelete1Execute() {
    const QString key = CurrentContactId();
    if (key.isEmpty()) return;
    const QString name = QueryMaster->value(QStringLiteral("Nombre")).toString();
    deletedAdditional_.clear();
    TBrimDBFormList::DataSetDelete1Execute();
    ::Connection& db = *QueryMaster->connection();
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM CONTACTOS WHERE ID_CONTACTOS = ?"), {key.toLongLong()}).toInt() != 0)
        return;
    keepBirthday(key, name, nullptr);
    for (const auto& [additional, storedName] : deletedAdditional_) keepBirthday(additional, storedName, nullptr);
    deletedAdditional_.clear();
}

// The additional contacts go with their contact, as its notes and documents do: rows that
// pointed at no contact would show in no grid. The user is told how many first.
bool TBrimDBFormListClientes::DeletionConfirmed() {
    deletedKey_ = QueryMaster->value(KeyField);
    deletedAdditional_.clear();
    ::Connection& db = *QueryMaster->connection();
    if (!db.forEachRow(QStringLiteral("SELECT ID_CONTACTOS, Nombre FROM CONTACTOS WHERE ParentID = ?"), {deletedKey_},
                       [this](const QSqlQuery& row) {
                           deletedAdditional_.emplace_back(row.value(0).toString(), row.value(1).toString());
                       })) {
        ShowMessageDlg(db.lastError(), MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    if (deletedAdditional_.empty()) return true;
    const QString question =
        translate(QStringLiteral("Este contacto tiene %d contactos adicionales, que se eliminarán con él, con sus notas y "
                                 "documentos. ¿Desea eliminarlo?"));
    return ShowMessageDlg(WithNumbers(question, {qint64(deletedAdditional_.size())}), MsgKind::Confirmation,
                          MsgButtons::YesNoCancel) == mrYes;
}

// In the deletion's transaction: the additional contacts the user was told of, with their
// notes and documents. One added meanwhile by another user was not told of: nothing is
// deleted, and the user is told why.
bool TBrimDBFormListClientes::DataSetProviderWriteAlong(QString& error) {
    if (EditMode != 3 || deletedAdditional_.empty()) return TBrimDBFormList::DataSetProviderWriteAlong(error);
    ::Connection& db = *QueryMaster->connection();
    const QVector<QVariant> parent = {deletedKey_};
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM CONTACTOS WHERE ParentID = ?"), parent).toLongLong() !=
        qint64(deletedAdditional_.size())) {
        error = translate(QStringLiteral("Otro usuario ha cambiado los contactos adicionales de este contacto. Vuelva a "
                                         "intentarlo para ver cuántos se eliminarán."));
        return false;
    }
    const QString ofAdditional = QStringLiteral(" WHERE ID_CONTACTOS IN (SELECT ID_CONTACTOS FROM CONTACTOS WHERE ParentID = ?)");
    for (const QString& sql : {QStringLiteral("DELETE FROM CONTACTOS_NOTAS") + ofAdditional,
                               QStringLiteral("DELETE FROM CONTACTOS_DOCUMENTOS") + ofAdditional,
                               QStringLiteral("DELETE FROM CONTACTOS WHERE ParentID = ?")})
        if (!db.execute(sql, parent)) {
            error = db.lastError();
            return false;
        }
    return true;
}

QString TBrimDBFormListClientes::CurrentContactId() const {
    return HasFocusedRow() ? QueryMaster->value(KeyField).toString() : QString();
}

QString TBrimDBFormListClientes::CurrentContactEmail() const {
    return HasFocusedRow() ? QueryMaster->value(QStringLiteral("Email")).toString() : QString();
}

bool TBrimDBFormListClientes::emailColumnFocused() const {
    const QModelIndex current = cxGrid1DBTableView1->currentIndex();
    return current.isValid() &&
           cxGrid1DBTableView1->FieldNameOf(current.column()).compare(QStringLiteral("Email"), Qt::CaseInsensitive) == 0;
}

void TBrimDBFormListClientes::cxGrid1DBTableView1CellDblClick() {
    if (emailColumnFocused()) startEmail();
    else TBrimDBFormList::cxGrid1DBTableView1CellDblClick();
}

// Always the focused main contact's address, also from the side grid.
void TBrimDBFormListClientes::startEmail() {
    if (!FormMain) return;
    const Dataset& settings = FormMain->QueryConfiguracion();
    FormMain->SendEmail(CurrentContactEmail(), QString(), settings.value(QStringLiteral("EmailAsunto")).toString(),
                        settings.value(QStringLiteral("EmailCuerpo")).toString());
}
