#pragma once
// The contact form's two event grids: "Actividades pendientes" (events not finished,
// an empty Finalizado counting as not finished) and "Historial" (finished events),
// each over its own view of the agenda's shared store, so an event stored anywhere
// shows at once. FilterEventGrids restricts both to one contact and names each event's
// label by its activity in the current language, as the agenda does; a double click
// opens the event in the event editor; each page prints and exports its grid.
#include <QObject>
#include <QVariant>

class EventStorageView;
class GridFilterModel;
class QTableView;
class QWidget;
class SchedulerGridConnection;
class SchedulerEvent;

class ContactEventGrids : public QObject {
    Q_OBJECT
public:
    // The grids go at the end of the two pages at the first FilterEventGrids; none when
    // the agenda has no store.
    ContactEventGrids(QWidget* pendingPage, QWidget* historyPage, QObject* parent);

    void FilterEventGrids(const QVariant& contactKey, const QString& contactName);

    QTableView* cxGridTasks = nullptr;        // pending
    QTableView* cxGrid1 = nullptr;            // history
    EventStorageView* cxSchedulerDBStorageNoFinalizado = nullptr;
    EventStorageView* cxSchedulerDBStorageFinalizado = nullptr;
    SchedulerGridConnection* cxSchedulerGridConnection1 = nullptr;
    SchedulerGridConnection* cxSchedulerGridConnectionFinalizado = nullptr;
    GridFilterModel* cxGridTasksTableView1 = nullptr;
    GridFilterModel* cxGridTableViewFinalizado = nullptr;

private:
    bool buildGrids();
    QTableView* addGrid(QWidget* page, const char* name, EventStorageView* storage, SchedulerGridConnection*& connection,
                        GridFilterModel*& filter);
    void wireOutput(QWidget* page, const char* printName, const char* exportName, QTableView* grid,
                    const QString& pageCaption);
    void nameLabels();
    void filterGrid(GridFilterModel* filter, SchedulerGridConnection* connection, const QVariant& contactKey,
                    const QString& contactName, bool finished);
    QWidget* pendingPage_;
    QWidget* historyPage_;
};
