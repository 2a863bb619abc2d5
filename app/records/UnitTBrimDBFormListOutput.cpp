// The list window's grid to a file and to the printed report.
#include "records/UnitTBrimDBFormList.h"

#include "records/GridOutput.h"
#include "platform/grid/GridView.h"

#include <QLabel>

// The table is built in the callback given to ExportGridAsked, and FinishLoading runs first, so
// the grid's rows are read only after loading has finished.
void TBrimDBFormList::ActionExportarGridExecute() {
    ExportGridAsked(this, [this] {
        FinishLoading();
        return TableOfGrid(*cxGrid1DBTableView1, windowTitle());
    });
}

void TBrimDBFormList::ActionDxImprimirExecute() {
    FinishLoading();
    // The report is titled with LabelInfo's text, or with the window title when that text is
    // empty, and the preview also gets the shown position of DisplayField's column.
    PrintGridPreview(QStringLiteral("Lista.") + objectName(),
                     TableOfGrid(*cxGrid1DBTableView1, LabelInfo->text().isEmpty() ? windowTitle() : LabelInfo->text()),
                     ShownPosition(*cxGrid1DBTableView1, cxGrid1DBTableView1->ColumnOfField(DisplayField)));
}
