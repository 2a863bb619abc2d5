/*
 * The list window: a header band styled from the configuration, a toolbar and context menu built
 * from one table of actions, and a grid over QueryMaster with a filter box below it. SetDesignSql
 * must run before the window shows, because FormShow, the refresh and the search all rebuild
 * QueryMaster's SQL from the design copies. On showing, FormShow opens QueryMaster with either
 * every row or none, applies the designed columns, and then lets the base restore the grid layouts
 * over them. Each action starts disabled and takes its state from an update handler in
 * ActionList1. Those handlers run again when the focused row changes, the model reloads, rows come
 * or go, or the query closes. While another window is active, ActionList1 is suspended.
 */
#include "records/UnitTBrimDBFormList.h"

#include "records/CustomFields.h"
#include "shell/UnitDataModuleMain.h"
#include "records/UnitFormGenericQuery.h"
#include "shell/UnitFormMain.h"
#include "platform/shell/ActionList.h"
#include "platform/shell/CommandIcons.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/GridView.h"
#include "platform/shell/LayoutControl.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>
#include <QMetaObject>

#include <utility>

namespace {

// One row of kActions. buildActions creates the action, stores it in the window's member, names it
// and picks its icon by `name`, and uses `caption` as its text and `hint` as its tooltip.
struct ActionEntry {
    // The window field that buildActions fills through this->*member. hiddenInBase compares
    // against the same field to find the row of a given action.
    QAction* TBrimDBFormList::*member;
    const char* name;
    const char* caption;
    const char* hint;
    int key;                 // 0: no shortcut
    // False keeps the action off the toolbar and the popup menu only. addWithSeparators drops it
    // there, but the action is still added to the window.
    bool visible;
};

// The actions of ActionList1 as the window describes them.
const ActionEntry kActions[] = {
    {&TBrimDBFormList::DataSetInsert1, "DataSetInsert1", "Crear", "Crear", Qt::Key_Insert, true},
    {&TBrimDBFormList::DataSetEdit1, "DataSetEdit1", "Modificar", "Modificar", Qt::Key_Return, true},
    {&TBrimDBFormList::DataSetDelete1, "DataSetDelete1", "Eliminar", "Eliminar", Qt::Key_Delete, true},
    {&TBrimDBFormList::ActionBuscar, "ActionBuscar", "Buscar", "Buscar...", (Qt::CTRL | Qt::Key_F).toCombined(), true},
    {&TBrimDBFormList::ActionRefrescar, "ActionRefrescar", "Refrescar", "Ver todos", (Qt::CTRL | Qt::Key_G).toCombined(), true},
    {&TBrimDBFormList::ActionSeleccionar, "ActionSeleccionar", "Seleccionar", "Seleccionar", Qt::Key_Return, true},
    {&TBrimDBFormList::DataSetCommit, "DataSetCommit", "Guardar", "Guardar cambios", 0, true},
    {&TBrimDBFormList::DataSetRollback, "DataSetRollback", "Cancelar", "Cancelar cambios", 0, true},
    {&TBrimDBFormList::DataSetVisualizar, "DataSetVisualizar", "Visualizar", "Visualizar", 0, false},
    {&TBrimDBFormList::cxGridFirst, "cxGridFirst", "Primero", "Primero", 0, false},
    {&TBrimDBFormList::cxGridPrior, "cxGridPrior", "Anterior", "Anterior", 0, false},
    {&TBrimDBFormList::cxGridNext, "cxGridNext", "Siguiente", "Siguiente", 0, false},
    {&TBrimDBFormList::cxGridLast, "cxGridLast", "Último", "Último", 0, false},
    {&TBrimDBFormList::ActionConsultarRegistros, "ActionConsultarRegistros", "Consultar número de registros", "", 0, true},
    {&TBrimDBFormList::ActionAjustarGrid, "ActionAjustarGrid", "Ajustar rejilla de datos", "", 0, true},
    {&TBrimDBFormList::DataSetCopy, "DataSetCopy", "Copiar", "", 0, true},
    {&TBrimDBFormList::ActionPersonalizar, "ActionPersonalizar", "Personalizar columnas", "", 0, true},
    {&TBrimDBFormList::ActionDxImprimir, "ActionDxImprimir", "Imprimir", "", 0, true},
    {&TBrimDBFormList::ActionExportarGrid, "ActionExportarGrid", "Exportar", "Exportar a Excel...", 0, true},
};

}  // namespace

// Order matters here. The datasets and data sources must exist before buildGrid binds the grid's
// model to QueryMaster. buildActions must run before buildGrid, because the popup menu lists the
// actions buildActions creates.
TBrimDBFormList::TBrimDBFormList(const QString& formName, QWidget* owner) : TBrimDBForm(formName, owner) {
    resize(1027, 367);
    // The base FormShow reads the form layout file only when the layout control is not hidden, so
    // hiding the control is what skips that file.
    dxLayoutControl->hide();   // list windows load no form layout file
    ::Connection* connection = FormMain ? &FormMain->Connection() : nullptr;
    // QueryMaster feeds the grid. QMaster is the dataset postOwnDataSetToOwnerList rewrites with a
    // bound key condition. Without FormMain, both are built with a null connection.
    QueryMaster = new Dataset(connection, this);
    QueryMaster->setObjectName(QStringLiteral("QueryMaster"));
    QMaster = new Dataset(connection, this);
    QMaster->setObjectName(QStringLiteral("QMaster"));
    // These are named and made direct children so that FindDataSource can find them by name.
    // DataSourceMaster starts with no dataset, and a record form reads its own record through a
    // source named "DataSourceMaster". BindRecordFormDataSources hands the child's same-named
    // sources the datasets held here.
    DataSource_ = new TDataSource(QStringLiteral("DataSource"), this, QueryMaster);
    DSMaster = new TDataSource(QStringLiteral("DSMaster"), this, QMaster);
    DataSourceMaster = new TDataSource(QStringLiteral("DataSourceMaster"), this);

    // The widgets go into the base's Body(), the area under the hidden layout control.
    auto* box = new QVBoxLayout(Body());
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    buildHeader();
    buildActions();
    buildGrid();
    buildRecordOperations();
    box->addWidget(PanelCabeceras);
    box->addWidget(dxBarDockControl1);
    // Only the grid gets a stretch factor, so the header band and toolbar keep their own heights.
    box->addWidget(cxGrid1, 1);
    // Once every showing step is done: the layout restored, with the order it remembers.
    connect(this, &TBrimDBForm::Shown, this, [this] {
        // std::exchange clears the key while taking it, so the row is chosen on this showing only
        // and not again on a later one. A key that is invalid or null, or a query that is not
        // open, chooses nothing.
        const QVariant key = std::exchange(keyToChoose_, QVariant());
        if (key.isValid() && !key.isNull() && QueryMaster->isOpen()) cxGrid1DBTableView1->ChooseRecord(KeyField, key);
    });

    // The window maximizes only when the configuration says so. Without FormMain it keeps the size
    // set above.
    if (FormMain && FormMain->QueryConfiguracion().value(QStringLiteral("MaximizarVentanas")).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
}

TBrimDBFormList::~TBrimDBFormList() = default;

// The running SQL and the design copies start out the same. Later, searches and the no-row opening
// change only the running SQL, and the design copies are how it is restored.
void TBrimDBFormList::SetDesignSql(const QString& queryMaster, const QString& qMaster) {
    QueryMaster->setSql(queryMaster);
    QMaster->setSql(qMaster);
    DesignSqlQueryMaster = queryMaster;
    DesignSqlQMaster = qMaster;
}

void TBrimDBFormList::SetListCaption(const QString& caption, const QString& headerCaption) {
    setWindowTitle(caption);
    // The title label is positioned with move() rather than a layout, so it must be resized to fit
    // its new text.
    LabelInfo->setText(headerCaption);
    LabelInfo->adjustSize();
}

void TBrimDBFormList::ShowCurrentLanguageOnly() {
    const QString language = FormMain ? FormMain->LanguageCode : QStringLiteral("ES");
    // The language code is pasted into the filter text between quotes. Without FormMain the filter
    // uses "ES".
    QueryMaster->setFilter(QStringLiteral("ID_IDIOMAS = '") + language + u'\'');
    QueryMaster->setFiltered(true);
    // The rows of the new language show once the language switches.
    if (FormMain) connect(FormMain, &TFormMain::LanguageChanged, this, &TBrimDBFormList::ShowCurrentLanguageOnly,
                          Qt::UniqueConnection);
}

void TBrimDBFormList::AdoptRecordForm(TBrimDBForm* form) {
    // ChildForm must be set first, because BindRecordFormDataSources returns at once without it.
    ChildForm = form;
    BindRecordFormDataSources();
    form->ClearRequiredFlags();
}

GridCardView* TBrimDBFormList::AddCardView(const std::vector<QString>& rows) {
    // The card view is built only on the first call; later calls only replace its rows. It goes in
    // at index 1 of the grid container's layout, right after the table view and before the filter
    // bar.
    if (!cxGrid1DBCardsView) {
        cxGrid1DBCardsView = new GridCardView(*cxGrid1DBTableView1, cxGrid1);
        cxGrid1DBCardsView->setObjectName(QStringLiteral("cxGrid1DBCardsView"));
        cxGrid1DBCardsView->hide();
        static_cast<QVBoxLayout*>(cxGrid1->layout())->insertWidget(1, cxGrid1DBCardsView, 1);
        cxGrid1DBCardsView->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(cxGrid1DBCardsView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            // The card view reuses the popup menu that buildGrid created, finding it by its object
            // name.
            findChild<QMenu*>(QStringLiteral("dxBarPopupMenu1"))->popup(cxGrid1DBCardsView->viewport()->mapToGlobal(at));
        });
        // A double click on a card goes down the same path as one on a table row.
        connect(cxGrid1DBCardsView, &GridCardView::CellDoubleClicked, this, [this] { cxGrid1DBTableView1CellDblClick(); });
    }
    cxGrid1DBCardsView->SetRows(rows);
    return cxGrid1DBCardsView;
}

void TBrimDBFormList::ShowCards(bool cards) {
    // Nothing happens without a card view, or when ShowCards reports it did not switch. Otherwise
    // focus moves to whichever view is now shown.
    if (!cxGrid1DBCardsView || !cxGrid1DBCardsView->ShowCards(cards)) return;
    (cards ? static_cast<QWidget*>(cxGrid1DBCardsView) : cxGrid1DBTableView1)->setFocus();
}

bool TBrimDBFormList::CardsShown() const { return cxGrid1DBCardsView && !cxGrid1DBCardsView->isHidden(); }

// This counts only the rows loaded so far, so it turns true as soon as the first slice of a
// refresh arrives.
bool TBrimDBFormList::HasRecords() const { return QueryMaster->isOpen() && QueryMaster->loadedRecordCount() > 0; }

bool TBrimDBFormList::HasFocusedRow() const { return HasRecords() && cxGrid1DBTableView1->FocusedRow() >= 0; }

void TBrimDBFormList::FinishLoading() {
    // This reads the rows still unfetched. On a closed or fully loaded query it does nothing.
    if (QueryMaster->isOpen() && !QueryMaster->isFullyLoaded()) QueryMaster->fetchAll();
}

// The header band takes its picture, gradient, title font and height from CONFIGURACION.
void TBrimDBFormList::buildHeader() {
    PanelCabeceras = new QWidget(this);
    PanelCabeceras->setObjectName(QStringLiteral("PanelCabeceras"));
    ImageFondo = new QLabel(PanelCabeceras);
    ImageFondo->setObjectName(QStringLiteral("ImageFondo"));
    ImageFondo->setScaledContents(true);
    ImageLogo = new QLabel(PanelCabeceras);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    LabelInfo = new QLabel(PanelCabeceras);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelInfo->setAttribute(Qt::WA_TranslucentBackground);
    // These are the defaults used while the configuration query is not open: Arial 27 pixels bold
    // at (200, 25), a band 80 pixels high, and the colour below.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(27);
    font.setBold(true);
    LabelInfo->setFont(font);
    LabelInfo->move(200, 25);
    int height = 80;
    QColor titleColor = ColorFromStored(13977088);

    // Every stored setting is applied only when the configuration query is open. Otherwise the
    // defaults stay as they are.
    if (FormMain && FormMain->QueryConfiguracion().isOpen()) {
        const Dataset& settings = FormMain->QueryConfiguracion();
        const auto number = [&settings](const char* name) {
            return settings.value(QString::fromLatin1(name)).toLongLong();
        };
        LoadPictureFromBlob(settings.value(QStringLiteral("ImagenCabecera")), ImageLogo);
        // The gradient is drawn into a fixed 1024 by 64 pixmap. ImageFondo scales its contents,
        // and eventFilter resizes it to the panel, so the gradient stretches over the whole band.
        QPixmap gradient(1024, 64);
        GradientFill(gradient, number("ColorCabeceraA"), number("ColorCabeceraB"), 256);
        ImageFondo->setPixmap(gradient);
        font.setFamily(settings.value(QStringLiteral("FuenteCabeceraName")).toString());
        // A stored size of 0 or less is ignored, which keeps the 27-pixel size set above.
        if (const int size = int(number("FuenteCabeceraSize")); size > 0) font.setPointSize(size);
        font.setBold(number("FuenteCabeceraBold") != 0);
        LabelInfo->setFont(font);
        LabelInfo->move(int(number("FuenteCabeceraLeft")), int(number("FuenteCabeceraTop")));
        titleColor = ColorFromStored(number("FuenteCabeceraColor"));
        height = int(number("ImagenFondoHeight"));
    }
    QPalette palette = LabelInfo->palette();
    palette.setColor(QPalette::WindowText, titleColor);
    LabelInfo->setPalette(palette);
    // A skin colours every label; the title keeps the colour the settings give it.
    LabelInfo->setStyleSheet(QStringLiteral("color: %1;").arg(titleColor.name()));
    ImageLogo->adjustSize();
    // A negative stored height becomes 0 rather than an invalid fixed height.
    PanelCabeceras->setFixedHeight(std::max(0, height));
    // ImageFondo is not in a layout, so eventFilter keeps it the size of the panel.
    PanelCabeceras->installEventFilter(this);
    // The title is raised above the background and logo labels, which were created before it and
    // would otherwise cover it.
    LabelInfo->raise();
}

void TBrimDBFormList::buildActions() {
    ActionList1 = new ActionList(QStringLiteral("ActionList1"), this);
    ActionList1->SetOnExecute([this] { ActionList1Execute(); });
    for (const ActionEntry& entry : kActions) {
        auto* action = new QAction(CommandIcon(QString::fromLatin1(entry.name)), QString::fromUtf8(entry.caption), this);
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setToolTip(QString::fromUtf8(entry.hint));
        if (entry.key) action->setShortcut(QKeySequence(entry.key));
        // Each action stays disabled until its update handler enables it.
        action->setEnabled(false);
        // The action is added to the window so its shortcut works even when it sits on no toolbar
        // or menu.
        addAction(action);
        this->*entry.member = action;
    }
    // Enter is both keys of the Enter actions, the keypad's too.
    DataSetEdit1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    ActionSeleccionar->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // This builds a handler that enables its action on every update, whatever the data.
    const auto always = [](QAction* action) { return [action] { action->setEnabled(true); }; };
    // This second pass runs only after the first has filled every member, so the comparisons below
    // see real actions. DataSetCommit and DataSetRollback match no branch and are added with an
    // empty handler.
    for (const ActionEntry& entry : kActions) {
        QAction* action = this->*entry.member;
        std::function<void()> update;
        if (action == ActionRefrescar || action == ActionConsultarRegistros || action == ActionAjustarGrid ||
            action == ActionPersonalizar)
            update = always(action);
        else if (action == ActionSeleccionar)
            update = [this] { ActionSeleccionarUpdate(); };
        else if (action == cxGridFirst || action == cxGridPrior)
            update = [this] { cxGridFirstUpdate(); };
        else if (action == cxGridNext || action == cxGridLast)
            update = [this] { cxGridLastUpdate(); };
        else if (action == ActionBuscar)
            update = [this, action] { action->setEnabled(QueryMaster->fieldCount() > 0); };
        else if (action == ActionDxImprimir || action == ActionExportarGrid)
            update = [this, action] { action->setEnabled(QueryMaster->isOpen()); };
        // The record commands act through the record form: a list without one offers none.
        else if (action == DataSetInsert1)
            update = [this, action] { action->setEnabled(ChildForm && QueryMaster->isOpen()); };
        else if (action == DataSetEdit1 || action == DataSetDelete1 || action == DataSetVisualizar || action == DataSetCopy)
            update = [this, action] { action->setEnabled(ChildForm && HasFocusedRow()); };
        // Each action joins ActionList1 together with its handler, or with an empty one.
        ActionList1->Add(action, update);
    }
    connect(ActionBuscar, &QAction::triggered, this, [this] { ActionBuscarExecute(); });
    connect(ActionRefrescar, &QAction::triggered, this, [this] { ActionRefrescarExecute(); });
    connect(ActionSeleccionar, &QAction::triggered, this, [this] { ActionSeleccionarExecute(); });
    connect(cxGridFirst, &QAction::triggered, this, [this] { cxGridFirstExecute(); });
    connect(cxGridPrior, &QAction::triggered, this, [this] { cxGridPriorExecute(); });
    connect(cxGridNext, &QAction::triggered, this, [this] { cxGridNextExecute(); });
    connect(cxGridLast, &QAction::triggered, this, [this] { cxGridLastExecute(); });
    connect(ActionConsultarRegistros, &QAction::triggered, this, [this] { ActionConsultarRegistrosExecute(); });
    connect(ActionAjustarGrid, &QAction::triggered, this, [this] { ActionAjustarGridExecute(); });
    connect(ActionPersonalizar, &QAction::triggered, this, [this] { ActionPersonalizarExecute(); });

    dxBarDockControl1 = new QToolBar(this);
    dxBarDockControl1->setObjectName(QStringLiteral("dxBarDockControl1"));
    dxBarDockControl1->setFont(QFont(QStringLiteral("Segoe UI")));
    dxBarDockControl1->setIconSize(QSize(IconSize::Toolbar, IconSize::Toolbar));
    dxBarDockControl1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    dxBarDockControl1->setMovable(false);
    // A null entry marks a separator between groups.
    const std::vector<QAction*> toolbar = {
        DataSetInsert1, DataSetVisualizar, DataSetEdit1, DataSetDelete1, nullptr, DataSetCopy, nullptr,
        ActionBuscar, ActionRefrescar, nullptr, ActionSeleccionar, nullptr, ActionDxImprimir, nullptr,
        cxGridFirst, cxGridPrior, cxGridNext, cxGridLast, nullptr, ActionExportarGrid};
    addWithSeparators(*dxBarDockControl1, toolbar);
}

void TBrimDBFormList::buildGrid() {
    cxGrid1 = new QWidget(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    // The container stacks the table view at index 0 and the filter bar after it. AddCardView
    // places the card view between them.
    auto* box = new QVBoxLayout(cxGrid1);
    box->setContentsMargins(0, 0, 0, 0);
    cxGrid1DBTableView1 = new GridView(cxGrid1);
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    cxGrid1DBTableView1->setFrameShape(QFrame::NoFrame);
    // The grid shows QueryMaster's rows through its model.
    cxGrid1DBTableView1->Model()->SetDataset(QueryMaster);
    cxGrid1DBTableView1->SetColumnChooser(
        [](GridView& grid) { ShowColumnChooserWindow(grid, translate(QStringLiteral("Personalizar columnas"))); });
    box->addWidget(cxGrid1DBTableView1, 1);
    auto* filterBar = new QWidget(cxGrid1);
    filterBar->setObjectName(QStringLiteral("cxGrid1FilterBar"));
    auto* filterRow = new QHBoxLayout(filterBar);
    filterRow->setContentsMargins(4, 2, 4, 2);
    auto* filterLabel = new QLabel(QStringLiteral("Filtrar:"), filterBar);
    filterLabel->setObjectName(QStringLiteral("cxGrid1FilterLabel"));
    filterRow->addWidget(filterLabel);
    cxGrid1FilterBox = new QLineEdit(filterBar);
    cxGrid1FilterBox->setObjectName(QStringLiteral("cxGrid1FilterBox"));
    cxGrid1FilterBox->setClearButtonEnabled(true);
    filterRow->addWidget(cxGrid1FilterBox, 1);
    box->addWidget(filterBar);
    connect(cxGrid1FilterBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        cxGrid1DBTableView1->SetFilterText(text);
    });
    connect(cxGrid1DBTableView1->Model(), &DatasetModel::Reloaded, this, [this] {
        // The comparison matters. setText would emit textChanged and call SetFilterText again, so
        // the box is only updated when the model's filter really differs, as it does after a
        // restored layout.
        if (cxGrid1FilterBox->text() != cxGrid1DBTableView1->Model()->FilterText())
            cxGrid1FilterBox->setText(cxGrid1DBTableView1->Model()->FilterText());   // a restored layout's filter
    });

    auto* popup = new QMenu(this);
    // The object name is what AddCardView uses to find this menu.
    popup->setObjectName(QStringLiteral("dxBarPopupMenu1"));
    const std::vector<QAction*> items = {
        DataSetInsert1, DataSetVisualizar, DataSetEdit1, DataSetDelete1, nullptr, ActionBuscar, ActionRefrescar,
        nullptr, ActionSeleccionar, nullptr, ActionConsultarRegistros, nullptr, ActionAjustarGrid, nullptr,
        ActionPersonalizar, nullptr, ActionExportarGrid};
    addWithSeparators(*popup, items);
    cxGrid1DBTableView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxGrid1DBTableView1, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(cxGrid1DBTableView1->viewport()->mapToGlobal(at)); });
    connect(cxGrid1DBTableView1, &QAbstractItemView::doubleClicked, this, [this] { cxGrid1DBTableView1CellDblClick(); });

    // Each call reruns every handler ActionList1 holds.
    const auto update = [this] { ActionList1->UpdateActions(); };
    connect(cxGrid1DBTableView1, &GridView::FocusedRowChanged, this, update);
    connect(cxGrid1DBTableView1->Model(), &DatasetModel::Reloaded, this, update);
    // Rows that come or go without a reload (read in slices, or kept by a remembered filter
    // while they come) move "Siguiente" and "Último" too: once the view has its current row
    // again, and once for all the slices a turn of the event loop brings.
    const auto updateOnce = [this] {
        // std::exchange returns the previous flag, so once an update is queued, later calls do
        // nothing until it runs. For example, three slices inserted before the event loop turns
        // queue only one update.
        if (std::exchange(actionsUpdateQueued_, true)) return;
        QMetaObject::invokeMethod(this, [this] {
            // The flag is cleared before the update, so rows that arrive after it queue a new one.
            actionsUpdateQueued_ = false;
            ActionList1->UpdateActions();
        }, Qt::QueuedConnection);
    };
    connect(cxGrid1DBTableView1->Model(), &QAbstractItemModel::rowsInserted, this, updateOnce);
    connect(cxGrid1DBTableView1->Model(), &QAbstractItemModel::rowsRemoved, this, updateOnce);
    // On close, the actions that need an open query turn off.
    connect(QueryMaster, &Dataset::afterClose, this, update);
    connect(QueryMaster, &Dataset::loadFailed, this,
            [this] { ShowMessageDlg(QueryMaster->lastError(), MsgKind::Error, MsgButtons::Ok); });
}

// The actions in order, null for a separator; a group whose commands are all hidden
// leaves one separator, not two side by side.
void TBrimDBFormList::addWithSeparators(QWidget& bar, const std::vector<QAction*>& actions) const {
    // Starting true means a leading null adds nothing. Trace {A, null, H, null, B} with H hidden:
    // A is added, the first null adds a separator, H is skipped, the second null finds `separated`
    // still true and adds nothing, and B is added, giving A | B.
    bool separated = true;   // nothing to separate at the start
    for (QAction* action : actions) {
        if (!action) {
            if (!separated) {
                auto* separator = new QAction(&bar);
                separator->setSeparator(true);
                bar.addAction(separator);
            }
            separated = true;
        } else if (!hiddenInBase(action)) {
            bar.addAction(action);
            separated = false;
        }
    }
}

// Commands the base window keeps off its toolbar and menu. They stay visible actions, so
// that they still run from code, double clicks and shortcuts (a hidden QAction never runs).
bool TBrimDBFormList::hiddenInBase(const QAction* action) const {
    // An action not listed in kActions counts as shown.
    for (const ActionEntry& entry : kActions)
        if (this->*entry.member == action) return !entry.visible;
    return false;
}

bool TBrimDBFormList::eventFilter(QObject* watched, QEvent* event) {
    // On each resize the background label is kept the same size as the header panel.
    if (watched == PanelCabeceras && event->type() == QEvent::Resize) ImageFondo->resize(PanelCabeceras->size());
    return TBrimDBForm::eventFilter(watched, event);
}

void TBrimDBFormList::FormShow() {
    QApplication::processEvents();
    // Enter edits only in a tab. In a modal window Enter belongs to ActionSeleccionar, which is
    // enabled only outside tabs and shares both Enter keys, so removing the edit shortcuts here
    // keeps one meaning per key.
    DataSetEdit1->setShortcuts(IsMdiChild() ? QList<QKeySequence>{QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}
                                            : QList<QKeySequence>{});
    watchMdiActivation();
    // A later showing finds the query already open and keeps its rows.
    if (!QueryMaster->isOpen()) {
        const bool showAll = FormMain && FormMain->QueryConfiguracion().value(QStringLiteral("VerTodos")).toBool();
        if (showAll) {
            // The action starts disabled, and trigger() does nothing on a disabled QAction, so it
            // is enabled first.
            ActionRefrescar->setEnabled(true);
            ActionRefrescar->trigger();
        } else {
            // Opens with the columns and no row until the user refreshes or searches.
            QString sql = DesignSqlQueryMaster;
            // Everything from "ORDER BY " onward is cut before the condition is appended. The
            // condition compares the key with NULL, which no row satisfies, so only the columns
            // come back. For example, "SELECT * FROM T WHERE A=1 ORDER BY B" becomes "SELECT *
            // FROM T WHERE A=1 AND T.ID = NULL ".
            if (const int orderBy = sql.indexOf(QStringLiteral("ORDER BY ")); orderBy >= 0) sql = sql.left(orderBy);
            const QString noRow = TableName + u'.' + KeyField + QStringLiteral(" = NULL ");
            sql += sql.contains(QStringLiteral(" WHERE ")) ? QStringLiteral(" AND ") + noRow : QStringLiteral(" WHERE ") + noRow;
            QueryMaster->setSql(sql);
            // A failed open is reported, and the showing carries on.
            if (!QueryMaster->open()) ShowMessageDlg(QueryMaster->lastError(), MsgKind::Error, MsgButtons::Ok);
        }
    }
    // The designed columns go first, so that the base FormShow restores the user's stored grid
    // layout over them.
    applyGridColumns();
    ApplyCustomFieldsToList(*this);
    SavedFieldOrigins.clear();
    // The origin of every field, as the query opens now, is kept for the search dialog.
    for (int i = 0; i < QueryMaster->fieldCount(); ++i) SavedFieldOrigins << QueryMaster->field(i)->origin();
    // The base restores the grid layouts and loads image fields. It skips the form layout file
    // because the layout control is hidden.
    TBrimDBForm::FormShow();
    if (ChildForm) CreateCustomFieldEditors(*this, TableName, DataSourceMaster, ChildForm->UserFieldsLayout());
    // The save question is attached only when the record form has none. A handler already set
    // stays, and later showings do not set it again.
    if (ChildForm && !ChildForm->OnCloseQuery)
        ChildForm->OnCloseQuery = [this](bool& canClose) { OnFormCloseQuery(canClose); };
    // The actions are evaluated again now that the query is open and the columns are arranged.
    ActionList1->UpdateActions();
}

// The designed columns, before the user's layout is restored over them.
void TBrimDBFormList::applyGridColumns() {
    // With no designed columns, the grid keeps the columns the model gives.
    if (GridColumns.empty()) return;
    GridView* grid = cxGrid1DBTableView1;
    QHeaderView* header = grid->horizontalHeader();
    // Every column is hidden first, so fields not named in GridColumns stay hidden.
    for (int column = 0; column < grid->Model()->columnCount(); ++column) grid->setColumnHidden(column, true);
    int position = 0;
    int sorted = -1;
    std::vector<int> tieBreaks;
    for (const GridColumn& designed : GridColumns) {
        const int column = grid->ColumnOfField(designed.field);
        // A designed field the grid lacks is skipped and takes no position.
        if (column < 0) continue;
        if (!designed.caption.isEmpty()) QueryMaster->field(column)->setLabel(translate(designed.caption));
        grid->setColumnHidden(column, !designed.visible);
        // Positions count only the columns found. With GridColumns {B, X (missing), A}, B moves to
        // visual 0 and A to visual 1.
        header->moveSection(header->visualIndex(column), position++);
        if (designed.colorBox) grid->Model()->SetColorColumn(column);
        // A sort value of 0 means not sorted. A positive value sorts ascending, a negative one
        // descending.
        if (designed.sort == 0) continue;
        // The first sorted column sorts the grid; the later ones order its equal rows.
        if (sorted < 0) sorted = column;
        else tieBreaks.push_back(column);
    }
    // Without a sorted column, the order and tie breaks are left as they were.
    if (sorted < 0) return;
    grid->Model()->SetSortTieBreaks(tieBreaks);
    // A second pass finds the designed entry of the sorting column to read its direction.
    for (const GridColumn& designed : GridColumns)
        if (grid->ColumnOfField(designed.field) == sorted)
            grid->sortByColumn(sorted, designed.sort > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TBrimDBFormList::FormClose() {
    SavedFieldOrigins.clear();
    // This is set on every close, because the same window may be shown as a modal window or as a
    // tab.
    setAttribute(Qt::WA_DeleteOnClose, !IsMdiChild());   // a tab's frame frees itself and the window
    // The base stores the grid layouts and clears unread image fields.
    TBrimDBForm::FormClose();
}

// A tab is activated through the MDI area; a modal window through its own activation.
void TBrimDBFormList::watchMdiActivation() {
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    QMdiArea* area = frame ? frame->mdiArea() : nullptr;
    // Each MDI area is connected only once, so repeated showings add no duplicate connections.
    if (!area || watchedArea_ == area) return;
    watchedArea_ = area;
    connect(area, &QMdiArea::subWindowActivated, this, [this, frame](QMdiSubWindow* active) {
        // Activating any other subwindow, or none, counts as this window's deactivation.
        if (active == frame) FormActivate();
        else FormDeactivate();
    });
}

bool TBrimDBFormList::event(QEvent* event) {
    // A tab's activation arrives through watchMdiActivation instead, so here only a window outside
    // an MDI frame reacts to these events.
    if (!IsMdiChild()) {
        if (event->type() == QEvent::WindowActivate) FormActivate();
        else if (event->type() == QEvent::WindowDeactivate) FormDeactivate();
    }
    return TBrimDBForm::event(event);
}

// The action list resumes when the window becomes active and is suspended while another window is
// active.
void TBrimDBFormList::FormActivate() { ActionList1->SetSuspended(false); }

void TBrimDBFormList::FormDeactivate() { ActionList1->SetSuspended(true); }

bool TBrimDBFormList::WorkUnderWay() const {
    // Work counts as under way while rows are still being read or the model has not finished
    // arranging them.
    return (QueryMaster->isOpen() && !QueryMaster->isFullyLoaded()) || !cxGrid1DBTableView1->Model()->IsArranged();
}

void TBrimDBFormList::ActionList1Execute() {
    if (FormMain) FormMain->SetBusy(true);   // the main window ends it when the program is idle
}

// The search rewrites QueryMaster from the design SQL; it looks in the columns the grid shows.
void TBrimDBFormList::ActionBuscarExecute() {
    QWidget* active = QApplication::activeWindow();
    // The dialog is parented to the window in front, which may be this one's own modal caller.
    TFormGenericQuery search(active ? active : this);
    search.Prepare(QueryMaster, DesignSqlQueryMaster, SavedFieldOrigins, QString(), QString(), [this](const Field& field) {
        // Only fields that have a visible grid column are offered to the search.
        const int column = cxGrid1DBTableView1->ColumnOfField(field.name());
        return column >= 0 && !cxGrid1DBTableView1->isColumnHidden(column);
    });
    // The rows found are shown through the filter typed before: said, or the list could
    // show fewer of them, or none, without a word why.
    const QString filter = cxGrid1DBTableView1->Model()->FilterText();
    if (search.exec() != QDialog::Accepted) return;
    // The rows found show from the top of the list's order, the first one chosen, however
    // they came.
    cxGrid1DBTableView1->FocusEdgeRow(false);
    if (!filter.isEmpty())
        ShowMessageDlg(translate(QStringLiteral("El filtro «%1» sigue aplicado a los registros encontrados: bórrelo para verlos todos."))
                           .arg(filter),
                       MsgKind::Information, MsgButtons::Ok);
}

void TBrimDBFormList::ActionRefrescarExecute() {
    if (FormMain) FormMain->SetBusy(true);
    // Restoring the design SQL undoes the no-row condition and any search.
    QueryMaster->setSql(DesignSqlQueryMaster);
    // A screenful shows at once; the rest follows in slices that keep the window answering.
    // Rows that cannot be read again stay as they were, never an empty list.
    if (!QueryMaster->refreshInSlices(500, 5000)) ShowMessageDlg(QueryMaster->lastError(), MsgKind::Error, MsgButtons::Ok);
}

// Selecting is for a modal picking window only. In a tab, Enter edits instead.
void TBrimDBFormList::ActionSeleccionarUpdate() { ActionSeleccionar->setEnabled(HasFocusedRow() && !IsMdiChild()); }

// The caller takes QueryMaster's record: only a row the user sees may be it.
void TBrimDBFormList::ActionSeleccionarExecute() {
    // Accepting goes through the base done(), so the close query runs first.
    if (HasFocusedRow()) done(QDialog::Accepted);
}

void TBrimDBFormList::cxGrid1DBTableView1CellDblClick() {
    // The actions are re-evaluated first, so their enabled states match the row just
    // double-clicked. The order of preference is select, then edit, then view.
    ActionList1->UpdateActions();
    if (ActionSeleccionar->isEnabled() && !IsMdiChild()) ActionSeleccionar->trigger();
    else if (DataSetEdit1->isEnabled()) DataSetEdit1->trigger();
    else if (DataSetVisualizar->isEnabled()) DataSetVisualizar->trigger();
}

void TBrimDBFormList::cxGridFirstExecute() { cxGrid1DBTableView1->FocusEdgeRow(false); }

// Its update handler disables this action on row 0, since FocusedRow() > 0 is then false.
void TBrimDBFormList::cxGridPriorExecute() { cxGrid1DBTableView1->FocusRow(cxGrid1DBTableView1->FocusedRow() - 1); }

void TBrimDBFormList::cxGridNextExecute() { cxGrid1DBTableView1->FocusRow(cxGrid1DBTableView1->FocusedRow() + 1); }

// The last row now, and the last row still as the rest is read and sorted.
void TBrimDBFormList::cxGridLastExecute() { cxGrid1DBTableView1->FocusEdgeRow(true); }

void TBrimDBFormList::cxGridFirstUpdate() {
    const bool enabled = HasRecords() && cxGrid1DBTableView1->FocusedRow() > 0;
    cxGridFirst->setEnabled(enabled);
    cxGridPrior->setEnabled(enabled);
}

void TBrimDBFormList::cxGridLastUpdate() {
    // For example, with 10 rows and row 9 focused, 9 < 9 is false, so Next and Last turn off. With
    // no rows the focused row is -1, and -1 < -1 is false too.
    const int rows = cxGrid1DBTableView1->Model()->rowCount();
    const bool enabled = HasRecords() && cxGrid1DBTableView1->FocusedRow() < rows - 1;
    cxGridNext->setEnabled(enabled);
    cxGridLast->setEnabled(enabled);
}

void TBrimDBFormList::ActionConsultarRegistrosExecute() {
    // This is QueryMaster's recordCount. A closed query reports 0.
    const int count = QueryMaster->isOpen() ? QueryMaster->recordCount() : 0;
    // "%s" is replaced after translation, so the translated text must keep that placeholder.
    ShowMessageDlg(translate(QStringLiteral("Está visualizando %s filas.")).replace(QStringLiteral("%s"), QString::number(count)),
                   MsgKind::Information, MsgButtons::Ok);
}

void TBrimDBFormList::ActionAjustarGridExecute() {
    // All rows are loaded first, so the best fit measures every row and not only the first slice.
    FinishLoading();
    cxGrid1DBTableView1->BestFit();
}

void TBrimDBFormList::ActionPersonalizarExecute() { cxGrid1DBTableView1->ShowColumnChooser(); }
