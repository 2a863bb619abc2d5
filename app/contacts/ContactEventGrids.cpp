/*
 * Shows a contact's agenda events in two read-only grids, pending and history, on two pages of the
 * contact's form. Both grids read one shared event storage of the main data module's calendar
 * query, split by the "Finalizado" custom field. FilterEventGrids is the entry point: on its first
 * successful call it builds the storage views, grid connections, filter models and table views,
 * and wires the pages' print and export actions. On every call it renames the label column from
 * the ACTIVIDADES table and refilters both grids to the given contact.
 */
#include "contacts/ContactEventGrids.h"

#include "records/GridOutput.h"
#include "agenda/EventCustomFields.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Dataset.h"
#include "platform/grid/GridFilter.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/scheduler/SchedulerEvent.h"
#include "platform/scheduler/SchedulerGridConnection.h"

#include <QAction>
#include <QHash>
#include <QHeaderView>
#include <QLayout>
#include <QTableView>

#include <memory>

namespace {

// An event counts as finished only when its "Finalizado" value is present, non-null and true; a
// missing or null value counts as pending. The two views below use this test and its negation, so
// each event falls in exactly one of them.
bool finished(const EventStorage& storage, const SchedulerEvent& event) {
    const QVariant value = storage.CustomValue(event, QStringLiteral("Finalizado"));
    return value.isValid() && !value.isNull() && value.toBool();
}

}  // namespace

ContactEventGrids::ContactEventGrids(QWidget* pendingPage, QWidget* historyPage, QObject* parent)
    : QObject(parent), pendingPage_(pendingPage), historyPage_(historyPage) {}

// A list window keeps a form for its records that shows only when the user opens one: the
// grids are made, and list the stored events, when the form first shows a contact, so
// that the list opens without going through every event of the agenda.
bool ContactEventGrids::buildGrids() {
    // Without the data module or its calendar query nothing is built and false is returned;
    // cxGridTasks stays null, so the next FilterEventGrids call tries again.
    Dataset* events = DataModuleMain ? DataModuleMain->QueryCalendario : nullptr;
    if (!events) return false;
    EventStorage& storage = EventStorage::Of(*events);
    for (const QString& field : EventCustomFields()) storage.AddCustomField(field);
    cxSchedulerDBStorageNoFinalizado = new EventStorageView(
        storage, [&storage](const SchedulerEvent& event, bool) { return !finished(storage, event); }, this);
    cxSchedulerDBStorageFinalizado = new EventStorageView(
        storage, [&storage](const SchedulerEvent& event, bool) { return finished(storage, event); }, this);
    // A store no agenda window has read yet is read here.
    if (storage.Events().empty()) storage.Refresh();
    cxGridTasks = addGrid(pendingPage_, "cxGridTasks", cxSchedulerDBStorageNoFinalizado, cxSchedulerGridConnection1,
                          cxGridTasksTableView1);
    cxGrid1 = addGrid(historyPage_, "cxGrid1", cxSchedulerDBStorageFinalizado, cxSchedulerGridConnectionFinalizado,
                      cxGridTableViewFinalizado);
    wireOutput(pendingPage_, "dxBarButton7", "dxBarButtonE", cxGridTasks, QStringLiteral("Actividades pendientes"));
    wireOutput(historyPage_, "dxBarButton8", "dxBarButton15", cxGrid1, QStringLiteral("Historial"));
    return true;
}

// The page's print and export buttons take its grid as shown, titled with the contact and the page.
void ContactEventGrids::wireOutput(QWidget* page, const char* printName, const char* exportName, QTableView* grid,
                                   const QString& pageCaption) {
    // The title is computed each time an action fires, so it takes the window's title at that
    // moment, which follows the contact currently shown.
    const auto title = [page, pageCaption] {
        return page->window()->windowTitle() + QStringLiteral(" - ") + translate(pageCaption);
    };
    if (QAction* print = page->findChild<QAction*>(QString::fromLatin1(printName))) {
        print->setEnabled(true);
        connect(print, &QAction::triggered, this, [grid, title] {
            PrintGridPreview(QStringLiteral("Ficha.") + grid->objectName(), TableOfView(*grid, title()));
        });
    }
    if (QAction* exportGrid = page->findChild<QAction*>(QString::fromLatin1(exportName))) {
        exportGrid->setEnabled(true);
        connect(exportGrid, &QAction::triggered, this, [page, grid, title] {
            ExportGridAsked(page->window(), [grid, title] { return TableOfView(*grid, title()); });
        });
    }
}

QTableView* ContactEventGrids::addGrid(QWidget* page, const char* name, EventStorageView* storage,
                                       SchedulerGridConnection*& connection, GridFilterModel*& filter) {
    // The new connection and filter are written through the reference parameters, so the members
    // named at the call site hold them for filterGrid and nameLabels.
    connection = new SchedulerGridConnection(*storage, true, this);
    connection->Translate = translate;
    connection->Rebuild();
    filter = new GridFilterModel(this);
    filter->setSourceModel(connection);
    auto* grid = new QTableView(page);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setModel(filter);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    // Columns that SchedulerGridConnection::ShownAtFirst rejects start hidden; FilterEventGrids
    // may show one of them again later.
    for (int column = 0; column < connection->columnCount(); ++column)
        grid->setColumnHidden(column, !SchedulerGridConnection::ShownAtFirst(column));
    page->layout()->addWidget(grid);
    connect(grid, &QTableView::doubleClicked, this, [grid, connection, filter, storage](const QModelIndex& index) {
        // The clicked row is mapped through the filter model to the connection's own row before
        // the occurrence is looked up; a row with no event is ignored.
        const EventOccurrence occurrence = connection->OccurrenceAt(filter->mapToSource(index).row());
        if (!occurrence.event) return;
        if (FormMain) FormMain->SetBusy(true);   // the main window's idle handling ends it
        if (const auto& editor = SchedulerEditors::Current().EventEditor) editor(grid, *storage, occurrence);
    });
    return grid;
}

void ContactEventGrids::filterGrid(GridFilterModel* filter, SchedulerGridConnection* connection,
                                   const QVariant& contactKey, const QString& contactName, bool finishedEvents) {
    // Both custom columns are needed; if either is missing the function returns before Clear, so
    // the grid keeps whatever filter it had, which is none on the first call.
    const int contact = connection->ColumnOfCustomField(QStringLiteral("ID_CONTACTOS"));
    const int finishedColumn = connection->ColumnOfCustomField(QStringLiteral("Finalizado"));
    if (contact < 0 || finishedColumn < 0) return;
    connection->SetCaption(contact, translate(QStringLiteral("Contacto")));
    connection->SetCaption(finishedColumn, translate(QStringLiteral("Finalizado")));
    filter->BeginUpdate();
    filter->Clear();
    // A contact not stored yet has no events.
    filter->Add(contact, GridFilterItem::Operator::Equal, contactKey.isValid() ? contactKey.toLongLong() : -1, contactName);
    // History keeps Finalizado equal to true; pending uses not-equal-true, so it also keeps events
    // whose Finalizado is empty, matching the split made by finished().
    filter->Add(finishedColumn, finishedEvents ? GridFilterItem::Operator::Equal : GridFilterItem::Operator::NotEqual, true,
                translate(QStringLiteral("Sí")));
    filter->SetActive(true);
    filter->EndUpdate();
}

// The activities are read at each showing: the language or the activities may have
// changed since. A colour no activity has shows as "Ninguna", as in the agenda.
void ContactEventGrids::nameLabels() {
    // The map is shared because the text callbacks stored in both connections outlive this call;
    // each showing replaces them with a fresh map.
    auto names = std::make_shared<QHash<qint64, QString>>();
    if (FormMain) {
        Dataset activities(&FormMain->Connection());
        activities.setSql(QStringLiteral("SELECT Color, Nombre FROM ACTIVIDADES WHERE ID_IDIOMAS = :IDIOMA"));
        activities.setParameter(QStringLiteral("IDIOMA"), FormMain->LanguageCode);
        // If the query fails to open, the map stays empty and every coloured event shows as
        // "Ninguna".
        if (activities.open())
            for (bool more = activities.first(); more; more = activities.next())
                names->insert(activities.value(QStringLiteral("Color")).toLongLong(), activities.value(QStringLiteral("Nombre")).toString());
    }
    const QString none = translate(QStringLiteral("Ninguna"));
    for (SchedulerGridConnection* connection : {cxSchedulerGridConnection1, cxSchedulerGridConnectionFinalizado})
        connection->SetColumnText(TaskColumn::Label, [names, none](const SchedulerEvent& event) {
            const QVariant color = event.value(SchedulerField::LabelColor);
            // An empty colour shows as "Ninguna", and so does a colour with no matching activity:
            // for example, colour 255 with no ACTIVIDADES row for 255 in the current language.
            if (!color.isValid() || color.isNull() || color.toString().isEmpty()) return none;
            return names->value(color.toLongLong(), none);
        });
}

void ContactEventGrids::FilterEventGrids(const QVariant& contactKey, const QString& contactName) {
    // cxGridTasks marks whether the grids exist. The grids are built once; if building fails, this
    // call does nothing.
    if (!cxGridTasks && !buildGrids()) return;
    nameLabels();
    filterGrid(cxGridTableViewFinalizado, cxSchedulerGridConnectionFinalizado, contactKey, contactName, true);
    // The "Realizado" column appears only in the history grid: it is captioned, unhidden and moved
    // to the first visual position, and only when the storage has that custom field.
    const int done = cxSchedulerGridConnectionFinalizado->ColumnOfCustomField(QStringLiteral("Realizado"));
    if (done >= 0) {
        cxSchedulerGridConnectionFinalizado->SetCaption(done, translate(QStringLiteral("Realizado")));
        cxGrid1->setColumnHidden(done, false);
        cxGrid1->horizontalHeader()->moveSection(cxGrid1->horizontalHeader()->visualIndex(done), 0);
        cxGrid1->setColumnWidth(done, 60);
    }
    filterGrid(cxGridTasksTableView1, cxSchedulerGridConnection1, contactKey, contactName, false);
    // The columns take their texts' width; the last one fills what is left.
    for (QTableView* grid : {cxGridTasks, cxGrid1}) grid->resizeColumnsToContents();
}
